// Keyboard routes: visibility, status, and the two relative offsets.
#include <cmath>
#include <nlohmann/json.hpp>

#include "api/route_handlers.h"
#include "api/route_support.h"
#include "config/user_settings.h"
#include "keyboard/keyboard_manager.h"

namespace tarmin {
namespace {

using nlohmann::json;

json Vector3(const float (&v)[3]) {
    return json::array(
        {static_cast<double>(v[0]), static_cast<double>(v[1]), static_cast<double>(v[2])});
}

// "offset": three numbers added to one of the manager's vectors. Every element
// is read (last to first) before anything changes, so a short array or a
// non-number (code 6) changes nothing; nor does a sum that leaves the float
// range (code 2).
RouteOutcome AddOffset(const json& request, KeyboardManager& manager,
                       float (KeyboardState::*target)[3]) {
    if (!HasKey(request, "offset", JsonKind::Array)) return RouteOutcome::BadParameter;
    const json& offset = request.at("offset");
    float delta[3];
    for (int i = 2; i >= 0; --i) {
        if (!ReadFloat(offset.at(static_cast<size_t>(i)), &delta[i])) {
            return RouteOutcome::BadParameter;
        }
    }
    bool fits = true;
    manager.Update([&](KeyboardState& s) {
        float(&v)[3] = s.*target;
        float sum[3];
        for (int i = 0; i < 3; ++i) {
            sum[i] = v[i] + delta[i];
            if (!std::isfinite(sum[i])) fits = false;
        }
        if (!fits) return;
        for (int i = 0; i < 3; ++i) v[i] = sum[i];
    });
    return fits ? RouteOutcome::Ok : RouteOutcome::BadParameter;
}

}  // namespace

std::string HandleSetKeyboardVisibility(ApiRouter* router, const char* request) {
    return RunRequestRoute(
        router, request, {"SetKeyboardVisibility", true, true, true},
        [&](const json& req, KeyboardManager& manager, json&) {
            if (!HasKey(req, "visible", JsonKind::Boolean)) {
                return RouteOutcome::BadParameter;
            }
            bool visible = req.at("visible").get<bool>();
            manager.Update([&](KeyboardState& s) { s.keyboardVisible = visible; });
            router->SendEvent("API", "SetKeyboardVisibility", visible ? "1" : "0");
            return RouteOutcome::Ok;
        });
}

std::string HandleGetKeyboardStatus(ApiRouter* router, const char*) {
    std::shared_ptr<KeyboardManager> manager = router->keyboardManager();
    std::shared_ptr<UserSettings> userSettings = router->userSettings();
    if (!manager || !userSettings) return router->NoKeyboardManagerReply();
    KeyboardState state = manager->Get();
    OverlayParams overlay = userSettings->GetOverlay();

    json parameters;
    parameters["overlay_positioning_mode"] = overlay.posMode;
    parameters["overlay_position"] = Vector3(overlay.pos);
    parameters["overlay_orientation"] = Vector3(overlay.rot);
    parameters["overlay_width"] = static_cast<double>(overlay.width);
    parameters["overlay_pixel_size"] = static_cast<double>(overlay.pixelSize);
    parameters["overlay_seconds_to_photons"] = static_cast<double>(overlay.secondsToPhotons);
    json reply;
    reply["error_code"] = static_cast<int>(ApiErrorCode::Ok);
    reply["status"]["visible"] = state.keyboardVisible;
    reply["status"]["paired_tracker_id"] = manager->GetPairedTrackerId();
    reply["status"]["overlay_parameters"] = std::move(parameters);
    return SerializeReply(reply);
}

std::string HandleSetKeyboardPositionOffset(ApiRouter* router, const char* request) {
    return RunRequestRoute(router, request, {"SetKeyboardPositionOffset", true, true, true},
                           [](const json& req, KeyboardManager& manager, json&) {
                               return AddOffset(req, manager, &KeyboardState::videoOffset);
                           });
}

std::string HandleSetKeyboardRotationOffset(ApiRouter* router, const char* request) {
    return RunRequestRoute(router, request, {"SetKeyboardRotationOffset", true, true, false},
                           [](const json& req, KeyboardManager& manager, json&) {
                               return AddOffset(req, manager, &KeyboardState::keyboardRotation);
                           });
}

}  // namespace tarmin
