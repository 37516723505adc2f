// Default texture read-back of the simulated overlay: plain GL calls in the
// submitter's current context, leaving the binding and pack state as found.
#include <GL/gl.h>
#include <GL/glx.h>

#include <cstring>

#include "platform/vr/sim/sim_runtime.h"

namespace platform::vr::sim {

bool ReadGlTexture(uint64_t glTexture, uint32_t* width, uint32_t* height,
                   std::vector<uint8_t>* rgba) {
    if (glXGetCurrentContext() == nullptr || glTexture == 0 || glTexture > 0xFFFFFFFFu) {
        return false;
    }
    GLuint name = static_cast<GLuint>(glTexture);
    if (!glIsTexture(name)) return false;

    GLint previous = 0, packAlignment = 4;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    glBindTexture(GL_TEXTURE_2D, name);
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    bool ok = w > 0 && h > 0 && w <= 16384 && h <= 16384;
    if (ok) {
        rgba->resize(size_t(w) * size_t(h) * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba->data());
        glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
        // GL rows run bottom first; images here run top first.
        size_t stride = size_t(w) * 4;
        std::vector<uint8_t> row(stride);
        for (GLint y = 0; y < h / 2; ++y) {
            uint8_t* a = rgba->data() + size_t(y) * stride;
            uint8_t* b = rgba->data() + size_t(h - 1 - y) * stride;
            std::memcpy(row.data(), a, stride);
            std::memcpy(a, b, stride);
            std::memcpy(b, row.data(), stride);
        }
        *width = uint32_t(w);
        *height = uint32_t(h);
    }
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    return ok;
}

}  // namespace platform::vr::sim
