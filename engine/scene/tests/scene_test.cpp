// The scene against its own output: targets read back after real frames on
// a two-key model, through our shaders.
#include "scene/scene.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/gl_context.h"
#include "platform/trace.h"
#include "platform/window.h"
#include "scene/tests/scene_fixture.h"

namespace scene_test {
namespace {

constexpr int kTolerance = 3;

void ExpectNear(const Rgba& actual, const Rgba& expected, const char* what) {
    EXPECT_LE(std::abs(actual.r - expected.r), kTolerance)
        << what << ": " << actual << " vs " << expected;
    EXPECT_LE(std::abs(actual.g - expected.g), kTolerance)
        << what << ": " << actual << " vs " << expected;
    EXPECT_LE(std::abs(actual.b - expected.b), kTolerance)
        << what << ": " << actual << " vs " << expected;
    EXPECT_LE(std::abs(actual.a - expected.a), kTolerance)
        << what << ": " << actual << " vs " << expected;
}

class TraceCapture {
  public:
    TraceCapture() {
        platform::SetTraceSink([this](std::string_view bytes) { lines.emplace_back(bytes); });
    }
    ~TraceCapture() { platform::SetTraceSink(nullptr); }
    std::vector<std::string> lines;
};

using SceneTest = SceneFixture;

TEST_F(SceneTest, ConstructionTracesItsStepsInOrderAndEndsInitialised) {
    TraceCapture trace;
    Build();
    REQUIRE_SCENE_GL();
    std::vector<std::string> ours;
    for (const std::string& line : trace.lines) {
        if (line.rfind("finished ", 0) == 0 || line.rfind("Couldn't", 0) == 0) ours.push_back(line);
    }
    EXPECT_EQ(ours,
              (std::vector<std::string>{"finished initShaders\n", "finished initVideoTexture\n",
                                        "finished initScene\n"}));
    EXPECT_TRUE(scene->initialised);

    // Two skins of four images each, every slot filled by its own skin.
    EXPECT_EQ(Inspect().Textures().size(), 8u);
    EXPECT_EQ(Inspect().UnitTables(),
              (std::vector<tarmin::TextureUnitTable>{{0, 1, 2, 3}, {4, 5, 6, 7}}));
    ASSERT_TRUE(Inspect().MaskTexture());
    EXPECT_EQ(Inspect().MaskTexture()->Width(), 16);
    for (auto* target :
         {Inspect().KeyboardTarget(), Inspect().VideoTarget(), Inspect().HandsTarget()}) {
        ASSERT_TRUE(target);
        glBindFramebuffer(GL_FRAMEBUFFER, target->framebuffer);
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        EXPECT_EQ(target->width, 2048);
        EXPECT_EQ(target->height, 1536);
    }
    ASSERT_TRUE(Inspect().KeyboardModel());
    EXPECT_EQ(Inspect().KeyboardModel()->Shapes().size(), 2u);
}

TEST_F(SceneTest, KeysShowTheirColoursInTheirPlacesAndTheSkinOfTheFrame) {
    Build();
    REQUIRE_SCENE_GL();
    manager->SetKeyColorByName("A", 255, 0, 0);
    manager->SetKeyColorByName("B", 0, 255, 0);
    scene->RenderFrame();
    Rgba a = Pixel(*Inspect().KeyboardTarget(), KeyA());
    Rgba b = Pixel(*Inspect().KeyboardTarget(), KeyB());
    // White skin lit from straight above: the key colour at full strength,
    // plus at most a little white highlight.
    EXPECT_GE(a.r, 240) << a;
    EXPECT_LE(std::max(a.g, a.b), 90) << a;
    EXPECT_EQ(a.a, 255);
    EXPECT_GE(b.g, 240) << b;
    EXPECT_LE(std::max(b.r, b.b), 90) << b;
    // Between the keys and beside the board nothing is drawn.
    EXPECT_EQ(Pixel(*Inspect().KeyboardTarget(), PixelOf(0, kKeyTop, 0)).a, 0);
    EXPECT_EQ(Pixel(*Inspect().KeyboardTarget(), PixelOf(15, kKeyTop, 0)).a, 0);

    // The blue skin's main image leaves no red to tint: the next frame shows it.
    manager->SetAllKeysColor(255, 255, 255);
    SetSettings([](tarmin::Settings& s) { s.skinIndex = 1; });
    scene->RenderFrame();
    Rgba blue = Pixel(*Inspect().KeyboardTarget(), KeyA());
    EXPECT_GE(blue.b, 240) << blue;
    EXPECT_LE(std::max(blue.r, blue.g), 90) << blue;
    SetSettings([](tarmin::Settings& s) { s.skinIndex = 0; });
    scene->RenderFrame();
    Rgba white = Pixel(*Inspect().KeyboardTarget(), KeyA());
    EXPECT_GE(std::min({white.r, white.g, white.b}), 240) << white;
}

TEST_F(SceneTest, AHeldKeySinksOverFourFramesAndRisesOverTwo) {
    Build();
    REQUIRE_SCENE_GL();
    // The key tops face the camera, so a drop is a change of depth alone.
    const tarmin::Mat4& p = Inspect().CameraProjection();
    auto dropAt = [&](std::array<int, 2> at) {
        float ndc = 2 * Depth(*Inspect().KeyboardTarget(), at) - 1;
        float z = tarmin::At(p, 2, 3) / (-ndc - tarmin::At(p, 2, 2));
        return (kKeyTop - kDistance) - z;
    };
    scene->RenderFrame();
    EXPECT_NEAR(dropAt(KeyA()), 0, 0.02);

    scene->HighlightKeyByVk(0x41, true);  // 'A'
    const float sinking[] = {0.273f, 0.502f, 0.652f, 0.7f, 0.7f};
    for (float expected : sinking) {
        scene->RenderFrame();
        EXPECT_NEAR(dropAt(KeyA()), expected, 0.02);
        EXPECT_NEAR(dropAt(KeyB()), 0, 0.02);
    }
    scene->HighlightKeyByVk(0x41, false);
    const float rising[] = {0.488f, 0, 0};
    for (float expected : rising) {
        scene->RenderFrame();
        EXPECT_NEAR(dropAt(KeyA()), expected, 0.02);
    }
    // No key has the name of an unnamed or out-of-range code.
    scene->HighlightKeyByVk(0x6C, true);
    scene->HighlightKeyByVk(300, true);
    for (auto& shape : Inspect().KeyboardModel()->Shapes()) EXPECT_FALSE(shape->Pressed());
}

TEST_F(SceneTest, TheFrameReturnsTheLastTargetDrawn) {
    Build();
    REQUIRE_SCENE_GL();
    UploadSolidFrame(30, 60, 200);
    manager->Update([](tarmin::KeyboardState& s) { s.handsVisible = false; });
    EXPECT_EQ(scene->RenderFrame(), Inspect().KeyboardTarget()->colorTexture);
    manager->Update([](tarmin::KeyboardState& s) { s.handsVisible = true; });
    EXPECT_EQ(scene->RenderFrame(), Inspect().HandsTarget()->colorTexture);
    EXPECT_NE(Inspect().KeyboardTarget()->colorTexture, Inspect().HandsTarget()->colorTexture);
}

TEST_F(SceneTest, AHiddenKeyboardLeavesItsTargetEmptyAndTheHandsStillShow) {
    Build();
    REQUIRE_SCENE_GL();
    UploadSolidFrame(250, 80, 50);  // skin everywhere
    manager->Update([](tarmin::KeyboardState& s) {
        s.keyboardVisible = false;
        s.handsMode = tarmin::kHandsModeSeethru;
    });
    scene->RenderFrame();
    EXPECT_TRUE(Empty(*Inspect().KeyboardTarget()));
    ExpectNear(Pixel(*Inspect().HandsTarget(), KeyA()), {250, 80, 50, 255}, "seethru over nothing");
}

// Translucent hands where the keyboard image is empty: the hands program
// gives the hands colour mixed in at the opacity, with the opacity as alpha,
// and the stored pixel is that blended over the cleared target: colour times
// alpha, and alpha squared.
TEST_F(SceneTest, TranslucentHandsOverNothingAreStoredAsBlendedOverTheClearedTarget) {
    Build();
    REQUIRE_SCENE_GL();
    UploadSolidFrame(250, 80, 50);  // skin everywhere
    manager->Update([](tarmin::KeyboardState& s) {
        s.keyboardVisible = false;
        s.currentHandsParams = tarmin::HandsParams{{0.0f, 0.6f, 0.8f}, 1.0f, 0.4f};
        s.ghostParams.opacity = 0.5f;
        s.blueParams.opacity = 0.5f;
    });
    struct Case {
        tarmin::HandsMode mode;
        Rgba expected;
        const char* name;
    };
    // Blue shades the colour by the video's brightness.
    const float shade = 0.55f + 0.45f * (0.299f * 250 + 0.587f * 80 + 0.114f * 50) / 255;
    const Case cases[] = {
        {tarmin::kHandsModeGhost, {0, 38, 51, 64}, "ghost"},
        {tarmin::kHandsModeBlue,
         {0, static_cast<int>(std::lround(0.6f * 255 * shade * 0.25f)),
          static_cast<int>(std::lround(0.8f * 255 * shade * 0.25f)), 64},
         "blue"},
    };
    for (const Case& c : cases) {
        manager->Update([&](tarmin::KeyboardState& s) { s.handsMode = c.mode; });
        scene->RenderFrame();
        ExpectNear(Pixel(*Inspect().HandsTarget(), KeyA()), c.expected, c.name);
    }
}

// The hands target is not cleared before its quad: every frame's quad must
// still write every pixel, so nothing of an earlier frame's hands is left.
TEST_F(SceneTest, EachHandsImageReplacesAllOfTheOneBefore) {
    Build();
    REQUIRE_SCENE_GL();
    manager->SetKeyColorByName("A", 255, 0, 0);
    UploadSolidFrame(250, 80, 50);  // skin everywhere
    for (tarmin::HandsMode mode :
         {tarmin::kHandsModeGhost, tarmin::kHandsModeBlue, tarmin::kHandsModeSeethru}) {
        manager->Update([&](tarmin::KeyboardState& s) {
            s.keyboardVisible = true;
            s.handsMode = mode;
        });
        scene->RenderFrame();
        ASSERT_FALSE(Empty(*Inspect().HandsTarget())) << "mode " << mode;
        // No keyboard and no hand in view: every pixel of the image is empty.
        UploadSolidFrame(30, 60, 200);
        manager->Update([](tarmin::KeyboardState& s) { s.keyboardVisible = false; });
        scene->RenderFrame();
        EXPECT_TRUE(Empty(*Inspect().HandsTarget())) << "mode " << mode;
        UploadSolidFrame(250, 80, 50);
    }
}

// Each hands mode over a key, against the keyboard and video pixels of the
// same frame. The two camera colours are far from the segmentation threshold
// on either side, so the hand mask is 0 or 1.
TEST_F(SceneTest, EachHandsModeCombinesItsKeyboardAndVideoPixels) {
    Build();
    REQUIRE_SCENE_GL();
    manager->SetKeyColorByName("A", 255, 0, 0);
    manager->Update([](tarmin::KeyboardState& s) {
        s.currentHandsParams = tarmin::HandsParams{{0.0f, 0.6f, 0.8f}, 1.0f, 0.4f};
        s.ghostParams.opacity = 0.5f;
        s.blueParams.opacity = 1.0f;
    });
    const float hands[3] = {0, 0.6f * 255, 0.8f * 255};
    auto mix = [](int a, float b, float t) {
        return static_cast<int>(std::lround(a + (b - a) * t));
    };

    struct Case {
        tarmin::HandsMode mode;
        bool skin;
        const char* name;
    };
    const Case cases[] = {
        {tarmin::kHandsModeGhost, false, "ghost, no hand"},
        {tarmin::kHandsModeGhost, true, "ghost"},
        {tarmin::kHandsModeBlue, false, "blue, no hand"},
        {tarmin::kHandsModeBlue, true, "blue"},
        {tarmin::kHandsModeSeethru, false, "seethru, no hand"},
        {tarmin::kHandsModeSeethru, true, "seethru"},
    };
    for (const Case& c : cases) {
        manager->Update([&](tarmin::KeyboardState& s) { s.handsMode = c.mode; });
        if (c.skin) {
            UploadSolidFrame(250, 80, 50);
        } else {
            UploadSolidFrame(30, 60, 200);
        }
        scene->RenderFrame();
        Rgba k = Pixel(*Inspect().KeyboardTarget(), KeyA());
        Rgba v = Pixel(*Inspect().VideoTarget(), KeyA());
        Rgba h = Pixel(*Inspect().HandsTarget(), KeyA());
        ASSERT_EQ(k.a, 255) << c.name;
        ASSERT_EQ(v.a, 255) << c.name;
        Rgba expected = k;
        if (c.skin && c.mode == tarmin::kHandsModeGhost) {
            expected = {mix(k.r, hands[0], 0.5f), mix(k.g, hands[1], 0.5f),
                        mix(k.b, hands[2], 0.5f), 255};
        } else if (c.skin && c.mode == tarmin::kHandsModeBlue) {
            float shade = 0.55f + 0.45f * (0.299f * v.r + 0.587f * v.g + 0.114f * v.b) / 255;
            expected = {mix(0, hands[0] * shade, 1), mix(0, hands[1] * shade, 1),
                        mix(0, hands[2] * shade, 1), 255};
        } else if (c.skin) {
            expected = v;
        }
        ExpectNear(h, expected, c.name);
    }

    // A mode without a program leaves the hands target cleared, and it is
    // still the frame's result.
    manager->Update([](tarmin::KeyboardState& s) { s.handsMode = 3; });
    EXPECT_EQ(scene->RenderFrame(), Inspect().HandsTarget()->colorTexture);
    EXPECT_TRUE(Empty(*Inspect().HandsTarget()));
}

TEST_F(SceneTest, WithoutACameraImageTheVideoShowsTheMaskAndTheMaskStaysIntact) {
    Build();
    REQUIRE_SCENE_GL();
    const Rgba mask = {kMaskColor[0], kMaskColor[1], kMaskColor[2], 255};
    auto centre = std::array<int, 2>{tarmin::kTargetWidth / 2, tarmin::kTargetHeight / 2};

    scene->UploadVideoFrame(nullptr, 0, 0, 0);
    scene->RenderFrame();
    ExpectNear(Pixel(*Inspect().VideoTarget(), centre), mask, "no camera");

    UploadSolidFrame(30, 60, 200);
    scene->RenderFrame();
    ExpectNear(Pixel(*Inspect().VideoTarget(), centre), {30, 60, 200, 255}, "camera");

    // The camera image went into the video texture, not into the mask.
    scene->UploadVideoFrame(nullptr, 0, 0, 0);
    scene->RenderFrame();
    ExpectNear(Pixel(*Inspect().VideoTarget(), centre), mask, "no camera again");

    // A buffer shorter than width x height x 4 is not read.
    std::vector<uint8_t> shortFrame(64 * 48 * 4 - 1, 90);
    scene->UploadVideoFrame(shortFrame.data(), shortFrame.size(), 64, 48);
    scene->RenderFrame();
    ExpectNear(Pixel(*Inspect().VideoTarget(), centre), mask, "short buffer");
}

// GL name bound on a texture unit.
GLint BoundOn(int unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
    GLint name = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
    return name;
}

TEST_F(SceneTest, UnitsWhoseTableNamesNoTextureAreLeftUnbound) {
    // One skin naming its main image only: its table (0, 1, 2, 3) names three
    // textures that do not exist.
    Build({{"Only", {255, 255, 255}, false}});
    REQUIRE_SCENE_GL();
    ASSERT_EQ(Inspect().Textures().size(), 1u);
    manager->Update([](tarmin::KeyboardState& s) { s.handsVisible = false; });
    scene->RenderFrame();
    // Unit 3 holds the frame's result once the frame ends.
    EXPECT_EQ(BoundOn(0), static_cast<GLint>(Inspect().Textures()[0]->Id()));
    EXPECT_EQ(BoundOn(1), 0);
    EXPECT_EQ(BoundOn(2), 0);

    // A skin index naming no table binds nothing at all.
    for (int skin : {1, -1}) {
        SetSettings([skin](tarmin::Settings& s) { s.skinIndex = skin; });
        scene->RenderFrame();
        EXPECT_EQ(BoundOn(0), 0) << skin;
        EXPECT_EQ(BoundOn(1), 0) << skin;
    }
}

TEST_F(SceneTest, AKeyboardWithoutSkinsRendersItsKeysWithNoTextures) {
    // The settings reader leaves skinIndex 0 for a keyboard without skins.
    Build({});
    REQUIRE_SCENE_GL();
    EXPECT_TRUE(Inspect().Textures().empty());
    EXPECT_TRUE(Inspect().UnitTables().empty());
    ASSERT_TRUE(Inspect().MaskTexture());
    UploadSolidFrame(30, 60, 200);
    scene->RenderFrame();
    scene->RenderFrame();
    // No image to sample: the key is drawn, opaque and unlit.
    Rgba a = Pixel(*Inspect().KeyboardTarget(), KeyA());
    EXPECT_EQ(a.a, 255);
    EXPECT_LE(std::max({a.r, a.g, a.b}), 10) << a;
}

TEST_F(SceneTest, AKeyboardIndexNamingNoKeyboardGivesAnEmptyBoard) {
    TraceCapture trace;
    Build(DefaultSkins(), [](tarmin::Settings& s) { s.keyboardIndex = 3; });
    REQUIRE_SCENE_GL();
    EXPECT_FALSE(Inspect().KeyboardModel());
    EXPECT_TRUE(Inspect().Textures().empty());
    EXPECT_TRUE(scene->initialised);
    scene->HighlightKeyByVk(0x41, true);
    manager->SetAllKeysColor(255, 0, 0);
    manager->Update([](tarmin::KeyboardState& s) { s.handsVisible = false; });
    EXPECT_EQ(scene->RenderFrame(), Inspect().KeyboardTarget()->colorTexture);
    EXPECT_TRUE(Empty(*Inspect().KeyboardTarget()));
    EXPECT_NE(std::find(trace.lines.begin(), trace.lines.end(), "finished initScene\n"),
              trace.lines.end());
}

TEST_F(SceneTest, TeardownOnAnotherThreadReleasesEveryGlObjectAndTheContextLast) {
    // Built and rendered on its own thread, as the rendering thread does,
    // which lets the context go before it ends.
    std::thread renderer([this] {
        Build();
        if (!scene->HasContext()) return;
        UploadSolidFrame(30, 60, 200);
        scene->RenderFrame();
        scene->ReleaseContext();
    });
    renderer.join();
    REQUIRE_SCENE_GL();
    EXPECT_FALSE(platform::HasCurrentGlContext());

    std::vector<GLuint> textureNames = {Inspect().VideoTexture(), Inspect().MaskTexture()->Id()};
    for (auto& t : Inspect().Textures()) textureNames.push_back(t->Id());
    std::vector<GLuint> framebuffers, renderbuffers;
    for (auto* target :
         {Inspect().KeyboardTarget(), Inspect().VideoTarget(), Inspect().HandsTarget()}) {
        textureNames.push_back(target->colorTexture);
        framebuffers.push_back(target->framebuffer);
        renderbuffers.push_back(target->depthRenderbuffer);
    }
    std::vector<GLuint> programs = {Inspect().KbdProgram(),   Inspect().SimpleProgram(),
                                    Inspect().VideoProgram(), Inspect().GhostProgram(),
                                    Inspect().BlueProgram(),  Inspect().SeethruProgram()};
    std::vector<GLuint> vertexArrays = {Inspect().Quad()->VertexArray()};
    for (auto& shape : Inspect().KeyboardModel()->Shapes())
        vertexArrays.push_back(shape->VertexArray());

    int xErrors = platform::XErrorCount();
    Inspect().ReleaseGlObjects();
    ASSERT_TRUE(platform::HasCurrentGlContext());
    for (GLuint name : textureNames) EXPECT_FALSE(glIsTexture(name)) << name;
    for (GLuint name : framebuffers) EXPECT_FALSE(glIsFramebuffer(name)) << name;
    for (GLuint name : renderbuffers) EXPECT_FALSE(glIsRenderbuffer(name)) << name;
    for (GLuint name : programs) EXPECT_FALSE(glIsProgram(name)) << name;
    for (GLuint name : vertexArrays) EXPECT_FALSE(glIsVertexArray(name)) << name;

    scene.reset();
    EXPECT_FALSE(platform::HasCurrentGlContext());
    EXPECT_EQ(platform::XErrorCount(), xErrors);
    // The manager no longer knows the freed shapes.
    uint64_t version = 0;
    std::vector<tarmin::KeyShapeColor> keys = {{nullptr, {0, 0, 0}}};
    manager->SetKeyColorByName("A", 1, 2, 3);
    manager->CopyKeyColorsIfChanged(&version, &keys);
    EXPECT_TRUE(keys.empty());
}

TEST(SceneWithoutContext, MakesNoGlObjectsAndStillPumpsItsMessage) {
    testing_support::ProcessResult result = testing_support::RunInChild([] {
        unsetenv("DISPLAY");
        FixtureTree tree;
        tree.Write(DefaultSkins());
        tarmin::SettingsRecord settings(
            std::make_shared<tarmin::Settings>(tree.SettingsFor(DefaultSkins())));
        tarmin::ResourceContext resources;
        resources.SetBaseDirectory(tree.dir.path().c_str());
        tarmin::UserSettings user(&resources);
        tarmin::KeyboardManager manager(&resources, &user);
        tarmin::Scene scene({&resources, &settings, &manager});
        CHILD_CHECK(!scene.HasContext() && !platform::HasCurrentGlContext());
        CHILD_CHECK(scene.initialised);
        CHILD_CHECK(!tarmin::SceneTestAccess(scene).VideoTexture() &&
                    !tarmin::SceneTestAccess(scene).KbdProgram() &&
                    !tarmin::SceneTestAccess(scene).KeyboardTarget());
        CHILD_CHECK(tarmin::SceneTestAccess(scene).Quad() &&
                    !tarmin::SceneTestAccess(scene).Quad()->VertexArray());
        std::vector<uint8_t> frame(8 * 8 * 4, 0);
        scene.UploadVideoFrame(frame.data(), frame.size(), 8, 8);
        scene.HighlightKeyByVk(0x41, true);
        platform::PostQuitMessage(0);
        CHILD_CHECK(scene.RenderFrame() == 0);
        platform::Message left;
        CHILD_CHECK(!platform::PeekMessage(&left));  // the frame removed it
        return 0;
    });
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
}

}  // namespace
}  // namespace scene_test
