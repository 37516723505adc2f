#include "vr/vr_overlay.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "platform/trace.h"
#include "vr/tracked_camera.h"

namespace tarmin {
namespace vr = platform::vr;

namespace {

constexpr uint64_t kNoTracker = ~uint64_t{0};

uint64_t PackTracker(int32_t position, uint32_t deviceIndex) {
    return (uint64_t(uint32_t(position)) << 32) | deviceIndex;
}

void Identity(float out[16]) {
    for (int i = 0; i < 16; ++i) out[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

}  // namespace

std::string GetTrackedDeviceString(vr::VrSystem* system, uint32_t deviceIndex, int32_t property) {
    if (system == nullptr) return {};
    char buffer[128] = {};
    int32_t error = vr::prop_error::kSuccess;
    system->GetStringTrackedDeviceProperty(deviceIndex, property, buffer, sizeof buffer, &error);
    if (error != vr::prop_error::kSuccess) return system->GetPropErrorNameFromEnum(error);
    buffer[sizeof buffer - 1] = '\0';
    return buffer;
}

VrOverlay::VrOverlay(VrOverlayOptions options)
    : overlayParams_(std::move(options.overlayParams)),
      trackedCamera_(options.trackedCamera),
      devicesText_(options.devicesText),
      selectedTracker_(kNoTracker) {
    if (!InitVrSystem()) {
        platform::Trace("Unable to connect to SteamVR\n");
        return;
    }
    platform::Trace(driverName_ + ", " + displayName_ + "\n");

    if (!vr::IsInterfaceVersionValid(vr::kCompositorVersion)) return;
    overlayInterface_ = vr::GetOverlay(vr::kOverlayVersion);
    if (overlayInterface_ == nullptr) return;
    vr::OverlayHandle handle = 0;
    if (overlayInterface_->CreateOverlay(kOverlayKey, kOverlayName, &handle) !=
        vr::overlay_error::kNone) {
        return;
    }
    overlayHandle_ = handle;
    UpdateOverlayTransform();
    overlayInterface_->ShowOverlay(overlayHandle_);
}

VrOverlay::~VrOverlay() {
    vr::Shutdown();
}

OverlayParams VrOverlay::Params() const {
    return overlayParams_ ? overlayParams_() : OverlayParams{};
}

bool VrOverlay::InitVrSystem() {
    initError_ = vr::init_error::kNone;
    vrSystem_ = vr::ConnectSystem(vr::ApplicationType::Overlay, &initError_);
    if (initError_ != vr::init_error::kNone) {
        vrSystem_ = nullptr;
        driverName_ = "No Driver";
        displayName_ = "No Display";
        return false;
    }
    driverName_ =
        GetTrackedDeviceString(vrSystem_, vr::kHeadsetIndex, vr::prop::kTrackingSystemName);
    displayName_ = GetTrackedDeviceString(vrSystem_, vr::kHeadsetIndex, vr::prop::kSerialNumber);
    return true;
}

void VrOverlay::UpdateOverlayTransform() {
    OverlayParams params = Params();
    vr::Matrix34 transform{};
    float width = params.width;
    if (params.posMode != 0) {
        // Fixed placement: a tilt about x by rot[0] degrees (3.1416/180 per
        // degree, as the placement was tuned with), then the position.
        float a = static_cast<float>(params.rot[0] * 0.017453333333333335);
        float c = std::cos(a), s = std::sin(a);
        float rows[3][4] = {
            {1, 0, 0, params.pos[0]}, {0, c, -s, params.pos[1]}, {0, s, c, params.pos[2]}};
        std::memcpy(transform.m, rows, sizeof rows);
    } else {
        // Camera placement: the camera image's pixel grid at the focal
        // distance, taken back through the camera's model matrix.
        CameraCalibration calibration;
        float model[16];
        if (trackedCamera_ != nullptr) {
            calibration = trackedCamera_->Calibration();
            std::memcpy(model, trackedCamera_->VideoModelMatrix(), sizeof model);
        } else {
            calibration = DefaultCameraCalibration();
            ComputeVideoModelMatrix(calibration, model);
        }
        float p = params.pixelSize;
        float w = calibration.imageWidth, h = calibration.imageHeight;
        float x = p * calibration.Cx() - (p * w) * 0.5f;
        float y = p * calibration.Cy() - (p * h) * 0.5f;
        float z = static_cast<float>(-(double(calibration.Fy()) + double(calibration.Fx())) * 0.5);
        glm::mat4 inverse = glm::inverse(glm::make_mat4(model));
        glm::vec4 t = inverse * glm::vec4(x, y, z, 1.0f);
        for (int r = 0; r < 3; ++r) {
            // glm indexes [column][row].
            for (int c = 0; c < 3; ++c) transform.m[r][c] = inverse[c][r];
            transform.m[r][3] = t[r];
        }
        width = p * w;
    }
    {
        std::lock_guard<std::mutex> lock(transformMutex_);
        overlayTransform_ = transform;
    }
    if (overlayInterface_ == nullptr || overlayHandle_ == 0) return;
    overlayInterface_->SetOverlayWidthInMeters(overlayHandle_, width);
    overlayInterface_->SetOverlayTransformTrackedDeviceRelative(overlayHandle_, vr::kHeadsetIndex,
                                                                &transform);
}

void VrOverlay::QueryPoses(float secondsFromNow, vr::DevicePose* poses) const {
    vrSystem_->GetDeviceToAbsoluteTrackingPose(vr::TrackingUniverse::Standing, secondsFromNow,
                                               poses, vr::kMaxTrackedDevices);
}

void VrOverlay::GetDevicePoseMatrix(int32_t deviceIndex, float out[16]) {
    Identity(out);
    if (vrSystem_ == nullptr || deviceIndex < 0 ||
        deviceIndex >= static_cast<int32_t>(vr::kMaxTrackedDevices)) {
        return;
    }
    vr::DevicePose poses[vr::kMaxTrackedDevices];
    QueryPoses(Params().secondsToPhotons, poses);
    const vr::DevicePose& pose = poses[deviceIndex];
    if (!vrSystem_->IsTrackedDeviceConnected(uint32_t(deviceIndex)) || !pose.poseIsValid) return;
    const auto& m = pose.deviceToAbsoluteTracking.m;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) out[c * 4 + r] = m[r][c];
        out[12 + r] = m[r][3] * 100.0f;  // metres to centimetres
    }
}

void VrOverlay::GetKeyboardPoseMatrix(float out[16]) {
    int32_t device = SelectedTrackerDeviceIndex();
    GetDevicePoseMatrix(device < 0 ? int32_t(vr::kHeadsetIndex) : device, out);
}

bool VrOverlay::SubmitFrame(const vr::OverlayTexture& texture, int32_t* overlayError) {
    if (overlayInterface_ == nullptr || !overlayInterface_->IsOverlayVisible(overlayHandle_)) {
        return false;
    }
    vr::Matrix34 transform = OverlayTransform();
    overlayInterface_->SetOverlayTransformTrackedDeviceRelative(overlayHandle_, vr::kHeadsetIndex,
                                                                &transform);
    int32_t error = overlayInterface_->SetOverlayTexture(overlayHandle_, &texture);
    if (overlayError != nullptr) *overlayError = error;
    return true;
}

void VrOverlay::SetSelectedTracker(int32_t position, uint32_t deviceIndex) {
    selectedTracker_ = position < 0 ? kNoTracker : PackTracker(position, deviceIndex);
}

VrOverlay::TrackerSelection VrOverlay::SelectedTracker() const {
    uint64_t packed = selectedTracker_.load();
    if (packed == kNoTracker) return {};
    return {int32_t(packed >> 32), int32_t(uint32_t(packed))};
}

vr::Matrix34 VrOverlay::OverlayTransform() const {
    std::lock_guard<std::mutex> lock(transformMutex_);
    return overlayTransform_;
}

}  // namespace tarmin
