#include "legacy/frame_pacing.h"

#include <chrono>
#include <thread>

namespace tarmin::legacy {

FrameClock SteadyFrameClock() {
    return {[] {
                auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now().time_since_epoch());
                return static_cast<uint32_t>(ms.count());
            },
            [](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }};
}

FramePacing::FramePacing(FrameClock clock) : clock_(std::move(clock)) {}

void FramePacing::Start() {
    lastFrameTime_ = clock_.nowMs();
    now_ = clock_.nowMs();
}

bool FramePacing::FrameDue(bool paused) {
    now_ = clock_.nowMs();
    uint32_t elapsed = now_ - lastFrameTime_;
    if (paused) {
        clock_.sleepMs(kPausedSleepMs);
        return false;
    }
    if (elapsed < FrameIntervalMs) {
        clock_.sleepMs(FrameIntervalMs - elapsed);
        return false;
    }
    return true;
}

void FramePacing::FrameRendered() {
    lastFrameTime_ = clock_.nowMs();
}

}  // namespace tarmin::legacy
