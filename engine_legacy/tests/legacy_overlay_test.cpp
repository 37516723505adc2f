// The legacy engine in this process, on an X server of its own: the life
// cycle and its refusals, the texture units, the window, the VR overlay and
// the keyboard hook typed into with XTest. CTest runs every case in a
// process of its own, as the window class registers once per process.
#include "legacy/legacy_overlay.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "legacy_test_support.h"
#include "platform/gl_context.h"
#include "platform/message_box.h"
#include "platform/trace.h"
#include "platform/vr/sim/sim_runtime.h"
#include "platform/window.h"
#include "testing/vr_test_scenarios.h"

// Xlib's macros must come after gtest's templates.
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

namespace sim = platform::vr::sim;
using legacy_test::Rgb;
using tarmin::legacy::LegacyOverlay;
using tarmin::legacy::Scene;

class LegacyOverlayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(legacy_test::UseOwnXServer().empty()) << "Xvfb did not start";
        platform::SetTraceSink([this](std::string_view line) { traces_ += line; });
    }
    void TearDown() override {
        overlay_.reset();
        platform::SetTraceSink({});
        sim::ClearScenario();
    }

    // Starts the engine on the folder's settings file.
    Scene* Start(const std::string& settings) {
        overlay_ = std::make_unique<LegacyOverlay>(folder_.path(), clock_.Clock());
        overlay_->Init(settings.c_str());
        return overlay_->scene();
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) overlay_->Update();
    }
    int Count(const std::string& text) const {
        int n = 0;
        for (size_t at = traces_.find(text); at != std::string::npos;
             at = traces_.find(text, at + 1)) {
            ++n;
        }
        return n;
    }
    GLint UniformValue(uint32_t program, const char* name) {
        GLint value = -1;
        glGetUniformiv(program, glGetUniformLocation(program, name), &value);
        return value;
    }
    GLint BoundOnUnit(int unit) {
        GLint name = -1;
        glActiveTexture(GL_TEXTURE0 + unit);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
        return name;
    }

    legacy_test::Folder folder_;
    legacy_test::FakeClock clock_;  // every step is a frame unless paused
    std::string traces_;
    std::unique_ptr<LegacyOverlay> overlay_;
};

TEST_F(LegacyOverlayTest, FourTexturesBindTheFirstThreeByTheirOwnUniformNames) {
    folder_.SolidPng("dark.png", {0, 0, 0});
    folder_.SolidPng("red.png", {255, 0, 0});
    folder_.SolidPng("flat.png", {128, 128, 255});
    folder_.SolidPng("blue.png", {0, 0, 255});
    // Unit order differs from the shader's declaration order, and the fourth
    // entry would make the keyboard blue if it were ever bound.
    Scene* scene = Start(folder_.Settings({{"dark.png", "ambientOcclusion"},
                                           {"red.png", "mainTexture"},
                                           {"flat.png", "normalMap"},
                                           {"blue.png", "mainTexture"}}));
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(scene->textures.size(), 4u);
    EXPECT_NE(scene->textures[3]->Id(), 0u);  // loaded and uploaded all the same
    EXPECT_EQ(scene->textures[3]->Width(), 4);
    Frames(3);

    EXPECT_EQ(UniformValue(scene->kbdProgram, "ambientOcclusion"), 0);
    EXPECT_EQ(UniformValue(scene->kbdProgram, "mainTexture"), 1);
    EXPECT_EQ(UniformValue(scene->kbdProgram, "normalMap"), 2);
    // The window pass rebinds unit 0 only; no unit holds the fourth texture.
    EXPECT_EQ(BoundOnUnit(0), static_cast<GLint>(scene->windowTexture.id));
    EXPECT_EQ(BoundOnUnit(1), static_cast<GLint>(scene->textures[1]->Id()));
    EXPECT_EQ(BoundOnUnit(2), static_cast<GLint>(scene->textures[2]->Id()));
    EXPECT_EQ(BoundOnUnit(3), 0);
    EXPECT_EQ(Count("texture units"), 0);
    float viewPos[3] = {1, 1, 1};
    glGetUniformfv(scene->kbdProgram, glGetUniformLocation(scene->kbdProgram, "viewPos"), viewPos);
    EXPECT_EQ(std::vector<float>(viewPos, viewPos + 3), (std::vector<float>{0, 0, -8}));

    // Lit red, never blue: no ambient light (the occlusion image is black).
    legacy_test::Image image = legacy_test::GrabTarminWindow();
    ASSERT_EQ(image.width, 1280);
    int red = 0, unlit = 0, other = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            Rgb p = image.At(x, y);
            if (p == legacy_test::kClearColor) continue;
            if (p[1] != 0 || p[2] != 0) {
                ++other;
            } else {
                (p[0] > 40 ? red : unlit)++;  // faces turned from the light stay dark
            }
        }
    }
    EXPECT_GT(red, 20000);
    EXPECT_EQ(other, 0) << "pixels neither clear nor red; " << unlit << " unlit";
}

