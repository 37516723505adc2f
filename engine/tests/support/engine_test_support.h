// What the engine's tests share: waiting for a started engine to run.
#pragma once

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

#include "api/websocket_server.h"
#include "engine/engine_state.h"

namespace engine_test {

// Waits until the rendering thread has marked the engine running and its API
// server has tried to listen (so the server's trace line is out before
// anything the test does next); false when that has not happened within
// timeout.
inline bool WaitUntilRunning(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    tarmin::EngineState& e = tarmin::Engine();
    auto deadline = std::chrono::steady_clock::now() + timeout;
    {
        std::unique_lock<std::mutex> lock(e.lifeMutex);
        if (!e.lifeChanged.wait_until(lock, deadline, [&] { return e.overlayRunning.load(); })) {
            return false;
        }
    }
    std::shared_ptr<tarmin::TarminWebsocketServer> server = e.server.load();
    if (server) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        server->WaitForListenAttempt(std::max(left, std::chrono::milliseconds(0)));
    }
    return true;
}

}  // namespace engine_test
