#include "scene/scene_passes.h"

#include <GL/glew.h>

#include "scene/render_pass.h"

namespace tarmin {
namespace {

constexpr int kSkinUnits = 4;

// Orthographic -1..1 in x and y, near 0, far 100; column by column.
constexpr Mat4 kHandsProjection = {
    1, 0, 0,      0,  //
    0, 1, 0,      0,  //
    0, 0, -0.02f, 0,  //
    0, 0, -1,     1,  //
};

// The hands modes: the program each runs and the uniforms it sets. A mode
// with colour uniforms sets "handsColor" to the current colour with its own
// block's opacity, and its threshold uniform to the current segmentation
// threshold; a mode not listed draws nothing.
struct HandsModeEntry {
    HandsMode mode;
    uint32_t SceneGlObjects::*program;
    HandsParams KeyboardState::*opacityFrom;  // null: no uniforms
    const char* thresholdUniform;
};
constexpr HandsModeEntry kHandsModes[] = {
    {kHandsModeGhost, &SceneGlObjects::ghostProgram, &KeyboardState::ghostParams, "handsThreshold"},
    {kHandsModeBlue, &SceneGlObjects::blueProgram, &KeyboardState::blueParams, "threshold"},
    {kHandsModeSeethru, &SceneGlObjects::seethruProgram, nullptr, nullptr},
};

const HandsModeEntry* FindHandsMode(HandsMode mode) {
    for (const HandsModeEntry& entry : kHandsModes) {
        if (entry.mode == mode) return &entry;
    }
    return nullptr;
}

GLint Uniform(uint32_t program, const char* name) {
    return glGetUniformLocation(program, name);
}

}  // namespace

void ScenePasses::UploadVideoFrame(const uint8_t* pixels, size_t byteCount, int32_t width,
                                   int32_t height) {
    videoImageValid_ = false;
    if (!gl_.HasContext() || !pixels || width <= 0 || height <= 0) return;
    if (byteCount / 4 / static_cast<uint64_t>(width) < static_cast<uint64_t>(height)) return;
    glUseProgram(gl_.videoProgram);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, gl_.videoTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    videoImageValid_ = true;
}

uint32_t ScenePasses::RenderAllPasses(const FrameInputs& frame) {
    if (!gl_.HasContext()) return 0;
    RenderToTarget(gl_.keyboardTarget.get(), gl_.kbdProgram, kSkinUnits,
                   &ScenePasses::RenderKeyboardPass, frame);
    if (frame.keyboard.handsVisible) {
        RenderToTarget(gl_.videoTarget.get(), gl_.videoProgram, 0, &ScenePasses::RenderVideoPass,
                       frame);
        RenderToTarget(gl_.handsTarget.get(), gl_.simpleProgram, 0, &ScenePasses::RenderHandsPass,
                       frame);
    }
    if (!lastTarget_) return 0;
    // On the unit the passes left active.
    glBindTexture(GL_TEXTURE_2D, lastTarget_->colorTexture);
    return lastTarget_->colorTexture;
}

uint32_t ScenePasses::SkinTextureForUnit(int unit, const Settings* settings) const {
    if (!settings || unit < 0 || unit >= kSkinUnits) return 0;
    int skin = settings->skinIndex;
    if (skin < 0 || static_cast<size_t>(skin) >= gl_.unitTables.size()) return 0;
    int index = gl_.unitTables[skin][unit];
    if (index < 0 || static_cast<size_t>(index) >= gl_.textures.size()) return 0;
    return gl_.textures[index]->Id();
}

void ScenePasses::RenderToTarget(const OfflineRenderer* target, uint32_t program, int32_t unitCount,
                                 Pass pass, const FrameInputs& frame) {
    // Every pass clears what it uses itself: the software renderer fills a
    // cleared buffer in full, so a buffer no draw reads or leaves partly
    // unwritten is not cleared at all.
    BeginRenderPass(target, kTargetWidth, kTargetHeight, program, /*clear=*/false);
    for (int unit = 0; unit < unitCount && unit < kSkinUnits; ++unit) {
        auto name = gl_.unitNames.find(unit);
        BindTextureUnit(program, unit, SkinTextureForUnit(unit, frame.settings),
                        name != gl_.unitNames.end() ? name->second.c_str() : nullptr);
    }
    (this->*pass)(program, frame);
    if (target) lastTarget_ = target;
}

void ScenePasses::RenderKeyboardPass(uint32_t program, const FrameInputs& frame) {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    GLint lightColor = Uniform(program, "lightColor");
    GLint lightPos = Uniform(program, "lightPos");
    GLint viewPos = Uniform(program, "viewPos");
    const Mat4& headView = frame.headView;
    glUniform3f(viewPos, headView[12], headView[13], headView[14]);
    glUniform3f(lightColor, 1, 1, 1);
    glUniform3f(lightPos, 0, 600, 0);
    if (!frame.keyboard.keyboardVisible || !gl_.keyboardModel) return;

    // The model lies tilted by 90 degrees about x; the rotation's z is not
    // applied.
    const float* rotation = frame.keyboard.keyboardRotation;
    const float* position = frame.keyboard.keyboardPosition;
    Mat4 model = Multiply(
        Multiply(Multiply(frame.trackerModel, RotationX((rotation[0] - 90.0f) * kDegreesToRadians)),
                 RotationY(rotation[1] * kDegreesToRadians)),
        Translation(position[0], position[1], position[2]));
    Mat4 view = Multiply(FromArray(frame.keyboard.viewMatrix), headView);
    for (auto& shape : gl_.keyboardModel->Shapes()) {
        shape->Draw(program, frame.keyboard.projectionMatrix, view.data(), model.data());
    }
}

void ScenePasses::RenderVideoPass(uint32_t program, const FrameInputs& frame) {
    // Only colour: the one draw runs without the depth test, so the depth
    // buffer is neither read nor written, and clearing it would only cost
    // the software renderer a full-target fill.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glActiveTexture(GL_TEXTURE0);
    // The mask stands in for a missing camera image; the video texture itself
    // is left alone, so a later frame is uploaded into it, not into the mask.
    uint32_t shown =
        videoImageValid_ ? gl_.videoTexture : (gl_.maskTexture ? gl_.maskTexture->Id() : 0);
    glBindTexture(GL_TEXTURE_2D, shown);
    glUniform1i(Uniform(program, "mainTexture"), 0);
    const float* offset = frame.keyboard.videoOffset;
    Mat4 model = Multiply(Translation(offset[0], offset[1], offset[2]), Scaling(1, 0.75f, 1));
    // The quad is the only draw into the target, so a depth test would
    // always pass, and the video program writes opaque pixels, so blending
    // them over the cleared target changes nothing. Both are off for the
    // draw, which spares the software renderer a full-target depth and
    // colour read, and back on afterwards.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    if (gl_.quad) {
        gl_.quad->Draw(program, frame.keyboard.projectionMatrix, kIdentityMatrix.data(),
                       model.data());
    }
    glEnable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
}

