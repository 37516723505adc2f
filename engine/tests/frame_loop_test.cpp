// One frame step at a time against the simulated runtime, with a recording
// renderer and a clock the test moves: pacing, what reaches the renderer, and
// the submission to the overlay with its trace lines.
#include "engine/frame_loop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/user_settings.h"
#include "platform/trace.h"
#include "platform/vr/sim/sim_runtime.h"
#include "platform/vr/vr_runtime.h"
#include "testing/vr_test_scenarios.h"
#include "vr/tracked_camera.h"
#include "vr/vr_overlay.h"

namespace sim = platform::vr::sim;
namespace vr = platform::vr;

namespace {

struct TestClock {
    uint32_t now = 1000;
    std::vector<uint32_t> sleeps;
    tarmin::FrameClock Clock() {
        return {[this] { return now; }, [this](uint32_t ms) { sleeps.push_back(ms); }};
    }
};

class RecordingRenderer : public tarmin::FrameRenderer {
  public:
    explicit RecordingRenderer(TestClock* clock) : clock_(clock) {}
    void UploadVideoFrame(const tarmin::VideoFrame& frame) override {
        calls.push_back("upload");
        uploadedWidth = frame.width;
    }
    void SetPoses(const float h[16], const float t[16]) override {
        calls.push_back("poses");
        std::copy(h, h + 16, hmd);
        std::copy(t, t + 16, tracker);
    }
    uint32_t RenderFrame() override {
        calls.push_back("render");
        clock_->now += renderMs;  // the frame takes its time
        return texture;
    }
    void FinishFrame() override { calls.push_back("finish"); }

    std::vector<std::string> calls;
    uint32_t uploadedWidth = 0;
    float hmd[16] = {}, tracker[16] = {};
    uint32_t texture = 42;
    uint32_t renderMs = 3;

  private:
    TestClock* clock_;
};

// Device poses at distinct positions (metres), so a pose tells its device.
vr::Matrix34 At(float x, float y, float z) {
    return {{{1, 0, 0, x}, {0, 1, 0, y}, {0, 0, 1, z}}};
}

class FrameLoopTest : public ::testing::Test {
  protected:
    void TearDown() override {
        overlay.reset();
        camera.reset();
        platform::SetTraceSink({});
        sim::ClearScenario();
    }

    // Connects the camera and the overlay to the scenario; traces from then
    // on are collected.
    void Start(const sim::Scenario& scenario) {
        sim::SetScenario(scenario);
        testing::internal::CaptureStdout();
        camera = std::make_unique<tarmin::TrackedCamera>();
        camera->SetDefaultCalibration();
        camera->ComputeVideoModelMatrix();
        overlay = std::make_unique<tarmin::VrOverlay>(&settings, camera.get());
        testing::internal::GetCapturedStdout();
        platform::SetTraceSink([this](std::string_view bytes) {
            std::lock_guard<std::mutex> lock(traceMutex);
            traces.emplace_back(bytes);
        });
    }
    std::vector<std::string> Traces() {
        std::lock_guard<std::mutex> lock(traceMutex);
        return traces;
    }
    tarmin::FrameObjects Objects() { return {camera.get(), overlay.get(), &renderer}; }

