#include "legacy/legacy_overlay.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

#include "input/key_logger.h"
#include "platform/trace.h"
#include "platform/window.h"
#include "vr/vr_overlay.h"

namespace tarmin::legacy {
namespace {

constexpr auto kPumpInterval = std::chrono::milliseconds(20);

// The overlay hangs 0.22 m in front of the headset, facing it; nothing moves
// it afterwards.
OverlayParams FixedPlacement() {
    OverlayParams params;
    params.posMode = 1;
    params.pos[0] = 0;
    params.pos[1] = 0;
    params.pos[2] = -0.22f;
    return params;
}

VrOverlayOptions LegacyVrOptions() {
    VrOverlayOptions options;
    options.overlayParams = FixedPlacement;
    options.devicesText.breakAfterSeparator = true;
    options.devicesText.movingSpeed = 0.02f;
    return options;
}

}  // namespace

size_t DevicesTextCapacity() {
    return kTrackedDevicesLinesJsonCapacity;
}

LegacyOverlay::LegacyOverlay(std::string baseDirectory, FrameClock clock)
    : baseDirectory_(std::move(baseDirectory)), pacing_(std::move(clock)) {}

LegacyOverlay::~LegacyOverlay() {
    running_ = false;
    if (pumpThread_.joinable()) pumpThread_.join();
    Release();
}

void LegacyOverlay::Init(const char* settingsName) {
    if (running_) {
        platform::Trace("Already running, cannot Init overlay twice\n");
        return;
    }
    kbdTrackerIndex_ = 0;
    running_ = true;
    try {
        KeyboardSettings settings =
            LoadKeyboardSettings(baseDirectory_, settingsName ? settingsName : "");
        scene_ = std::make_unique<Scene>(settings, baseDirectory_);
        // The window's message box has said why; with no context there is
        // nothing to render, so frame steps behave as paused.
        if (!scene_->HasContext()) scene_.reset();

        auto overlay = std::make_shared<VrOverlay>(LegacyVrOptions());
        {
            std::lock_guard<std::mutex> lock(vrOverlayMutex_);
            vrOverlay_ = std::move(overlay);
        }

        platform::Trace("Key logger initialization\n");
        // The hook runs inside the frame step's message removal on this
        // thread, so the scene it reaches is the current one.
        keyLogger_ = std::make_unique<KeyLogger>(
            [this](uint32_t code, bool pressed) {
                if (scene_) scene_->HighlightKeyByVk(code, pressed);
            },
            std::nullopt);

        pumpThread_ = std::thread(&LegacyOverlay::HookMessagePumpLoop, this);
        pacing_.Start();
    } catch (const std::exception& e) {
        const bool settingsFailed = dynamic_cast<const KeyboardSettingsError*>(&e) != nullptr;
        std::fprintf(
            stderr, "%s%s\n",
            settingsFailed ? "Problem reading keyboard settings file " : "InitOverlay: ", e.what());
        std::fflush(stderr);
        running_ = false;
        if (pumpThread_.joinable()) pumpThread_.join();
        Release();
        kbdTrackerIndex_ = -1;
    }
}

void LegacyOverlay::Update() {
    const bool paused = kbdTrackerIndex_ < 0 || !scene_;
    if (!pacing_.FrameDue(paused)) return;
    scene_->RenderFrame();
    scene_->PresentScene();
    pacing_.FrameRendered();
}

void LegacyOverlay::Stop() {
    platform::Trace("Stop Tarmin Overlay app\n");
    running_ = false;
    if (pumpThread_.joinable()) pumpThread_.join();
    Release();
}

void LegacyOverlay::HookMessagePumpLoop() {
    // Takes at most one message of this thread's own queue per period and
    // drops it: nothing is ever posted here.
    do {
        platform::Message message;
        platform::PeekMessage(&message);
        std::this_thread::sleep_for(kPumpInterval);
    } while (running_);
}

void LegacyOverlay::Release() {
    scene_.reset();
    std::shared_ptr<VrOverlay> overlay;
    {
        std::lock_guard<std::mutex> lock(vrOverlayMutex_);
        overlay = std::move(vrOverlay_);
    }
    overlay.reset();
    keyLogger_.reset();
}

std::shared_ptr<VrOverlay> LegacyOverlay::CurrentVrOverlay() const {
    std::lock_guard<std::mutex> lock(vrOverlayMutex_);
    return vrOverlay_;
}

void LegacyOverlay::TrackedDevicesJson(char* out) {
    if (out == nullptr) return;
    std::shared_ptr<VrOverlay> overlay = CurrentVrOverlay();
    if (!overlay) {
        std::memcpy(out, "[]", 3);
        return;
    }
    overlay->BuildTrackedDevicesJson(out, DevicesTextCapacity());
}

}  // namespace tarmin::legacy
