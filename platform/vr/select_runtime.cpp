// The deliverables' choice of backend, made once per process at the first
// runtime call: the simulator when TARMIN_VR_SCENARIO names a scenario,
// otherwise the OpenVR client library, which reaches SteamVR when it is
// installed and otherwise fails to connect (the "no headset" path).
#include <cstdlib>

#include "platform/vr/openvr/openvr_runtime.h"
#include "platform/vr/runtime_backend.h"
#include "platform/vr/sim/sim_runtime.h"

namespace platform::vr {

Runtime& SelectedRuntime() {
    static Runtime& runtime = [&]() -> Runtime& {
        const char* scenario = std::getenv("TARMIN_VR_SCENARIO");
        if (scenario != nullptr && *scenario != '\0') return sim::SimulatedRuntime();
        return openvr::OpenVrRuntime();
    }();
    return runtime;
}

}  // namespace platform::vr
