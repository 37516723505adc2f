// The VR overlay against the simulated runtime: construction paths, the
// overlay transform of each placement mode, device poses, frame submission,
// shutdown.
#include "vr/vr_overlay.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "config/user_settings.h"
#include "platform/vr/sim/sim_runtime.h"
#include "testing/test_support.h"
#include "testing/vr_test_scenarios.h"
#include "vr/tracked_camera.h"

namespace sim = platform::vr::sim;
namespace vr = platform::vr;

namespace {

// Every overlay in these tests gets raw pointers to the fixture's settings and camera. Both are
// members and the overlays are locals of the test bodies, so the pointers stay valid until each
// overlay has been destroyed.
class VrOverlayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Built without a runtime: only its calibration is used here.
        sim::ClearScenario();
        // The capture swallows what the constructor prints about the failed connection. gtest
        // allows one stdout capture at a time, so it has to end before Make starts its own.
        testing::internal::CaptureStdout();
        camera = std::make_unique<tarmin::TrackedCamera>();
        testing::internal::GetCapturedStdout();
        // Calibration comes first because both matrices are computed from it. A fresh calibration
        // has image size 0, which the projection divides by.
        camera->SetDefaultCalibration();
        camera->ComputeVideoModelMatrix();
        camera->ComputeVideoProjection();
    }
    void TearDown() override { sim::ClearScenario(); }

    // Builds an overlay against whatever scenario and settings are current, so a test sets both
    // beforehand. The constructor's output is captured in each case, and handed back when the
    // caller passes a string.
    std::unique_ptr<tarmin::VrOverlay> Make(std::string* printed = nullptr) {
        testing::internal::CaptureStdout();
        auto overlay = std::make_unique<tarmin::VrOverlay>(&settings, camera.get());
        std::string out = testing::internal::GetCapturedStdout();
        if (printed) *printed = out;
        return overlay;
    }

    // Changes the stored settings only. The placement tests call it before Make, because
    // construction is what places the overlay there.
    void SetOverlayParams(int posMode, glm::vec3 pos, glm::vec3 rot, float width, float pixelSize) {
        settings.Update([&](tarmin::UserSettingsFields& f) {
            f.overlay.posMode = posMode;
            for (int i = 0; i < 3; ++i) {
                f.overlay.pos[i] = pos[i];
                f.overlay.rot[i] = rot[i];
            }
            f.overlay.width = width;
            f.overlay.pixelSize = pixelSize;
        });
    }

    tarmin::UserSettings settings{nullptr};
    std::unique_ptr<tarmin::TrackedCamera> camera;
};

// The diagonal of a 4x4 matrix sits at 0, 5, 10 and 15, the multiples of 5, in row-major and
// column-major order alike. The comparison is exact, so a rounded near-identity does not pass.
bool IsIdentity(const float m[16]) {
    for (int i = 0; i < 16; ++i) {
        if (m[i] != ((i % 5 == 0) ? 1.0f : 0.0f)) return false;
    }
    return true;
}