TEST_F(LegacyOverlayTest, FewerThanThreeTexturesBindTextureZeroForTheRestAndWarnOnce) {
    folder_.SolidPng("red.png", {255, 0, 0});
    Scene* scene = Start(folder_.Settings({{"red.png", "mainTexture"}}));
    ASSERT_NE(scene, nullptr);
    Frames(5);
    EXPECT_EQ(Count("The keyboard settings list 1 textures: texture units 1 to 2 of the "
                    "keyboard show none\n"),
              1);
    EXPECT_EQ(BoundOnUnit(1), 0);
    EXPECT_EQ(BoundOnUnit(2), 0);
    EXPECT_EQ(UniformValue(scene->kbdProgram, "mainTexture"), 0);
    auto drawn = legacy_test::CountDrawn(legacy_test::GrabTarminWindow(),
                                         legacy_test::ExpectedKeyboardRect());
    EXPECT_GT(drawn.inside, 20000);
    EXPECT_EQ(drawn.outside, 0);
}

TEST_F(LegacyOverlayTest, NoTexturesAtAllStillRender) {
    Scene* scene = Start(folder_.Settings({}));
    ASSERT_NE(scene, nullptr);
    EXPECT_TRUE(scene->textures.empty());
    Frames(3);
    EXPECT_EQ(Count("list 0 textures: texture units 0 to 2"), 1);
    EXPECT_EQ(BoundOnUnit(1), 0);
    EXPECT_GT(legacy_test::CountDrawn(legacy_test::GrabTarminWindow(),
                                      legacy_test::ExpectedKeyboardRect())
                  .inside,
              20000);
}

TEST_F(LegacyOverlayTest, AMissingImageGivesAnEmptyTextureAndTheFramesGoOn) {
    folder_.SolidPng("red.png", {255, 0, 0});
    folder_.Write("broken.png", "not an image");
    Scene* scene = Start(folder_.Settings({{"missing.png", "mainTexture"},
                                           {"broken.png", "normalMap"},
                                           {"red.png", "ambientOcclusion"}}));
    ASSERT_NE(scene, nullptr);
    for (int i : {0, 1}) {
        EXPECT_EQ(scene->textures[i]->Width(), 0);
        EXPECT_EQ(scene->textures[i]->Pixels(), nullptr);
        EXPECT_NE(scene->textures[i]->Id(), 0u);
    }
    EXPECT_EQ(Count("Texture image could not be read: " + folder_.path() + "/missing.png\n"), 1);
    EXPECT_EQ(Count("Texture image could not be read: " + folder_.path() + "/broken.png\n"), 1);
    Frames(3);
    EXPECT_GT(legacy_test::CountDrawn(legacy_test::GrabTarminWindow(),
                                      legacy_test::ExpectedKeyboardRect())
                  .inside,
              20000);
}

