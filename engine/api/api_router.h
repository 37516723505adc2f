// The control API's route table and dispatcher.
//
// A connection's URL path picks one route (exact, case-sensitive match of the
// whole URL); its handler turns the request text into the reply text, a JSON
// object holding "error_code", serialised compactly with sorted keys.
// Dispatch answers an unknown URL with code 1 and, while the engine has no
// keyboard manager, every route with code 3. A request nested deeper than
// kMaxRequestDepth (route_support.h) is invalid JSON, code 6, for every route,
// also for those that read no request.
//
// Adding a route: one line in the table in api_router.cpp, and a handler
//   std::string HandleXxx(ApiCall* call, const char* request);
// declared in route_handlers.h and defined in its route group's file. The
// helpers of the common handler pattern are in route_support.h.
//
// Engine objects: the router is built with the slots that hold what it
// serves (ApiObjects). A handler reaches them through its ApiCall, which loads
// the slot's current pointer at each call (never a copy taken earlier) and
// keeps the object alive while the handler holds it. A null result means the
// object is absent (destroyed by StopUpdate or StopOverlay, or not built yet).
//
// Usage events: a handler's events go into the list of its own dispatch, which
// the caller hands to WriteEvents once the reply is on its way.
//
// Thread rules: Dispatch may be called from any thread; the server calls it on
// its own thread, one request at a time, and WriteEvents once the reply's
// write has started. Handlers never throw.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

#include "api/api_dispatcher.h"

namespace tarmin {

class AnalyticsLogger;
class KeyboardManager;
class ResourceContext;
class Scene;
class UserSettings;
class VrOverlay;
struct Settings;

// The "error_code" of every reply.
enum class ApiErrorCode : int {
    Ok = 0,
    UnknownUrl = 1,         // URL not in the table
    BadParameter = 2,       // not an object, key missing or of the wrong kind, unknown name
    NoKeyboardManager = 3,  // the engine has no keyboard manager
    InvalidJson = 6,        // the JSON library refused the text or a value
    SaveFailed = 7,         // a settings file could not be written; the change holds for this run
};

// A slot of the engine's objects: its current pointer, null while absent.
template <class T>
using ObjectSlot = std::atomic<std::shared_ptr<T>>;

// The slots a router serves. Each must outlive the router; a null slot is an
// object that is always absent.
struct ApiObjects {
    ObjectSlot<KeyboardManager>* keyboardManager = nullptr;
    ObjectSlot<Settings>* settings = nullptr;  // the settings record (ChangeSettings)
    ObjectSlot<UserSettings>* userSettings = nullptr;
    ObjectSlot<ResourceContext>* resources = nullptr;
    ObjectSlot<VrOverlay>* vrOverlay = nullptr;
    ObjectSlot<Scene>* scene = nullptr;
    ObjectSlot<AnalyticsLogger>* analytics = nullptr;
};

// The slots of a holder that names them as ApiObjects does: the engine's
// state, or an ApiSlots.
template <class Holder>
ApiObjects ObjectsOf(Holder& holder) {
    ApiObjects objects;
    objects.keyboardManager = &holder.keyboardManager;
    objects.settings = &holder.settings;
    objects.userSettings = &holder.userSettings;
    objects.resources = &holder.resources;
    objects.vrOverlay = &holder.vrOverlay;
    objects.scene = &holder.scene;
    objects.analytics = &holder.analytics;
    return objects;
}

// Slots of its own for a program that serves objects it made (the tests, the
// fuzz target, the benchmarks); a slot left empty is an absent object.
struct ApiSlots {
    ObjectSlot<KeyboardManager> keyboardManager;
    ObjectSlot<Settings> settings;
    ObjectSlot<UserSettings> userSettings;
    ObjectSlot<ResourceContext> resources;
    ObjectSlot<VrOverlay> vrOverlay;
    ObjectSlot<Scene> scene;
    ObjectSlot<AnalyticsLogger> analytics;
};

// One request's view of the router's objects and its list of events.
class ApiCall {
  public:
    ApiCall(const ApiObjects& objects, ApiEvents& events) : objects_(objects), events_(events) {}

    // The current objects; null while absent.
    std::shared_ptr<KeyboardManager> keyboardManager() const;
    std::shared_ptr<UserSettings> userSettings() const;
    std::shared_ptr<Settings> settings() const;  // an immutable snapshot
    std::shared_ptr<ResourceContext> resourceContext() const;
    std::shared_ptr<VrOverlay> vrOverlay() const;
    std::shared_ptr<Scene> scene() const;
    // The settings record itself, for changes; null when the router has none.
    ObjectSlot<Settings>* settingsRecord() const { return objects_.settings; }

    // Usage events of this request, in the order sent; written to the
    // analytics channel by WriteEvents (skipped while there is none).
    void SendEvent(const std::string& evcat, const std::string& evname, const std::string& evdata);
    void WriteEvent(const std::string& evcat, const std::string& evname, const std::string& evdata,
                    const std::string& evstatus, const std::string& evgroup,
                    const std::string& extra);

    // The dispatcher's own replies (code 1 and code 3), with their events.
    std::string UnknownUrlReply();
    std::string NoKeyboardManagerReply();

  private:
    const ApiObjects& objects_;
    ApiEvents& events_;
};

using RouteHandler = std::string (*)(ApiCall* call, const char* request);

class ApiRouter : public ApiDispatcher {
  public:
    static constexpr std::size_t kReplySize = 4096;
    // Longest reply a client receives; a handler makes a longer one fit.
    static constexpr std::size_t kMaxReplyLength = kReplySize - 1;

    explicit ApiRouter(const ApiObjects& objects);

    std::size_t ReplySize() const override { return kReplySize; }
    void Dispatch(std::string url, const char* request, char* reply, ApiEvents& events) override;
    // Writes events on the analytics channel's current object.
    void WriteEvents(ApiEvents& events) override;

    const ApiObjects& objects() const { return objects_; }

    // A route of this router alone; the table of every router stays as it is.
    // Tests reach the dispatcher's own guards through it.
    void AddRoute(const std::string& url, RouteHandler handler) {
        routes_[url] = Route{handler, true};
    }

  private:
    struct Route {
        RouteHandler handler;
        bool readsRequest;  // false: any text up to the nesting bound is accepted
    };
    const ApiObjects objects_;
    std::unordered_map<std::string, Route> routes_;
};

}  // namespace tarmin
