// Runtime routes: the exit request, the engine library's version and whether
// the scene has been built.
#include <memory>
#include <nlohmann/json.hpp>

#include "api/route_handlers.h"
#include "api/route_support.h"
#include "config/engine_version.h"
#include "keyboard/keyboard_manager.h"
#include "scene/scene.h"
#include "vr/vr_overlay.h"

namespace tarmin {

std::string HandleStopOverlay(ApiCall* call, const char*) {
    // Saved before the request is raised, so the host cannot stop the engine
    // before the file is written. A failed save (the writer prints what
    // failed) does not keep the runtime from exiting, but is answered.
    bool saved = false;
    if (std::shared_ptr<KeyboardManager> manager = call->keyboardManager()) {
        saved = manager->SaveUserSettings() == 0;
    }
    if (std::shared_ptr<VrOverlay> overlay = call->vrOverlay()) overlay->RequestExit();
    return CodeReply(saved ? ApiErrorCode::Ok : ApiErrorCode::SaveFailed);
}

std::string HandleGetDLLVersion(ApiCall*, const char*) {
    nlohmann::json reply;
    reply["dll_version"] = DllVersionMajor + "." + DllVersionMinor + "." + DllVersionBuild;
    reply["error_code"] = static_cast<int>(ApiErrorCode::Ok);
    return SerializeReply(reply);
}

std::string HandleGetRuntimeReady(ApiCall* call, const char*) {
    std::shared_ptr<Scene> scene = call->scene();
    nlohmann::json reply;
    reply["error_code"] = static_cast<int>(ApiErrorCode::Ok);
    reply["status"] = scene && scene->initialised ? "true" : "false";
    return SerializeReply(reply);
}

}  // namespace tarmin
