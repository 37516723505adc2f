// JSON numbers read into ints by the engine's file readers: a fraction is
// truncated toward zero, and a value outside int is refused rather than
// converted with undefined results.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace tarmin {

// False when v is not a number (booleans included) or does not fit an int.
bool JsonNumberToInt(const nlohmann::json& v, int* out);

}  // namespace tarmin
