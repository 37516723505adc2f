// Keyboard routes: visibility, status, and the two relative offsets.
#include <cmath>
#include <nlohmann/json.hpp>

#include "api/route_handlers.h"
#include "api/route_support.h"
#include "config/user_settings.h"
#include "keyboard/keyboard_manager.h"
#include "platform/json_writer.h"

namespace tarmin {
namespace {

using nlohmann::json;

// Takes a reference to an array of exactly three floats, so a pointer or an array of another
// length does not compile.
void AppendVector3(std::string& out, const float (&v)[3]) {
    out += '[';
    for (int i = 0; i < 3; ++i) {
        if (i) out += ',';
        out += platform::FormatJsonFloat(v[i]);
    }
    out += ']';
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
    // Elements past the third are ignored: [1,2,3,4] acts as [1,2,3]. When several elements are
    // bad, the one with the highest index decides the error code.
    for (int i = 2; i >= 0; --i) {
        if (!ReadFloat(offset.at(static_cast<size_t>(i)), &delta[i])) {
            return RouteOutcome::BadParameter;
        }
    }
    bool fits = true;
    // The sums are formed inside Update, from the state it hands over, so the check and the store
    // work on the same values. fits is read only after Update returns.
    manager.Update([&](KeyboardState& s) {
        float(&v)[3] = s.*target;
        float sum[3];
        for (int i = 0; i < 3; ++i) {
            sum[i] = v[i] + delta[i];
            // Two finite floats can still overflow: 3e38 + 3e38 passes the float maximum of about
            // 3.4e38 and becomes infinity.
            if (!std::isfinite(sum[i])) fits = false;
        }
        if (!fits) return;
        for (int i = 0; i < 3; ++i) v[i] = sum[i];
    });
    return fits ? RouteOutcome::Ok : RouteOutcome::BadParameter;
}

}  // namespace

std::string HandleSetKeyboardVisibility(ApiCall* call, const char* request) {
    return RunRequestRoute(
        call, request, {"SetKeyboardVisibility", true, true, true},
        [&](const json& req, KeyboardManager& manager, json&) {
            // Only a JSON true or false is accepted; 1 or "true" is a bad parameter, and then
            // neither the state changes nor this event is sent.
            if (!HasKey(req, "visible", JsonKind::Boolean)) {
                return RouteOutcome::BadParameter;
            }
            bool visible = req.at("visible").get<bool>();
            manager.Update([&](KeyboardState& s) { s.keyboardVisible = visible; });
            call->SendEvent("API", "SetKeyboardVisibility", visible ? "1" : "0");
            return RouteOutcome::Ok;
        });
}

// Written out rather than built as a JSON value, as the hands status; the
// keys stand in sorted order.
std::string HandleGetKeyboardStatus(ApiCall* call, const char*) {
    std::shared_ptr<KeyboardManager> manager = call->keyboardManager();
    std::shared_ptr<UserSettings> userSettings = call->userSettings();
    // Dispatch tested the manager with an earlier load, so it may be gone by now. Absent user
    // settings get the same code 3 reply.
    if (!manager || !userSettings) return call->NoKeyboardManagerReply();
    // Keyboard state, overlay values and tracker id come from three separate calls, so a change
    // made between them can show in one part and not in another.
    KeyboardState state = manager->Get();
    OverlayParams overlay = userSettings->GetOverlay();
    std::string out;
    out.reserve(512);
    out += "{\"error_code\":0,\"status\":{\"overlay_parameters\":{\"overlay_orientation\":";
    AppendVector3(out, overlay.rot);
    out += ",\"overlay_pixel_size\":";
    out += platform::FormatJsonFloat(overlay.pixelSize);
    out += ",\"overlay_position\":";
    AppendVector3(out, overlay.pos);
    out += ",\"overlay_positioning_mode\":";
    out += std::to_string(overlay.posMode);
    out += ",\"overlay_seconds_to_photons\":";
    out += platform::FormatJsonFloat(overlay.secondsToPhotons);
    out += ",\"overlay_width\":";
    out += platform::FormatJsonFloat(overlay.width);
    out += "},\"paired_tracker_id\":";
    // The id is the one value here that is free text, so it goes through the JSON string writer,
    // which also supplies the quotes.
    platform::AppendJsonString(out, manager->GetPairedTrackerId());
    out += ",\"visible\":";
    out += state.keyboardVisible ? "true" : "false";
    out += "}}";
    return out;
}

// Offsets accumulate: sending [0,0,0.5] twice moves the third component by 1.
std::string HandleSetKeyboardPositionOffset(ApiCall* call, const char* request) {
    return RunRequestRoute(call, request, {"SetKeyboardPositionOffset", true, true, true},
                           [](const json& req, KeyboardManager& manager, json&) {
                               return AddOffset(req, manager, &KeyboardState::videoOffset);
                           });
}

// The sum is stored without wrapping, so 350 plus 20 is kept as 370.
std::string HandleSetKeyboardRotationOffset(ApiCall* call, const char* request) {
    return RunRequestRoute(call, request, {"SetKeyboardRotationOffset", true, true, false},
                           [](const json& req, KeyboardManager& manager, json&) {
                               return AddOffset(req, manager, &KeyboardState::keyboardRotation);
                           });
}

}  // namespace tarmin
