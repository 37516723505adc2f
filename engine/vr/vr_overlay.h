// The engine's connection to the VR runtime as an overlay application: the
// one overlay carrying the rendered keyboard, its placement relative to the
// headset, device poses for the scene, the connected-device list and the
// devices text, the keyboard's tracker and the exit request.
//
// Thread rules: the constructor runs on the caller of InitOverlay before the
// rendering thread starts, the destructor after it has been joined. Every
// other member may be called from any thread: the runtime calls are
// thread-safe, pose arrays and device lists are local to each call, the
// overlay transform sits behind its own mutex, and the flags are atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "config/user_settings.h"
#include "platform/vr/vr_runtime.h"
#include "vr/tracked_devices.h"

namespace tarmin {

class TrackedCamera;

// What differs between the engine and the legacy build.
struct VrOverlayOptions {
    // The overlay parameters, read whenever the placement or a pose query
    // needs them; unset: OverlayParams' defaults.
    std::function<OverlayParams()> overlayParams;
    // Source of the camera calibration for the camera placement; null: the
    // built-in calibration. Not owned; must outlive the object.
    TrackedCamera* trackedCamera = nullptr;
    DevicesTextOptions devicesText;
};

inline constexpr const char kOverlayKey[] = "morvanti.keyboard.overlay";
inline constexpr const char kOverlayName[] = "Morvanti VR Keyboard";

// One string property (at most 127 characters), or the name of the property
// error when it cannot be read.
std::string GetTrackedDeviceString(platform::vr::VrSystem* system, uint32_t deviceIndex,
                                   int32_t property);

class VrOverlay {
  public:
    // Connects, creates and shows the overlay; without a runtime it prints
    // "Unable to connect to SteamVR" and the engine runs without an overlay.
    explicit VrOverlay(VrOverlayOptions options);
    // The engine's overlay: its parameters come from the user settings. Both
    // pointers are kept, not owned, and must outlive the object.
    VrOverlay(UserSettings* userSettings, TrackedCamera* trackedCamera,
              const DevicesTextOptions& devicesText = {});
    // Shuts the process's VR connections down (the camera's one included).
    ~VrOverlay();
    VrOverlay(const VrOverlay&) = delete;
    VrOverlay& operator=(const VrOverlay&) = delete;

    // Rebuilds the overlay transform and width from the overlay parameters
    // and sends both to the runtime.
    void UpdateOverlayTransform();

    // Column-major 4x4 pose in centimetres of an OpenVR device index (0 is the
    // headset), predicted by the user settings' seconds to photons; the
    // identity when the device is not connected or its pose is not valid.
    void GetDevicePoseMatrix(int32_t deviceIndex, float out[16]);
    // The pose of the keyboard's tracker, or the headset's while none is chosen.
    void GetKeyboardPoseMatrix(float out[16]);

    // The connected devices by ascending device index; empty without a runtime.
    std::vector<TrackedDeviceInfo> ListConnectedDevices();
    // The devices text, zero-terminated in out (see CopyTrackedDevicesJson);
    // returns its length.
    size_t BuildTrackedDevicesJson(char* out, size_t capacity);
    std::string TrackedDevicesJson();

    // The frame step's submission: places the overlay relative to the headset
    // and hands the texture over. False, with nothing sent, when there is no
    // overlay or it is not visible; else *overlayError is the texture result.
    bool SubmitFrame(const platform::vr::OverlayTexture& texture, int32_t* overlayError);

    // The keyboard's tracker: its position in the connected-device list as the
    // pairing stored it (-1 until one is chosen), and that device's index.
    struct TrackerSelection {
        int32_t position = -1;     // -1 while none is chosen
        int32_t deviceIndex = -1;  // -1 while none is chosen
    };
    void SetSelectedTracker(int32_t position, uint32_t deviceIndex);
    TrackerSelection SelectedTracker() const;  // both halves of one pairing
    int32_t SelectedTrackerIndex() const { return SelectedTracker().position; }
    int32_t SelectedTrackerDeviceIndex() const { return SelectedTracker().deviceIndex; }

    platform::vr::Matrix34 OverlayTransform() const;
    bool HasOverlay() const { return overlayHandle_ != 0; }
    platform::vr::OverlayHandle OverlayHandle() const { return overlayHandle_; }
    const std::string& DriverName() const { return driverName_; }
    const std::string& DisplayName() const { return displayName_; }
    int32_t InitError() const { return initError_; }
    bool IsConnected() const { return vrSystem_ != nullptr; }

    // The exit request: raised by the "/stopOverlay" route, read by
    // GetShouldExitFlag. Nothing clears it.
    void RequestExit() { shouldExit_ = true; }
    bool ShouldExit() const { return shouldExit_.load(); }

  private:
    bool InitVrSystem();
    void QueryPoses(float secondsFromNow, platform::vr::DevicePose* poses) const;
    std::vector<std::string> TrackedDeviceEntries();

    OverlayParams Params() const;

    const std::function<OverlayParams()> overlayParams_;
    TrackedCamera* const trackedCamera_;
    const DevicesTextOptions devicesText_;
    // Position in the high half, device index in the low half, so a reader
    // never sees the position of one pairing with the device of another.
    std::atomic<uint64_t> selectedTracker_;

    // Set by the constructor, constant afterwards.
    platform::vr::VrSystem* vrSystem_ = nullptr;
    platform::vr::VrOverlayInterface* overlayInterface_ = nullptr;
    std::string driverName_, displayName_;
    int32_t initError_ = 0;
    platform::vr::OverlayHandle overlayHandle_ = 0;

    mutable std::mutex transformMutex_;
    platform::vr::Matrix34 overlayTransform_{};

    std::atomic<bool> shouldExit_{false};
};

}  // namespace tarmin
