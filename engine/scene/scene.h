// The engine's renderer. Building it makes the hidden GL window and context,
// the camera and fixed view matrices, the screen quad and the keyboard model,
// the six shader programs, the camera video texture, the skin and mask
// textures and three 2048 x 1536 off-screen targets. Each frame renders the
// keyboard pass and, while the hands are shown, the video and hands passes,
// and returns the GL texture of the finished image.
//
// What a frame step does, in order: UploadVideoFrame with the newest camera
// frame, SetPoses with the headset and keyboard-tracker poses, RenderFrame,
// then submit the texture it returned. RenderFrame removes and dispatches one
// window message of the calling thread, which is where a keyboard hook
// installed on it calls HighlightKeyByVk.
//
// Collaborators are given, never looked up: the resource context resolves
// paths, the settings record holds the current keyboard and skin index (read
// at construction and once per frame), the keyboard manager holds the live
// keyboard and hands state.
// All three must outlive the scene. The keyboard manager's state is copied
// once per frame under its lock; no lock is held while drawing.
//
// Without a GL context (no display, or a second window in one process) the
// scene makes no GL objects; RenderFrame then only pumps its message and
// returns 0.
//
// Thread rules: build, render and highlight on one thread (the rendering
// thread), which has the context current. `initialised` may be read from any
// thread. Before that thread ends it calls ReleaseContext; the destructor may
// then run on any thread: it makes the context current there, deletes every
// GL object, and deletes the context last.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/settings.h"
#include "config/skin_profile.h"
#include "gl/gl_window.h"
#include "gl/obj_model.h"
#include "gl/shape.h"
#include "gl/texture.h"
#include "keyboard/keyboard_manager.h"
#include "scene/matrix.h"
#include "scene/offline_renderer.h"
#include "vr/tracked_camera.h"

namespace tarmin {

class ResourceContext;

struct SceneCollaborators {
    ResourceContext* resources = nullptr;
    const SettingsRecord* settings = nullptr;
    KeyboardManager* keyboardManager = nullptr;
    // The headset camera's calibration, from which the camera matrices come.
    CameraCalibration calibration = DefaultCameraCalibration();
};

class Scene {
  public:
    // Builds everything (the steps below, in order) and raises `initialised`.
    explicit Scene(SceneCollaborators collaborators);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Takes width x height pixels of 4 bytes (red, green, blue, alpha), top
    // row first, as the video image of the next frames. byteCount is what the
    // buffer holds: a frame it cannot hold is not uploaded. With no image
    // (width or height 0, or a frame not uploaded) the video pass shows the
    // mask image instead.
    void UploadVideoFrame(const uint8_t* pixels, size_t byteCount, int32_t width, int32_t height);
    // Headset and keyboard-tracker poses, column-major, centimetres; the
    // identity for a device without a valid pose.
    void SetPoses(const float hmd[16], const float tracker[16]);
    // Renders the frame, dispatches at most one window message of this
    // thread, and returns the colour texture of the last target drawn: the
    // hands target while the hands are shown, else the keyboard target.
    uint32_t RenderFrame();
    // Marks every key shape named by the key-name table entry of code as
    // pressed or released; a code outside 0..255 changes nothing.
    void HighlightKeyByVk(uint32_t code, bool pressed);

    // Lets the calling thread's current context go, so that another thread
    // can make it current for teardown. The rendering thread calls it last.
    void ReleaseContext();
    // Deletes every GL object of the scene with its context made current on
    // the calling thread (left current). The destructor calls it; calling it
    // again does nothing.
    void ReleaseGlObjects();
    bool HasContext() const { return window_ && window_->HasContext(); }

    // Construction steps, in the order the constructor runs them.
    void SetDefaultCameraCalibration();
    void ComputeVideoModelMatrix();
    void ComputeVideoProjection();
    void ComputeFixedMatrices();
    // Copies the pair that posMode selects into the keyboard manager's view
    // and projection, and takes the frame's copy of the manager's state.
    void SelectCameraMatrices();
    void LoadModels();
    void initShaders();
    void initVideoTexture();
    void LoadTextures();
    void CreateRenderTargets();

