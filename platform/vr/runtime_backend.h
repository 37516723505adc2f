// VR runtime backends: what answers the free functions of vr_runtime.h.
//
// A backend (the simulator in sim/, the OpenVR client library in openvr/) is
// one Runtime object that lives for the whole process. The free
// functions Connect, IsInterfaceVersionValid, GetSystem, GetOverlay,
// GetTrackedCamera, Shutdown and InitErrorAsSymbol call the same-named method
// of the backend SelectedRuntime() returns; ConnectSystem and the other
// *AsSymbol tables belong to the interface and are the same for every backend.
//
// SelectedRuntime() is not defined by any module. Each program links exactly
// one choice of backend, which defines it:
//   platform_vr_runtime      (select_runtime.cpp) the deliverables: the
//                            backend is chosen once per process, at the first
//                            runtime call;
//   platform_vr_sim_runtime  (sim/) every call goes to the simulator: the test
//                            programs, which set scenarios in-process.
// Engine modules link platform_vr only and so stay free of every backend.
//
// Thread rules: SelectedRuntime() may be called from any thread; its first
// call chooses, and every call returns the same object. A backend's methods
// may be called from any thread at any time, as the free functions may. The
// interface objects it hands out stay valid for the life of the process;
// after Shutdown their calls fail as "no connection".
#pragma once

#include <cstdint>

#include "platform/vr/vr_runtime.h"

namespace platform::vr {

class Runtime {
  public:
    // An init_error code. A process may hold one connection of each type.
    virtual int32_t Connect(ApplicationType type) = 0;
    virtual bool IsInterfaceVersionValid(const char* version) = 0;
    // Null when not connected or the version is not offered.
    virtual VrSystem* GetSystem(const char* version) = 0;
    virtual VrOverlayInterface* GetOverlay(const char* version) = 0;
    virtual VrTrackedCameraInterface* GetTrackedCamera(const char* version) = 0;
    // Ends both application types' connections at once.
    virtual void Shutdown() = 0;
    // The runtime's symbol for an init_error code, connected or not.
    virtual const char* InitErrorAsSymbol(int32_t error) = 0;

  protected:
    ~Runtime() = default;
};

// The backend of this process; defined by the backend choice the program
// links (see above).
Runtime& SelectedRuntime();

// The runtime's symbols for its error codes, for a backend's
// *ErrorNameFromEnum and InitErrorAsSymbol methods. Unknown codes get the
// runtime's "unknown" name. The init errors listed are those the engine and
// the simulator meet.
const char* KnownInitErrorAsSymbol(int32_t error);
const char* PropErrorAsSymbol(int32_t error);
const char* OverlayErrorAsSymbol(int32_t error);
const char* CameraErrorAsSymbol(int32_t error);

}  // namespace platform::vr
