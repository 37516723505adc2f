#include "config/json_number.h"

#include <climits>
#include <cmath>
#include <nlohmann/json.hpp>

namespace tarmin {

bool JsonNumberToInt(const nlohmann::json& v, int* out) {
    using nlohmann::json;
    if (v.is_number_unsigned()) {
        auto n = v.get<json::number_unsigned_t>();
        if (n > static_cast<json::number_unsigned_t>(INT_MAX)) return false;
        *out = static_cast<int>(n);
    } else if (v.is_number_integer()) {
        auto n = v.get<json::number_integer_t>();
        if (n < INT_MIN || n > INT_MAX) return false;
        *out = static_cast<int>(n);
    } else if (v.is_number_float()) {
        double d = std::trunc(v.get<double>());
        if (!(d >= INT_MIN && d <= INT_MAX)) return false;
        *out = static_cast<int>(d);
    } else {
        return false;
    }
    return true;
}

}  // namespace tarmin
