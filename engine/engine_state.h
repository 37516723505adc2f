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
#include <utility>

namespace tarmin {

class ResourceContext;
struct Settings;
class UserSettings;
class KeyboardManager;
class AnalyticsLogger;
class TrackedCamera;
class VrOverlay;
class Scene;
class KeyLogger;
class ApiRouter;
class TarminWebsocketServer;

template <class T>
using EngineObject = std::atomic<std::shared_ptr<T>>;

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

    std::mutex lifeMutex;
    std::condition_variable lifeChanged;  // also wakes the idle rendering thread
    LifeState life = LifeState::NotStarted;
    std::thread renderThread;

    // Created by InitOverlay and kept until the process ends.
    EngineObject<ResourceContext> resources;
    EngineObject<Settings> settings;
    EngineObject<UserSettings> userSettings;
    EngineObject<KeyboardManager> keyboardManager;
    EngineObject<TrackedCamera> trackedCamera;
    // Destroyed by StopUpdate.
    EngineObject<AnalyticsLogger> analytics;
    // Created by InitOverlay, destroyed by StopOverlay.
    EngineObject<VrOverlay> vrOverlay;
    // Created on the rendering thread, destroyed by StopOverlay after the join.
    EngineObject<Scene> scene;
    EngineObject<KeyLogger> keyLogger;
    // Created on the rendering thread and kept until the process ends.
    EngineObject<ApiRouter> apiRouter;
    EngineObject<TarminWebsocketServer> server;
};

EngineState& Engine();

// Runs use on the current object of one of the state's slots, which stays
// alive until use returns; false, running nothing, while the slot is empty.
//   WithCurrent(Engine().vrOverlay, [](VrOverlay& overlay) { ... });
template <class T, class Use>
bool WithCurrent(EngineObject<T>& slot, Use&& use) {
    std::shared_ptr<T> object = slot.load();
    if (!object) return false;
    std::forward<Use>(use)(*object);
    return true;
}

}  // namespace tarmin
