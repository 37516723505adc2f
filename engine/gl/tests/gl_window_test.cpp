// The engine's GL window under Xvfb: hidden window, current compatibility
// context with GLEW loaded, the class registration failure of a second
// window, the no-display path, and the window procedure's close handling.
#include "gl/gl_window.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gl/obj_model.h"
#include "gl/shader.h"
#include "gl/shape.h"
#include "gl/tests/gl_test_support.h"
#include "gl/texture.h"
#include "platform/gl_context.h"
#include "testing/test_support.h"

namespace {

std::vector<std::string> g_boxes;
void CollectBoxes() {
    platform::SetMessageBoxSink(
        [](std::string_view title, std::string_view text, platform::MessageIcon) {
            g_boxes.push_back(std::string(title) + "|" + std::string(text));
        });
}

TEST(GlWindow, CreateLeavesAHiddenWindowWithACurrentContext) {
    tarmin::GlWindow& w = gl_test::Window();
    ASSERT_NE(w.Window(), 0u);
    ASSERT_TRUE(w.HasContext());
    EXPECT_EQ(w.Width(), 2048);
    EXPECT_EQ(w.Height(), 1536);
    EXPECT_EQ(w.WindowClass().name, "PimTarminOverlayWindow");
    EXPECT_TRUE(platform::IsWindow(w.Window()));
    EXPECT_FALSE(platform::IsWindowVisible(w.Window()));
    EXPECT_TRUE(platform::HasCurrentGlContext());
    EXPECT_EQ(w.GlewResult(), 0u);
    EXPECT_NE(glGenFramebuffers, nullptr);
    GLint profile = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    EXPECT_EQ(profile & GL_CONTEXT_CORE_PROFILE_BIT, 0);
}

TEST(GlWindow, SecondCreateFailsRegistrationAndLeavesTheFirstWorking) {
    ASSERT_TRUE(gl_test::Window().HasContext());
    CollectBoxes();
    {
        tarmin::GlWindow second;
        EXPECT_EQ(second.Create(), &second);
        EXPECT_EQ(second.Window(), 0u);
        EXPECT_FALSE(second.HasContext());
    }
    platform::SetMessageBoxSink({});
    EXPECT_EQ(g_boxes, std::vector<std::string>{"Error!|Window Registration Failed!"});
    // Releasing the failed window made no context current; the first one is
    // made current again and still draws.
    ASSERT_TRUE(
        platform::MakeGlContextCurrent(gl_test::Window().Window(), gl_test::Window().GlContext()));
    gl_test::Target target(4);
    glClearColor(0, 1, 0, 1);
    target.Clear();
    EXPECT_EQ(target.Pixel(1, 1), (std::array<int, 4>{0, 255, 0, 255}));
}

TEST(GlWindow, WithoutDisplayCreationFailsAndTheGlUsersDoNothing) {
    auto r = testing_support::RunInChild([] {
        unsetenv("DISPLAY");
        CollectBoxes();
        tarmin::GlWindow w;
        w.Create();
        CHILD_CHECK(w.Window() == 0 && !w.HasContext());
        CHILD_CHECK(g_boxes == std::vector<std::string>{"Error!|Window Creation Failed!"});
        // What the Scene builds afterwards must not reach GL.
        float v[8] = {0, 0, 0, 0, 0, 1, 0, 0};
        uint32_t i[1] = {0};
        tarmin::Shape shape("quad", v, 8, i, 1);
        shape.SetPressed(true);
        shape.Draw(0, gl_test::kIdentity, gl_test::kIdentity, gl_test::kIdentity);
        CHILD_CHECK(shape.VertexArray() == 0 && shape.PressAngle() != 0);
        tarmin::Texture texture("/nonexistent.png", "mainTexture");
        CHILD_CHECK(texture.Id() == 0);
        CHILD_CHECK(tarmin::LoadShaderProgram("/a.vs", "/a.fs") == 0);
        return 0;
    });
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "Error!: Window Creation Failed!\n");
    EXPECT_EQ(r.out, "Error creating shader program\n");
}

TEST(GlWindow, CloseDestroysTheWindowPostsQuitAndRenderingGoesOn) {
    tarmin::GlWindow& w = gl_test::Window();
    ASSERT_TRUE(w.HasContext());
    ASSERT_TRUE(platform::PostMessage(w.Window(), platform::kWmClose, 0, 0));
    platform::Message m;
    ASSERT_TRUE(platform::PeekMessage(&m));
    platform::DispatchMessage(m);
    EXPECT_FALSE(platform::IsWindow(w.Window()));
    ASSERT_TRUE(platform::PeekMessage(&m));
    EXPECT_EQ(m.message, platform::kWmQuit);
    platform::DispatchMessage(m);

    EXPECT_TRUE(platform::HasCurrentGlContext());
    gl_test::Target target(4);
    ASSERT_TRUE(target.Complete());
    glClearColor(1, 0, 0, 1);
    target.Clear();
    EXPECT_EQ(target.Pixel(2, 2), (std::array<int, 4>{255, 0, 0, 255}));
}

TEST(GlWindow, LegacyOptionsShowASmallerWindowAndTraceGlew) {
    auto r = testing_support::RunInChild([] {
        tarmin::GlWindowOptions legacy;
        legacy.width = 1280;
        legacy.height = 720;
        legacy.visible = true;
        legacy.traceGlew = true;
        tarmin::GlWindow w;
        w.Create(legacy);
        CHILD_CHECK(w.HasContext());
        CHILD_CHECK(platform::IsWindowVisible(w.Window()));
        CHILD_CHECK(w.Width() == 1280 && w.Height() == 720);
        CHILD_CHECK(platform::SwapWindowBuffers(w.Window()));
        return 0;
    });
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "InitGlew\nglew initialized\n");
}

TEST(GlWindow, HideOnCloseKeepsTheDrawableAndReleaseDestroysAShownWindow) {
    auto r = testing_support::RunInChild([] {
        tarmin::GlWindowOptions options;
        options.width = 64;
        options.height = 48;
        options.visible = true;
        options.hideOnClose = true;
        platform::WindowHandle handle = 0;
        {
            tarmin::GlWindow w;
            w.Create(options);
            CHILD_CHECK(w.HasContext());
            handle = w.Window();
            platform::PostMessage(w.Window(), platform::kWmClose, 0, 0);
            platform::Message m;
            CHILD_CHECK(platform::PeekMessage(&m));
            platform::DispatchMessage(m);
            CHILD_CHECK(platform::IsWindow(w.Window()));
            CHILD_CHECK(!platform::IsWindowVisible(w.Window()));
            CHILD_CHECK(!platform::PeekMessage(&m));  // no quit message
            // The context still draws into the hidden window's drawable.
            glClearColor(0, 1, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            uint8_t p[4] = {};
            glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
            CHILD_CHECK(p[1] == 255);
            CHILD_CHECK(platform::SwapWindowBuffers(w.Window()));
        }
        CHILD_CHECK(!platform::IsWindow(handle));
        return 0;
    });
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

}  // namespace
