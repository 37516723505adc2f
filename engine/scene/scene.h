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
    bool HasContext() const { return window && window->HasContext(); }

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

    std::unique_ptr<GlWindow> window;
    std::unique_ptr<Shape> quad;
    std::unique_ptr<ObjModel> keyboardModel;  // null when the settings name no keyboard
    std::vector<std::unique_ptr<Texture>> textures;
    std::vector<TextureUnitTable> unitTables;
    std::map<int, std::string> unitNames;
    std::unique_ptr<Texture> maskTexture;
    uint32_t kbdProgram = 0, simpleProgram = 0, videoProgram = 0;
    uint32_t ghostProgram = 0, blueProgram = 0, seethruProgram = 0;
    Mat4 headView = kIdentityMatrix;
    Mat4 trackerModel = kIdentityMatrix;
    CameraCalibration calibration{};
    Mat4 cameraProjection = kIdentityMatrix;
    Mat4 cameraExtrinsic = kIdentityMatrix;
    Mat4 fixedProjection = kIdentityMatrix;
    Mat4 fixedView = kIdentityMatrix;
    ResourceContext* const resources;
    const SettingsRecord* const settings;
    uint32_t videoTexture = 0;
    KeyboardManager* const keyboardManager;
    std::atomic<bool> initialised{false};
    OfflineRenderer* lastTarget = nullptr;
    std::unique_ptr<OfflineRenderer> keyboardTarget, videoTarget, handsTarget;
    Mat4 hmdPose = kIdentityMatrix;
    Mat4 trackerPose = kIdentityMatrix;

  private:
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