void ScenePasses::RenderHandsPass(uint32_t, const FrameInputs& frame) {
    // Blending is left as the keyboard pass set it.
    const HandsModeEntry* mode = FindHandsMode(frame.keyboard.handsMode);
    if (!mode) {  // no program for this mode: the target is left cleared
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    uint32_t program = gl_.*mode->program;
    glUseProgram(program);
    if (mode->opacityFrom) {
        const HandsParams& current = frame.keyboard.currentHandsParams;
        const float color[4] = {current.color[0], current.color[1], current.color[2],
                                (frame.keyboard.*mode->opacityFrom).opacity};
        glUniform4fv(Uniform(program, "handsColor"), 1, color);
        glUniform1f(Uniform(program, mode->thresholdUniform), current.segmentationThreshold);
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, gl_.keyboardTarget ? gl_.keyboardTarget->colorTexture : 0);
    glUniform1i(Uniform(program, "kbdTexture"), 0);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, gl_.videoTarget ? gl_.videoTarget->colorTexture : 0);
    glUniform1i(Uniform(program, "videoTexture"), 1);
    // The quad covers the whole target and is its only draw, so the target is
    // not cleared: the quad writes every pixel, and with the depth test off
    // the depth buffer is never used. Blended over a cleared target, a pixel
    // would be stored as (rgb a, a a); the hands programs write that
    // themselves, so blending is off for the draw, which spares the software
    // renderer a full-target colour read, and back on afterwards.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    if (gl_.quad) {
        gl_.quad->Draw(program, kHandsProjection.data(), kIdentityMatrix.data(),
                       kIdentityMatrix.data());
    }
    glEnable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
}

}  // namespace tarmin