// Each row withholds one thing from the runtime and states what is left. The names are still read
// when the compositor or the overlay is missing, and an unreadable property puts its error name in
// place of the string without costing the overlay.
TEST_F(VrOverlayTest, ConstructionPaths) {
    struct Case {
        const char* name;
        std::optional<sim::Scenario> scenario;
        const char* printed;
        const char* driver;
        const char* display;
        bool overlay;
    };
    auto noCompositor = vr_test::Headset();
    noCompositor.errors.withheldInterfaces = {vr::kCompositorVersion};
    auto noOverlayInterface = vr_test::Headset();
    noOverlayInterface.errors.withheldInterfaces = {vr::kOverlayVersion};
    auto creationFails = vr_test::Headset();
    creationFails.errors.createOverlayError = vr::overlay_error::kRequestFailed;
    auto noSystemName = vr_test::Headset();
    noSystemName.devices[0].properties.erase(vr::prop::kTrackingSystemName);
    Case cases[] = {
        {"runtime absent", std::nullopt, "Unable to connect to SteamVR\n", "No Driver",
         "No Display", false},
        {"connected", vr_test::Headset(), "tarmin_sim, HMD-0001\n", "tarmin_sim", "HMD-0001", true},
        {"no compositor", noCompositor, "tarmin_sim, HMD-0001\n", "tarmin_sim", "HMD-0001", false},
        {"no overlay interface", noOverlayInterface, "tarmin_sim, HMD-0001\n", "tarmin_sim",
         "HMD-0001", false},
        {"creation fails", creationFails, "tarmin_sim, HMD-0001\n", "tarmin_sim", "HMD-0001",
         false},
        {"unreadable property", noSystemName, "TrackedProp_ValueNotProvidedByDevice, HMD-0001\n",
         "TrackedProp_ValueNotProvidedByDevice", "HMD-0001", true},
    };
    for (const auto& c : cases) {
        if (c.scenario) {
            sim::SetScenario(*c.scenario);
        } else {
            sim::ClearScenario();
        }
        std::string printed;
        // The overlay is local to the loop pass, so it is destroyed before the next pass replaces
        // the scenario.
        auto overlay = Make(&printed);
        EXPECT_EQ(printed, c.printed) << c.name;
        EXPECT_EQ(overlay->DriverName(), c.driver) << c.name;
        EXPECT_EQ(overlay->DisplayName(), c.display) << c.name;
        EXPECT_EQ(overlay->HasOverlay(), c.overlay) << c.name;
        EXPECT_EQ(overlay->SelectedTrackerIndex(), -1) << c.name;
        EXPECT_FALSE(overlay->ShouldExit()) << c.name;
        auto records = sim::Overlays();
        EXPECT_EQ(records.size(), c.overlay ? 1u : 0u) << c.name;
        // EXPECT_EQ on the size does not end the test, so the emptiness check keeps records[0]
        // from being read after a failure.
        if (c.overlay && !records.empty()) {
            EXPECT_EQ(records[0].key, "morvanti.keyboard.overlay");
            EXPECT_EQ(records[0].name, "Morvanti VR Keyboard");
            EXPECT_TRUE(records[0].shown);
            EXPECT_TRUE(records[0].transform.has_value()) << "placed before it is shown";
            EXPECT_EQ(records[0].transformDevice, 0u);
        }
        if (!c.scenario) {
            EXPECT_EQ(overlay->InitError(), vr::init_error::kPathRegistryNotFound);
            float m[16];
            overlay->GetDevicePoseMatrix(0, m);
            EXPECT_TRUE(IsIdentity(m));
            EXPECT_EQ(sim::GetStats().poseQueries, 0u) << "no runtime is asked";
        }
    }
}

// All rows share one expected matrix although their y and z angles differ, which shows that only
// rot[0] counts. Modes 1, 2 and -1 take the same placement, so it is not tied to one mode number.
TEST_F(VrOverlayTest, FixedPlacementTiltsAboutXOnly) {
    sim::SetScenario(vr_test::Headset());
    struct Case {
        int posMode;
        glm::vec3 rot;
    } cases[] = {{1, {90, 45, 10}}, {1, {90, 0, 0}}, {2, {90, -30, 5}}, {-1, {90, 45, 10}}};
    // Gives a = 1.5708, a little over a quarter turn: the cosine is about -3.7e-6 and the sine
    // about 1. The fourth column below is the position exactly as set.
    const float a = static_cast<float>(90 * 0.017453333333333335);
    const float expected[3][4] = {{1, 0, 0, 0.1f},
                                  {0, std::cos(a), -std::sin(a), -0.2f},
                                  {0, std::sin(a), std::cos(a), -0.5f}};
    for (const auto& c : cases) {
        SetOverlayParams(c.posMode, {0.1f, -0.2f, -0.5f}, c.rot, 0.6f, 0.001f);
        auto overlay = Make();
        vr::Matrix34 t = overlay->OverlayTransform();
        for (int r = 0; r < 3; ++r) {
            for (int col = 0; col < 4; ++col) {
                // Compared without tolerance, so the expected values have to go through the same
                // factor and the same rounding to float as the overlay's own. A change to either
                // shows up here.
                EXPECT_EQ(t.m[r][col], expected[r][col]) << c.posMode << " " << r << col;
            }
        }
        auto record = sim::Overlays().back();
        EXPECT_FLOAT_EQ(record.width, 0.6f);
        // An assertion that ends the test, because the next line dereferences the optional.
        ASSERT_TRUE(record.transform);
        EXPECT_EQ(std::memcmp(&*record.transform, &t, sizeof t), 0) << "the runtime got it";
        // Destroyed before the scenario is replaced, so its shutdown reaches the runtime it
        // connected to.
        overlay.reset();
        sim::SetScenario(vr_test::Headset());
    }
    // 3.1416/180 per degree, not pi/180: cos of "90 degrees" is not 0.
    EXPECT_NE(expected[1][1], 0.0f);
}