TEST_F(LegacyOverlayTest, ClosingTheWindowHidesItAndFramesGoOn) {
    Scene* scene = Start(folder_.SampleSettings());
    ASSERT_NE(scene, nullptr);
    Frames(2);
    ASSERT_TRUE(platform::IsWindowVisible(scene->window->Window()));
    // What a window manager's close button sends.
    ASSERT_TRUE(platform::PostMessage(scene->window->Window(), platform::kWmClose, 0, 0));
    Frames(1);
    EXPECT_TRUE(platform::IsWindow(scene->window->Window()));
    EXPECT_FALSE(platform::IsWindowVisible(scene->window->Window()));
    Frames(3);
    EXPECT_TRUE(platform::HasCurrentGlContext());
    GLint framebuffer = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    EXPECT_EQ(framebuffer, 0);  // the window pass still ran
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(LegacyOverlayTest, TeardownReleasesTheGlObjectsWithItsOwnContextCurrent) {
    Scene* scene = Start(folder_.SampleSettings());
    ASSERT_NE(scene, nullptr);
    Frames(2);
    const GLuint texture = scene->textures[0]->Id();
    const GLuint program = scene->kbdProgram;
    const GLuint framebuffer = scene->target->framebuffer;
    const GLuint targetTexture = scene->target->colorTexture;
    ASSERT_EQ(scene->windowTexture.id, targetTexture);
    ASSERT_TRUE(glIsTexture(texture) && glIsProgram(program) && glIsFramebuffer(framebuffer));

    // The host has another context current when it stops.
    ASSERT_TRUE(platform::RegisterWindowClass({"HostWindow", platform::DefaultWindowProcedure}));
    platform::WindowHandle host = platform::CreateWindow({"HostWindow", "host", 8, 8, false});
    platform::GlContext hostContext = platform::CreateGlContext(host);
    ASSERT_TRUE(platform::MakeGlContextCurrent(host, hostContext));

    scene->ReleaseGlObjects();
    EXPECT_FALSE(glIsTexture(texture));
    EXPECT_FALSE(glIsTexture(targetTexture));
    EXPECT_FALSE(glIsProgram(program));
    EXPECT_FALSE(glIsFramebuffer(framebuffer));
    scene->ReleaseGlObjects();  // once only
    Frames(1);                  // draws nothing with the deleted names
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    const int errors = platform::XErrorCount();
    overlay_->Stop();
    EXPECT_EQ(platform::XErrorCount(), errors);
    EXPECT_EQ(overlay_->scene(), nullptr);
    platform::DeleteGlContext(hostContext);
}

TEST_F(LegacyOverlayTest, ASecondStartIsRefusedAndStopJoinsWhatWasStarted) {
    Scene* scene = Start(folder_.SampleSettings());
    ASSERT_NE(scene, nullptr);
    EXPECT_TRUE(overlay_->running());
    EXPECT_EQ(overlay_->kbdTrackerIndex(), 0);
    overlay_->Init("keyboard_settings.json");
    EXPECT_EQ(Count("Already running, cannot Init overlay twice\n"), 1);
    EXPECT_EQ(overlay_->scene(), scene);
    Frames(2);

    traces_.clear();
    auto begin = std::chrono::steady_clock::now();
    overlay_->Stop();
    auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_LT(took, std::chrono::milliseconds(500));  // the pump thread ends within its period
    EXPECT_EQ(traces_.rfind("Stop Tarmin Overlay app\n", 0), 0u) << traces_;
    EXPECT_FALSE(overlay_->running());
    EXPECT_EQ(overlay_->scene(), nullptr);
    overlay_->Stop();
    EXPECT_EQ(Count("Stop Tarmin Overlay app\n"), 2);
    overlay_->Update();  // no scene: paused
    EXPECT_EQ(clock_.sleeps.back(), 20u);

    // The window class stays registered: a start after a stop gets no window
    // and steps as paused.
    std::vector<std::string> boxes;
    platform::SetMessageBoxSink(
        [&](std::string_view title, std::string_view text, platform::MessageIcon) {
            boxes.push_back(std::string(title) + ": " + std::string(text));
        });
    overlay_->Init("keyboard_settings.json");
    platform::SetMessageBoxSink({});
    EXPECT_EQ(boxes, std::vector<std::string>{"Error!: Window Registration Failed!"});
    EXPECT_TRUE(overlay_->running());
    EXPECT_EQ(overlay_->scene(), nullptr);
    overlay_->Update();
    EXPECT_EQ(clock_.sleeps.back(), 20u);
}

TEST_F(LegacyOverlayTest, StopWithoutStartAndAFailedStartAreSafe) {
    overlay_ = std::make_unique<LegacyOverlay>(folder_.path(), clock_.Clock());
    overlay_->Stop();
    EXPECT_EQ(traces_, "Stop Tarmin Overlay app\n");

    folder_.Write("bad.json", R"({"keyboard": "k.obj"})");
    testing::internal::CaptureStderr();
    overlay_->Init("bad.json");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Problem reading keyboard settings file " + folder_.path() +
                       "/bad.json: \"textures\" is missing\n");
    EXPECT_FALSE(overlay_->running());
    EXPECT_EQ(overlay_->scene(), nullptr);
    EXPECT_EQ(overlay_->kbdTrackerIndex(), -1);
    char devices[8] = "xxxxxxx";
    overlay_->TrackedDevicesJson(devices);
    EXPECT_STREQ(devices, "[]");
    overlay_->Update();
    overlay_->Stop();
    // A corrected file starts it.
    EXPECT_NE(Start(folder_.SampleSettings()), nullptr);
    EXPECT_TRUE(overlay_->running());
}

