#include "engine/engine_state.h"

namespace tarmin {

EngineState& Engine() {
    static EngineState* state = new EngineState;
    return *state;
}

}  // namespace tarmin
