// The deliverables' choice of backend, made once per process at the first
// runtime call. The simulator is the only backend so far: without
// TARMIN_VR_SCENARIO it reaches no runtime, the "no headset" path. A hardware
// backend beside sim/ is chosen here when that variable names no scenario.
#include "platform/vr/runtime_backend.h"
#include "platform/vr/sim/sim_runtime.h"

namespace platform::vr {

Runtime& SelectedRuntime() {
    static Runtime& runtime = sim::SimulatedRuntime();
    return runtime;
}

}  // namespace platform::vr
