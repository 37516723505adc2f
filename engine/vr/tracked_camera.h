// The headset's front camera: a background connection to the VR runtime, the
// camera's video stream and the newest frame, and the camera's built-in
// calibration with the two matrices derived from it (video projection and
// video model matrix). The free functions compute those matrices from any
// calibration, so the scene can derive its own copy by the same rules.
//
// Thread rules: construction and the calibration run on the caller of
// InitOverlay before the rendering thread starts; GrabFrame and CurrentFrame
// run on the rendering thread only. The calibration and the matrices do not
// change after start and may be read from any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/vr/vr_runtime.h"

namespace tarmin {

struct CameraCalibration {
    float imageWidth = 0, imageHeight = 0;              // pixels
    float intrinsics[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // row-major (fx 0 cx; 0 fy cy; 0 0 1)
    float rotationVector[3] = {0, 0, 0};                // axis-angle, radians
    float translation[3] = {0, 0, 0};

    float Fx() const { return intrinsics[0]; }
    float Fy() const { return intrinsics[4]; }
    float Cx() const { return intrinsics[2]; }
    float Cy() const { return intrinsics[5]; }
};

CameraCalibration DefaultCameraCalibration();
// Column-major 4x4 results.
void ComputeVideoModelMatrix(const CameraCalibration& calibration, float out[16]);
void ComputeVideoProjection(const CameraCalibration& calibration, float out[16]);

// The most a camera frame may take; 8192 x 8192 pixels of 4 bytes.
inline constexpr uint64_t kMaxCameraFrameBytes = uint64_t{256} << 20;

// A camera frame ready for upload: width x height x 4 bytes at pixels, or
// width and height 0 when there is none.
struct VideoFrame {
    const uint8_t* pixels = nullptr;
    uint32_t width = 0, height = 0;
};

class TrackedCamera {
  public:
    // Connects and starts the stream; every failure is printed and leaves the
    // camera without a stream.
    TrackedCamera();
    TrackedCamera(const TrackedCamera&) = delete;
    TrackedCamera& operator=(const TrackedCamera&) = delete;

    bool StartVrAndCamera();
    // Starts the stream only when the runtime's frame-buffer size holds a
    // frame of 4 bytes a pixel and stays within kMaxCameraFrameBytes; a size
    // outside that is printed with the reason and starts no stream.
    bool StartVideoPreview();
    // Copies the newest frame when its sequence number is new.
    void GrabFrame();
    VideoFrame CurrentFrame() const;

    void SetDefaultCalibration();
    void ComputeVideoModelMatrix();
    void ComputeVideoProjection();

    const CameraCalibration& Calibration() const { return calibration_; }
    const float* VideoProjection() const { return videoProjection_; }
    const float* VideoModelMatrix() const { return videoModelMatrix_; }

    uint64_t StreamHandle() const { return streamHandle_; }
    uint32_t LastFrameSequence() const { return lastFrameSequence_; }
    uint32_t FrameWidth() const { return frameWidth_; }
    uint32_t FrameHeight() const { return frameHeight_; }
    uint32_t FrameBufferSize() const { return frameBufferSize_; }

  private:
    platform::vr::VrSystem* vrSystem_ = nullptr;
    platform::vr::VrTrackedCameraInterface* cameraInterface_ = nullptr;
    platform::vr::CameraStreamHandle streamHandle_ = 0;
    platform::vr::CameraFrameType frameType_ = platform::vr::CameraFrameType::Undistorted;
    uint32_t lastFrameSequence_ = 0;
    uint32_t frameWidth_ = 0, frameHeight_ = 0;
    uint32_t frameBufferSize_ = 0;
    std::vector<uint8_t> frameBuffer_;
    CameraCalibration calibration_;
    float videoProjection_[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float videoModelMatrix_[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

}  // namespace tarmin
