// The timing of the legacy frame step: the host calls UpdateOverlay as often
// as it likes, and a frame is rendered only when at least FrameIntervalMs
// have passed since the previous one ended; otherwise the call sleeps for the
// rest of the interval and returns. While rendering is paused every call
// sleeps 20 ms.
//
// Times are steady-clock milliseconds cut to 32 bits; differences are taken
// in 32-bit unsigned arithmetic, so the wrap after 49 days does not matter.
// The clock is injected so that tests can drive it.
//
// Thread rules: one thread (the host's) uses a FramePacing.
#pragma once

#include <cstdint>
#include <functional>

namespace tarmin::legacy {

inline constexpr uint32_t kPausedSleepMs = 20;

struct FrameClock {
    std::function<uint32_t()> nowMs;
    std::function<void(uint32_t ms)> sleepMs;
};

// The steady clock and a real sleep.
FrameClock SteadyFrameClock();

class FramePacing {
  public:
    explicit FramePacing(FrameClock clock = SteadyFrameClock());

    // At start: last frame time := now, then now := a second reading.
    void Start();
    // The first half of a frame step. Paused: sleeps 20 ms, false. Less than
    // FrameIntervalMs since the last frame: sleeps the rest, false. Else true:
    // a frame is due, and FrameRendered follows it.
    bool FrameDue(bool paused);
    // Last frame time := a fresh reading.
    void FrameRendered();

    uint32_t FrameIntervalMs = 10;

  private:
    FrameClock clock_;
    uint32_t lastFrameTime_ = 0;
    uint32_t now_ = 0;
};

}  // namespace tarmin::legacy
