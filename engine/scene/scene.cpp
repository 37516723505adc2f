#include "scene/scene.h"

#include <GL/glew.h>

#include <cstring>
#include <string>

#include "config/resource_context.h"
#include "config/user_settings.h"
#include "gl/shader.h"
#include "platform/gl_context.h"
#include "platform/trace.h"
#include "platform/window.h"
#include "scene/render_pass.h"

namespace tarmin {
namespace {

// Screen quad: position, normal, u v per vertex; two triangles over -1..1.
constexpr float kQuadVertices[32] = {
    -1, -1, 0, 0, 0, 1, 0, 0,  //
    1,  -1, 0, 0, 0, 1, 1, 0,  //
    1,  1,  0, 0, 0, 1, 1, 1,  //
    -1, 1,  0, 0, 0, 1, 0, 1,  //
};
constexpr uint32_t kQuadIndices[6] = {0, 1, 2, 0, 2, 3};

constexpr int kSkinUnits = 4;

// Orthographic -1..1 in x and y, near 0, far 100; column by column.
constexpr Mat4 kHandsProjection = {
    1, 0, 0,      0,  //
    0, 1, 0,      0,  //
    0, 0, -0.02f, 0,  //
    0, 0, -1,     1,  //
};

// The projection of the fixed overlay placement, column by column.
constexpr Mat4 kFixedProjection = {
    0.91424f, 0,         0,         0,   //
    0,        1.21633f,  0,         0,   //
    0.01399f, -0.04027f, -1.00003f, -1,  //
    0,        0,         -0.1f,     0,   //
};

void CopyMatrix(float (&to)[16], const Mat4& from) {
    std::memcpy(to, from.data(), sizeof to);
}

GLint Uniform(uint32_t program, const char* name) {
    return glGetUniformLocation(program, name);
}

}  // namespace

Scene::Scene(SceneCollaborators collaborators)
    : resources_(collaborators.resources),
      settings_(collaborators.settings),
      keyboardManager_(collaborators.keyboardManager),
      givenCalibration_(collaborators.calibration) {
    buildSettings_ = settings_ ? settings_->load() : nullptr;

    unitNames_ = {{0, "mainTexture"}, {1, "normalMap"}, {2, "ambientOcclusion"}, {3, "emissive"}};

    window_ = std::make_unique<GlWindow>();
    window_->Create();

    SetDefaultCameraCalibration();
    ComputeVideoModelMatrix();
    ComputeVideoProjection();
    ComputeFixedMatrices();
    SelectCameraMatrices();
    maskTexture_.reset();

    LoadModels();
    // Nothing below may call GL without a context; the scene then draws
    // nothing and renders no frame.
    if (HasContext()) {
        initShaders();
        initVideoTexture();
        LoadTextures();
        CreateRenderTargets();
    }

    initialised = true;
    platform::Trace("finished initScene\n");
}

Scene::~Scene() {
    // The manager must not hand out shapes that are about to go.
    if (keyboardManager_) keyboardManager_->ClearKeyShapes();
    ReleaseGlObjects();
    keyboardTarget_.reset();
    videoTarget_.reset();
    handsTarget_.reset();
    lastTarget_ = nullptr;
    textures_.clear();
    maskTexture_.reset();
    keyboardModel_.reset();
    quad_.reset();
    // The context goes last: every deletion above needed it.
    window_.reset();
}

void Scene::ReleaseContext() {
    if (HasContext()) platform::MakeGlContextCurrent(0, 0);
}

void Scene::ReleaseGlObjects() {
    if (glReleased_) return;
    glReleased_ = true;
    if (!HasContext()) return;
    // Current already on the rendering thread; elsewhere this succeeds once
    // that thread has let the context go. Failing that, deleting the
    // context frees the objects.
    if (!platform::MakeGlContextCurrent(window_->Window(), window_->GlContext())) return;

    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    for (uint32_t* program : {&kbdProgram_, &simpleProgram_, &videoProgram_, &ghostProgram_,
                              &blueProgram_, &seethruProgram_}) {
        if (*program) glDeleteProgram(*program);
        *program = 0;
    }
    for (OfflineRenderer* target :
         {keyboardTarget_.get(), videoTarget_.get(), handsTarget_.get()}) {
        if (target) target->Release();
    }
    for (auto& texture : textures_) texture->Release();
    if (maskTexture_) maskTexture_->Release();
    if (videoTexture_) glDeleteTextures(1, &videoTexture_);
    videoTexture_ = 0;
    if (keyboardModel_) {
        for (auto& shape : keyboardModel_->Shapes()) shape->Release();
    }
    if (quad_) quad_->Release();
}

// --- Camera and view matrices ---

void Scene::SetDefaultCameraCalibration() {
    calibration_ = givenCalibration_;
}

void Scene::ComputeVideoModelMatrix() {
    tarmin::ComputeVideoModelMatrix(calibration_, cameraExtrinsic_.data());
}

void Scene::ComputeVideoProjection() {
    tarmin::ComputeVideoProjection(calibration_, cameraProjection_.data());
}

void Scene::ComputeFixedMatrices() {
    fixedProjection_ = kFixedProjection;
    KeyboardState state = keyboardManager_ ? keyboardManager_->Get() : KeyboardState{};
    float ax = state.fixedViewAngles[0] * kDegreesToRadians;
    float ay = state.fixedViewAngles[1] * kDegreesToRadians;
    float az = state.fixedViewAngles[2] * kDegreesToRadians;
    const float* t = state.fixedViewOffset;
    fixedView_ = Multiply(Multiply(Multiply(RotationX(ax), RotationZ(az)), RotationY(ay)),
                          Translation(t[0], t[1], t[2]));
}

void Scene::SelectCameraMatrices() {
    int posMode = -1;  // no user settings: keep the pair as it is
    if (keyboardManager_ && keyboardManager_->GetUserSettings()) {
        posMode = keyboardManager_->GetUserSettings()->GetOverlay().posMode;
    }
    auto select = [&](KeyboardState& s) {
        if (posMode == 0) {
            CopyMatrix(s.viewMatrix, cameraExtrinsic_);
            CopyMatrix(s.projectionMatrix, cameraProjection_);
        } else if (posMode == 1) {
            CopyMatrix(s.viewMatrix, fixedView_);
            CopyMatrix(s.projectionMatrix, fixedProjection_);
        }
        frame_ = s;
    };
    if (keyboardManager_) {
        keyboardManager_->Update(select);
    } else {
        select(frame_);
    }
}

void Scene::UpdateMatrices() {
    headView_ = Inverse(hmdPose_);
    trackerModel_ = trackerPose_;
}

void Scene::SetPoses(const float hmd[16], const float tracker[16]) {
    hmdPose_ = FromArray(hmd);
    trackerPose_ = FromArray(tracker);
}

// --- Construction steps ---

const KeyboardEntry* Scene::CurrentKeyboard() const {
    if (!buildSettings_) return nullptr;
    int index = buildSettings_->keyboardIndex;
    if (index < 0 || static_cast<size_t>(index) >= buildSettings_->keyboards.size()) return nullptr;
    return &buildSettings_->keyboards[index];
}

void Scene::LoadModels() {
    quad_ = std::make_unique<Shape>("quad", kQuadVertices, 32, kQuadIndices, 6);
    const KeyboardEntry* keyboard = CurrentKeyboard();
    if (!keyboard) {
        platform::Trace("no keyboard at the settings' keyboard index\n");
        if (keyboardManager_) keyboardManager_->RegisterKeyShapes(std::vector<Shape*>{});
        return;
    }
    std::string path = std::string("Resources\\") + keyboard->name + "\\" + keyboard->model;
    ResourceContext* context = resources_;
    keyboardModel_ = std::make_unique<ObjModel>(path, [context](const std::string& relative) {
        return context ? context->ResolvePath(relative) : std::string();
    });
    if (keyboardManager_) keyboardManager_->RegisterKeyShapes(keyboardModel_->ShapeList());
}

void Scene::initShaders() {
    auto path = [this](const char* file) {
        return resources_ ? resources_->ResolvePath(std::string("Resources\\shaders\\") + file)
                          : std::string();
    };
    const struct {
        uint32_t* program;
        const char* vertex;
        const char* fragment;
    } programs[] = {
        {&videoProgram_, "simpleShader.vs", "videoShader.fs"},
        {&simpleProgram_, "simpleShader.vs", "simpleShader.fs"},
        {&kbdProgram_, "kbdShader.vs", "kbdShader.fs"},
        {&ghostProgram_, "simpleShader.vs", "segmentOverKbd.fs"},
        {&blueProgram_, "simpleShader.vs", "segmentOverKbdBlue.fs"},
        {&seethruProgram_, "simpleShader.vs", "segmentOverKbdPassthru.fs"},
    };
    for (const auto& p : programs) {
        *p.program = LoadShaderProgram(path(p.vertex), path(p.fragment));
        if (*p.program) glBindFragDataLocation(*p.program, 0, "outColor");
    }
    platform::Trace("finished initShaders\n");
}

void Scene::initVideoTexture() {
    glGenTextures(1, &videoTexture_);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, videoTexture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    platform::Trace("finished initVideoTexture\n");
}

void Scene::LoadTextures() {
    textures_.clear();
    unitTables_.clear();
    if (resources_ && buildSettings_) {
        std::vector<MovaTexture> entries =
            resources_->LoadSkinProfiles(*buildSettings_, unitTables_);
        for (const MovaTexture& entry : entries) {
            std::string path =
                resources_->ResolvePath(std::string(entry.directory) + "\\" + entry.filename);
            textures_.push_back(std::make_unique<Texture>(path, entry.uniform));
        }
    }
    std::string mask = resources_ ? resources_->ResolvePath("Resources\\movaMask.jpg") : "";
    maskTexture_ = std::make_unique<Texture>(mask, "mainTexture");
}

void Scene::CreateRenderTargets() {
    for (auto* target : {&keyboardTarget_, &videoTarget_, &handsTarget_}) {
        *target = std::make_unique<OfflineRenderer>();
        if (!(*target)->Setup()) platform::Trace("Couldn't setup offline renderer: 0");
    }
}

// --- Frame ---

void Scene::UploadVideoFrame(const uint8_t* pixels, size_t byteCount, int32_t width,
                             int32_t height) {
    videoImageValid_ = false;
    if (!HasContext() || !pixels || width <= 0 || height <= 0) return;
    if (byteCount / 4 / static_cast<uint64_t>(width) < static_cast<uint64_t>(height)) return;
    glUseProgram(videoProgram_);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, videoTexture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    videoImageValid_ = true;
}

void Scene::ApplyKeyColors() {
    if (!keyboardManager_ ||
        !keyboardManager_->CopyKeyColorsIfChanged(&keyColorsVersion_, &keyColors_))
        return;
    for (const KeyShapeColor& key : keyColors_) {
        key.shape->SetColor(key.color[0], key.color[1], key.color[2]);
    }
}

uint32_t Scene::RenderFrame() {
    ApplyKeyColors();
    SelectCameraMatrices();
    frameSettings_ = settings_ ? settings_->load() : nullptr;
    uint32_t result = 0;
    if (HasContext()) {
        RenderAllPasses();
        if (lastTarget_) {
            glBindTexture(GL_TEXTURE_2D, lastTarget_->colorTexture);
            result = lastTarget_->colorTexture;
        }
    }
    // The one message removal of the frame; a keyboard hook installed on this
    // thread is called from inside it.
    platform::Message message;
    if (platform::PeekMessage(&message)) platform::DispatchMessage(message);
    return result;
}

void Scene::RenderAllPasses() {
    UpdateMatrices();
    RenderToTarget(keyboardTarget_.get(), kbdProgram_, kSkinUnits, &Scene::RenderKeyboardPass);
    if (frame_.handsVisible) {
        RenderToTarget(videoTarget_.get(), videoProgram_, 0, &Scene::RenderVideoPass);
        RenderToTarget(handsTarget_.get(), simpleProgram_, 0, &Scene::RenderHandsPass);
    }
}

uint32_t Scene::SkinTextureForUnit(int unit) const {
    if (!frameSettings_ || unit < 0 || unit >= kSkinUnits) return 0;
    int skin = frameSettings_->skinIndex;
    if (skin < 0 || static_cast<size_t>(skin) >= unitTables_.size()) return 0;
    int index = unitTables_[skin][unit];
    if (index < 0 || static_cast<size_t>(index) >= textures_.size()) return 0;
    return textures_[index]->Id();
}

void Scene::RenderToTarget(OfflineRenderer* target, uint32_t program, int32_t unitCount,
                           Pass pass) {
    BeginRenderPass(target, kTargetWidth, kTargetHeight, program);
    for (int unit = 0; unit < unitCount && unit < kSkinUnits; ++unit) {
        auto name = unitNames_.find(unit);
        BindTextureUnit(program, unit, SkinTextureForUnit(unit),
                        name != unitNames_.end() ? name->second.c_str() : nullptr);
    }
    (this->*pass)(program);
    if (target) lastTarget_ = target;
}

void Scene::RenderKeyboardPass(uint32_t program) {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    GLint lightColor = Uniform(program, "lightColor");
    GLint lightPos = Uniform(program, "lightPos");
    GLint viewPos = Uniform(program, "viewPos");
    glUniform3f(viewPos, headView_[12], headView_[13], headView_[14]);
    glUniform3f(lightColor, 1, 1, 1);
    glUniform3f(lightPos, 0, 600, 0);
    if (!frame_.keyboardVisible || !keyboardModel_) return;

    const float* rotation = frame_.keyboardRotation;
    const float* position = frame_.keyboardPosition;
    Mat4 model = Multiply(
        Multiply(Multiply(trackerModel_, RotationX((rotation[0] - 90.0f) * kDegreesToRadians)),
                 RotationY(rotation[1] * kDegreesToRadians)),
        Translation(position[0], position[1], position[2]));
    Mat4 view = Multiply(FromArray(frame_.viewMatrix), headView_);
    for (auto& shape : keyboardModel_->Shapes()) {
        shape->Draw(program, frame_.projectionMatrix, view.data(), model.data());
    }
}

void Scene::RenderVideoPass(uint32_t program) {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glActiveTexture(GL_TEXTURE0);
    // The mask stands in for a missing camera image; the video texture itself
    // is left alone, so a later frame is uploaded into it, not into the mask.
    uint32_t shown = videoImageValid_ ? videoTexture_ : (maskTexture_ ? maskTexture_->Id() : 0);
    glBindTexture(GL_TEXTURE_2D, shown);
    glUniform1i(Uniform(program, "mainTexture"), 0);
    const float* offset = frame_.videoOffset;
    Mat4 model = Multiply(Translation(offset[0], offset[1], offset[2]), Scaling(1, 0.75f, 1));
    // The quad is the only draw into a freshly cleared target, so its depth
    // test always passes, and the video program writes opaque pixels, so
    // blending them over the cleared target changes nothing. Both are off
    // for the draw, which spares the software renderer a full-target depth
    // and colour read, and back on afterwards.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    if (quad_) quad_->Draw(program, frame_.projectionMatrix, kIdentityMatrix.data(), model.data());
    glEnable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
}

void Scene::RenderHandsPass(uint32_t) {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const HandsParams& current = frame_.currentHandsParams;
    uint32_t program = 0;
    switch (frame_.handsMode) {
        case kHandsModeGhost: {
            program = ghostProgram_;
            glUseProgram(program);
            const float color[4] = {current.color[0], current.color[1], current.color[2],
                                    frame_.ghostParams.opacity};
            glUniform4fv(Uniform(program, "handsColor"), 1, color);
            glUniform1f(Uniform(program, "handsThreshold"), current.segmentationThreshold);
            break;
        }
        case kHandsModeBlue: {
            program = blueProgram_;
            glUseProgram(program);
            const float color[4] = {current.color[0], current.color[1], current.color[2],
                                    frame_.blueParams.opacity};
            glUniform4fv(Uniform(program, "handsColor"), 1, color);
            glUniform1f(Uniform(program, "threshold"), current.segmentationThreshold);
            break;
        }
        case kHandsModeSeethru:
            program = seethruProgram_;
            glUseProgram(program);
            break;
        default:
            return;  // no program for this mode: the target stays cleared
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, keyboardTarget_ ? keyboardTarget_->colorTexture : 0);
    glUniform1i(Uniform(program, "kbdTexture"), 0);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, videoTarget_ ? videoTarget_->colorTexture : 0);
    glUniform1i(Uniform(program, "videoTexture"), 1);
    // As in the video pass, the one quad's depth test always passes.
    // Blending stays: with alpha below 1 it changes the stored pixels.
    glDisable(GL_DEPTH_TEST);
    if (quad_)
        quad_->Draw(program, kHandsProjection.data(), kIdentityMatrix.data(),
                    kIdentityMatrix.data());
    glEnable(GL_DEPTH_TEST);
}

void Scene::HighlightKeyByVk(uint32_t code, bool pressed) {
    if (code > 255 || !keyboardModel_ || !keyboardManager_) return;
    const char* name = keyboardManager_->KeyNames()[code];
    for (auto& shape : keyboardModel_->Shapes()) {
        if (shape->GetName() == name) shape->SetPressed(pressed);
    }
}

}  // namespace tarmin
