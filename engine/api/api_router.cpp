#include "api/api_router.h"

#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

#include "analytics/analytics_logger.h"
#include "api/route_handlers.h"
#include "api/route_support.h"
#include "engine/engine_state.h"

namespace tarmin {
namespace {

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

// Usage events of the requests this thread dispatched, written by AfterReply
// so that the reply does not wait for the analytics channel.
struct PendingEvent {
    std::string evcat, evname, evdata, evstatus, evgroup, extra;
};
thread_local std::vector<PendingEvent> pendingEvents;

// The error code of a serialised reply; 6 when it has none.
int ReplyCode(const std::string& reply) {
    try {
        nlohmann::json parsed = nlohmann::json::parse(reply);
        int code = parsed.at("error_code").get<int>();
        return code;
    } catch (const nlohmann::detail::exception&) {
        return static_cast<int>(ApiErrorCode::InvalidJson);
    }
}

}  // namespace

ApiRouter::ApiRouter() {
    for (const RouteEntry& route : kRoutes)
        routes_.emplace(route.url, Route{route.handler, route.readsRequest});
}

void ApiRouter::Dispatch(std::string url, const char* request, char* reply) {
    // Events of an earlier request whose caller did not call AfterReply.
    AfterReply();
    std::string text;
    try {
        auto it = routes_.find(url);
        if (it == routes_.end()) {
            text = UnknownUrlReply();
        } else if (!keyboardManager()) {
            text = NoKeyboardManagerReply();
        } else if (!it->second.readsRequest && NestsTooDeep(request ? request : "")) {
            // Routes that read the request find this in their own parse.
            text = CodeReply(ApiErrorCode::InvalidJson);
        } else {
            text = it->second.handler(this, request ? request : "");
        }
    } catch (...) {
        // Handlers catch the JSON library's exceptions; anything else (out of
        // memory) still gets a reply.
        text = CodeReply(ApiErrorCode::InvalidJson);
    }
    // A cut reply would not be JSON: a handler that could exceed the limit
    // shortens its content; failing that, the code alone goes out.
    if (text.size() > kMaxReplyLength) {
        text = "{\"error_code\":" + std::to_string(ReplyCode(text)) + "}";
    }
    std::memcpy(reply, text.data(), text.size());
    reply[text.size()] = '\0';
}

std::string ApiRouter::UnknownUrlReply() {
    std::string text = "{\"error_code\":1,\"message\":\"[Error] Unknown URL.\"}";
    SendEvent("API_Error", "ApiCallback", "1");
    return text;
}

std::string ApiRouter::NoKeyboardManagerReply() {
    std::string text = "{\"error_code\":3,\"message\":\"[Error] Keyboard Manager was null.\"}";
    SendEvent("API_Error", "ApiCallback", "3");
    return text;
}

std::shared_ptr<KeyboardManager> ApiRouter::keyboardManager() const {
    return Engine().keyboardManager.load();
}
std::shared_ptr<UserSettings> ApiRouter::userSettings() const {
    return Engine().userSettings.load();
}
std::shared_ptr<Settings> ApiRouter::settings() const {
    return Engine().settings.load();
}
std::shared_ptr<ResourceContext> ApiRouter::resourceContext() const {
    return Engine().resources.load();
}
std::shared_ptr<VrOverlay> ApiRouter::vrOverlay() const {
    return Engine().vrOverlay.load();
}
std::shared_ptr<Scene> ApiRouter::scene() const {
    return Engine().scene.load();
}
std::shared_ptr<AnalyticsLogger> ApiRouter::analyticsLogger() const {
    return Engine().analytics.load();
}

void ApiRouter::SendEvent(const std::string& evcat, const std::string& evname,
                          const std::string& evdata) {
    WriteEvent(evcat, evname, evdata, "", "", "");
}

void ApiRouter::WriteEvent(const std::string& evcat, const std::string& evname,
                           const std::string& evdata, const std::string& evstatus,
                           const std::string& evgroup, const std::string& extra) {
    pendingEvents.push_back({evcat, evname, evdata, evstatus, evgroup, extra});
}

void ApiRouter::AfterReply() {
    if (pendingEvents.empty()) return;
    std::vector<PendingEvent> events = std::move(pendingEvents);
    pendingEvents.clear();
    std::shared_ptr<AnalyticsLogger> logger = analyticsLogger();
    if (!logger) return;
    for (PendingEvent& e : events) {
        try {
            logger->WriteEvent(std::move(e.evcat), std::move(e.evname), std::move(e.evdata),
                               std::move(e.evstatus), std::move(e.evgroup), std::move(e.extra));
        } catch (const std::exception&) {
            // An event is never worth a failed request.
        }
    }
}

}  // namespace tarmin
