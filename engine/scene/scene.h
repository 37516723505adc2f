// The engine's renderer. Building it makes the hidden GL window and context,
// the camera and fixed view matrices, the screen quad and the keyboard model,
// the six shader programs, the camera video texture, the skin and mask
// textures and three 2048 x 1536 off-screen targets (all GL objects are
// owned by scene_gl_objects.h). Each frame renders the keyboard pass and,
// while the hands are shown, the video and hands passes (scene_passes.h),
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
#include <memory>
#include <vector>

#include "config/settings.h"
#include "keyboard/keyboard_manager.h"
#include "scene/matrix.h"
#include "vr/tracked_camera.h"

namespace tarmin {

class ResourceContext;
class SceneGlObjects;
class ScenePasses;

struct SceneCollaborators {
    ResourceContext* resources = nullptr;
    const SettingsRecord* settings = nullptr;
    KeyboardManager* keyboardManager = nullptr;
    // The headset camera's calibration, from which the camera matrices come.
    CameraCalibration calibration = DefaultCameraCalibration();
};

class Scene {
  public:
    // Builds everything and raises `initialised`.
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
    bool HasContext() const;

    // Raised once construction is complete; read by other threads.
    std::atomic<bool> initialised{false};

  private:
    friend class SceneTestAccess;  // tests and benchmarks look inside

    // Camera steps of the construction (no GL).
    void SetDefaultCameraCalibration();
    void ComputeVideoModelMatrix();
    void ComputeVideoProjection();
    void ComputeFixedMatrices();
    // Copies the pair that posMode selects into the keyboard manager's view
    // and projection, and takes the frame's copy of the manager's state.
    void SelectCameraMatrices();
    // The keyboard entry the settings select; null when there is none.
    const KeyboardEntry* CurrentKeyboard() const;
    // The frame's head and keyboard matrices from the poses.
    void UpdateMatrices();
    void ApplyKeyColors();

    ResourceContext* const resources_;
    const SettingsRecord* const settings_;
    KeyboardManager* const keyboardManager_;
    const CameraCalibration givenCalibration_;
    std::shared_ptr<const Settings> buildSettings_;  // the record the scene was built from

    std::unique_ptr<SceneGlObjects> gl_;
    std::unique_ptr<ScenePasses> passes_;  // reads gl_, so goes first

    // Made by the camera steps.
    CameraCalibration calibration_{};
    Mat4 cameraProjection_ = kIdentityMatrix;
    Mat4 cameraExtrinsic_ = kIdentityMatrix;
    Mat4 fixedProjection_ = kIdentityMatrix;
    Mat4 fixedView_ = kIdentityMatrix;

    // What each frame reads: the manager's state (copied by
    // SelectCameraMatrices), the settings, and the head and keyboard
    // matrices that UpdateMatrices makes from the poses SetPoses wrote.
    KeyboardState frame_;
    std::shared_ptr<const Settings> frameSettings_;
    Mat4 headView_ = kIdentityMatrix;
    Mat4 trackerModel_ = kIdentityMatrix;
    Mat4 hmdPose_ = kIdentityMatrix;
    Mat4 trackerPose_ = kIdentityMatrix;
    uint64_t keyColorsVersion_ = 0;
    std::vector<KeyShapeColor> keyColors_;
};

}  // namespace tarmin
