// What the engine's tests share: waiting for a started engine to run.
#pragma once

#include <chrono>
#include <mutex>

#include "engine/engine_state.h"

namespace engine_test {

// Waits until the rendering thread has marked the engine running; false when
// it has not within timeout.
inline bool WaitUntilRunning(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    tarmin::EngineState& e = tarmin::Engine();
    std::unique_lock<std::mutex> lock(e.lifeMutex);
    return e.lifeChanged.wait_for(lock, timeout, [&] { return e.overlayRunning.load(); });
}

}  // namespace engine_test