TEST_F(VrOverlayTest, CameraPlacementPutsThePixelGridAtTheFocalDistance) {
    for (float pixelSize : {0.001f, 0.002f}) {
        sim::SetScenario(vr_test::Headset());
        // The position, tilt and width given here differ clearly from the expected results, so a
        // camera placement that used any of them would fail the checks below.
        SetOverlayParams(0, {5, 5, 5}, {45, 0, 0}, 3.0f, pixelSize);
        auto overlay = Make();
        // One overlay pixel is pixelSize wide and the camera image has 612 columns: 0.001 gives a
        // width of 0.612 and 0.002 gives 1.224, not the 3.0 in the settings.
        EXPECT_FLOAT_EQ(sim::Overlays().back().width, pixelSize * 612.0f);

        // Taking the transform's translation back through the video model
        // matrix gives the point before the inverse was applied.
        vr::Matrix34 t = overlay->OverlayTransform();
        glm::mat4 model = glm::make_mat4(camera->VideoModelMatrix());
        glm::vec4 point = model * glm::vec4(t.m[0][3], t.m[1][3], t.m[2][3], 1.0f);
        // 306 and 230 are half of the 612 x 460 image, so x and y are the offset of the principal
        // point from the image centre, scaled by pixelSize. At 0.001 that is about -0.00503 and
        // -0.0098.
        EXPECT_NEAR(point.x, pixelSize * 300.97479f - pixelSize * 306.0f, 1e-4);
        EXPECT_NEAR(point.y, pixelSize * 220.19905f - pixelSize * 230.0f, 1e-4);
        EXPECT_NEAR(point.z, -277.22748f, 1e-3) << "z is the focal length, not scaled";
        // The rotation is the inverse (transpose) of the model's.
        for (int r = 0; r < 3; ++r) {
            // glm indexes the column first, so model[r][c] is row c, column r of the model, while
            // t.m[r][c] is row r, column c. Equal values therefore mean one rotation is the
            // transpose of the other.
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(t.m[r][c], model[r][c], 1e-5);
        }
    }
}

TEST_F(VrOverlayTest, PosesInCentimetresColumnMajorWithPrediction) {
    auto s = vr_test::Headset();
    // A quarter turn about z, so row-major and column-major differ.
    s.devices[0].pose = {{{0, -1, 0, 0.5f}, {1, 0, 0, 1.2f}, {0, 0, 1, -0.3f}}};
    auto moving = vr_test::Device(1, "TRK-1");
    moving.velocity = {{1.0f, 0, 0}};
    auto invalid = vr_test::Device(2, "TRK-2");
    invalid.poseValid = false;
    s.devices.push_back(moving);
    s.devices.push_back(invalid);
    sim::SetScenario(s);
    settings.Update([](tarmin::UserSettingsFields& f) { f.overlay.secondsToPhotons = 0.0f; });
    auto overlay = Make();

    float m[16];
    overlay->GetDevicePoseMatrix(0, m);
    // Each group of four is a column. The pose's first column (0, 1, 0) leads, and its translation
    // (0.5, 1.2, -0.3) metres ends up in elements 12 to 14 as 50, 120, -30.
    const float expected[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 50, 120, -30, 1};
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m[i], expected[i]) << i;

    overlay->GetDevicePoseMatrix(1, m);
    EXPECT_FLOAT_EQ(m[12], 0.0f);
    // The same overlay is kept, so this also shows that the prediction time is read at each query
    // and not fixed at construction.
    settings.Update([](tarmin::UserSettingsFields& f) { f.overlay.secondsToPhotons = 0.1f; });
    overlay->GetDevicePoseMatrix(1, m);
    EXPECT_NEAR(m[12], 10.0f, 1e-4) << "1 m/s predicted 0.1 s ahead";

    // Device 2 exists but its pose is invalid; the other numbers name no device of the scenario.
    // The array still holds device 1's pose when the loop starts, so the identity must have been
    // written by the call.
    for (int device : {2, 3, 15, 16, -1, 1000}) {
        overlay->GetDevicePoseMatrix(device, m);
        EXPECT_TRUE(IsIdentity(m)) << device;
    }
}

