/*
 * Connects to the VR runtime, streams the headset camera into a buffer, and turns a calibration
 * into the matrices the scene draws the video with. The constructor connects and then starts the
 * stream, stopping at the first failure. The stream handle then stays 0, which makes GrabFrame do
 * nothing and CurrentFrame return an empty frame. The matrices need no connection, only a
 * calibration set before they are computed; the member functions pass their own storage to the
 * free functions of the same name.
 */
#include "vr/tracked_camera.h"

#include <cmath>
#include <cstring>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <string>

#include "platform/trace.h"

namespace tarmin {
namespace vr = platform::vr;

// Entries not assigned here keep the struct's defaults, so the intrinsics stay a complete
// row-major 3x3 matrix with 1 in the last place.
CameraCalibration DefaultCameraCalibration() {
    CameraCalibration c;
    c.imageWidth = 612;
    c.imageHeight = 460;
    c.intrinsics[0] = 277.22748f;  // fx
    c.intrinsics[2] = 300.9748f;   // cx
    c.intrinsics[4] = 277.22748f;  // fy
    c.intrinsics[5] = 220.19905f;  // cy
    c.rotationVector[0] = -2.6883798f;
    c.rotationVector[1] = 0.01792f;
    c.rotationVector[2] = 0.025123311f;
    c.translation[0] = -0.1358472f;
    c.translation[1] = -0.21277252f;
    c.translation[2] = -8.445446f;
    return c;
}

void ComputeVideoModelMatrix(const CameraCalibration& c, float out[16]) {
    const float* r = c.rotationVector;
    float length = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    glm::mat4 a(1.0f);
    // The calibration's axis-angle vector, turned by half a turn: the camera
    // looks along -z in the scene. A zero vector has no axis; no rotation then.
    if (length > 0) {
        glm::vec3 axis = glm::vec3(r[0], r[1], r[2]) * (1.0f / length);
        // The default vector is about 2.6886 long, so the turn is 3.1416 - 2.6886 = 0.453 radians,
        // roughly 26 degrees. The axis was divided by the length first because glm::rotate takes
        // the angle separately.
        a = glm::rotate(glm::mat4(1.0f), 3.1415927f - length, axis);
    }
    // Translation into the bottom row (row 3), so the transpose below carries
    // it into the last column.
    a[0][3] = c.translation[0];
    a[1][3] = c.translation[1];
    a[2][3] = c.translation[2];
    // The transpose does two jobs: it moves the translation into the last column and it reverses
    // the rotation. Filling the last column directly would leave the rotation unreversed.
    glm::mat4 m = glm::transpose(a);
    // Only y and z change sign. The default translation ends up as about (-0.136, 0.213, 8.445) in
    // out[12] to out[14].
    m[3][1] = -m[3][1];  // entry (row 1, column 3)
    m[3][2] = -m[3][2];  // entry (row 2, column 3)
    std::memcpy(out, glm::value_ptr(m), sizeof(float) * 16);
}

void ComputeVideoProjection(const CameraCalibration& c, float out[16]) {
    // The image size loses any fraction and must be at least 1 each way, since the terms below
    // divide by it. The arithmetic runs in double and is rounded to float once per entry.
    double wi = static_cast<int>(c.imageWidth), hi = static_cast<int>(c.imageHeight);
    for (int i = 0; i < 16; ++i) out[i] = 0;
    // Lets the entries be written as row and column while the storage is column-major: at(0, 2) is
    // out[8].
    auto at = [&](int row, int column) -> float& { return out[column * 4 + row]; };
    // Scales the focal length from pixels to a clip range that is 2 wide. With the default
    // calibration this is 554.455 / 612 = 0.906, and 554.455 / 460 = 1.205 for the height.
    at(0, 0) = static_cast<float>(2.0 * c.Fx() / wi);
    at(1, 1) = static_cast<float>(2.0 * c.Fy() / hi);
    // Shifts the picture by the principal point's distance from the image centre, and is 0 when
    // the two coincide. The x term is negated and the y term is not: the defaults give about
    // 0.0164 and -0.0426.
    at(0, 2) = static_cast<float>(-((c.Cx() / wi) * 2.0 - 1.0));
    at(1, 2) = static_cast<float>((c.Cy() / hi) * 2.0 - 1.0);
    // Near plane 0.1, far plane 100.
    at(2, 2) = static_cast<float>(-(100.0 + 0.1) / (100.0 - 0.1));
    at(2, 3) = static_cast<float>(-2.0 * 100.0 * 0.1 / (100.0 - 0.1));
    // Puts -z into w, so the divide shrinks things with distance along -z. Together with the two
    // depth entries, z = -0.1 maps to depth -1 and z = -100 to depth 1.
    at(3, 2) = -1.0f;
}

TrackedCamera::TrackedCamera() {
    if (StartVrAndCamera()) StartVideoPreview();
}

// Returns true only when the connection, the camera interface, a camera and its firmware
// description are all there. A failure after the connection leaves vrSystem_ set.
bool TrackedCamera::StartVrAndCamera() {
    platform::Trace("\nStarting OpenVR...\n");
    int32_t error = vr::init_error::kNone;
    vrSystem_ = vr::ConnectSystem(vr::ApplicationType::Background, &error);
    if (error != vr::init_error::kNone) {
        // The error code decides, not the returned pointer, so the member is cleared to match it.
        vrSystem_ = nullptr;
        platform::Trace(std::string("Unable to init VR runtime: ") + vr::InitErrorAsSymbol(error) +
                        "\n");
        return false;
    }

    // Zero-filled, so the trace has terminated strings even if a read writes nothing. These two
    // names are only printed, and their errors are not asked for.
    char driver[1024] = {}, serial[1024] = {};
    vrSystem_->GetStringTrackedDeviceProperty(vr::kHeadsetIndex, vr::prop::kTrackingSystemName,
                                              driver, sizeof driver, nullptr);
    vrSystem_->GetStringTrackedDeviceProperty(vr::kHeadsetIndex, vr::prop::kSerialNumber, serial,
                                              sizeof serial, nullptr);
    platform::Trace(std::string("VR HMD: ") + driver + " " + serial + "\n");

    cameraInterface_ = vr::GetTrackedCamera(vr::kTrackedCameraVersion);
    if (cameraInterface_ == nullptr) {
        platform::Trace("Unable to get Tracked Camera interface.\n");
        return false;
    }

    bool hasCamera = false;
    int32_t cameraError = cameraInterface_->HasCamera(vr::kHeadsetIndex, &hasCamera);
    // Two different outcomes share this message: the query failed, or it succeeded and found no
    // camera. In the second case the name printed is that of the no-error code.
    if (cameraError != vr::camera_error::kNone || !hasCamera) {
        platform::Trace(std::string("No Tracked Camera Available! (") +
                        cameraInterface_->GetCameraErrorNameFromEnum(cameraError) + ")\n");
        return false;
    }

    char firmware[128] = {};
    int32_t propError = vr::prop_error::kSuccess;
    vrSystem_->GetStringTrackedDeviceProperty(vr::kHeadsetIndex,
                                              vr::prop::kCameraFirmwareDescription, firmware,
                                              sizeof firmware, &propError);
    if (propError != vr::prop_error::kSuccess) {
        platform::Trace("Failed to get tracked camera firmware description!\n");
        return false;
    }
    platform::Trace(std::string("Camera Firmware: ") + firmware + "\n\n");
    return true;
}

bool TrackedCamera::StartVideoPreview() {
    platform::Trace("StartVideoPreview()\n");
    if (cameraInterface_ == nullptr) return false;
    uint32_t size = 0;
    if (cameraInterface_->GetCameraFrameSize(vr::kHeadsetIndex, frameType_, &frameWidth_,
                                             &frameHeight_, &size) != vr::camera_error::kNone) {
        platform::Trace("GetCameraFrameBounds() Failed!\n");
        return false;
    }
    platform::Trace("camera resolution: " + std::to_string(int(frameWidth_)) + ", " +
                    std::to_string(int(frameHeight_)) + "\n");
    // The size comes from outside: it must hold the frame the scene reads
    // (width x height x 4) and must not make the engine allocate without end.
    const uint64_t needed = uint64_t{frameWidth_} * frameHeight_ * 4;
    if (needed == 0 || size < needed || size > kMaxCameraFrameBytes) {
        platform::Trace("frame buffer size: " + std::to_string(size) + " refused (a " +
                        std::to_string(frameWidth_) + " x " + std::to_string(frameHeight_) +
                        " frame needs " + std::to_string(needed) + " to " +
                        std::to_string(kMaxCameraFrameBytes) + " bytes); no camera stream\n");
        return false;
    }
    // A restart with the same size keeps the buffer and its contents; only a new size allocates
    // and zeroes it.
    if (size != frameBufferSize_) {
        frameBufferSize_ = size;
        frameBuffer_.assign(size, 0);
        platform::Trace("frame buffer size: " + std::to_string(frameBufferSize_) + "\n");
    }

    // Numbers from an earlier stream must not carry over, or a first frame that happened to have
    // the same number would be skipped as already seen.
    lastFrameSequence_ = 0;
    cameraInterface_->AcquireVideoStreamingService(vr::kHeadsetIndex, &streamHandle_);
    if (streamHandle_ == 0) {
        platform::Trace("AcquireVideoStreamingService() Failed!\n");
        return false;
    }
    return true;
}

void TrackedCamera::GrabFrame() {
    if (cameraInterface_ == nullptr || streamHandle_ == 0) return;
    // Header first: the pixels are copied only for a frame not seen yet.
    vr::CameraFrameHeader header{};
    // A null buffer of size 0 asks for the header alone. An unchanged sequence number ends the
    // call before any pixels are copied.
    if (cameraInterface_->GetVideoStreamFrameBuffer(streamHandle_, frameType_, nullptr, 0, &header,
                                                    sizeof header) != vr::camera_error::kNone ||
        header.frameSequence == lastFrameSequence_) {
        return;
    }
    if (cameraInterface_->GetVideoStreamFrameBuffer(
            streamHandle_, frameType_, frameBuffer_.empty() ? nullptr : frameBuffer_.data(),
            frameBufferSize_, &header, sizeof header) == vr::camera_error::kNone) {
        // The second call filled the header again, so this is the number of the frame actually
        // copied, even if a newer one arrived in between. A failed copy leaves the old number, and
        // the next call tries again.
        lastFrameSequence_ = header.frameSequence;
    }
}

VideoFrame TrackedCamera::CurrentFrame() const {
    // The scene reads width x height x 4 bytes; a runtime that reports a
    // smaller frame must not make it read past the buffer.
    uint64_t needed = uint64_t{frameWidth_} * frameHeight_ * 4;
    // The result points into frameBuffer_ without copying, so the next GrabFrame may overwrite its
    // pixels. Between the start of the stream and the first grab it shows whatever the buffer
    // holds, zeros after a fresh allocation.
    if (streamHandle_ == 0 || needed == 0 || frameBuffer_.size() < needed) return {};
    return {frameBuffer_.data(), frameWidth_, frameHeight_};
}

void TrackedCamera::SetDefaultCalibration() {
    calibration_ = DefaultCameraCalibration();
}

void TrackedCamera::ComputeVideoModelMatrix() {
    // The qualification is needed: inside the class the plain name finds the member function,
    // which hides the free one.
    tarmin::ComputeVideoModelMatrix(calibration_, videoModelMatrix_);
}

void TrackedCamera::ComputeVideoProjection() {
    tarmin::ComputeVideoProjection(calibration_, videoProjection_);
}

}  // namespace tarmin
