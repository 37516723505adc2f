#include "engine/scene_renderer.h"

#include <GL/glew.h>

#include "platform/window.h"
#include "scene/scene.h"

namespace tarmin {

void SceneRenderer::UploadVideoFrame(const VideoFrame& frame) {
    scene_.UploadVideoFrame(frame.pixels, size_t{frame.width} * frame.height * 4,
                            static_cast<int32_t>(frame.width), static_cast<int32_t>(frame.height));
}

void SceneRenderer::SetPoses(const float hmd[16], const float tracker[16]) {
    scene_.SetPoses(hmd, tracker);
}

uint32_t SceneRenderer::RenderFrame() {
    // Keys that came since the last frame reach their shapes before this
    // frame is drawn; the scene services the hook again only after drawing.
    platform::RunPumpHooks();
    return scene_.RenderFrame();
}

void SceneRenderer::FinishFrame() {
    if (!scene_.HasContext()) return;
    glFlush();
    glFinish();
}

}  // namespace tarmin
