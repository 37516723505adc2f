// The GL work of one frame of the engine's scene: the camera image's upload
// and the render passes, each into its own 2048 x 1536 target.
//
//   1. keyboard pass: the lit, textured keyboard model into keyboardTarget;
//   2. video pass: the camera image (or the mask) on a quad into videoTarget;
//   3. hands pass: the two images above combined by the program of the
//      current hands mode into handsTarget.
//
// Passes 2 and 3 run only while the hands are shown. Every pass starts with
// the common steps of render_pass.h and may bind skin texture units; uniform
// locations are looked up by name each time. GL state a frame leaves for the
// next: depth test, back-face culling and blending on, clear colour
// (0, 0, 0, 0), the last pass's program and bindings.
//
// Thread rules: call on the thread whose context holds the objects (the
// rendering thread); the objects must outlive the passes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/settings.h"
#include "keyboard/keyboard_manager.h"
#include "scene/matrix.h"
#include "scene/offline_renderer.h"
#include "scene/scene_gl_objects.h"

namespace tarmin {

// What one frame's passes read, taken before they run.
struct FrameInputs {
    const KeyboardState& keyboard;  // the frame's copy of the manager's state
    const Settings* settings;       // skinIndex picks the unit table; null: no textures
    const Mat4& headView;           // inverse of the headset pose
    const Mat4& trackerModel;       // the keyboard tracker's pose
};

class ScenePasses {
  public:
    explicit ScenePasses(const SceneGlObjects& gl) : gl_(gl) {}

    // Takes width x height pixels of 4 bytes as the video image of the next
    // frames; with no image (width or height 0, or more than byteCount
    // holds) the video pass shows the mask instead.
    void UploadVideoFrame(const uint8_t* pixels, size_t byteCount, int32_t width, int32_t height);
    // Renders the passes and leaves the last target's colour texture bound;
    // returns it (0 without a context).
    uint32_t RenderAllPasses(const FrameInputs& frame);

  private:
    using Pass = void (ScenePasses::*)(uint32_t program, const FrameInputs& frame);
    void RenderToTarget(const OfflineRenderer* target, uint32_t program, int32_t unitCount,
                        Pass pass, const FrameInputs& frame);
    void RenderKeyboardPass(uint32_t program, const FrameInputs& frame);
    void RenderVideoPass(uint32_t program, const FrameInputs& frame);
    // Replaces the program it is given with that of the frame's hands mode.
    void RenderHandsPass(uint32_t program, const FrameInputs& frame);
    // GL name of the texture that unit u of the frame's skin shows; 0 (no
    // texture) when the skin index or the table value names no entry.
    uint32_t SkinTextureForUnit(int unit, const Settings* settings) const;

    const SceneGlObjects& gl_;
    // The target drawn last; kept from frame to frame.
    const OfflineRenderer* lastTarget_ = nullptr;
    // Whether the video texture holds an image for this frame.
    bool videoImageValid_ = false;
};

}  // namespace tarmin
