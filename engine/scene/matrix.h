// 4x4 single-precision matrices for the scene: column-major, for column
// vectors, so A x B applies B first. Rotations are right-handed, by radians,
// and equal GLM's rotate applied to the identity.
#pragma once

#include <array>

#include "gl/degrees.h"

namespace tarmin {

using Mat4 = std::array<float, 16>;

constexpr Mat4 kIdentityMatrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Entry at (row, column).
inline float At(const Mat4& m, int row, int column) {
    return m[column * 4 + row];
}

Mat4 Multiply(const Mat4& a, const Mat4& b);
Mat4 Translation(float x, float y, float z);
Mat4 Scaling(float x, float y, float z);
Mat4 RotationX(float radians);
Mat4 RotationY(float radians);
Mat4 RotationZ(float radians);
// The full inverse; the identity for a singular matrix, so a broken pose
// cannot fill the frame with non-numbers.
Mat4 Inverse(const Mat4& m);
Mat4 FromArray(const float m[16]);

}  // namespace tarmin
