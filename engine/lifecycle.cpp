// Start-up, pause and shutdown of the engine, and the two status queries.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>

#include "analytics/analytics_logger.h"
#include "api/websocket_server.h"
#include "config/engine_version.h"
#include "config/resource_context.h"
#include "config/settings.h"
#include "config/user_settings.h"
#include "engine/engine_state.h"
#include "engine/render_thread.h"
#include "engine/tarmin_overlay.h"
#include "engine/usage_events.h"
#include "input/key_logger.h"
#include "keyboard/keyboard_manager.h"
#include "logging/scribax.h"
#include "platform/files.h"
#include "platform/trace.h"
#include "scene/scene.h"
#include "vr/tracked_camera.h"
#include "vr/vr_overlay.h"

namespace tarmin {
namespace {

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

}  // namespace

// A host that returns from main without StopOverlay must not leave the
// rendering thread running while static destructors run. The GL driver loads
// on the rendering thread and keeps registering destructors while it compiles
// the scene's shaders, so an exit handler registered at any one moment can run
// after some of them. The thread that started the engine therefore also joins
// from a thread-local destructor, which exit() runs before every exit handler.
// As an exit handler this is registered by the first start and again by the
// rendering thread once its scene is built, for an exit() on another thread,
// which can still meet the driver's destructors while the scene is built.
// Ends the loop quietly and joins; a StopOverlay from a later exit handler or
// static destructor then still does the rest of the shutdown.
void JoinRenderThreadAtExit() {
    EngineState& e = Engine();
    std::thread worker;
    LifeState before;
    {
        std::lock_guard<std::mutex> lock(e.lifeMutex);
        if (!e.renderThread.joinable() || e.renderThread.get_id() == std::this_thread::get_id()) {
            return;  // exit() called on the rendering thread itself
        }
        before = e.life;
        e.life = LifeState::Stopping;  // a thread still building stays out of the loop
        e.overlayRunning = false;
        worker = std::move(e.renderThread);
    }
    e.lifeChanged.notify_all();
    worker.join();
    {
        std::lock_guard<std::mutex> lock(e.lifeMutex);
        // A StopOverlay under way on another thread finishes by itself; a
        // start that never reached running counts as stopped.
        if (before != LifeState::Stopping) {
            e.life = before == LifeState::Running ? LifeState::Running : LifeState::Stopped;
        }
    }
    e.lifeChanged.notify_all();
}

namespace {

// exit() on the main thread (a return from main included) destroys the main
// thread's thread-local objects first. Any other thread's end leaves the
// engine running.
struct JoinAtMainThreadExit {
    bool armed = false;
    ~JoinAtMainThreadExit() {
        if (armed && ::gettid() == ::getpid()) JoinRenderThreadAtExit();
    }
};
thread_local JoinAtMainThreadExit t_joinAtExit;

}  // namespace

}  // namespace tarmin

using namespace tarmin;

