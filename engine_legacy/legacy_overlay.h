// The legacy engine's life cycle: the host drives every frame. It calls
// Init with the keyboard settings file's name, then Update in a loop on the
// same thread, then Stop. There is no rendering thread, no API server, no
// logging, no analytics, no camera video, no key colours and no hotkeys.
//
// Init builds the scene (visible window, programs, model, textures, target)
// from the settings file, connects the VR overlay (created and shown, placed
// 0.22 m in front of the headset, never given a texture), installs the
// keyboard hook for highlighting and starts the pump thread. A second Init
// while started is refused; a settings file that cannot be read is reported
// on stderr and leaves the module stopped. Update renders at most one frame
// per FrameIntervalMs and nothing while the tracker index is negative or
// there is no scene. Stop joins what was started and releases everything.
//
// Thread rules: Init, Update and Stop on one thread (the hook and the window
// belong to it). SetKbdTrackerIndex and TrackedDevicesJson may be called
// from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "legacy/frame_pacing.h"
#include "legacy/legacy_scene.h"

namespace tarmin {
class VrOverlay;
class KeyLogger;
}  // namespace tarmin

namespace tarmin::legacy {

// What GetTrackedDevicesAsJsonString's caller must provide: the longest
// devices text and its terminating zero.
size_t DevicesTextCapacity();

class LegacyOverlay {
  public:
    // Files are named relative to baseDirectory (the host executable's).
    explicit LegacyOverlay(std::string baseDirectory, FrameClock clock = SteadyFrameClock());
    ~LegacyOverlay();
    LegacyOverlay(const LegacyOverlay&) = delete;
    LegacyOverlay& operator=(const LegacyOverlay&) = delete;

    void Init(const char* settingsName);
    void Update();
    void Stop();
    void SetKbdTrackerIndex(int32_t index) { kbdTrackerIndex_ = index; }
    // The devices text, zero-terminated in out (DevicesTextCapacity bytes);
    // "[]" while there is no VR overlay.
    void TrackedDevicesJson(char* out);

    bool running() const { return running_; }
    int32_t kbdTrackerIndex() const { return kbdTrackerIndex_; }
    Scene* scene() const { return scene_.get(); }
    FramePacing& pacing() { return pacing_; }

  private:
    void HookMessagePumpLoop();
    // Releases what a start made, in Stop's order; absent objects are skipped.
    void Release();
    std::shared_ptr<VrOverlay> CurrentVrOverlay() const;

    const std::string baseDirectory_;
    FramePacing pacing_;
    std::atomic<int32_t> kbdTrackerIndex_{-1};
    std::atomic<bool> running_{false};
    std::unique_ptr<Scene> scene_;
    mutable std::mutex vrOverlayMutex_;  // the pointer only; devices queries come from any thread
    std::shared_ptr<VrOverlay> vrOverlay_;
    std::unique_ptr<KeyLogger> keyLogger_;
    std::thread pumpThread_;
};

}  // namespace tarmin::legacy
