// The scene as the frame step sees it: the rendering thread's FrameRenderer.
//
// Before each frame is drawn, the keyboard hook is serviced, so keys that came
// since the last frame show in this one; the scene services it again only
// after drawing.
//
// Thread rules: the rendering thread only, with the scene's context current.
#pragma once

#include <cstdint>

#include "engine/frame_loop.h"

namespace tarmin {

class Scene;

class SceneRenderer final : public FrameRenderer {
  public:
    explicit SceneRenderer(Scene& scene) : scene_(scene) {}

    void UploadVideoFrame(const VideoFrame& frame) override;
    void SetPoses(const float hmd[16], const float tracker[16]) override;
    uint32_t RenderFrame() override;
    void FinishFrame() override;

  private:
    Scene& scene_;
};

}  // namespace tarmin
