#include "engine/engine_state.h"

namespace tarmin {

EngineState& Engine() {
    static EngineState* state = new EngineState;
    return *state;
}

const std::string& DllVersionMajor = *new std::string("1");
const std::string& DllVersionMinor = *new std::string("0");
const std::string& DllVersionBuild = *new std::string("1");

}  // namespace tarmin
