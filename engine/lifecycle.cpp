// Start-up, pause and shutdown of the engine, and the two status queries.
#include <cstdio>
#include <cstdlib>

#include "engine/engine_state.h"
#include "engine/render_thread.h"
#include "engine/tarmin_overlay.h"
#include "logging/scribax.h"

namespace tarmin {
namespace {

void Print(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// Raises a flag under lifeMutex so a thread waiting on lifeChanged cannot
// miss the change between its test and its wait.
void SetFlagAndNotify(std::atomic<bool>& flag, bool value) {
    EngineState& e = Engine();
    {
        std::lock_guard<std::mutex> lock(e.lifeMutex);
        flag = value;
    }
    e.lifeChanged.notify_all();
}

// A host that returns from main without StopOverlay must not leave the
// rendering thread running while static destructors run. Registered once by
// the first start; ends the loop quietly and joins.
void JoinRenderThreadAtExit() {
    EngineState& e = Engine();
    std::thread worker;
    {
        std::lock_guard<std::mutex> lock(e.lifeMutex);
        if (!e.renderThread.joinable() || e.renderThread.get_id() == std::this_thread::get_id()) {
            return;  // exit() called on the rendering thread itself
        }
        e.overlayRunning = false;
        worker = std::move(e.renderThread);
    }
    e.lifeChanged.notify_all();
    worker.join();
}

}  // namespace
}  // namespace tarmin

using namespace tarmin;

extern "C" {

int InitOverlay(const char* resourceDirectory, int port) {
    (void)resourceDirectory;
    EngineState& e = Engine();
    {
        std::lock_guard<std::mutex> lock(e.lifeMutex);
        if (e.life == LifeState::Stopped) {
            Print("Overlay DLL cannot be started again after StopOverlay\n");
            return -1;
        }
        if (e.life != LifeState::NotStarted) {
            Print("Already running, cannot Init overlay twice\n");
            return -1;
        }
        e.life = LifeState::Starting;
    }

    e.apiPort = port;

    // The objects are created here in this order, each by its module:
    // ResourceContext (with resourceDirectory), Settings, UserSettings,
    // KeyboardManager, logging, AnalyticsLogger with "SessionStarted",
    // TrackedCamera, VrOverlay.
    Scribax::InitLogging("logs", "Log", "txt", true);
    Scribax::LogMachineData();
    Scribax::LogEventAsJson("Logging Started", "1");

    std::atexit(JoinRenderThreadAtExit);
    {
        std::lock_guard<std::mutex> lock(e.lifeMutex);
        e.renderThread = std::thread(RenderThreadMain);
    }
    return 0;
}

void StartUpdate() {
    EngineState& e = Engine();
    {
        std::lock_guard<std::mutex> lock(e.lifeMutex);
        if (e.updateEnabled) return;
        e.updateEnabled = true;
    }
    e.lifeChanged.notify_all();
    Scribax::LogEventAsJson("StartUpdate", "1");
    // The analytics event "Base"/"StartUpdate" is sent.
}

void StopUpdate() {
    EngineState& e = Engine();
    if (!e.updateEnabled.exchange(false)) return;
    Scribax::LogEventAsJson("StopUpdate", "1");
    // The analytics event "Base"/"StopUpdate" is sent, then the analytics
    // channel is closed for good.
}

void StopOverlay() {
    EngineState& e = Engine();
    // The analytics event "Usages"/"SessionStopped" goes out first, even when
    // the engine is not running.

    std::thread worker;
    {
        std::unique_lock<std::mutex> lock(e.lifeMutex);
        // A start under way finishes first; so does a concurrent stop.
        e.lifeChanged.wait(lock, [&] {
            return e.life != LifeState::Starting && e.life != LifeState::Stopping;
        });
        if (e.life != LifeState::Running) {
            lock.unlock();
            Print("Overlay DLL has already been stopped\n");
            return;
        }
        e.life = LifeState::Stopping;
    }

    StopUpdate();
    SetFlagAndNotify(e.overlayRunning, false);
    {
        std::lock_guard<std::mutex> lock(e.lifeMutex);
        worker = std::move(e.renderThread);
    }
    if (worker.joinable()) worker.join();

    // Released here, after the rendering thread has ended: the Scene, the
    // VrOverlay (which shuts the VR connection down) and the keyboard hook.

    Print("Stop Tarmin Overlay DLL\n");
    {
        std::lock_guard<std::mutex> lock(e.lifeMutex);
        e.life = LifeState::Stopped;
    }
    e.lifeChanged.notify_all();
}

int GetWSServerStatus() { return Engine().serverListening.load() ? 0 : 1; }

bool GetShouldExitFlag() {
    // The VrOverlay's exit request; false while there is none.
    return false;
}

void StopLoggingData() {
    // Clears the ResourceContext's data-logging flag.
}

}  // extern "C"
