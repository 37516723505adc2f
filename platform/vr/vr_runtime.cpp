// The interface's free functions: each goes to the process's backend.
#include "platform/vr/vr_runtime.h"

#include "platform/vr/runtime_backend.h"

namespace platform::vr {

int32_t Connect(ApplicationType type) {
    return SelectedRuntime().Connect(type);
}

bool IsInterfaceVersionValid(const char* version) {
    return SelectedRuntime().IsInterfaceVersionValid(version);
}

VrSystem* GetSystem(const char* version) {
    return SelectedRuntime().GetSystem(version);
}

VrOverlayInterface* GetOverlay(const char* version) {
    return SelectedRuntime().GetOverlay(version);
}

VrTrackedCameraInterface* GetTrackedCamera(const char* version) {
    return SelectedRuntime().GetTrackedCamera(version);
}

// Connect has to come first, because a version counts as valid only while connected. When the
// check fails, the connection just made is closed and the caller gets kInterfaceNotFound with a
// null pointer.
VrSystem* ConnectSystem(ApplicationType type, int32_t* error) {
    int32_t result = Connect(type);
    if (result == init_error::kNone && !IsInterfaceVersionValid(kSystemVersion)) {
        // Shutdown ends the connections of both application types, so one opened earlier goes too.
        Shutdown();
        result = init_error::kInterfaceNotFound;
    }
    // Written on success as well, as kNone; callers may pass null.
    if (error != nullptr) *error = result;
    return result == init_error::kNone ? GetSystem(kSystemVersion) : nullptr;
}

void Shutdown() {
    SelectedRuntime().Shutdown();
}

const char* InitErrorAsSymbol(int32_t error) {
    return SelectedRuntime().InitErrorAsSymbol(error);
}

}  // namespace platform::vr
