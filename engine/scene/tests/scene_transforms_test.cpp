// Where the frame puts what it draws: the keyboard turned and moved by its
// offsets, the video quad by its offset and shape, and the highlight on the
// key tops as seen from the headset. Targets read back after real frames.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "scene/matrix.h"
#include "scene/scene.h"
#include "scene/tests/scene_fixture.h"

namespace scene_test {
namespace {

using SceneTransforms = SceneFixture;
using Point = std::array<float, 3>;

bool InTarget(std::array<int, 2> at) {
    return at[0] >= 0 && at[0] < tarmin::kTargetWidth && at[1] >= 0 &&
           at[1] < tarmin::kTargetHeight;
}

// Key "A" is red and "B" green; offsets as the rotation and position routes
// and their hotkeys leave them in the keyboard manager.
TEST_F(SceneTransforms, TheKeyboardTurnsAboutYAndMovesAlongEveryAxis) {
    Build();
    REQUIRE_SCENE_GL();
    manager->SetKeyColorByName("A", 255, 0, 0);
    manager->SetKeyColorByName("B", 0, 255, 0);

    // What shows at a world point: 'A', 'B' or nothing (0).
    struct Spot {
        Point at;
        char key;
    };
    struct Case {
        const char* name;
        Point rotation, position;
        std::vector<Spot> spots;
    };
    const Point none = {0, 0, 0};
    const Case cases[] = {
        {"no offset",
         none,
         none,
         {{{-5.25f, 1, 0}, 'A'}, {{5.25f, 1, 0}, 'B'}, {{0, 1, 5.25f}, 0}, {{-5.25f, 1, 8}, 0}}},
        {"half a turn about y", {0, 180, 0}, none, {{{-5.25f, 1, 0}, 'B'}, {{5.25f, 1, 0}, 'A'}}},
        // Ry turns x toward -z: the keys lie along the image's vertical.
        {"a quarter turn about y",
         {0, 90, 0},
         none,
         {{{0, 1, 5.25f}, 'A'}, {{0, 1, -5.25f}, 'B'}, {{-5.25f, 1, 0}, 0}, {{5.25f, 1, 0}, 0}}},
        {"z is not applied", {0, 0, 45}, none, {{{-5.25f, 1, 0}, 'A'}, {{5.25f, 1, 0}, 'B'}}},
        {"moved along x",
         none,
         {10.5f, 0, 0},
         {{{5.25f, 1, 0}, 'A'}, {{15.75f, 1, 0}, 'B'}, {{-5.25f, 1, 0}, 0}}},
        // 20 cm nearer the camera: key A covers more of the image.
        {"moved along y", none, {0, 20, 0}, {{{-5.25f, 1, 8}, 'A'}, {{0, 1, 0}, 0}}},
        {"moved along z", none, {0, 0, 8}, {{{-5.25f, 1, 8}, 'A'}, {{-5.25f, 1, -4}, 0}}},
        // The offset is in the keyboard's own axes, so it turns with it.
        {"moved along x and turned",
         {0, 90, 0},
         {10.5f, 0, 0},
         {{{0, 1, -5.25f}, 'A'}, {{0, 1, 5.25f}, 0}, {{5.25f, 1, 0}, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager->Update([&](tarmin::KeyboardState& s) {
            for (int i = 0; i < 3; ++i) {
                s.keyboardRotation[i] = c.rotation[i];
                s.keyboardPosition[i] = c.position[i];
            }
        });
        scene->RenderFrame();
        for (const Spot& spot : c.spots) {
            std::array<int, 2> at = PixelOf(spot.at[0], spot.at[1], spot.at[2]);
            ASSERT_TRUE(InTarget(at));
            Rgba p = Pixel(*Inspect().KeyboardTarget(), at);
            std::string where = "at (" + std::to_string(spot.at[0]) + ", " +
                                std::to_string(spot.at[1]) + ", " + std::to_string(spot.at[2]) +
                                ")";
            if (spot.key == 0) {
                EXPECT_EQ(p.a, 0) << "nothing " << where << ": " << p;
            } else if (spot.key == 'A') {
                EXPECT_TRUE(p.a == 255 && p.r >= 200 && p.g <= 100) << "A " << where << ": " << p;
            } else {
                EXPECT_TRUE(p.a == 255 && p.g >= 200 && p.r <= 100) << "B " << where << ": " << p;
            }
        }
    }
}

// The video quad is 2 x 1.5 (the camera image's 4:3) about its offset, as
// "/setKeyboardPositionOffset" and the arrow hotkeys move it; the frame's
// projection looks at it through no view.
TEST_F(SceneTransforms, TheVideoQuadIsFourThirdsWideAndFollowsItsOffset) {
    Build();
    REQUIRE_SCENE_GL();
    UploadSolidFrame(30, 60, 200);
    auto pixelOf = [&](float x, float y, float z) {
        const tarmin::Mat4& p = Inspect().CameraProjection();
        float clip[4];
        for (int row = 0; row < 4; ++row) {
            clip[row] = tarmin::At(p, row, 0) * x + tarmin::At(p, row, 1) * y +
                        tarmin::At(p, row, 2) * z + tarmin::At(p, row, 3);
        }
        return std::array<int, 2>{
            static_cast<int>((clip[0] / clip[3] + 1) / 2 * tarmin::kTargetWidth),
            static_cast<int>((clip[1] / clip[3] + 1) / 2 * tarmin::kTargetHeight)};
    };
    const Point offsets[] = {{0, 0, -2}, {0.5f, 0, -2}, {0, -0.4f, -2}, {0.3f, 0.2f, -3}};
    for (const Point& o : offsets) {
        SCOPED_TRACE("offset (" + std::to_string(o[0]) + ", " + std::to_string(o[1]) + ", " +
                     std::to_string(o[2]) + ")");
        manager->Update([&](tarmin::KeyboardState& s) {
            s.handsVisible = true;
            for (int i = 0; i < 3; ++i) s.videoOffset[i] = o[i];
        });
        scene->RenderFrame();
        // Just inside and just outside each edge, on the lines through the centre.
        struct Probe {
            float dx, dy;
            bool covered;
        };
        const Probe probes[] = {
            {0, 0, true},       {0.95f, 0, true}, {-0.95f, 0, true},
            {0, 0.7f, true},    {0, -0.7f, true}, {1.05f, 0, false},
            {-1.05f, 0, false}, {0, 0.8f, false}, {0, -0.8f, false},
        };
        int checked = 0;
        for (const Probe& probe : probes) {
            std::array<int, 2> at = pixelOf(o[0] + probe.dx, o[1] + probe.dy, o[2]);
            if (!InTarget(at)) continue;
            ++checked;
            Rgba p = Pixel(*Inspect().VideoTarget(), at);
            if (probe.covered) {
                EXPECT_TRUE(p.a == 255 && p.b >= 190)
                    << "video at (" << probe.dx << ", " << probe.dy << ") " << p;
            } else {
                EXPECT_EQ(p.a, 0) << "nothing at (" << probe.dx << ", " << probe.dy << ") " << p;
            }
        }
        EXPECT_EQ(checked, 9) << "every probe falls in the target";
    }
}

// The highlight on a key top is where the light's reflection meets the eye:
// with the headset above key A, A shines and B hardly; above B, the reverse.
// posMode 2 keeps the manager's view, which the test sets so that the image
// itself stays put while the headset moves; only the lighting can change.
TEST_F(SceneTransforms, TheHighlightFollowsTheHeadset) {
    Build();
    REQUIRE_SCENE_GL();
    userSettings->Update([](tarmin::UserSettingsFields& f) { f.overlay.posMode = 2; });
    manager->SetAllKeysColor(255, 0, 0);  // green is then the highlight alone
    const Mat4 tracker = tarmin::RotationX(90 * tarmin::kDegreesToRadians);

    struct Shine {
        int a, b;
    };
    auto shineWithHeadsetAt = [&](float x, float y, float z) {
        // Turned half about z, the head matrix's translation is the headset's
        // position: the eye of the keyboard program's lighting.
        Mat4 hmd = tarmin::Multiply(tarmin::Translation(x, y, z),
                                    tarmin::RotationZ(180 * tarmin::kDegreesToRadians));
        Mat4 view = tarmin::Multiply(View(), hmd);
        manager->Update([&](tarmin::KeyboardState& s) {
            for (int i = 0; i < 16; ++i) {
                s.viewMatrix[i] = view[i];
                s.projectionMatrix[i] = Inspect().CameraProjection()[i];
            }
        });
        scene->SetPoses(hmd.data(), tracker.data());
        scene->RenderFrame();
        Rgba a = Pixel(*Inspect().KeyboardTarget(), KeyA());
        Rgba b = Pixel(*Inspect().KeyboardTarget(), KeyB());
        EXPECT_TRUE(a.a == 255 && a.r >= 200) << "key A where it was: " << a;
        EXPECT_TRUE(b.a == 255 && b.r >= 200) << "key B where it was: " << b;
        return Shine{a.g, b.g};
    };
    Shine aboveA = shineWithHeadsetAt(-5.25f, kKeyTop + 10, 0);
    Shine aboveB = shineWithHeadsetAt(5.25f, kKeyTop + 10, 0);
    EXPECT_GE(aboveA.a, aboveA.b + 30) << aboveA.a << " " << aboveA.b;
    EXPECT_GE(aboveB.b, aboveB.a + 30) << aboveB.a << " " << aboveB.b;
}

}  // namespace
}  // namespace scene_test