    TestClock clock;
    RecordingRenderer renderer{&clock};
    tarmin::UserSettings settings{nullptr};
    std::unique_ptr<tarmin::TrackedCamera> camera;
    std::unique_ptr<tarmin::VrOverlay> overlay;
    std::mutex traceMutex;
    std::vector<std::string> traces;
};

TEST(FramePacing, WaitsUntilTenMillisecondsHavePassed) {
    struct Case {
        uint32_t now, last, wait;
    } cases[] = {
        {1000, 1000, 10},     {1004, 1000, 6}, {1009, 1000, 1},
        {1010, 1000, 0},      {5000, 1000, 0}, {3, 0xFFFFFFFBu, 2},  // the 32-bit clock wrapped
        {12, 0xFFFFFFFEu, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tarmin::FrameWaitMs(c.now, c.last), c.wait) << c.now << " " << c.last;
    }
}

TEST_F(FrameLoopTest, AStepTooSoonSleepsTheRestAndRendersNothing) {
    Start(vr_test::Headset());
    tarmin::FrameLoop loop(clock.Clock());  // the previous frame "ended" at 1000
    clock.now = 1004;
    EXPECT_FALSE(loop.UpdateStep(Objects()));
    EXPECT_EQ(clock.sleeps, std::vector<uint32_t>{6});
    EXPECT_TRUE(renderer.calls.empty());
    EXPECT_EQ(camera->LastFrameSequence(), 0u) << "no camera frame taken";

    clock.now = 1010;
    EXPECT_TRUE(loop.UpdateStep(Objects()));
    EXPECT_EQ(clock.sleeps.size(), 1u);
    std::vector<std::string> order = {"upload", "poses", "render", "finish"};
    EXPECT_EQ(renderer.calls, order);
    // The frame's end is read after the frame, so its own time does not count
    // towards the gap before the next.
    EXPECT_EQ(loop.LastFrameEnd(), 1013u);
    clock.now = 1020;
    EXPECT_FALSE(loop.UpdateStep(Objects()));
    EXPECT_EQ(clock.sleeps.back(), 3u);
    ASSERT_EQ(sim::Overlays().size(), 1u);
    EXPECT_EQ(sim::Overlays()[0].submissions, 1u);
    EXPECT_TRUE(Traces().empty());
}

TEST_F(FrameLoopTest, SubmissionAndItsTraceLines) {
    struct Case {
        const char* name;
        sim::Scenario scenario;
        bool noOverlayObject;
        uint64_t submissions, failed;
        std::vector<std::string> traces;
        bool finished;
    };
    auto hidden = vr_test::Headset();
    hidden.errors.overlayHidden = true;
    auto refused = vr_test::Headset();
    refused.errors.textureError = vr::overlay_error::kInvalidTexture;
    auto noOverlay = vr_test::Headset();
    noOverlay.errors.createOverlayError = vr::overlay_error::kRequestFailed;
    Case cases[] = {
        {"visible", vr_test::Headset(), false, 1, 0, {}, true},
        {"hidden by the runtime",
         hidden,
         false,
         0,
         0,
         {"overlay is not present or not visible\n"},
         false},
        {"texture refused", refused, false, 0, 1, {"vr overlay error: 24\n"}, true},
        {"no overlay was created",
         noOverlay,
         false,
         0,
         0,
         {"overlay is not present or not visible\n"},
         false},
        {"no VR overlay object",
         vr_test::Headset(),
         true,
         0,
         0,
         {"overlay is not present or not visible\n"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.scenario);
        traces.clear();
        renderer.calls.clear();
        tarmin::FrameLoop loop(clock.Clock());
        clock.now += 10;
        auto objects = Objects();
        if (c.noOverlayObject) objects.overlay = nullptr;
        ASSERT_TRUE(loop.UpdateStep(objects));
        EXPECT_EQ(Traces(), c.traces);
        auto records = sim::Overlays();
        if (!records.empty()) {
            EXPECT_EQ(records[0].submissions, c.submissions);
            EXPECT_EQ(records[0].failedSubmissions, c.failed);
            if (c.submissions > 0) {
                EXPECT_EQ(records[0].lastTexture.type, vr::TextureType::OpenGL);
                EXPECT_EQ(records[0].lastTexture.handle, renderer.texture);
                EXPECT_EQ(records[0].transformDevice, vr::kHeadsetIndex);
            }
        }
        EXPECT_EQ(!renderer.calls.empty() && renderer.calls.back() == "finish", c.finished);
        // Rendering goes on: the frame still counts as ended.
        EXPECT_EQ(loop.LastFrameEnd(), clock.now);
        overlay.reset();
        camera.reset();
    }
}

// Every frame places the overlay relative to the headset as the user
// settings' overlay block says, whatever moved it in between.
TEST_F(FrameLoopTest, EveryFramePlacesTheOverlayOnTheHeadsetFromTheUserSettings) {
    const float a = static_cast<float>(30 * 0.017453333333333335);
    const float fixed[3][4] = {{1, 0, 0, 0.1f},
                               {0, std::cos(a), -std::sin(a), -0.2f},
                               {0, std::sin(a), std::cos(a), -0.5f}};
    for (int posMode : {0, 1}) {
        SCOPED_TRACE("posMode " + std::to_string(posMode));
        settings.Update([&](tarmin::UserSettingsFields& f) {
            f.overlay.posMode = posMode;
            f.overlay.pos[0] = 0.1f;
            f.overlay.pos[1] = -0.2f;
            f.overlay.pos[2] = -0.5f;
            f.overlay.rot[0] = 30;
            f.overlay.pixelSize = 0.001f;
        });
        Start(vr_test::Headset());
        ASSERT_EQ(sim::Overlays().size(), 1u);
        ASSERT_TRUE(sim::Overlays()[0].transform);
        // Where the overlay was placed when it was made (its placement of each
        // mode is the VR overlay's own test).
        const vr::Matrix34 placed = *sim::Overlays()[0].transform;
        if (posMode == 1) {
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 4; ++c) EXPECT_EQ(placed.m[r][c], fixed[r][c]) << r << c;
            }
        } else {
            // The camera placement: the overlay's centre, taken back through
            // the camera's model matrix, is the principal point's offset from
            // the image centre (pixelSize metres a pixel) at the focal length.
            const float* model = camera->VideoModelMatrix();
            float centre[3];
            for (int r = 0; r < 3; ++r) {
                centre[r] = model[12 + r];
                for (int c = 0; c < 3; ++c) centre[r] += model[c * 4 + r] * placed.m[c][3];
            }
            EXPECT_NEAR(centre[0], 0.001f * 300.97479f - 0.306f, 1e-3);
            EXPECT_NEAR(centre[1], 0.001f * 220.19905f - 0.23f, 1e-3);
            EXPECT_NEAR(centre[2], -277.22748f, 1e-2);
        }

        // Something else moves the overlay and ties it to another device.
        vr::Matrix34 elsewhere = At(3, 2, 1);
        ASSERT_EQ(vr::GetOverlay()->SetOverlayTransformTrackedDeviceRelative(
                      overlay->OverlayHandle(), 1, &elsewhere),
                  vr::overlay_error::kNone);
        tarmin::FrameLoop loop(clock.Clock());
        clock.now += 10;
        ASSERT_TRUE(loop.UpdateStep(Objects()));
        auto record = sim::Overlays()[0];
        EXPECT_EQ(record.submissions, 1u);
        EXPECT_EQ(record.transformDevice, vr::kHeadsetIndex);
        ASSERT_TRUE(record.transform);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 4; ++c) {
                EXPECT_EQ(record.transform->m[r][c], placed.m[r][c]) << "row " << r << " col " << c;
            }
        }
        overlay.reset();
        camera.reset();
    }
}

