// The scene's matrices: the helpers, the camera and fixed pairs, the pair
// that posMode selects, and the head and keyboard matrices of a frame.
#include <gtest/gtest.h>

#include <cmath>

#include "scene/matrix.h"
#include "scene/scene.h"
#include "scene/tests/scene_fixture.h"
#include "vr/tracked_camera.h"

namespace scene_test {
namespace {

using tarmin::At;
using tarmin::Mat4;

// Rows of a matrix, for comparing with values written by rows.
using Rows = std::array<std::array<float, 4>, 4>;

void ExpectRows(const Mat4& m, const Rows& rows, float tolerance, const char* what) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(At(m, r, c), rows[r][c], tolerance)
                << what << " (" << r << ", " << c << ")";
        }
    }
}

void ExpectEqual(const float* actual, const Mat4& expected, const char* what) {
    for (int i = 0; i < 16; ++i) EXPECT_EQ(actual[i], expected[i]) << what << " [" << i << "]";
}

TEST(SceneMatrix, HelpersComposeRightHandedRotationsAndInvert) {
    const float k = tarmin::kDegreesToRadians;
    // Rx turns y toward z, Ry turns z toward x, Rz turns x toward y.
    ExpectRows(tarmin::RotationX(90 * k),
               {{{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}}}, 1e-6f, "Rx");
    ExpectRows(tarmin::RotationY(90 * k),
               {{{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 0, 1}}}, 1e-6f, "Ry");
    ExpectRows(tarmin::RotationZ(90 * k),
               {{{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}, 1e-6f, "Rz");
    // A x B applies B first: translating then rotating moves the offset.
    Mat4 m = tarmin::Multiply(tarmin::RotationZ(90 * k), tarmin::Translation(1, 0, 0));
    EXPECT_NEAR(At(m, 1, 3), 1, 1e-6f);
    EXPECT_NEAR(At(m, 0, 3), 0, 1e-6f);

    Mat4 pose = tarmin::Multiply(tarmin::Translation(50, 120, -30), tarmin::RotationY(0.3f));
    Mat4 identity = tarmin::Multiply(pose, tarmin::Inverse(pose));
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(identity[i], tarmin::kIdentityMatrix[i], 1e-5f) << i;
    Mat4 singular{};
    EXPECT_EQ(tarmin::Inverse(singular), tarmin::kIdentityMatrix);
}

// posMode 2 from the start keeps the manager's identity pair; every later
// frame uses the pair of the posMode then in force.
using SceneMatrices = SceneFixture;

TEST_F(SceneMatrices, ThePairOfEachFrameFollowsPosMode) {
    tree.Write(DefaultSkins());
    current.store(std::make_shared<tarmin::Settings>(tree.SettingsFor(DefaultSkins())));
    resources = std::make_unique<tarmin::ResourceContext>();
    resources->SetBaseDirectory(tree.dir.path().c_str());
    userSettings = std::make_unique<tarmin::UserSettings>(resources.get());
    userSettings->Update([](tarmin::UserSettingsFields& f) { f.overlay.posMode = 2; });
    manager = std::make_unique<tarmin::KeyboardManager>(resources.get(), userSettings.get());
    scene = std::make_unique<tarmin::Scene>(
        tarmin::SceneCollaborators{resources.get(), &current, manager.get()});
    ExpectEqual(manager->Get().viewMatrix, tarmin::kIdentityMatrix, "posMode 2 view");
    ExpectEqual(manager->Get().projectionMatrix, tarmin::kIdentityMatrix, "posMode 2 projection");

    // The camera pair is the tracked camera's, entry for entry.
    float videoModel[16], videoProjection[16];
    tarmin::ComputeVideoModelMatrix(tarmin::DefaultCameraCalibration(), videoModel);
    tarmin::ComputeVideoProjection(tarmin::DefaultCameraCalibration(), videoProjection);
    ExpectEqual(videoModel, Inspect().CameraExtrinsic(), "camera extrinsic");
    ExpectEqual(videoProjection, Inspect().CameraProjection(), "camera projection");
    ExpectRows(Inspect().CameraProjection(),
               {{{0.90597f, 0, 0.016422f, 0},
                 {0, 1.20534f, -0.042613f, 0},
                 {0, 0, -1.002002f, -0.2002002f},
                 {0, 0, -1, 0}}},
               1e-5f, "camera projection");
    ExpectRows(Inspect().CameraExtrinsic(),
               {{{0.999987f, 0.003418f, -0.003860f, -0.135847f},
                 {-0.004762f, 0.899127f, -0.437662f, 0.212773f},
                 {0.001975f, 0.437675f, 0.899131f, 8.445446f},
                 {0, 0, 0, 1}}},
               1e-5f, "camera extrinsic");
    // The fixed pair from the default angles (25, 0, 0) and offset (0, 3.998, 6.036).
    ExpectRows(Inspect().FixedView(),
               {{{1, 0, 0, 0},
                 {0, 0.906308f, -0.422618f, 1.07249f},
                 {0, 0.422618f, 0.906308f, 7.1601f},
                 {0, 0, 0, 1}}},
               1e-5f, "fixed view");
    ExpectRows(Inspect().FixedProjection(),
               {{{0.91424f, 0, 0.01399f, 0},
                 {0, 1.21633f, -0.04027f, 0},
                 {0, 0, -1.00003f, -0.1f},
                 {0, 0, -1, 0}}},
               0, "fixed projection");

    struct Step {
        int posMode;
        const Mat4* view;
        const Mat4* projection;
    };
    const Step steps[] = {
        {0, &Inspect().CameraExtrinsic(), &Inspect().CameraProjection()},
        {1, &Inspect().FixedView(), &Inspect().FixedProjection()},
        {7, &Inspect().FixedView(), &Inspect().FixedProjection()},  // unchanged
        {0, &Inspect().CameraExtrinsic(), &Inspect().CameraProjection()},
    };
    for (const Step& step : steps) {
        userSettings->Update(
            [&](tarmin::UserSettingsFields& f) { f.overlay.posMode = step.posMode; });
        scene->RenderFrame();
        tarmin::KeyboardState state = manager->Get();
        ExpectEqual(state.viewMatrix, *step.view, "view");
        ExpectEqual(state.projectionMatrix, *step.projection, "projection");
    }
}

TEST_F(SceneMatrices, HeadAndKeyboardMatricesComeFromTheFramesPoses) {
    Build();
    struct Case {
        Mat4 hmd;
        Rows headView;
    };
    const Case cases[] = {
        {tarmin::kIdentityMatrix, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}},
        {tarmin::Translation(50, 120, -30),
         {{{1, 0, 0, -50}, {0, 1, 0, -120}, {0, 0, 1, 30}, {0, 0, 0, 1}}}},
    };
    for (const Case& c : cases) {
        // No tracker chosen: the frame step passes the headset's pose twice.
        scene->SetPoses(c.hmd.data(), c.hmd.data());
        scene->RenderFrame();
        ExpectRows(Inspect().HeadView(), c.headView, 1e-4f, "head view");
        EXPECT_EQ(Inspect().TrackerModel(), c.hmd);
    }
}

}  // namespace
}  // namespace scene_test
