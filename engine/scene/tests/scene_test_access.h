// What a Scene built, for its tests and benchmarks; null or 0 for what was
// not made. A view of one scene, which must outlive it.
#pragma once

#include <memory>
#include <vector>

#include "scene/scene.h"
#include "scene/scene_gl_objects.h"

namespace tarmin {

class SceneTestAccess {
  public:
    explicit SceneTestAccess(Scene& scene) : scene_(scene) {}

    Shape* Quad() const { return Gl().quad.get(); }
    const ObjModel* KeyboardModel() const { return Gl().keyboardModel.get(); }
    const std::vector<std::unique_ptr<Texture>>& Textures() const { return Gl().textures; }
    const std::vector<TextureUnitTable>& UnitTables() const { return Gl().unitTables; }
    const Texture* MaskTexture() const { return Gl().maskTexture.get(); }
    uint32_t KbdProgram() const { return Gl().kbdProgram; }
    uint32_t SimpleProgram() const { return Gl().simpleProgram; }
    uint32_t VideoProgram() const { return Gl().videoProgram; }
    uint32_t GhostProgram() const { return Gl().ghostProgram; }
    uint32_t BlueProgram() const { return Gl().blueProgram; }
    uint32_t SeethruProgram() const { return Gl().seethruProgram; }
    uint32_t VideoTexture() const { return Gl().videoTexture; }
    const OfflineRenderer* KeyboardTarget() const { return Gl().keyboardTarget.get(); }
    const OfflineRenderer* VideoTarget() const { return Gl().videoTarget.get(); }
    const OfflineRenderer* HandsTarget() const { return Gl().handsTarget.get(); }
    const Mat4& HeadView() const { return scene_.headView_; }
    const Mat4& TrackerModel() const { return scene_.trackerModel_; }
    const Mat4& CameraProjection() const { return scene_.cameraProjection_; }
    const Mat4& CameraExtrinsic() const { return scene_.cameraExtrinsic_; }
    const Mat4& FixedProjection() const { return scene_.fixedProjection_; }
    const Mat4& FixedView() const { return scene_.fixedView_; }

    // Deletes every GL object now, with the context made current on the
    // calling thread, as the destructor does first.
    void ReleaseGlObjects() { scene_.gl_->ReleaseGlObjects(); }

  private:
    const SceneGlObjects& Gl() const { return *scene_.gl_; }
    Scene& scene_;
};

}  // namespace tarmin
