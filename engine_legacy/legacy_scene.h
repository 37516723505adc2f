// The legacy build's renderer. It draws the keyboard model with a fixed
// camera into one 1280 x 720 off-screen target and shows that image in a
// visible desktop window titled "Tarmin"; nothing is submitted to the VR
// overlay.
//
// Building it makes, in this order: the window with its GL context, the
// screen quad and the keyboard model, the programs "shader.vs"/"shader.fs"
// (lit keyboard) and "simpleShader.vs"/"simpleShader.fs" (window quad), one
// texture object per texture of the keyboard settings, the off-screen target
// and the window texture (an alias of the target's colour texture). Every
// file is named relative to the base directory (the host executable's).
//
// The keyboard pass binds three texture units, each to one of the first
// three textures under that texture's own uniform name; a unit without a
// texture gets texture 0 (it samples black), with one warning when the
// scene is built. Textures after the third are loaded but never bound.
//
// Without a GL context (no display, or a second window class registration
// in one process) the scene makes no GL objects and renders nothing.
//
// Thread rules: build, render, highlight and destroy on one thread, whose
// GL context the scene keeps current; the keyboard hook calls
// HighlightKeyByVk on it from inside RenderFrame's message removal.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gl/gl_window.h"
#include "gl/obj_model.h"
#include "gl/shape.h"
#include "gl/texture.h"
#include "keyboard/key_names.h"
#include "legacy/keyboard_settings.h"
#include "scene/offline_renderer.h"

namespace tarmin::legacy {

inline constexpr int32_t kWindowWidth = 1280;
inline constexpr int32_t kWindowHeight = 720;
inline constexpr int32_t kKeyboardUnits = 3;

// A texture as a pass binds it: a GL name under a sampler uniform name. It
// does not own the name.
struct TextureBinding {
    uint32_t id = 0;
    std::string uniform;
};

class Scene {
  public:
    Scene(const KeyboardSettings& settings, std::string baseDirectory);
    // Releases every GL object with the context made current, then the window
    // and its context.
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    bool HasContext() const { return window && window->HasContext(); }

    // The keyboard pass into the target and the window pass into the window,
    // each followed by glFlush and glFinish; then at most one pending message
    // of the calling thread is removed and dispatched.
    void RenderFrame();
    // Swaps the window's buffers.
    void PresentScene();
    // Marks every key shape named for the virtual-key code as pressed or
    // released; a code outside 0..255 changes nothing.
    void HighlightKeyByVk(uint32_t code, bool pressed);

    // Construction steps, in the order the constructor runs them.
    void LoadModels();
    void initShaders();
    void LoadTextures();
    void CreateRenderTarget();

    // Frame parts.
    using Pass = void (Scene::*)(uint32_t program);
    void RenderToTarget(OfflineRenderer* target, uint32_t program,
                        const std::vector<TextureBinding>& textures, int32_t unitCount, Pass pass);
    void RenderKeyboardPass(uint32_t program);
    void RenderWindowPass(uint32_t program);

    // The path of a file named relative to the base directory; empty when it
    // would be too long.
    std::string ResolvePath(const std::string& name) const;

    const KeyboardSettings settings;
    const std::string baseDirectory;
    std::unique_ptr<GlWindow> window;
    std::unique_ptr<Shape> quad;
    std::unique_ptr<ObjModel> keyboardModel;
    std::vector<std::unique_ptr<Texture>> textures;  // one per settings entry, in file order
    std::vector<TextureBinding> textureBindings;     // the textures under their uniform names
    TextureBinding windowTexture;                    // the target's colour texture as "mainTexture"
    uint32_t kbdProgram = 0;
    uint32_t simpleProgram = 0;
    std::unique_ptr<OfflineRenderer> target;
    float fieldOfView = 0;  // degrees; 60 once the GL set-up is done
    KeyNameTable keyNames{};

    // Deletes every GL object of the scene with its context made current on
    // the calling thread (left current); the window texture is only an alias
    // and deletes nothing. The destructor calls it; again, it does nothing.
    void ReleaseGlObjects();

  private:
    bool released_ = false;  // GL objects deleted: frames draw nothing
};

}  // namespace tarmin::legacy