    // Frame parts.
    void UpdateMatrices();
    void RenderAllPasses();
    using Pass = void (Scene::*)(uint32_t program);
    void RenderToTarget(OfflineRenderer* target, uint32_t program, int32_t unitCount, Pass pass);
    void RenderKeyboardPass(uint32_t program);
    void RenderVideoPass(uint32_t program);
    void RenderHandsPass(uint32_t program);

    // Raised once construction is complete; read by other threads.
    std::atomic<bool> initialised{false};

    // What the scene built, for tests, benchmarks and diagnostics;
    // null or 0 for what was not made.
    Shape* Quad() const { return quad_.get(); }
    const ObjModel* KeyboardModel() const { return keyboardModel_.get(); }
    const std::vector<std::unique_ptr<Texture>>& Textures() const { return textures_; }
    const std::vector<TextureUnitTable>& UnitTables() const { return unitTables_; }
    const Texture* MaskTexture() const { return maskTexture_.get(); }
    uint32_t KbdProgram() const { return kbdProgram_; }
    uint32_t SimpleProgram() const { return simpleProgram_; }
    uint32_t VideoProgram() const { return videoProgram_; }
    uint32_t GhostProgram() const { return ghostProgram_; }
    uint32_t BlueProgram() const { return blueProgram_; }
    uint32_t SeethruProgram() const { return seethruProgram_; }
    uint32_t VideoTexture() const { return videoTexture_; }
    const OfflineRenderer* KeyboardTarget() const { return keyboardTarget_.get(); }
    const OfflineRenderer* VideoTarget() const { return videoTarget_.get(); }
    const OfflineRenderer* HandsTarget() const { return handsTarget_.get(); }
    const Mat4& HeadView() const { return headView_; }
    const Mat4& TrackerModel() const { return trackerModel_; }
    const Mat4& CameraProjection() const { return cameraProjection_; }
    const Mat4& CameraExtrinsic() const { return cameraExtrinsic_; }
    const Mat4& FixedProjection() const { return fixedProjection_; }
    const Mat4& FixedView() const { return fixedView_; }

  private:
    std::unique_ptr<GlWindow> window_;
    std::unique_ptr<Shape> quad_;
    std::unique_ptr<ObjModel> keyboardModel_;  // null when the settings name no keyboard
    std::vector<std::unique_ptr<Texture>> textures_;
    std::vector<TextureUnitTable> unitTables_;
    std::map<int, std::string> unitNames_;
    std::unique_ptr<Texture> maskTexture_;
    uint32_t kbdProgram_ = 0, simpleProgram_ = 0, videoProgram_ = 0;
    uint32_t ghostProgram_ = 0, blueProgram_ = 0, seethruProgram_ = 0;
    Mat4 headView_ = kIdentityMatrix;
    Mat4 trackerModel_ = kIdentityMatrix;
    CameraCalibration calibration_{};
    Mat4 cameraProjection_ = kIdentityMatrix;
    Mat4 cameraExtrinsic_ = kIdentityMatrix;
    Mat4 fixedProjection_ = kIdentityMatrix;
    Mat4 fixedView_ = kIdentityMatrix;
    ResourceContext* const resources_;
    const SettingsRecord* const settings_;
    uint32_t videoTexture_ = 0;
    KeyboardManager* const keyboardManager_;
    OfflineRenderer* lastTarget_ = nullptr;
    std::unique_ptr<OfflineRenderer> keyboardTarget_, videoTarget_, handsTarget_;
    Mat4 hmdPose_ = kIdentityMatrix;
    Mat4 trackerPose_ = kIdentityMatrix;

    // The keyboard entry the settings select; null when there is none.
    const KeyboardEntry* CurrentKeyboard() const;
    // GL name of the texture that unit u of the current skin shows; 0 (no
    // texture) when the skin index or the table value names no entry.
    uint32_t SkinTextureForUnit(int unit) const;
    void ApplyKeyColors();

    CameraCalibration givenCalibration_;
    std::shared_ptr<const Settings> buildSettings_;  // the record the scene was built from
    // Copied once per frame by SelectCameraMatrices.
    KeyboardState frame_;
    std::shared_ptr<const Settings> frameSettings_;
    // Whether the video texture holds an image for this frame; the mask is
    // shown otherwise.
    bool videoImageValid_ = false;
    uint64_t keyColorsVersion_ = 0;
    std::vector<KeyShapeColor> keyColors_;
    bool glReleased_ = false;
};

}  // namespace tarmin