TEST_F(LegacyOverlayTest, ANegativeTrackerIndexPausesRenderingAndZeroResumesIt) {
    Scene* scene = Start(folder_.SampleSettings());
    ASSERT_NE(scene, nullptr);
    tarmin::Shape* key = nullptr;
    for (auto& shape : scene->keyboardModel->Shapes()) {
        if (shape->GetName() == "A") key = shape.get();
    }
    ASSERT_NE(key, nullptr);
    key->SetPressed(true);  // every drawn frame moves it

    overlay_->SetKbdTrackerIndex(-1);
    Frames(3);
    EXPECT_EQ(key->PressAngle(), 0.0f);
    EXPECT_EQ(clock_.sleeps, (std::vector<uint32_t>{20, 20, 20}));
    overlay_->SetKbdTrackerIndex(0);
    Frames(1);
    EXPECT_FLOAT_EQ(key->PressAngle(), 0.4f);
    EXPECT_EQ(clock_.sleeps.size(), 3u);
}

TEST_F(LegacyOverlayTest, WithoutARuntimeTheMessageIsPrintedAndTheWindowStillRenders) {
    sim::ClearScenario();
    Start(folder_.SampleSettings());
    ASSERT_NE(overlay_->scene(), nullptr);
    EXPECT_EQ(Count("Key logger initialization\n"), 1);
    Frames(3);
    EXPECT_GT(legacy_test::CountDrawn(legacy_test::GrabTarminWindow(),
                                      legacy_test::ExpectedKeyboardRect())
                  .inside,
              20000);
    char devices[8] = "xxxxxxx";
    overlay_->TrackedDevicesJson(devices);
    EXPECT_STREQ(devices, "[]");
}

TEST_F(LegacyOverlayTest, WithARuntimeTheOverlayIsShownBeforeTheHeadsetAndNeverTextured) {
    sim::Scenario s = vr_test::Headset();
    auto tracker = vr_test::Device(3, "TRK-3");
    tracker.velocity = {{0, 0.02f, 0}};
    s.devices.push_back(tracker);
    sim::SetScenario(s);
    testing::internal::CaptureStdout();
    Start(folder_.SampleSettings());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Unable to connect"), std::string::npos) << out;
    Frames(5);

    auto overlays = sim::Overlays();
    ASSERT_EQ(overlays.size(), 1u);
    const auto& o = overlays[0];
    EXPECT_EQ(o.key, "morvanti.keyboard.overlay");
    EXPECT_TRUE(o.shown);
    EXPECT_EQ(o.transformDevice, 0u);
    ASSERT_TRUE(o.transform.has_value());
    const float expected[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, -0.22f}};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(o.transform->m[r][c], expected[r][c]);
    }
    EXPECT_EQ(o.submissions, 0u);
    EXPECT_EQ(o.failedSubmissions, 0u);

    std::vector<char> devices(tarmin::legacy::DevicesTextCapacity(), '#');
    overlay_->TrackedDevicesJson(devices.data());
    EXPECT_EQ(std::string(devices.data()),
              "[ \n{\"deviceIndex\":0, \"model\": \"Model 0\", \"serialNumber\": \"HMD-0001\", "
              "\"renderingModel\": \"render_0\", \"moving\": 0},"
              "\n{\"deviceIndex\":3, \"model\": \"Model 3\", \"serialNumber\": \"TRK-3\", "
              "\"renderingModel\": \"render_3\", \"moving\": 1}]");
    overlay_->Stop();
    EXPECT_FALSE(sim::GetStats().overlayConnected);
}

