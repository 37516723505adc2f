// The steps that every render pass of both engine builds starts with: the
// destination, the viewport, the depth and culling state, the clear, the
// program, and the texture units the pass samples.
//
// Thread rules: call on the thread whose GL context is current.
#pragma once

#include <cstdint>

#include "scene/offline_renderer.h"

namespace tarmin {

// Binds the target's framebuffer (the window's, 0, without a target), sets
// the viewport to width x height, turns the depth test and back-face culling
// on, clears colour and depth with the clear colour then in force (unless
// clear is false: for passes that clear only what they use, themselves),
// sets the clear colour (0, 0, 0, 1) and makes the program current.
void BeginRenderPass(const OfflineRenderer* target, int32_t width, int32_t height,
                     uint32_t program, bool clear = true);

// Binds texture (0: none) on the unit and, when uniform is given, sets the
// program's sampler of that name to the unit; the location is looked up each
// time.
void BindTextureUnit(uint32_t program, int32_t unit, uint32_t texture, const char* uniform);

}  // namespace tarmin
