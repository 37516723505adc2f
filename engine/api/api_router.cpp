/*
 * Answers control API requests by looking the URL up in a per-router map filled from one fixed
 * table, and later hands the events those requests raised to the analytics logger. Dispatch builds
 * an ApiCall on the stack, which lends the handler the engine's object slots and the caller's
 * event list, then copies the handler's text into the reply buffer. The slots are read again at
 * each access, so an object can vanish between two reads within one request. WriteEvents is a
 * separate, later step that needs the list Dispatch filled.
 */
#include "api/api_router.h"

#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

#include "analytics/analytics_logger.h"
#include "api/route_handlers.h"
#include "api/route_support.h"

namespace tarmin {
namespace {

// readsRequest decides who checks nesting depth: with false, Dispatch tests the text itself; with
// true, it leaves that to the handler's parse. A route marked true whose handler never parses
// would accept text of any depth.
struct RouteEntry {
    const char* url;
    RouteHandler handler;
    bool readsRequest;
};

// The route table, in the order the routes are inserted.
constexpr RouteEntry kRoutes[] = {
    {"/setKeyboardVisibility", HandleSetKeyboardVisibility, true},
    {"/getKeyboardStatus", HandleGetKeyboardStatus, false},
    {"/setKeyboardPositionOffset", HandleSetKeyboardPositionOffset, true},
    {"/setKeyboardRotationOffset", HandleSetKeyboardRotationOffset, true},
    {"/setHandsVisibility", HandleSetHandsVisibility, true},
    {"/setHandsRepresentationMode", HandleSetHandsRepresentationMode, true},
    {"/setHandsOpacity", HandleSetHandsOpacity, true},
    {"/setHandsColor", HandleSetHandsColor, true},
    {"/setHandsSegmentationThreshold", HandleSetHandsSegmentationThreshold, true},
    {"/getHandsStatus", HandleGetHandsStatus, false},
    {"/saveUserSettings", HandleSaveUserSettings, false},
    {"/getAvailableHandsRepresentationModes", HandleGetAvailableHandsRepresentationModes, false},
    {"/getDLLVersion", HandleGetDLLVersion, false},
    {"/getTrackedDevices", HandleGetTrackedDevices, false},
    {"/setKbdTrackerDeviceId", HandleSetKbdTrackerDeviceId, true},
    {"/setOverlayParams", HandleSetOverlayParams, true},
    {"/stopOverlay", HandleStopOverlay, false},
    {"/initClient", HandleInitClient, true},
    {"/shutdownClient", HandleShutdownClient, false},
    {"/getRuntimeReady", HandleGetRuntimeReady, false},
};

// A slot pointer that is null and a slot that holds nothing both come back as null, so callers
// need one test.
template <class T>
std::shared_ptr<T> Current(ObjectSlot<T>* slot) {
    return slot ? slot->load() : nullptr;
}

// The error code of a serialised reply; 6 when it has none.
int ReplyCode(const std::string& reply) {
    try {
        nlohmann::json parsed = nlohmann::json::parse(reply);
        int code = parsed.at("error_code").get<int>();
        return code;
    } catch (const nlohmann::detail::exception&) {
        // Covers text that does not parse as well as an error_code that is missing or not a
        // number.
        return static_cast<int>(ApiErrorCode::InvalidJson);
    }
}

}  // namespace

ApiRouter::ApiRouter(const ApiObjects& objects) : objects_(objects) {
    // emplace keeps the first entry when a URL is listed twice, whereas AddRoute replaces the
    // handler.
    for (const RouteEntry& route : kRoutes)
        routes_.emplace(route.url, Route{route.handler, route.readsRequest});
}

void ApiRouter::Dispatch(std::string url, const char* request, char* reply, ApiEvents& events) {
    ApiCall call(objects_, events);
    std::string text;
    try {
        // The URL is tested before the keyboard manager, so an unknown URL gets code 1 even while
        // the manager is absent.
        auto it = routes_.find(url);
        if (it == routes_.end()) {
            text = call.UnknownUrlReply();
        } else if (!call.keyboardManager()) {
            text = call.NoKeyboardManagerReply();
        } else if (!it->second.readsRequest && NestsTooDeep(request ? request : "")) {
            // Routes that read the request find this in their own parse.
            text = CodeReply(ApiErrorCode::InvalidJson);
        } else {
            // A null request reaches the handler as an empty string, so handlers need no null
            // test.
            text = it->second.handler(&call, request ? request : "");
        }
    } catch (...) {
        // Handlers catch the JSON library's exceptions; anything else (out of
        // memory) still gets a reply.
        text = CodeReply(ApiErrorCode::InvalidJson);
    }
    // A cut reply would not be JSON: a handler that could exceed the limit
    // shortens its content; failing that, the code alone goes out.
    if (text.size() > kMaxReplyLength) {
        // A text of 4095 characters still goes out whole, with its terminator in the last byte of
        // the 4096; at 4096 characters a successful reply shrinks to {"error_code":0}.
        text = "{\"error_code\":" + std::to_string(ReplyCode(text)) + "}";
    }
    std::memcpy(reply, text.data(), text.size());
    reply[text.size()] = '\0';
}

void ApiRouter::WriteEvents(ApiEvents& events) {
    if (events.empty()) return;
    ApiEvents written = std::move(events);
    // A moved-from vector has no guaranteed content, so the explicit clear is what leaves the
    // caller's list empty, also when there is no logger and the events are dropped.
    events.clear();
    std::shared_ptr<AnalyticsLogger> logger = Current(objects_.analytics);
    if (!logger) return;
    for (ApiEvent& e : written) {
        // The try sits inside the loop so that one event that fails does not lose those after it.
        try {
            logger->WriteEvent(std::move(e.evcat), std::move(e.evname), std::move(e.evdata),
                               std::move(e.evstatus), std::move(e.evgroup), std::move(e.extra));
        } catch (const std::exception&) {
            // An event is never worth a failed request.
        }
    }
}

std::string ApiCall::UnknownUrlReply() {
    std::string text = "{\"error_code\":1,\"message\":\"[Error] Unknown URL.\"}";
    // The event data repeats the error_code of the text above; change both together.
    SendEvent("API_Error", "ApiCallback", "1");
    return text;
}

std::string ApiCall::NoKeyboardManagerReply() {
    std::string text = "{\"error_code\":3,\"message\":\"[Error] Keyboard Manager was null.\"}";
    SendEvent("API_Error", "ApiCallback", "3");
    return text;
}

std::shared_ptr<KeyboardManager> ApiCall::keyboardManager() const {
    return Current(objects_.keyboardManager);
}
std::shared_ptr<UserSettings> ApiCall::userSettings() const {
    return Current(objects_.userSettings);
}
std::shared_ptr<Settings> ApiCall::settings() const {
    return Current(objects_.settings);
}
std::shared_ptr<ResourceContext> ApiCall::resourceContext() const {
    return Current(objects_.resources);
}
std::shared_ptr<VrOverlay> ApiCall::vrOverlay() const {
    return Current(objects_.vrOverlay);
}
std::shared_ptr<Scene> ApiCall::scene() const {
    return Current(objects_.scene);
}

void ApiCall::SendEvent(const std::string& evcat, const std::string& evname,
                        const std::string& evdata) {
    WriteEvent(evcat, evname, evdata, "", "", "");
}

void ApiCall::WriteEvent(const std::string& evcat, const std::string& evname,
                         const std::string& evdata, const std::string& evstatus,
                         const std::string& evgroup, const std::string& extra) {
    // The braces fill ApiEvent by position and all six fields are strings, so a swapped pair would
    // still compile.
    events_.push_back({evcat, evname, evdata, evstatus, evgroup, extra});
}

}  // namespace tarmin
