#include "engine/render_thread.h"

#include <chrono>
#include <cstdlib>
#include <memory>

#include "api/api_router.h"
#include "api/websocket_server.h"
#include "config/settings.h"
#include "engine/engine_state.h"
#include "engine/frame_loop.h"
#include "engine/scene_renderer.h"
#include "input/key_logger.h"
#include "keyboard/keyboard_manager.h"
#include "platform/trace.h"
#include "platform/window.h"
#include "scene/scene.h"
#include "vr/tracked_camera.h"
#include "vr/vr_overlay.h"

namespace tarmin {
namespace {

// How often a paused thread looks at its messages: as often as frames come
// while rendering, so the hook is serviced as promptly either way.
constexpr uint32_t kIdlePollMs = 10;

// Only a machine that has stopped scheduling the server thread comes near it.
constexpr std::chrono::seconds kListenAttemptLimit{60};

void DrainWindowMessages() {
    platform::Message message;
    while (platform::PeekMessage(&message)) platform::DispatchMessage(message);
}

}  // namespace

void IdleWhilePaused(EngineState& e, uint32_t waitMs) {
    DrainWindowMessages();
    std::unique_lock<std::mutex> lock(e.lifeMutex);
    e.lifeChanged.wait_for(lock, std::chrono::milliseconds(waitMs),
                           [&] { return e.updateEnabled.load() || !e.overlayRunning.load(); });
}

void RenderThreadMain() {
    EngineState& e = Engine();
    FrameLoop loop(SteadyFrameClock());

    // Built here, in this order: the Scene (GL window and context current on
    // this thread), the keyboard hook, the API router and the websocket server.
    std::shared_ptr<Scene> scene;
    {
        std::shared_ptr<TrackedCamera> camera = e.trackedCamera.load();
        SceneCollaborators collaborators;
        collaborators.resources = e.resources.load().get();
        collaborators.settings = &e.settings;
        collaborators.keyboardManager = e.keyboardManager.load().get();
        if (camera) collaborators.calibration = camera->Calibration();
        scene = std::make_shared<Scene>(collaborators);
        e.scene.store(scene);
    }
    SceneRenderer renderer(*scene);
    // The scene loaded the GL driver, whose destructors were registered after
    // the start's exit handler and so would run before it.
    std::atexit(JoinRenderThreadAtExit);

    // An exit while the scene was built waits for this thread: no hook and
    // no listening port for a process that is ending.
    bool stopAsked;
    {
        std::lock_guard<std::mutex> lock(e.lifeMutex);
        stopAsked = e.life != LifeState::Starting;
    }
    if (!stopAsked) {
        // The hook calls back on this thread only, inside its message pump, while
        // this thread still holds the scene. The manager and the settings record
        // live until the process ends.
        {
            std::shared_ptr<Settings> settings = e.settings.load();
            HotkeyTargets hotkeys{e.keyboardManager.load().get(), &e.settings,
                                  settings ? settings->skinIndex : 0};
            Scene* lit = scene.get();
            e.keyLogger.store(std::make_shared<KeyLogger>(
                [lit](uint32_t code, bool pressed) { lit->HighlightKeyByVk(code, pressed); },
                hotkeys));
        }

        // The route table and the server, which answers on ApiPort from its own
        // thread; both live until the process ends.
        {
            // The router gets the engine's slots, not their objects: StopUpdate
            // and StopOverlay clear some of them while the server runs.
            auto router = std::make_shared<ApiRouter>(ObjectsOf(e));
            e.apiRouter.store(router);
            auto server = std::make_shared<TarminWebsocketServer>(e.apiPort.load(), router);
            e.server.store(server);
            // Bind and listen come at once on the server thread; a host that
            // waits for the engine to run then knows whether its port is free.
            server->WaitForListenAttempt(kListenAttemptLimit);
        }
    }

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
            // Held for the step: StopOverlay may clear the engine's pointers meanwhile.
            std::shared_ptr<TrackedCamera> camera = e.trackedCamera.load();
            std::shared_ptr<VrOverlay> overlay = e.vrOverlay.load();
            loop.UpdateStep({camera.get(), overlay.get(), &renderer});
        } else {
            IdleWhilePaused(e, kIdlePollMs);
        }
        running = e.overlayRunning.load();
    }

    // StopOverlay destroys the scene on its own thread, which needs the
    // context let go here first.
    scene->ReleaseContext();
    platform::Trace("quit rendering thread\n");
}

}  // namespace tarmin
