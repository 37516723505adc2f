// One off-screen render target: a framebuffer with a colour texture (RGBA,
// nearest filtering, no mipmaps) and a depth renderbuffer, 2048 x 1536. The
// scene renders its passes into three of them; the colour texture of the last
// one is what the overlay shows.
//
// Thread rules: set up, render into and release on the thread whose GL
// context is current.
#pragma once

#include <cstdint>

namespace tarmin {

inline constexpr int32_t kTargetWidth = 2048;
inline constexpr int32_t kTargetHeight = 1536;

class OfflineRenderer {
  public:
    OfflineRenderer() = default;
    OfflineRenderer(const OfflineRenderer&) = delete;
    OfflineRenderer& operator=(const OfflineRenderer&) = delete;

    // Makes and attaches the GL objects, leaving the framebuffer bound; true
    // when the framebuffer is complete. An incomplete target is still usable
    // as a render destination (its draws are simply lost).
    bool Setup();
    // The colour attachment; part of Setup.
    void CreateColorTexture();
    // Deletes the framebuffer, the colour texture and the renderbuffer, in
    // this order, and zeroes the names. Needs the context current.
    void Release();

    uint32_t framebuffer = 0;
    uint32_t colorTexture = 0;
    uint32_t depthRenderbuffer = 0;
    uint32_t drawBuffer = 0x8CE0;  // GL_COLOR_ATTACHMENT0
    int32_t width = kTargetWidth;
    int32_t height = kTargetHeight;
};

}  // namespace tarmin
