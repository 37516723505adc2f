#include "legacy/legacy_scene.h"

#include <GL/glew.h>

#include <climits>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <string>

#include "gl/degrees.h"
#include "gl/screen_quad.h"
#include "gl/shader.h"
#include "platform/files.h"
#include "platform/gl_context.h"
#include "platform/trace.h"
#include "platform/window.h"
#include "scene/render_pass.h"

namespace tarmin::legacy {
namespace {

constexpr float kFieldOfViewDegrees = 60;

GLint Uniform(uint32_t program, const char* name) {
    return glGetUniformLocation(program, name);
}

}  // namespace

Scene::Scene(const KeyboardSettings& keyboardSettings, std::string base)
    : settings(keyboardSettings), baseDirectory(std::move(base)) {
    BuildKeyNameTable(keyNames);

    GlWindowOptions options;
    options.width = kWindowWidth;
    options.height = kWindowHeight;
    options.visible = true;
    options.traceGlew = true;
    options.hideOnClose = true;
    window = std::make_unique<GlWindow>();
    window->Create(options);
    // Nothing below may call GL without a context.
    if (!HasContext()) return;

    LoadModels();
    initShaders();
    LoadTextures();
    CreateRenderTarget();
    fieldOfView = kFieldOfViewDegrees;
}

Scene::~Scene() {
    ReleaseGlObjects();
    window.reset();
}

std::string Scene::ResolvePath(const std::string& name) const {
    return platform::JoinRelativePath(baseDirectory, name, PATH_MAX - 1);
}

void Scene::LoadModels() {
    quad = MakeScreenQuad();
    keyboardModel = std::make_unique<ObjModel>(
        settings.keyboard, [this](const std::string& name) { return ResolvePath(name); });
}

void Scene::initShaders() {
    auto load = [this](const char* vertex, const char* fragment) {
        std::string vertexPath = ResolvePath(vertex);
        std::string fragmentPath = ResolvePath(fragment);
        platform::Trace("Adding shader " + vertexPath + "\n");
        platform::Trace("Adding shader " + fragmentPath + "\n");
        uint32_t program = LoadShaderProgram(vertexPath, fragmentPath);
        glBindFragDataLocation(program, 0, "outColor");
        return program;
    };
    kbdProgram = load("shader.vs", "shader.fs");
    simpleProgram = load("simpleShader.vs", "simpleShader.fs");
}

void Scene::LoadTextures() {
    TextureOptions options;
    options.mipmapped = true;
    options.wrap = kWrapClampToEdge;
    options.keepPixels = true;
    for (const MovaTexture& entry : settings.textures) {
        std::string path = ResolvePath(entry.filename);
        auto texture = std::make_unique<Texture>(path, entry.uniform, options);
        // The texture keeps its (0 x 0) level and samples as incomplete; say
        // which file it is, since nothing else will.
        if (!texture->Pixels()) {
            platform::Trace("Texture image could not be read: " +
                            (path.empty() ? std::string(entry.filename) : path) + "\n");
        }
        textureBindings.push_back({texture->Id(), texture->Uniform()});
        textures.push_back(std::move(texture));
    }
    if (textures.size() < static_cast<size_t>(kKeyboardUnits)) {
        platform::Trace("The keyboard settings list " + std::to_string(textures.size()) +
                        " textures: texture units " + std::to_string(textures.size()) +
                        " to 2 of the keyboard show none\n");
    }
}

void Scene::CreateRenderTarget() {
    target = std::make_unique<OfflineRenderer>();
    target->width = kWindowWidth;
    target->height = kWindowHeight;
    if (!target->Setup()) platform::Trace("Couldn't setup offline renderer: 0");
    windowTexture = {target->colorTexture, "mainTexture"};
}

void Scene::RenderFrame() {
    if (HasContext() && !released_) {
        RenderToTarget(target.get(), kbdProgram, textureBindings, kKeyboardUnits,
                       &Scene::RenderKeyboardPass);
        glFlush();
        glFinish();
        RenderToTarget(nullptr, simpleProgram, {windowTexture}, 1, &Scene::RenderWindowPass);
        glFlush();
        glFinish();
    }
    platform::Message message;
    if (platform::PeekMessage(&message)) platform::DispatchMessage(message);
}

void Scene::PresentScene() {
    if (HasContext() && !released_) platform::SwapWindowBuffers(window->Window());
}

void Scene::RenderToTarget(OfflineRenderer* renderTarget, uint32_t program,
                           const std::vector<TextureBinding>& bindings, int32_t unitCount,
                           Pass pass) {
    BeginRenderPass(renderTarget, kWindowWidth, kWindowHeight, program);
    for (int32_t unit = 0; unit < unitCount; ++unit) {
        if (static_cast<size_t>(unit) < bindings.size()) {
            BindTextureUnit(program, unit, bindings[unit].id, bindings[unit].uniform.c_str());
        } else {
            BindTextureUnit(program, unit, 0, nullptr);  // no entry: the unit shows no texture
        }
    }
    (this->*pass)(program);
}

void Scene::RenderKeyboardPass(uint32_t program) {
    glm::mat4 projection =
        glm::perspective(fieldOfView * kDegreesToRadians, 16.0f / 9.0f, 0.1f, 3000.0f);
    glm::mat4 view = glm::lookAt(glm::vec3(0, 0, 8), glm::vec3(0, 0, -50), glm::vec3(0, 1, 0));
    glm::mat4 model = glm::rotate(glm::translate(glm::mat4(1), glm::vec3(-26.5f, 5, -30)),
                                  45 * kDegreesToRadians, glm::vec3(1, 0, 0));

    glClearColor(0, 0.6f, 0.9f, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glUniform3f(Uniform(program, "viewPos"), view[3][0], view[3][1], view[3][2]);
    glUniform3f(Uniform(program, "lightColor"), 1, 1, 1);
    glUniform3f(Uniform(program, "lightPos"), 0, 600, 0);
    if (!keyboardModel) return;
    for (auto& shape : keyboardModel->Shapes()) {
        shape->Draw(kTrianglesMode, program, glm::value_ptr(projection), glm::value_ptr(view),
                    glm::value_ptr(model));
    }
}

void Scene::RenderWindowPass(uint32_t program) {
    glm::mat4 projection = glm::ortho(-1.0f, 1.0f, -1.0f, 1.0f, 0.0f, 100.0f);
    glm::mat4 identity(1);
    glClearColor(0, 0.6f, 0.9f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    quad->Draw(kTrianglesMode, program, glm::value_ptr(projection), glm::value_ptr(identity),
               glm::value_ptr(identity));
}

void Scene::HighlightKeyByVk(uint32_t code, bool pressed) {
    if (code >= keyNames.size() || !keyboardModel) return;
    const std::string name = keyNames[code];
    for (auto& shape : keyboardModel->Shapes()) {
        if (shape->GetName() == name) shape->SetPressed(pressed);
    }
}

void Scene::ReleaseGlObjects() {
    if (!HasContext() || released_) return;
    released_ = true;
    // The host may have made another context current since the last frame.
    platform::MakeGlContextCurrent(window->Window(), window->GlContext());
    for (auto& texture : textures) texture->Release();
    // The window texture is the target's colour texture: the target deletes it.
    windowTexture = {};
    textureBindings.clear();
    if (quad) quad->Release();
    if (keyboardModel) {
        for (auto& shape : keyboardModel->Shapes()) shape->Release();
    }
    if (kbdProgram) glDeleteProgram(kbdProgram);
    if (simpleProgram) glDeleteProgram(simpleProgram);
    kbdProgram = simpleProgram = 0;
    if (target) target->Release();
}

}  // namespace tarmin::legacy
