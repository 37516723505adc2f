// A small resource tree and a Scene built on it, for the scene's tests.
//
// The tree: our shaders; a keyboard "Board" whose model has two keys side by
// side, "A" on the left and "B" on the right, flat tops at y = 1 facing up;
// two skins of solid-colour images, "Light" (white main image) and "Blue"
// (blue main image); and a solid mask image. The poses put the keyboard's
// model space straight into world space and look down on it from kDistance
// through the camera pair, so key tops face the camera and the light above.
//
// The window class registers once per process, so a test builds one Scene;
// CTest runs every test in a process of its own.
#pragma once

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/resource_context.h"
#include "config/settings.h"
#include "config/user_settings.h"
#include "keyboard/keyboard_manager.h"
#include "scene/matrix.h"
#include "scene/scene.h"
#include "scene/tests/scene_test_access.h"
#include "testing/test_support.h"

namespace scene_test {

using tarmin::Mat4;

inline constexpr float kDistance = 40;  // centimetres from the camera to the key tops' plane
inline constexpr float kKeyTop = 1;     // y of the key tops in model space
inline constexpr uint8_t kMaskColor[3] = {200, 40, 160};

struct Rgba {
    int r = 0, g = 0, b = 0, a = 0;
};

inline std::ostream& operator<<(std::ostream& out, const Rgba& p) {
    return out << "(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
}

inline void WriteSolidPng(const std::string& path, uint8_t r, uint8_t g, uint8_t b) {
    const uint8_t pixel[4] = {r, g, b, 255};
    std::vector<uint8_t> image;
    for (int i = 0; i < 4; ++i) image.insert(image.end(), pixel, pixel + 4);
    ASSERT_TRUE(stbi_write_png(path.c_str(), 2, 2, 4, image.data(), 8)) << path;
}

inline std::string TwoKeyObj() {
    return "v -10 1 5\nv -0.5 1 5\nv -0.5 1 -5\nv -10 1 -5\nvt 0.5 0.5\nvn 0 1 0\n"
           "g A\nf 1/1/1 2/1/1 3/1/1\nf 1/1/1 3/1/1 4/1/1\n"
           "v 0.5 1 5\nv 10 1 5\nv 10 1 -5\nv 0.5 1 -5\n"
           "g B\nf 5/1/1 6/1/1 7/1/1\nf 5/1/1 7/1/1 8/1/1\n";
}

// Where the tree is and what the Settings record of it holds.
struct FixtureTree {
    testing_support::TempDir dir;

    // skins: folder name and the main image colour; every skin also gets a
    // flat normal map, a white occlusion map and a black emissive map.
    struct Skin {
        std::string name;
        std::array<uint8_t, 3> main;
        bool allSlots = true;  // false: the profile names the main image only
    };

    void Write(const std::vector<Skin>& skins) {
        std::string shaders = testing_support::BinaryDirectory() + "/Resources/shaders";
        testing_support::MakeDirs(dir / "Resources");
        testing_support::CopyTree(shaders, dir / "Resources/shaders");
        dir.Write("Resources/Board/Board.obj", TwoKeyObj());
        for (const Skin& skin : skins) {
            std::string folder = dir / ("Resources/Board/" + skin.name);
            testing_support::MakeDirs(folder);
            WriteSolidPng(folder + "/main.png", skin.main[0], skin.main[1], skin.main[2]);
            std::string profile = R"({"textures":[{"filename":"main.png","uniform":"mainTexture"})";
            if (skin.allSlots) {
                WriteSolidPng(folder + "/normal.png", 128, 128, 255);
                WriteSolidPng(folder + "/ao.png", 255, 255, 255);
                WriteSolidPng(folder + "/emissive.png", 0, 0, 0);
                profile += R"(,{"filename":"normal.png","uniform":"normalMap"})"
                           R"(,{"filename":"ao.png","uniform":"ambientOcclusion"})"
                           R"(,{"filename":"emissive.png","uniform":"emissive"})";
            }
            profile += "]}";
            dir.Write("Resources/Board/" + skin.name + "/profile.json", profile);
        }
        std::vector<uint8_t> mask;
        for (int i = 0; i < 16 * 16; ++i) mask.insert(mask.end(), kMaskColor, kMaskColor + 3);
        std::string maskPath = dir / "Resources/movaMask.jpg";
        ASSERT_TRUE(stbi_write_jpg(maskPath.c_str(), 16, 16, 3, mask.data(), 95));
    }

