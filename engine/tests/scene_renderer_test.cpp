// The frame step's renderer on the two-key scene, with the keyboard hook on
// an X server of this process's own: keys typed before a frame show in that
// frame's image, not one frame late.
#include "engine/scene_renderer.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <thread>

#include "input/key_logger.h"
#include "scene/tests/scene_fixture.h"
#include "testing/private_x_server.h"

// Xlib's macros must come after gtest's templates.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace std::chrono_literals;

class SceneRendererTest : public scene_test::SceneFixture {
  protected:
    void SetUp() override {
        ASSERT_FALSE(testing_support::UsePrivateXServer().empty()) << "Xvfb did not start";
        typist_ = XOpenDisplay(nullptr);
        ASSERT_NE(typist_, nullptr);
        XkbSetAutoRepeatRate(typist_, XkbUseCoreKbd, 60000, 1000);
        XSync(typist_, False);
    }
    void TearDown() override {
        logger_.reset();
        scene_test::SceneFixture::TearDown();
        if (typist_) XCloseDisplay(typist_);
    }

    // The scene with the hook installed on this thread, as the rendering
    // thread has them; the skin counter starts at the skin in use (0).
    void BuildWithHook() {
        Build();
        tarmin::Scene* lit = scene.get();
        logger_ = std::make_unique<tarmin::KeyLogger>(
            [lit](uint32_t code, bool pressed) { lit->HighlightKeyByVk(code, pressed); },
            tarmin::HotkeyTargets{manager.get(), &current, 0});
        ASSERT_NE(logger_->KeyboardHookHandle(), 0u);
    }

    // Presses (or releases, in reverse order) the keys, and gives the server
    // time to hand the events to the hook's connection.
    void Press(std::initializer_list<KeySym> keys) {
        for (KeySym k : keys) Fake(k, true);
        std::this_thread::sleep_for(300ms);
    }
    void Release(std::initializer_list<KeySym> keys) {
        for (auto k = std::rbegin(keys); k != std::rend(keys); ++k) Fake(*k, false);
        std::this_thread::sleep_for(300ms);
    }
    void Fake(KeySym sym, bool press) {
        XTestFakeKeyEvent(typist_, XKeysymToKeycode(typist_, sym), press ? True : False,
                          CurrentTime);
        XSync(typist_, False);
    }

    // How far key top at `at` lies below its place, from the depth image.
    float DropAt(std::array<int, 2> at) {
        const tarmin::Mat4& p = Inspect().CameraProjection();
        float ndc = 2 * Depth(*Inspect().KeyboardTarget(), at) - 1;
        float z = tarmin::At(p, 2, 3) / (-ndc - tarmin::At(p, 2, 2));
        return (scene_test::kKeyTop - scene_test::kDistance) - z;
    }

    Display* typist_ = nullptr;
    std::unique_ptr<tarmin::KeyLogger> logger_;
};

TEST_F(SceneRendererTest, KeysTypedBeforeAFrameShowInThatFrame) {
    BuildWithHook();
    REQUIRE_SCENE_GL();
    tarmin::SceneRenderer renderer(*scene);
    renderer.RenderFrame();
    ASSERT_NEAR(DropAt(KeyA()), 0, 0.02);

    // A pressed key starts sinking in the first frame after it came.
    Press({XK_a});
    renderer.RenderFrame();
    EXPECT_GT(DropAt(KeyA()), 0.2f) << "key A sinks in this frame";
    EXPECT_NEAR(DropAt(KeyB()), 0, 0.02);
    Release({XK_a});
    renderer.RenderFrame();

    // The skin hotkey: this frame already wears the next skin (blue).
    scene_test::Rgba white = Pixel(*Inspect().KeyboardTarget(), KeyB());
    ASSERT_GE(std::min({white.r, white.g, white.b}), 240) << white;
    Press({XK_Shift_L, XK_Control_R, XK_Right});
    renderer.RenderFrame();
    EXPECT_EQ(current.load()->skinIndex, 1);
    scene_test::Rgba blue = Pixel(*Inspect().KeyboardTarget(), KeyB());
    EXPECT_GE(blue.b, 240) << blue;
    EXPECT_LE(std::max(blue.r, blue.g), 90) << blue;
    Release({XK_Shift_L, XK_Control_R, XK_Right});
    renderer.RenderFrame();
}

}  // namespace