// A position in the listing and a device index of the runtime are different numbers. With device 1
// off, the listing holds devices 0 and 2, so position 1 means device 2.
TEST_F(VrOverlayTest, KeyboardPoseFollowsThePairedDeviceIndex) {
    auto s = vr_test::Headset();
    auto off = vr_test::Device(1, "OFF");
    off.connected = false;
    auto tracker = vr_test::Device(2, "TRK");
    tracker.pose.m[0][3] = 0.25f;
    s.devices.push_back(off);
    s.devices.push_back(tracker);
    sim::SetScenario(s);
    auto overlay = Make();
    float m[16];
    overlay->GetKeyboardPoseMatrix(m);
    EXPECT_FLOAT_EQ(m[12], 0.0f) << "no tracker chosen: the headset";

    auto devices = overlay->ListConnectedDevices();
    // Ends the test on a wrong count, since devices[1] is read next.
    ASSERT_EQ(devices.size(), 2u);
    overlay->SetSelectedTracker(1, devices[1].deviceIndex);
    EXPECT_EQ(overlay->SelectedTrackerIndex(), 1);
    EXPECT_EQ(overlay->SelectedTrackerDeviceIndex(), 2);
    overlay->GetKeyboardPoseMatrix(m);
    EXPECT_FLOAT_EQ(m[12], 25.0f) << "position 1 is device 2";

    // Position -1 clears the choice. The device index passed with it is ignored: it reads back as
    // -1, not 0.
    overlay->SetSelectedTracker(-1, 0);
    EXPECT_EQ(overlay->SelectedTrackerIndex(), -1);
    EXPECT_EQ(overlay->SelectedTrackerDeviceIndex(), -1);
}

TEST_F(VrOverlayTest, FrameSubmission) {
    // The texture holds a pointer to this array, which therefore has to outlive every submission
    // below.
    const uint8_t pixel[4] = {1, 2, 3, 4};
    vr::OverlayTexture texture;
    texture.type = vr::TextureType::CpuRgba;
    texture.pixels = pixel;
    texture.width = texture.height = 1;

    struct Case {
        const char* name;
        std::optional<sim::Scenario> scenario;
        bool submitted;
        int32_t error;
    };
    auto hidden = vr_test::Headset();
    hidden.errors.overlayHidden = true;
    auto failing = vr_test::Headset();
    failing.errors.textureError = vr::overlay_error::kInvalidTexture;
    auto noOverlay = vr_test::Headset();
    noOverlay.errors.createOverlayError = vr::overlay_error::kRequestFailed;
    // The return value and the error answer different questions. A refused texture still counts as
    // submitted and carries the runtime's error, while a hidden or absent overlay is not submitted
    // at all.
    Case cases[] = {
        {"visible", vr_test::Headset(), true, 0},
        {"hidden by the runtime", hidden, false, 0},
        {"texture refused", failing, true, vr::overlay_error::kInvalidTexture},
        {"no overlay", noOverlay, false, 0},
        {"no runtime", std::nullopt, false, 0},
    };
    for (const auto& c : cases) {
        if (c.scenario) {
            sim::SetScenario(*c.scenario);
        } else {
            sim::ClearScenario();
        }
        auto overlay = Make();
        // No case expects -7, so a submission that leaves the error unwritten fails the check.
        int32_t error = -7;
        EXPECT_EQ(overlay->SubmitFrame(texture, &error), c.submitted) << c.name;
        if (c.submitted) {
            EXPECT_EQ(error, c.error) << c.name;
        }
        auto records = sim::Overlays();
        if (!records.empty()) {
            // The refused texture adds no submission but does add a transform call: the overlay is
            // placed again even when its picture is not accepted.
            EXPECT_EQ(records[0].submissions, c.submitted && c.error == 0 ? 1u : 0u) << c.name;
            // Placed once at construction, and again by every submission.
            EXPECT_EQ(records[0].transformCalls, c.submitted ? 2u : 1u) << c.name;
        }
    }
}

TEST_F(VrOverlayTest, DestructionShutsBothConnectionsDown) {
    sim::SetScenario(vr_test::Headset());
    testing::internal::CaptureStdout();
    // A second camera, because the fixture's own was built without a runtime and has no connection
    // to close. It opens the background connection, and the overlay opens the other.
    tarmin::TrackedCamera streaming;
    testing::internal::GetCapturedStdout();
    // Without a stream GrabFrame returns at once, and the last check of this test would hold for
    // the wrong reason.
    ASSERT_NE(streaming.StreamHandle(), 0u);
    auto overlay = Make();
    EXPECT_TRUE(sim::GetStats().backgroundConnected);
    EXPECT_TRUE(sim::GetStats().overlayConnected);
    overlay.reset();
    auto stats = sim::GetStats();
    EXPECT_FALSE(stats.backgroundConnected);
    EXPECT_FALSE(stats.overlayConnected);
    // One shutdown ends both connections, although the camera opened one of them and is still
    // alive.
    EXPECT_EQ(stats.shutdowns, 1);
    streaming.GrabFrame();  // the camera stays usable: its calls now fail
    // The number was set to 0 when the stream started and changes only after a successful copy, so
    // 0 means the grab got nothing.
    EXPECT_EQ(streaming.LastFrameSequence(), 0u);
}

}  // namespace
