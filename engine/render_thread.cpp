#include "engine/render_thread.h"

#include <chrono>
#include <thread>

#include "engine/engine_state.h"
#include "platform/trace.h"

namespace tarmin {
namespace {

constexpr uint32_t kFrameIntervalMs = 10;

struct FrameClock {
    uint32_t lastFrameEnd = 0;
};

// One pass of the frame loop while updating is on: a frame step at most
// every 10 ms, sleeping out the rest of the interval.
void UpdateStep(FrameClock& clock) {
    uint32_t wait = FrameWaitMs(FrameClockMs(), clock.lastFrameEnd);
    if (wait > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        return;
    }
    clock.lastFrameEnd = FrameClockMs();
}

// Blocks while updating is paused; returns when it resumes or the engine stops.
void WaitWhilePaused(EngineState& e) {
    std::unique_lock<std::mutex> lock(e.lifeMutex);
    e.lifeChanged.wait(lock, [&] { return e.updateEnabled.load() || !e.overlayRunning.load(); });
}

}  // namespace

uint32_t FrameClockMs() {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::steady_clock::now().time_since_epoch())
                  .count();
    return static_cast<uint32_t>(static_cast<uint64_t>(ns) / 1000000u);
}

uint32_t FrameWaitMs(uint32_t now, uint32_t lastFrameEnd) {
    uint32_t elapsed = now - lastFrameEnd;
    return elapsed < kFrameIntervalMs ? kFrameIntervalMs - elapsed : 0;
}

void RenderThreadMain() {
    EngineState& e = Engine();
    FrameClock clock;
    clock.lastFrameEnd = FrameClockMs();

    bool running = false;
    {
        std::lock_guard<std::mutex> lock(e.lifeMutex);
        // A host that exits while this thread is building asks for a stop
        // first; the engine must then never be marked running.
        if (e.life == LifeState::Starting) {
            e.overlayRunning = true;
            e.updateEnabled = true;
            e.life = LifeState::Running;
            running = true;
        }
    }
    e.lifeChanged.notify_all();

    while (running) {
        if (e.updateEnabled.load()) {
            UpdateStep(clock);
        } else {
            WaitWhilePaused(e);
        }
        running = e.overlayRunning.load();
    }

    platform::Trace("quit rendering thread\n");
}

}  // namespace tarmin