TEST(LegacyOverlayWithoutDisplay, TheBoxesAreShownAndEveryStepSleepsAsPaused) {
    legacy_test::Folder folder;
    auto r = testing_support::RunInChild([&] {
        unsetenv("DISPLAY");
        legacy_test::FakeClock clock;
        LegacyOverlay overlay(folder.path(), clock.Clock());
        overlay.Init(folder.SampleSettings().c_str());
        CHILD_CHECK(overlay.running());
        CHILD_CHECK(overlay.scene() == nullptr);
        overlay.Update();
        overlay.Update();
        CHILD_CHECK((clock.sleeps == std::vector<uint32_t>{20, 20}));
        overlay.Stop();
        return 0;
    });
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "Error!: Window Creation Failed!\nError: Failed to install hook!\n");
    EXPECT_EQ(r.out,
              "Unable to connect to SteamVR\nKey logger initialization\n"
              "Stop Tarmin Overlay app\n");
}

// Keys typed on this process's X server by another client, as a person would.
class LegacyKeysTest : public LegacyOverlayTest {
  protected:
    void SetUp() override {
        LegacyOverlayTest::SetUp();
        typist_ = XOpenDisplay(nullptr);
        ASSERT_NE(typist_, nullptr);
        XkbSetAutoRepeatRate(typist_, XkbUseCoreKbd, 60000, 1000);  // no repeats while held
        XSync(typist_, False);
        scene_ = Start(folder_.SampleSettings());
        ASSERT_NE(scene_, nullptr);
    }
    void TearDown() override {
        if (typist_) XCloseDisplay(typist_);
        LegacyOverlayTest::TearDown();
    }
    void Key(KeySym sym, bool press) {
        XTestFakeKeyEvent(typist_, XKeysymToKeycode(typist_, sym), press ? True : False,
                          CurrentTime);
        XSync(typist_, False);
    }
    tarmin::Shape* Shape(const std::string& name) {
        for (auto& shape : scene_->keyboardModel->Shapes()) {
            if (shape->GetName() == name) return shape.get();
        }
        return nullptr;
    }
    // Frame steps until the key's state is pressed; false after 5 s.
    bool FramesUntil(tarmin::Shape* shape, bool pressed) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (shape->Pressed() != pressed) {
            if (std::chrono::steady_clock::now() > end) return false;
            overlay_->Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    Display* typist_ = nullptr;
    Scene* scene_ = nullptr;
};

TEST_F(LegacyKeysTest, APressedKeyDropsOnTheModelWithinFourFrames) {
    tarmin::Shape* a = Shape("A");
    ASSERT_NE(a, nullptr);
    Key(XK_a, true);
    // The frame that removes the message delivers the event after its passes.
    ASSERT_TRUE(FramesUntil(a, true));
    Frames(3);
    EXPECT_GT(a->PressDrop(), -0.7f);
    Frames(1);
    EXPECT_FLOAT_EQ(a->PressDrop(), -0.7f);
    Key(XK_a, false);
    ASSERT_TRUE(FramesUntil(a, false));
    Frames(2);
    EXPECT_EQ(a->PressDrop(), 0.0f);
}

TEST_F(LegacyKeysTest, AKeyReleasedWhileAltIsHeldIsReleased) {
    tarmin::Shape* z = Shape("Z");
    tarmin::Shape* alt = Shape("LeftAlt");
    ASSERT_NE(z, nullptr);
    ASSERT_NE(alt, nullptr);
    Key(XK_Alt_L, true);
    Key(XK_z, true);
    ASSERT_TRUE(FramesUntil(z, true));
    EXPECT_TRUE(alt->Pressed());
    Key(XK_z, false);  // a SYS key-up: Alt is still held
    ASSERT_TRUE(FramesUntil(z, false));
    EXPECT_TRUE(alt->Pressed());
    Key(XK_Alt_L, false);
    EXPECT_TRUE(FramesUntil(alt, false));
}

}  // namespace
