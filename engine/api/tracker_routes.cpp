// Tracker routes: the devices text as a reply, and pairing the keyboard with
// a connected device by its serial.
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "api/route_handlers.h"
#include "api/route_support.h"
#include "config/resource_context.h"
#include "config/settings.h"
#include "vr/tracked_devices.h"
#include "vr/tracker_pairing.h"
#include "vr/vr_overlay.h"

namespace tarmin {
namespace {

using nlohmann::json;

// The buffer the devices text is built into; smaller than the longest text,
// which is then cut by whole entries.
constexpr size_t kDevicesTextSize = 4096;

}  // namespace

std::string HandleGetTrackedDevices(ApiCall* call, const char*) {
    char text[kDevicesTextSize];
    if (std::shared_ptr<VrOverlay> overlay = call->vrOverlay()) {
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

std::string HandleSetKbdTrackerDeviceId(ApiCall* call, const char* request) {
    return RunRequestRoute(call, request, {"SetKbdTrackerDeviceId", true, true, false},
                           [&](const json& req, KeyboardManager&, json&) {
                               if (!HasKey(req, "id", JsonKind::String))
                                   return RouteOutcome::BadParameter;
                               const std::string& id = req.at("id").get_ref<const std::string&>();
                               std::shared_ptr<VrOverlay> overlay = call->vrOverlay();
                               ObjectSlot<Settings>* record = call->settingsRecord();
                               if (!overlay || !record) return RouteOutcome::BadParameterQuiet;
                               std::shared_ptr<ResourceContext> resources = call->resourceContext();
                               PairingOutcome pairing = PairTrackerWithSerial(
                                   overlay.get(), id, *record, resources.get());
                               if (!pairing.paired()) return RouteOutcome::BadParameterQuiet;
                               // Paired for this run either way; the client must learn that the
                               // pairing will not survive a restart.
                               return pairing.saved ? RouteOutcome::Ok : RouteOutcome::SaveFailed;
                           });
}

}  // namespace tarmin
