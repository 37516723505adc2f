// Every GL object of the engine's scene, and the window whose context holds
// them: the screen quad and the keyboard model, the six shader programs, the
// camera video texture, the skin and mask textures and the three off-screen
// targets. The scene makes one, runs the construction steps on it in order
// (between CreateWindow and LoadModels the scene computes its camera
// matrices, which need no GL) and hands it to the passes to read.
//
// Teardown, in the destructor: the key shapes are taken back from the
// keyboard manager first (it must not hand out shapes that are about to go),
// then every GL object is deleted with the context made current on the
// calling thread, and the context is deleted last.
//
// Without a GL context (no display, or a second window in one process) only
// the quad and the keyboard model are made, with their data and no GL
// objects; every name stays 0 and every target null.
//
// Thread rules: build on the thread that then has the context current (the
// rendering thread). Before that thread ends it calls ReleaseContext; the
// destructor may then run on any thread.
#pragma once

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
#include "scene/offline_renderer.h"

namespace tarmin {

class KeyboardManager;
class ResourceContext;

class SceneGlObjects {
  public:
    // Makes nothing yet; both collaborators may be null and must outlive it.
    SceneGlObjects(ResourceContext* resources, KeyboardManager* keyboardManager);
    ~SceneGlObjects();
    SceneGlObjects(const SceneGlObjects&) = delete;
    SceneGlObjects& operator=(const SceneGlObjects&) = delete;

    // Construction steps, in the order the scene runs them. The GL steps
    // (initShaders to CreateRenderTargets) need the context.
    // The hidden window; from here its context is current on this thread.
    void CreateWindow();
    // The quad and the model of keyboard (null: no keyboard, no model), whose
    // shapes the keyboard manager then colours.
    void LoadModels(const KeyboardEntry* keyboard);
    void initShaders();
    void initVideoTexture();
    // The textures of every skin of the settings' keyboard (null: none), in
    // profile order, with their unit tables, then the mask.
    void LoadTextures(const Settings* settings);
    void CreateRenderTargets();

    bool HasContext() const { return window && window->HasContext(); }
    // Lets the calling thread's current context go, so that another thread
    // can make it current for teardown.
    void ReleaseContext();
    // Deletes every GL object with the context made current on the calling
    // thread (left current). The destructor calls it; again, it does nothing.
    void ReleaseGlObjects();

    // What the steps made; read by the passes, written only by the steps
    // and ReleaseGlObjects.
    std::unique_ptr<GlWindow> window;
    std::unique_ptr<Shape> quad;
    std::unique_ptr<ObjModel> keyboardModel;  // null when the settings name no keyboard
    std::vector<std::unique_ptr<Texture>> textures;
    std::vector<TextureUnitTable> unitTables;
    // Texture unit to the sampler uniform the keyboard pass sets for it.
    std::map<int, std::string> unitNames{
        {0, "mainTexture"}, {1, "normalMap"}, {2, "ambientOcclusion"}, {3, "emissive"}};
    std::unique_ptr<Texture> maskTexture;
    uint32_t kbdProgram = 0, simpleProgram = 0, videoProgram = 0;
    uint32_t ghostProgram = 0, blueProgram = 0, seethruProgram = 0;
    uint32_t videoTexture = 0;
    std::unique_ptr<OfflineRenderer> keyboardTarget, videoTarget, handsTarget;

  private:
    ResourceContext* const resources_;
    KeyboardManager* const keyboardManager_;
    bool glReleased_ = false;
};

}  // namespace tarmin
