// Process-wide engine state shared by the exports, the rendering thread and
// the control API server thread.
//
// Thread rules: flags are atomic; the life-cycle state changes under
// `lifeMutex` and is announced on `lifeChanged`. Objects that StopOverlay or
// StopUpdate destroy are held as atomic shared pointers: a user loads the
// current pointer at each call, treats null as absent, and keeps the object
// alive for as long as it holds the loaded copy, so nothing is freed under a
// thread still using it. The state itself is never destroyed, so no static
// destructor runs while engine threads are still alive at process exit.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tarmin {

enum class LifeState {
    NotStarted,  // library loaded
    Starting,    // InitOverlay has begun; the rendering thread is building
    Running,     // the rendering thread's objects exist
    Stopping,    // StopOverlay is under way
    Stopped,     // StopOverlay finished; a restart is refused
};

struct EngineState {
    std::atomic<int> apiPort{0};
    std::atomic<bool> overlayRunning{false};
    std::atomic<bool> updateEnabled{false};
    // Set by the control API server once it listens.
    std::atomic<bool> serverListening{false};

    std::mutex lifeMutex;
    std::condition_variable lifeChanged;  // also wakes the idle rendering thread
    LifeState life = LifeState::NotStarted;
    std::thread renderThread;
};

EngineState& Engine();

// Version strings, joined with '.' for the API's "dll_version". Never
// destroyed, like the state: other threads may read them during exit.
extern const std::string& DllVersionMajor;
extern const std::string& DllVersionMinor;
extern const std::string& DllVersionBuild;

}  // namespace tarmin
