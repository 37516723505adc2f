// Hands routes: visibility, representation mode, the colour, opacity and
// segmentation threshold of one mode, and the two queries.
#include <climits>
#include <nlohmann/json.hpp>
#include <string>

#include "api/route_handlers.h"
#include "api/route_support.h"
#include "keyboard/keyboard_manager.h"
#include "platform/json_writer.h"

namespace tarmin {
namespace {

using nlohmann::json;

// The block of one mode; modes outside the three have none.
HandsParams* ModeParams(KeyboardState& s, HandsMode mode) {
    switch (mode) {
        case kHandsModeGhost:
            return &s.ghostParams;
        case kHandsModeBlue:
            return &s.blueParams;
        case kHandsModeSeethru:
            return &s.seethruParams;
        default:
            return nullptr;
    }
}

// The mode named by "hands_mode", which the key test has found to be a string.
bool LookUpMode(const KeyboardManager& manager, const json& request, HandsMode* mode) {
    auto it =
        manager.HandsModeByName().find(request.at("hands_mode").get_ref<const std::string&>());
    if (it == manager.HandsModeByName().end()) return false;
    *mode = it->second;
    return true;
}

// Stores into the named mode's block; the current parameters follow at once
// only when that mode is the current one. One lock, so a mode change from
// another thread cannot fall between the two.
template <class Store>
void ChangeModeParams(KeyboardManager& manager, HandsMode mode, Store&& store) {
    manager.Update([&](KeyboardState& s) {
        HandsParams* block = ModeParams(s, mode);
        if (!block) return;
        store(*block);
        if (s.handsMode == mode) s.currentHandsParams = *block;
    });
}

// A stored colour component back in 0..255: times 255 in single precision,
// truncated. Every v / 255 stored by the colour route gives v again; values
// loaded from a file may lie outside and are held to int.
int ColorComponentOut(float stored) {
    float scaled = stored * 255.0f;
    if (!(scaled > static_cast<float>(INT_MIN))) return INT_MIN;  // NaN too
    if (scaled >= static_cast<float>(INT_MAX)) return INT_MAX;
    return static_cast<int>(scaled);
}

// "hands_mode" and one number for the named mode's block.
RouteOutcome SetModeNumber(const json& request, KeyboardManager& manager, const char* key,
                           float HandsParams::*field) {
    if (!HasKey(request, "hands_mode", JsonKind::String) ||
        !HasKey(request, key, JsonKind::Number)) {
        return RouteOutcome::BadParameter;
    }
    HandsMode mode;
    if (!LookUpMode(manager, request, &mode)) return RouteOutcome::BadParameter;
    float value;
    if (!ReadFloat(request.at(key), &value)) return RouteOutcome::BadParameter;
    ChangeModeParams(manager, mode, [&](HandsParams& p) { p.*field = value; });
    return RouteOutcome::Ok;
}

const char* const kModeNames[] = {"ghost", "blue", "seethru"};  // by HandsMode

}  // namespace

std::string HandleSetHandsVisibility(ApiCall* call, const char* request) {
    return RunRequestRoute(call, request, {"SetHandsVisibility", true, true, true},
                           [&](const json& req, KeyboardManager& manager, json&) {
                               if (!HasKey(req, "visible", JsonKind::Boolean)) {
                                   return RouteOutcome::BadParameter;
                               }
                               bool visible = req.at("visible").get<bool>();
                               manager.Update([&](KeyboardState& s) { s.handsVisible = visible; });
                               // The event's name is spelt so by the analytics consumers.
                               call->SendEvent("API", "SetHansdVisibility", visible ? "1" : "0");
                               return RouteOutcome::Ok;
                           });
}

std::string HandleSetHandsRepresentationMode(ApiCall* call, const char* request) {
    return RunRequestRoute(call, request, {"SetHandsRepresentationMode", true, true, true},
                           [&](const json& req, KeyboardManager& manager, json&) {
                               if (!HasKey(req, "hands_mode", JsonKind::String))
                                   return RouteOutcome::BadParameter;
                               HandsMode mode;
                               if (!LookUpMode(manager, req, &mode))
                                   return RouteOutcome::BadParameter;
                               manager.Update([&](KeyboardState& s) {
                                   s.handsMode = mode;
                                   s.currentHandsParams = *ModeParams(s, mode);
                               });
                               call->SendEvent("API", "SetHandsRepresentationMode",
                                               kModeNames[mode]);
                               return RouteOutcome::Ok;
                           });
}

std::string HandleSetHandsOpacity(ApiCall* call, const char* request) {
    return RunRequestRoute(call, request, {"SetHandsOpacityLevel", true, true, true},
                           [](const json& req, KeyboardManager& manager, json&) {
                               return SetModeNumber(req, manager, "opacity_level",
                                                    &HandsParams::opacity);
                           });
}

std::string HandleSetHandsSegmentationThreshold(ApiCall* call, const char* request) {
    return RunRequestRoute(call, request, {"SetSegmentationThreshold", true, true, false},
                           [](const json& req, KeyboardManager& manager, json&) {
                               return SetModeNumber(req, manager, "segmentation_threshold",
                                                    &HandsParams::segmentationThreshold);
                           });
}

std::string HandleSetHandsColor(ApiCall* call, const char* request) {
    return RunRequestRoute(
        call, request, {"SetHandsColor", true, true, true},
        [&](const json& req, KeyboardManager& manager, json&) {
            if (!HasKey(req, "hands_mode", JsonKind::String) ||
                !HasKey(req, "color", JsonKind::Array)) {
                return RouteOutcome::BadParameter;
            }
            HandsMode mode;
            if (!LookUpMode(manager, req, &mode)) return RouteOutcome::BadParameterQuiet;
            // All three before any is stored; the last first.
            const json& color = req.at("color");
            int rgb[3];
            for (int i = 2; i >= 0; --i) {
                if (!ReadInt(color.at(static_cast<size_t>(i)), &rgb[i])) {
                    return RouteOutcome::BadParameter;
                }
            }
            ChangeModeParams(manager, mode, [&](HandsParams& p) {
                // The low 8 bits count: 300 is 44, -1 is 255.
                for (int i = 0; i < 3; ++i) {
                    p.color[i] = static_cast<float>(static_cast<double>(rgb[i] & 0xFF) / 255.0);
                }
            });
            call->SendEvent("API", "SetHandsColor",
                            std::string(kModeNames[mode]) + "," + std::to_string(rgb[0]) + "," +
                                std::to_string(rgb[1]) + "," + std::to_string(rgb[2]));
            return RouteOutcome::Ok;
        });
}

// Written out rather than built as a JSON value: this is the status that
// clients poll, and the keys are few and fixed (in sorted order here).
std::string HandleGetHandsStatus(ApiCall* call, const char*) {
    std::shared_ptr<KeyboardManager> manager = call->keyboardManager();
    if (!manager) return call->NoKeyboardManagerReply();
    KeyboardState state = manager->Get();
    std::string out;
    out.reserve(512);
    out += "{\"error_code\":0,\"status\":{\"hands_representation\":";
    out += std::to_string(state.handsMode);
    out += ",\"modes_params\":[";
    for (HandsMode mode : {kHandsModeGhost, kHandsModeBlue, kHandsModeSeethru}) {
        const HandsParams& p = *ModeParams(state, mode);
        if (mode != kHandsModeGhost) out += ',';
        out += "{\"color\":[";
        for (int i = 0; i < 3; ++i) {
            if (i) out += ',';
            out += std::to_string(ColorComponentOut(p.color[i]));
        }
        out += "],\"name\":\"";
        out += kModeNames[mode];
        out += "\",\"opacity_level\":";
        out += platform::FormatJsonFloat(p.opacity);
        out += ",\"segmentation_threshold\":";
        out += platform::FormatJsonFloat(p.segmentationThreshold);
        out += '}';
    }
    out += "],\"visible\":";
    out += state.handsVisible ? "true" : "false";
    out += "}}";
    return out;
}

std::string HandleGetAvailableHandsRepresentationModes(ApiCall*, const char*) {
    return "{\"available_hands_modes\":[\"ghost\",\"blue\",\"seethru\"],\"error_code\":0}";
}

}  // namespace tarmin
