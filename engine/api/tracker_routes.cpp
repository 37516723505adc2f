// Tracker routes: the devices text as a reply, and pairing the keyboard with
// a connected device by its serial.
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "api/route_handlers.h"
#include "api/route_support.h"
#include "config/resource_context.h"
#include "config/settings.h"
#include "engine/engine_state.h"
#include "vr/tracked_devices.h"
#include "vr/vr_overlay.h"

namespace tarmin {
namespace {

using nlohmann::json;

// The buffer the devices text is built into; smaller than the longest text,
// which is then cut by whole entries.
constexpr size_t kDevicesTextSize = 4096;

}  // namespace

std::string HandleGetTrackedDevices(ApiRouter* router, const char*) {
    char text[kDevicesTextSize];
    if (std::shared_ptr<VrOverlay> overlay = router->vrOverlay()) {
        overlay->BuildTrackedDevicesJson(text, sizeof text);
    } else {
        CopyTrackedDevicesJson({}, text, sizeof text);
    }
    if (text[0] == '\0') return CodeReply(ApiErrorCode::UnknownUrl);

    json reply;
    try {
        reply["devices"] = json::parse(text);
    } catch (const nlohmann::detail::exception&) {
        return CodeReply(ApiErrorCode::InvalidJson);
    }
    reply["error_code"] = static_cast<int>(ApiErrorCode::Ok);
    // The compact reply is a little longer than the text for one or two long
    // entries; trailing devices go whole, so the reply stays a device list.
    std::string serialised = SerializeReply(reply);
    json& devices = reply["devices"];
    while (serialised.size() > ApiRouter::kMaxReplyLength && devices.is_array() &&
           !devices.empty()) {
        devices.erase(devices.size() - 1);
        serialised = SerializeReply(reply);
    }
    return serialised;
}

std::string HandleSetKbdTrackerDeviceId(ApiRouter* router, const char* request) {
    return RunRequestRoute(
        router, request, {"SetKbdTrackerDeviceId", true, true, false},
        [&](const json& req, KeyboardManager&, json&) {
            if (!HasKey(req, "id", JsonKind::String)) return RouteOutcome::BadParameter;
            const std::string& id = req.at("id").get_ref<const std::string&>();
            std::shared_ptr<VrOverlay> overlay = router->vrOverlay();
            if (!overlay) return RouteOutcome::BadParameterQuiet;
            // One listing gives both the position the pairing stores and the
            // device index the pose lookup needs, so they name the same device.
            std::vector<TrackedDeviceInfo> devices = overlay->ListConnectedDevices();
            for (size_t i = 0; i < devices.size(); ++i) {
                if (id != devices[i].serial) continue;
                overlay->SetSelectedTracker(static_cast<int32_t>(i), devices[i].deviceIndex);
                std::shared_ptr<ResourceContext> resources = router->resourceContext();
                const bool saved =
                    ChangeSettings(
                        Engine().settings,
                        [&](Settings& settings) { StoreNameField(settings.trackerId, id); },
                        resources.get()) &&
                    resources;
                // Paired for this run either way; the client must learn that
                // the pairing will not survive a restart.
                return saved ? RouteOutcome::Ok : RouteOutcome::SaveFailed;
            }
            return RouteOutcome::BadParameterQuiet;
        });
}

}  // namespace tarmin
