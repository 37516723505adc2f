#include "scene/render_pass.h"

#include <GL/glew.h>

namespace tarmin {

void BeginRenderPass(const OfflineRenderer* target, int32_t width, int32_t height,
                     uint32_t program, bool clear) {
    glBindFramebuffer(GL_FRAMEBUFFER, target ? target->framebuffer : 0);
    glViewport(0, 0, width, height);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    if (clear) glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearColor(0, 0, 0, 1);
    glUseProgram(program);
}

void BindTextureUnit(uint32_t program, int32_t unit, uint32_t texture, const char* uniform) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, texture);
    if (uniform) glUniform1i(glGetUniformLocation(program, uniform), unit);
}

}  // namespace tarmin
