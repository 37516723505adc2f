// The test programs' choice of backend: always the simulator, whose scenario
// they set in-process, whatever the environment names.
#include "platform/vr/runtime_backend.h"
#include "platform/vr/sim/sim_runtime.h"

namespace platform::vr {

Runtime& SelectedRuntime() {
    return sim::SimulatedRuntime();
}

}  // namespace platform::vr
