#include "scene/scene.h"

#include <cstring>

#include "config/user_settings.h"
#include "platform/trace.h"
#include "platform/window.h"
#include "scene/scene_gl_objects.h"
#include "scene/scene_passes.h"

namespace tarmin {
namespace {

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

}  // namespace

Scene::Scene(SceneCollaborators collaborators)
    : resources_(collaborators.resources),
      settings_(collaborators.settings),
      keyboardManager_(collaborators.keyboardManager),
      givenCalibration_(collaborators.calibration),
      gl_(std::make_unique<SceneGlObjects>(collaborators.resources, collaborators.keyboardManager)),
      passes_(std::make_unique<ScenePasses>(*gl_)) {
    buildSettings_ = settings_ ? settings_->load() : nullptr;

    gl_->CreateWindow();

    SetDefaultCameraCalibration();
    ComputeVideoModelMatrix();
    ComputeVideoProjection();
    ComputeFixedMatrices();
    SelectCameraMatrices();

    gl_->LoadModels(CurrentKeyboard());
    // Nothing below may call GL without a context; the scene then draws
    // nothing and renders no frame.
    if (HasContext()) {
        gl_->initShaders();
        gl_->initVideoTexture();
        gl_->LoadTextures(buildSettings_.get());
        gl_->CreateRenderTargets();
    }

    initialised = true;
    platform::Trace("finished initScene\n");
}

// The passes go first, then the GL objects' own teardown (key shapes taken
// back, GL objects deleted, the context last).
Scene::~Scene() = default;

bool Scene::HasContext() const {
    return gl_->HasContext();
}

void Scene::ReleaseContext() {
    gl_->ReleaseContext();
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

const KeyboardEntry* Scene::CurrentKeyboard() const {
    if (!buildSettings_) return nullptr;
    int index = buildSettings_->keyboardIndex;
    if (index < 0 || static_cast<size_t>(index) >= buildSettings_->keyboards.size()) return nullptr;
    return &buildSettings_->keyboards[index];
}

// --- Frame ---

void Scene::UploadVideoFrame(const uint8_t* pixels, size_t byteCount, int32_t width,
                             int32_t height) {
    passes_->UploadVideoFrame(pixels, byteCount, width, height);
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
        UpdateMatrices();
        result = passes_->RenderAllPasses({frame_, frameSettings_.get(), headView_, trackerModel_});
    }
    // The one message removal of the frame; a keyboard hook installed on this
    // thread is called from inside it.
    platform::Message message;
    if (platform::PeekMessage(&message)) platform::DispatchMessage(message);
    return result;
}

void Scene::HighlightKeyByVk(uint32_t code, bool pressed) {
    const ObjModel* model = gl_->keyboardModel.get();
    if (code > 255 || !model || !keyboardManager_) return;
    const char* name = keyboardManager_->KeyNames()[code];
    for (auto& shape : model->Shapes()) {
        if (shape->GetName() == name) shape->SetPressed(pressed);
    }
}

}  // namespace tarmin
