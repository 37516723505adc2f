// The degrees-to-radians factor of both engine builds' passes and matrices.
#pragma once

namespace tarmin {

// The float nearest to pi/180.
inline constexpr float kDegreesToRadians = 0.0174532924f;

}  // namespace tarmin