    tarmin::Settings SettingsFor(const std::vector<Skin>& skins) const {
        tarmin::Settings s;
        tarmin::KeyboardEntry board;
        tarmin::StoreNameField(board.name, "Board");
        tarmin::StoreNameField(board.model, "Board.obj");
        for (const Skin& skin : skins) {
            tarmin::NameField field{};
            tarmin::StoreNameField(field, skin.name);
            board.skins.push_back(field);
        }
        s.keyboards.push_back(board);
        return s;
    }
};

inline const std::vector<FixtureTree::Skin>& DefaultSkins() {
    static const std::vector<FixtureTree::Skin> skins = {{"Light", {255, 255, 255}},
                                                         {"Blue", {0, 0, 255}}};
    return skins;
}

class SceneFixture : public ::testing::Test {
  protected:
    // Builds the tree and the scene; settingsChange may alter the record
    // first (a bad index, no skins).
    void Build(const std::vector<FixtureTree::Skin>& skins = DefaultSkins(),
               void (*settingsChange)(tarmin::Settings&) = nullptr) {
        tree.Write(skins);
        tarmin::Settings s = tree.SettingsFor(skins);
        if (settingsChange) settingsChange(s);
        current.store(std::make_shared<tarmin::Settings>(s));
        resources = std::make_unique<tarmin::ResourceContext>();
        resources->SetBaseDirectory(tree.dir.path().c_str());
        userSettings = std::make_unique<tarmin::UserSettings>(resources.get());
        manager = std::make_unique<tarmin::KeyboardManager>(resources.get(), userSettings.get());
        manager->Update([](tarmin::KeyboardState& k) {
            for (float& r : k.keyboardRotation) r = 0;
            for (float& v : k.videoOffset) v = 0;
            k.videoOffset[2] = -0.91f;
        });
        scene = std::make_unique<tarmin::Scene>(
            tarmin::SceneCollaborators{resources.get(), &current, manager.get()});
        LookAtKeyboard();
    }

    void TearDown() override { scene.reset(); }

    tarmin::SceneTestAccess Inspect() const { return tarmin::SceneTestAccess(*scene); }

    // The view the poses give: world y toward the camera, world z down the
    // image, the origin kDistance in front.
    Mat4 View() const {
        return tarmin::Multiply(tarmin::Translation(0, 0, -kDistance),
                                tarmin::RotationX(90 * tarmin::kDegreesToRadians));
    }

    // Headset pose H with cameraExtrinsic x inverse(H) = View(); the tracker
    // pose undoes the model's tilt, so model space is world space.
    void LookAtKeyboard() {
        Mat4 hmd =
            tarmin::Multiply(tarmin::Multiply(tarmin::RotationX(-90 * tarmin::kDegreesToRadians),
                                              tarmin::Translation(0, 0, kDistance)),
                             Inspect().CameraExtrinsic());
        Mat4 tracker = tarmin::RotationX(90 * tarmin::kDegreesToRadians);
        scene->SetPoses(hmd.data(), tracker.data());
    }

    void SetSettings(const std::function<void(tarmin::Settings&)>& change) {
        auto next = std::make_shared<tarmin::Settings>(*current.load());
        change(*next);
        current.store(next);
    }

    // Column and row (row 0 at the bottom) of a world point in the targets.
    std::array<int, 2> PixelOf(float x, float y, float z) const {
        Mat4 clip = tarmin::Multiply(Inspect().CameraProjection(), View());
        float p[4];
        for (int row = 0; row < 4; ++row) {
            p[row] = tarmin::At(clip, row, 0) * x + tarmin::At(clip, row, 1) * y +
                     tarmin::At(clip, row, 2) * z + tarmin::At(clip, row, 3);
        }
        return {static_cast<int>((p[0] / p[3] + 1) / 2 * tarmin::kTargetWidth),
                static_cast<int>((p[1] / p[3] + 1) / 2 * tarmin::kTargetHeight)};
    }
    std::array<int, 2> KeyA() const { return PixelOf(-5.25f, kKeyTop, 0); }
    std::array<int, 2> KeyB() const { return PixelOf(5.25f, kKeyTop, 0); }

    static Rgba Pixel(const tarmin::OfflineRenderer& target, std::array<int, 2> at) {
        uint8_t p[4] = {};
        glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
        glReadPixels(at[0], at[1], 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2], p[3]};
    }

    static float Depth(const tarmin::OfflineRenderer& target, std::array<int, 2> at) {
        float d = 0;
        glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
        glReadPixels(at[0], at[1], 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
        return d;
    }

    // Whether every byte of the target's colour is 0.
    static bool Empty(const tarmin::OfflineRenderer& target) {
        std::vector<uint8_t> bytes(static_cast<size_t>(target.width) * target.height * 4, 1);
        glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
        glReadPixels(0, 0, target.width, target.height, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        for (uint8_t b : bytes) {
            if (b != 0) return false;
        }
        return true;
    }

    // A camera frame of one colour.
    void UploadSolidFrame(uint8_t r, uint8_t g, uint8_t b, int32_t width = 64,
                          int32_t height = 48) {
        frame.assign(static_cast<size_t>(width) * height * 4, 255);
        for (size_t i = 0; i < frame.size(); i += 4) {
            frame[i] = r;
            frame[i + 1] = g;
            frame[i + 2] = b;
        }
        scene->UploadVideoFrame(frame.data(), frame.size(), width, height);
    }

    FixtureTree tree;
    tarmin::SettingsRecord current;
    std::unique_ptr<tarmin::ResourceContext> resources;
    std::unique_ptr<tarmin::UserSettings> userSettings;
    std::unique_ptr<tarmin::KeyboardManager> manager;
    std::unique_ptr<tarmin::Scene> scene;
    std::vector<uint8_t> frame;
};

#define REQUIRE_SCENE_GL()                                                 \
    do {                                                                   \
        if (!scene->HasContext()) FAIL() << "no GL context for the scene"; \
    } while (0)

}  // namespace scene_test