TEST_F(FrameLoopTest, TheKeyboardFollowsTheHeadsetUntilATrackerIsPaired) {
    auto scenario = vr_test::Headset();
    scenario.devices[0].pose = At(0, 1.5f, 0);
    auto off = vr_test::Device(1, "TRK-OFF");
    off.connected = false;
    off.pose = At(9, 9, 9);
    auto tracker = vr_test::Device(2, "TRK-2");
    tracker.pose = At(0.25f, 1.0f, -0.5f);
    scenario.devices.push_back(off);
    scenario.devices.push_back(tracker);
    Start(scenario);
    tarmin::FrameLoop loop(clock.Clock());

    clock.now += 10;
    ASSERT_TRUE(loop.UpdateStep(Objects()));
    EXPECT_FLOAT_EQ(renderer.hmd[13], 150.0f);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(renderer.tracker[i], renderer.hmd[i]) << i;

    // Devices 0 and 2 are connected: the tracker is at position 1.
    auto devices = overlay->ListConnectedDevices();
    ASSERT_EQ(devices.size(), 2u);
    overlay->SetSelectedTracker(1, devices[1].deviceIndex);
    clock.now += 10;
    ASSERT_TRUE(loop.UpdateStep(Objects()));
    EXPECT_FLOAT_EQ(renderer.tracker[12], 25.0f);
    EXPECT_FLOAT_EQ(renderer.tracker[13], 100.0f);
    EXPECT_FLOAT_EQ(renderer.tracker[14], -50.0f);
    EXPECT_FLOAT_EQ(renderer.hmd[13], 150.0f);
}

TEST_F(FrameLoopTest, TheNewestCameraFrameIsUploaded) {
    auto scenario = vr_test::Headset();  // 16 x 8, advanced by the test
    Start(scenario);
    tarmin::FrameLoop loop(clock.Clock());
    sim::AdvanceCameraFrame();
    clock.now += 10;
    ASSERT_TRUE(loop.UpdateStep(Objects()));
    EXPECT_EQ(renderer.uploadedWidth, 16u);
    EXPECT_EQ(camera->LastFrameSequence(), 2u);  // the first frame is there from the start

    // Without a camera or an overlay the frame is still rendered, with
    // identity poses and no image.
    clock.now += 10;
    ASSERT_TRUE(loop.UpdateStep({nullptr, nullptr, &renderer}));
    EXPECT_EQ(renderer.uploadedWidth, 0u);
    EXPECT_EQ(renderer.tracker[0], 1.0f);
    EXPECT_EQ(renderer.tracker[13], 0.0f);
}

}  // namespace
