/*
 * Builds and tears down the GL side of the scene. Construction is a chain of separate steps that
 * fill the object's fields: the window's context comes first, because shader, texture and target
 * creation issue GL calls into it. Collaborators may be null, and the steps then do less rather
 * than stop. Teardown splits in two: ReleaseGlObjects deletes GL names while the wrapper objects
 * still exist, and the destructor then frees the wrappers and finally the window.
 */
#include "scene/scene_gl_objects.h"

#include <GL/glew.h>

#include <string>

#include "config/resource_context.h"
#include "gl/screen_quad.h"
#include "gl/shader.h"
#include "keyboard/keyboard_manager.h"
#include "platform/gl_context.h"
#include "platform/trace.h"

namespace tarmin {

SceneGlObjects::SceneGlObjects(ResourceContext* resources, KeyboardManager* keyboardManager)
    : resources_(resources), keyboardManager_(keyboardManager) {}

SceneGlObjects::~SceneGlObjects() {
    // The manager must not hand out shapes that are about to go.
    if (keyboardManager_) keyboardManager_->ClearKeyShapes();
    ReleaseGlObjects();
    keyboardTarget.reset();
    videoTarget.reset();
    handsTarget.reset();
    textures.clear();
    maskTexture.reset();
    keyboardModel.reset();
    quad.reset();
    // The context goes last: every deletion above needed it.
    window.reset();
}

void SceneGlObjects::CreateWindow() {
    window = std::make_unique<GlWindow>();
    window->Create();
}

void SceneGlObjects::ReleaseContext() {
    // Two zero handles detach the current context from the calling thread; a context can be
    // current on only one thread at a time.
    if (HasContext()) platform::MakeGlContextCurrent(0, 0);
}

void SceneGlObjects::ReleaseGlObjects() {
    if (glReleased_) return;
    // Set before the checks below, so there is a single attempt: if the context cannot be made
    // current now, a later call returns at once.
    glReleased_ = true;
    if (!HasContext()) return;
    // Current already on the rendering thread; elsewhere this succeeds once
    // that thread has let the context go. Failing that, deleting the
    // context frees the objects.
    if (!platform::MakeGlContextCurrent(window->Window(), window->GlContext())) return;

    // GL only marks a program for deletion while it is in use, so it is unbound first.
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    for (uint32_t* program : {&kbdProgram, &simpleProgram, &videoProgram, &ghostProgram,
                              &blueProgram, &seethruProgram}) {
        if (*program) glDeleteProgram(*program);
        *program = 0;
    }
    for (OfflineRenderer* target : {keyboardTarget.get(), videoTarget.get(), handsTarget.get()}) {
        if (target) target->Release();
    }
    for (auto& texture : textures) texture->Release();
    if (maskTexture) maskTexture->Release();
    if (videoTexture) glDeleteTextures(1, &videoTexture);
    videoTexture = 0;
    if (keyboardModel) {
        for (auto& shape : keyboardModel->Shapes()) shape->Release();
    }
    if (quad) quad->Release();
}

void SceneGlObjects::LoadModels(const KeyboardEntry* keyboard) {
    quad = MakeScreenQuad();
    // The quad is already made at this point, so the video and hands passes can draw without a
    // keyboard.
    if (!keyboard) {
        platform::Trace("no keyboard at the settings' keyboard index\n");
        if (keyboardManager_) keyboardManager_->RegisterKeyShapes(std::vector<Shape*>{});
        return;
    }
    // A keyboard named Board with model Board.obj gives Resources\Board\Board.obj.
    std::string path = std::string("Resources\\") + keyboard->name + "\\" + keyboard->model;
    ResourceContext* context = resources_;
    keyboardModel = std::make_unique<ObjModel>(path, [context](const std::string& relative) {
        return context ? context->ResolvePath(relative) : std::string();
    });
    // These are raw pointers into keyboardModel, which keeps ownership; hence the destructor's
    // ClearKeyShapes before the model goes.
    if (keyboardManager_) keyboardManager_->RegisterKeyShapes(keyboardModel->ShapeList());
}

void SceneGlObjects::initShaders() {
    auto path = [this](const char* file) {
        return resources_ ? resources_->ResolvePath(std::string("Resources\\shaders\\") + file)
                          : std::string();
    };
    const struct {
        uint32_t* program;
        const char* vertex;
        const char* fragment;
    } programs[] = {
        {&videoProgram, "simpleShader.vs", "videoShader.fs"},
        {&simpleProgram, "simpleShader.vs", "simpleShader.fs"},
        {&kbdProgram, "kbdShader.vs", "kbdShader.fs"},
        {&ghostProgram, "simpleShader.vs", "segmentOverKbd.fs"},
        {&blueProgram, "simpleShader.vs", "segmentOverKbdBlue.fs"},
        {&seethruProgram, "simpleShader.vs", "segmentOverKbdPassthru.fs"},
    };
    for (const auto& p : programs) {
        *p.program = LoadShaderProgram(path(p.vertex), path(p.fragment));
        if (*p.program) glBindFragDataLocation(*p.program, 0, "outColor");
    }
    platform::Trace("finished initShaders\n");
}

void SceneGlObjects::initVideoTexture() {
    glGenTextures(1, &videoTexture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, videoTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The default minifying filter needs mipmaps, and UploadVideoFrame fills level 0 only; without
    // this line the texture would be incomplete and not show the image.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    platform::Trace("finished initVideoTexture\n");
}

void SceneGlObjects::LoadTextures(const Settings* settings) {
    // Cleared together, since the unit tables hold indices into textures.
    textures.clear();
    unitTables.clear();
    if (resources_ && settings) {
        std::vector<MovaTexture> entries = resources_->LoadSkinProfiles(*settings, unitTables);
        // One texture per entry, in order and with none skipped: if skin 1's table holds 6 for
        // unit 2, the passes read textures[6], and a dropped entry would shift those after it.
        for (const MovaTexture& entry : entries) {
            std::string path =
                resources_->ResolvePath(std::string(entry.directory) + "\\" + entry.filename);
            textures.push_back(std::make_unique<Texture>(path, entry.uniform));
        }
    }
    std::string mask = resources_ ? resources_->ResolvePath("Resources\\movaMask.jpg") : "";
    maskTexture = std::make_unique<Texture>(mask, "mainTexture");
}

void SceneGlObjects::CreateRenderTargets() {
    for (auto* target : {&keyboardTarget, &videoTarget, &handsTarget}) {
        *target = std::make_unique<OfflineRenderer>();
        // A target whose Setup fails stays non-null, so a null check tells only whether this step
        // ran.
        if (!(*target)->Setup()) platform::Trace("Couldn't setup offline renderer: 0");
    }
}

}  // namespace tarmin
