// OpenVR backend: vr_runtime.h (runtime_backend.h) answered by the OpenVR
// client library, libopenvr_api.so of SDK 1.4.18, which finds the installed
// runtime (SteamVR) through its path registry, openvrpaths.vrpath under
// $XDG_CONFIG_HOME/openvr (or ~/.config/openvr).
//
// The interface names the versions the engine was written against
// (IVRSystem_015, IVROverlay_014, IVRTrackedCamera_003, IVRCompositor_019);
// this backend asks the runtime for the SDK's own (IVRSystem_019,
// IVROverlay_019, IVRTrackedCamera_005, IVRCompositor_022), which runtimes
// serve alike, and answers to either name. What changed shape between them
// is adapted here: the camera frame header grew an exposure time, which is
// dropped; a CpuRgba texture is handed over with SetOverlayRaw (4 bytes per
// pixel), the SDK's call for pixels in memory.
//
// Each application type is one VR_Init, as the engine makes them; Shutdown is
// one VR_Shutdown, which ends both. Interface objects stay valid for the life
// of the process: after Shutdown they answer "no connection" without calling
// the runtime, whose pointers VR_Shutdown invalidated.
//
// Thread rules: any method from any thread. One reader-writer lock: calls
// into an interface share it, Connect and Shutdown hold it alone, so no call
// is in the runtime while its pointers are replaced.
#pragma once

#include "platform/vr/runtime_backend.h"

namespace platform::vr::openvr {

// The backend; it lives for the whole process.
Runtime& OpenVrRuntime();

// The SDK's version of an interface version the engine asks for, or the
// version itself when it is not one of those.
const char* SdkInterfaceVersion(const char* version);

}  // namespace platform::vr::openvr
