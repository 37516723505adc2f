// The screen quad both engine builds draw full-target images with.
//
// Thread rules: MakeScreenQuad makes GL objects, so call it on the thread
// whose GL context is current (without one the shape keeps its data only).
#pragma once

#include <cstdint>
#include <memory>

#include "gl/shape.h"

namespace tarmin {

// Position, normal, u v per vertex; two triangles over -1..1 in x and y.
inline constexpr float kScreenQuadVertices[4 * kFloatsPerVertex] = {
    -1, -1, 0, 0, 0, 1, 0, 0,  //
    1,  -1, 0, 0, 0, 1, 1, 0,  //
    1,  1,  0, 0, 0, 1, 1, 1,  //
    -1, 1,  0, 0, 0, 1, 0, 1,  //
};
inline constexpr uint32_t kScreenQuadIndices[6] = {0, 1, 2, 0, 2, 3};

// The shape "quad" of the table above.
inline std::unique_ptr<Shape> MakeScreenQuad() {
    return std::make_unique<Shape>("quad", kScreenQuadVertices, 4 * kFloatsPerVertex,
                                   kScreenQuadIndices, 6);
}

}  // namespace tarmin