extern "C" {

int InitOverlay(const char* resourceDirectory, int port) {
    EngineState& e = Engine();
    {
        std::lock_guard<std::mutex> lock(e.lifeMutex);
        if (e.life == LifeState::Stopped) {
            platform::Trace("Overlay DLL cannot be started again after StopOverlay\n");
            return -1;
        }
        if (e.life != LifeState::NotStarted) {
            platform::Trace("Already running, cannot Init overlay twice\n");
            return -1;
        }
        e.life = LifeState::Starting;
    }

    e.apiPort = port;
    // No file of the engine may become standard output or error of a host
    // started with them closed.
    platform::EnsureStandardDescriptors();

    // The order matters: each object reads the ones made before it.
    auto resources = std::make_shared<ResourceContext>();
    resources->SetBaseDirectory(resourceDirectory);
    e.resources.store(resources);
    // A missing or broken settings file ends the process here.
    e.settings.store(std::make_shared<Settings>(resources->LoadSettings()));
    auto userSettings = std::make_shared<UserSettings>(resources.get());
    e.userSettings.store(userSettings);
    e.keyboardManager.store(
        std::make_shared<KeyboardManager>(resources.get(), userSettings.get(), &e.settings));

    Scribax::InitLogging("logs", "Log", "txt", true);
    Scribax::LogMachineData();
    Scribax::LogEventAsJson("Logging Started", "1");

    // A client that ends, or a file-size limit, must cost a failed write, never the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    {
        std::shared_ptr<AnalyticsLogger> analytics = CreateAnalyticsLogger("telemx\\telemx.exe");
        analytics->SetAppInfo("SoltraSDK", DllVersionMajor, DllVersionMinor, DllVersionBuild);
        e.analytics.store(analytics);
    }
    SendUsageEvent("Usages", "SessionStarted");

    // The camera's background connection comes first; the overlay keeps the
    // camera's calibration for its camera-relative placement.
    auto trackedCamera = std::make_shared<TrackedCamera>();
    trackedCamera->SetDefaultCalibration();
    trackedCamera->ComputeVideoModelMatrix();
    trackedCamera->ComputeVideoProjection();
    e.trackedCamera.store(trackedCamera);
    e.vrOverlay.store(
        std::make_shared<VrOverlay>(e.userSettings.load().get(), trackedCamera.get()));

    t_joinAtExit.armed = true;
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
    SendUsageEvent("Base", "StartUpdate");
}

void StopUpdate() {
    EngineState& e = Engine();
    if (!e.updateEnabled.exchange(false)) return;
    Scribax::LogEventAsJson("StopUpdate", "1");
    SendUsageEvent("Base", "StopUpdate");
    // Closed for good: the last holder destroys the logger, which ends the
    // channel with ".EOF"; a later StartUpdate makes no new one.
    e.analytics.store(nullptr);
}

void StopOverlay() {
    EngineState& e = Engine();
    // Sent even when the engine is not running, while the channel is open.
    SendUsageEvent("Usages", "SessionStopped");

    std::thread worker;
    {
        std::unique_lock<std::mutex> lock(e.lifeMutex);
        // A start under way finishes first; so does a concurrent stop.
        e.lifeChanged.wait(
            lock, [&] { return e.life != LifeState::Starting && e.life != LifeState::Stopping; });
        if (e.life != LifeState::Running) {
            lock.unlock();
            platform::Trace("Overlay DLL has already been stopped\n");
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

    // Released after the rendering thread has ended, in this order. The
    // scene's last holder deletes its GL objects with the context made
    // current there; the last holder of the VrOverlay shuts the process's VR
    // connections down; the key logger's release removes the hook.
    e.scene.store(nullptr);
    e.vrOverlay.store(nullptr);
    e.keyLogger.store(nullptr);

    platform::Trace("Stop Tarmin Overlay DLL\n");
    {
        std::lock_guard<std::mutex> lock(e.lifeMutex);
        e.life = LifeState::Stopped;
    }
    e.lifeChanged.notify_all();
}

int GetWSServerStatus() {
    std::shared_ptr<TarminWebsocketServer> server = Engine().server.load();
    return server && server->IsListening() ? 0 : 1;
}

int WaitForWSServerListen(int timeoutMs) {
    EngineState& e = Engine();
    std::unique_lock<std::mutex> lock(e.lifeMutex);
    // The rendering thread marks the engine running only once its server has
    // tried to listen.
    if (!e.lifeChanged.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                                [&] { return e.life != LifeState::Starting; })) {
        return 2;
    }
    std::shared_ptr<TarminWebsocketServer> server = e.server.load();
    return server && server->IsListening() ? 0 : 1;
}

bool GetShouldExitFlag() {
    std::shared_ptr<VrOverlay> overlay = Engine().vrOverlay.load();
    return overlay && overlay->ShouldExit();
}

}  // extern "C"
