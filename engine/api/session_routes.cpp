// Client session routes, which only report usage events, and saving the user
// settings.
#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "api/event_text.h"
#include "api/route_handlers.h"
#include "api/route_support.h"
#include "config/settings.h"
#include "config/user_settings.h"
#include "keyboard/keyboard_manager.h"

namespace tarmin {

using nlohmann::json;

std::string ReplaceDotPattern(std::string text) {
    std::replace(text.begin(), text.end(), '.', ',');
    return text;
}

std::string HandleSaveUserSettings(ApiCall* call, const char*) {
    std::shared_ptr<KeyboardManager> manager = call->keyboardManager();
    std::shared_ptr<UserSettings> userSettings = call->userSettings();
    if (!manager || !userSettings) return call->NoKeyboardManagerReply();
    // A file that was not written must not be reported as saved; the writer
    // prints what failed.
    const bool saved = manager->SaveUserSettings() == 0;
    // The channel escapes every value, so the JSON texts go in as they are
    // and reach the client as one string each.
    call->WriteEvent("API", "SaveUserSettings", "", "", "", userSettings->ToJson());
    std::shared_ptr<Settings> settings = call->settings();
    call->WriteEvent("API", "SaveSettings", "", "", "", settings ? SettingsToJson(*settings) : "");
    return CodeReply(saved ? ApiErrorCode::Ok : ApiErrorCode::SaveFailed);
}

std::string HandleInitClient(ApiCall* call, const char* request) {
    return RunRequestRoute(call, request, {"InitClient", false, true, false},
                           [&](const json& req, KeyboardManager&, json&) {
                               // A request that is not an object, a missing key or
                               // a non-string raise the library's errors (code 6).
                               const std::string& version =
                                   req.at("client_version").get_ref<const std::string&>();
                               call->SendEvent("API", "InitClient", ReplaceDotPattern(version));
                               return RouteOutcome::Ok;
                           });
}

std::string HandleShutdownClient(ApiCall* call, const char*) {
    call->SendEvent("API", "ShutdownClient", "");
    return CodeReply(ApiErrorCode::Ok);
}

}  // namespace tarmin
