// The overlay placement route: sets the position mode and the pose prediction
// time, adds to the placement values of the new mode, and places the overlay
// again.
#include <array>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "api/route_handlers.h"
#include "api/route_support.h"
#include "config/user_settings.h"
#include "vr/vr_overlay.h"

namespace tarmin {
namespace {

using nlohmann::json;

// What one request changes, read whole before anything is applied.
struct OverlayChange {
    std::optional<int> posMode;  // set
    std::optional<float> pixelSize, width;
    std::optional<std::array<float, 3>> pos, rot;  // added
    std::optional<float> secondsToPhotons;         // set
};

// An array's elements 2, 1, 0; a short array or a non-number raises the JSON
// library's error (code 6).
bool ReadVector(const json& value, std::array<float, 3>* out) {
    for (int i = 2; i >= 0; --i) {
        if (!ReadFloat(value.at(static_cast<size_t>(i)), &(*out)[i])) return false;
    }
    return true;
}

// False when a value does not fit its field (code 2).
bool ReadChange(const json& req, OverlayChange* change) {
    if (req.contains("posMode")) {
        int mode;
        if (!ReadInt(req.at("posMode"), &mode)) return false;
        change->posMode = mode;
        if (mode == 0) {
            // Required in the camera placement: missing, it is the library's
            // out-of-range error.
            float pixelSize;
            if (!ReadFloat(req.at("pixelSize"), &pixelSize)) return false;
            change->pixelSize = pixelSize;
        } else if (mode == 1) {
            std::array<float, 3> v;
            if (req.contains("pos")) {
                if (!ReadVector(req.at("pos"), &v)) return false;
                change->pos = v;
            }
            if (req.contains("rot")) {
                if (!ReadVector(req.at("rot"), &v)) return false;
                change->rot = v;
            }
            if (req.contains("width")) {
                float width;
                if (!ReadFloat(req.at("width"), &width)) return false;
                change->width = width;
            }
        }
    }
    if (req.contains("secondsToPhotons")) {
        float seconds;
        if (!ReadFloat(req.at("secondsToPhotons"), &seconds)) return false;
        change->secondsToPhotons = seconds;
    }
    return true;
}

// Applies change to p; false, leaving p as it was, when a sum leaves the
// float range.
bool Apply(const OverlayChange& change, OverlayParams* p) {
    OverlayParams next = *p;
    if (change.posMode) next.posMode = *change.posMode;
    if (change.pixelSize) next.pixelSize += *change.pixelSize;
    for (int i = 0; i < 3; ++i) {
        if (change.pos) next.pos[i] += (*change.pos)[i];
        if (change.rot) next.rot[i] += (*change.rot)[i];
    }
    if (change.width) next.width += *change.width;
    if (change.secondsToPhotons) next.secondsToPhotons = *change.secondsToPhotons;
    for (float v : {next.pixelSize, next.width, next.pos[0], next.pos[1], next.pos[2], next.rot[0],
                    next.rot[1], next.rot[2]}) {
        if (!std::isfinite(v)) return false;
    }
    *p = next;
    return true;
}

}  // namespace

std::string HandleSetOverlayParams(ApiCall* call, const char* request) {
    return RunRequestRoute(call, request, {"SetOverlayParams", false, false, false},
                           [&](const json& req, KeyboardManager&, json&) {
                               if (!HasKey(req, "posMode", JsonKind::Number) &&
                                   !HasKey(req, "secondsToPhotons", JsonKind::Number)) {
                                   return RouteOutcome::BadParameterQuiet;
                               }
                               OverlayChange change;
                               if (!ReadChange(req, &change))
                                   return RouteOutcome::BadParameterQuiet;
                               std::shared_ptr<UserSettings> userSettings = call->userSettings();
                               if (!userSettings) return RouteOutcome::BadParameterQuiet;
                               bool applied = false;
                               userSettings->Update([&](UserSettingsFields& f) {
                                   applied = Apply(change, &f.overlay);
                               });
                               if (!applied) return RouteOutcome::BadParameterQuiet;
                               // Without a VR connection the overlay calls nothing in the runtime.
                               if (std::shared_ptr<VrOverlay> overlay = call->vrOverlay()) {
                                   overlay->UpdateOverlayTransform();
                               }
                               return RouteOutcome::Ok;
                           });
}

}  // namespace tarmin
