// The tracked camera against the simulated runtime: start-up messages and
// failure paths, frame grabbing, and the built-in calibration's matrices.
#include "vr/tracked_camera.h"

#include <gtest/gtest.h>

#include "platform/vr/sim/sim_runtime.h"
#include "testing/vr_test_scenarios.h"

namespace sim = platform::vr::sim;

namespace {

class TrackedCameraTest : public ::testing::Test {
  protected:
    // The scenario is state of the simulated runtime, not of the fixture, so it is cleared here to
    // keep it from reaching the next test. Cameras local to a test body are already destroyed by
    // then.
    void TearDown() override { sim::ClearScenario(); }

    // Builds a camera as InitOverlay does and returns what it printed.
    std::string Start(std::unique_ptr<tarmin::TrackedCamera>* camera) {
        // Capturing starts before the constructor because the start-up messages are printed during
        // construction. The calibration calls are inside the capture too, so anything they printed
        // would break the exact comparisons in the tests.
        testing::internal::CaptureStdout();
        *camera = std::make_unique<tarmin::TrackedCamera>();
        (*camera)->SetDefaultCalibration();
        (*camera)->ComputeVideoModelMatrix();
        (*camera)->ComputeVideoProjection();
        return testing::internal::GetCapturedStdout();
    }
};

// Reads one element of a 4 x 4 matrix stored column by column: row 2, column 3 is element 3 * 4 +
// 2 = 14. Expected values can then be written in the usual row order.
float At(const float* columnMajor, int row, int column) {
    return columnMajor[column * 4 + row];
}

TEST_F(TrackedCameraTest, StartsTheStream) {
    sim::SetScenario(vr_test::Headset());
    std::unique_ptr<tarmin::TrackedCamera> camera;
    // The whole text is compared, so both the wording and the order of the start-up steps are
    // fixed here. The buffer size is 16 * 8 pixels at 4 bytes each, 512.
    EXPECT_EQ(Start(&camera),
              "\nStarting OpenVR...\n"
              "VR HMD: tarmin_sim HMD-0001\n"
              "Camera Firmware: fw 1.0\n\n"
              "StartVideoPreview()\n"
              "camera resolution: 16, 8\n"
              "frame buffer size: 512\n");
    EXPECT_NE(camera->StreamHandle(), 0u);
    EXPECT_EQ(camera->FrameBufferSize(), 512u);
}

TEST_F(TrackedCameraTest, EveryFailureLeavesTheCameraWithoutAStream) {
    struct Case {
        const char* name;
        std::optional<sim::Scenario> scenario;
        std::string printed;  // after "\nStarting OpenVR...\n"
    };
    // Each variant starts from the working headset and spoils one thing, so the printed text shows
    // which start-up step gave up.
    auto noCameraInterface = vr_test::Headset();
    noCameraInterface.errors.withheldInterfaces = {platform::vr::kTrackedCameraVersion};
    auto noCamera = vr_test::Headset();
    noCamera.camera.reset();
    auto hasCameraFails = vr_test::Headset();
    hasCameraFails.camera->hasCameraError = platform::vr::camera_error::kOperationFailed;
    auto noFirmware = vr_test::Headset();
    noFirmware.devices[0].properties.erase(platform::vr::prop::kCameraFirmwareDescription);
    auto longFirmware = vr_test::Headset();
    // Text of 128 characters is refused with the same message as a missing property, not cut
    // short.
    longFirmware.devices[0].properties[platform::vr::prop::kCameraFirmwareDescription] =
        std::string(128, 'f');
    auto sizeFails = vr_test::Headset();
    sizeFails.camera->frameSizeError = platform::vr::camera_error::kOperationFailed;
    auto streamFails = vr_test::Headset();
    streamFails.camera->streamError = platform::vr::camera_error::kStreamSetupFailure;
    auto initFails = vr_test::Headset();
    initFails.errors.backgroundInitError = platform::vr::init_error::kHmdNotFound;

    const std::string hmd = "VR HMD: tarmin_sim HMD-0001\n";
    const std::string preview = "Camera Firmware: fw 1.0\n\nStartVideoPreview()\n";
    // The cases follow the start-up order. A later failure has more successful output before it,
    // which the shared prefixes hmd and preview supply.
    Case cases[] = {
        {"no runtime", std::nullopt,
         "Unable to init VR runtime: VRInitError_Init_NoServerForBackgroundApp\n"},
        {"init error", initFails, "Unable to init VR runtime: VRInitError_Init_HmdNotFound\n"},
        {"no camera interface", noCameraInterface,
         hmd + "Unable to get Tracked Camera interface.\n"},
        {"no camera", noCamera, hmd + "No Tracked Camera Available! (VRTrackedCameraError_None)\n"},
        {"camera query fails", hasCameraFails,
         hmd + "No Tracked Camera Available! (VRTrackedCameraError_OperationFailed)\n"},
        {"no firmware text", noFirmware,
         hmd + "Failed to get tracked camera firmware description!\n"},
        {"firmware text too long", longFirmware,
         hmd + "Failed to get tracked camera firmware description!\n"},
        {"frame size fails", sizeFails, hmd + preview + "GetCameraFrameBounds() Failed!\n"},
        {"stream fails", streamFails,
         hmd + preview +
             "camera resolution: 16, 8\nframe buffer size: 512\n"
             "AcquireVideoStreamingService() Failed!\n"},
    };
    for (const auto& c : cases) {
        if (c.scenario) {
            sim::SetScenario(*c.scenario);
        } else {
            // Removes the scenario a preceding case may have left; having none at all is what
            // stands for a missing runtime.
            sim::ClearScenario();
        }
        std::unique_ptr<tarmin::TrackedCamera> camera;
        // Equality, not a search, proves that nothing more is printed after the failing step.
        EXPECT_EQ(Start(&camera), "\nStarting OpenVR...\n" + c.printed) << c.name;
        EXPECT_EQ(camera->StreamHandle(), 0u) << c.name;
        // Grabbing without a stream must be harmless: it may not even ask the runtime for a frame
        // header, and the current frame stays empty.
        camera->GrabFrame();
        EXPECT_EQ(sim::GetStats().cameraHeaderQueries, 0u) << c.name;
        EXPECT_EQ(camera->CurrentFrame().width, 0u) << c.name;
        // The calibration does not depend on the camera.
        EXPECT_NEAR(At(camera->VideoProjection(), 0, 0), 0.90597f, 1e-5) << c.name;
        EXPECT_NEAR(At(camera->VideoModelMatrix(), 2, 3), 8.445446f, 1e-5) << c.name;
    }
}

TEST_F(TrackedCameraTest, CopiesAFrameOnlyWhenItsSequenceIsNew) {
    sim::SetScenario(vr_test::Headset());
    std::unique_ptr<tarmin::TrackedCamera> camera;
    Start(&camera);
    // Starting the stream already gives the frame its size. The first pixel's alpha tells the two
    // states apart: 0 in the untouched buffer, 255 once a simulated frame has been copied.
    EXPECT_EQ(camera->CurrentFrame().width, 16u) << "the zero-filled buffer before any frame";
    EXPECT_EQ(camera->CurrentFrame().pixels[3], 0);

    camera->GrabFrame();
    camera->GrabFrame();
    auto stats = sim::GetStats();
    // Both grabs ask for the header, but the second finds sequence 1 again and skips the copy.
    EXPECT_EQ(stats.cameraHeaderQueries, 2u);
    EXPECT_EQ(stats.cameraFrameCopies, 1u);
    EXPECT_EQ(camera->LastFrameSequence(), 1u);
    tarmin::VideoFrame frame = camera->CurrentFrame();
    ASSERT_NE(frame.pixels, nullptr);
    EXPECT_EQ(frame.width, 16u);
    EXPECT_EQ(frame.height, 8u);
    EXPECT_EQ(frame.pixels[3], 255);

    // Moves the simulated camera on to sequence 2, so the next grab has something new to copy.
    sim::AdvanceCameraFrame();
    camera->GrabFrame();
    EXPECT_EQ(sim::GetStats().cameraFrameCopies, 2u);
    EXPECT_EQ(camera->LastFrameSequence(), 2u);
}

// The frame-buffer size comes from the runtime: one that cannot hold a frame,
// or would make the engine allocate gigabytes, starts no stream.
TEST_F(TrackedCameraTest, FrameBufferSizeIsAcceptedOnlyWhenItHoldsAFrameWithinBounds) {
    // A 16 x 8 frame at 4 bytes a pixel needs 512 bytes, the lowest size accepted; 384 would be 3
    // bytes a pixel. The upper bound of 268435456 is 256 MiB, and 4294967295 is the largest 32-bit
    // value.
    struct Case {
        uint32_t width, height, size;
        bool streams;
        std::string line;  // after "camera resolution: ..."
    } cases[] = {
        {16, 8, 512, true, "frame buffer size: 512\n"},
        {16, 8, 600, true, "frame buffer size: 600\n"},  // room to spare is fine
        {16, 8, 4294967295u, false,
         "frame buffer size: 4294967295 refused (a 16 x 8 frame needs 512 to 268435456 bytes); "
         "no camera stream\n"},
        {16, 8, 16 * 8 * 3, false,
         "frame buffer size: 384 refused (a 16 x 8 frame needs 512 to 268435456 bytes); "
         "no camera stream\n"},
    };
    for (const auto& c : cases) {
        auto s = vr_test::Headset();
        s.camera->width = c.width;
        s.camera->height = c.height;
        s.camera->frameBufferSize = c.size;
        sim::SetScenario(s);
        std::unique_ptr<tarmin::TrackedCamera> camera;
        std::string printed = Start(&camera);
        const std::string resolution = "camera resolution: 16, 8\n";
        ASSERT_NE(printed.find(resolution), std::string::npos) << printed;
        // Everything after the resolution line must equal the expected line, so a refused size is
        // shown to end the start-up there, with no attempt at a stream reported.
        EXPECT_EQ(printed.substr(printed.find(resolution) + resolution.size()), c.line) << c.size;
        EXPECT_EQ(camera->StreamHandle() != 0, c.streams) << c.size;
        // A refused size is not kept: the camera reports 0, as it does when it has no buffer.
        EXPECT_EQ(camera->FrameBufferSize(), c.streams ? c.size : 0u) << c.size;
        camera->GrabFrame();
        EXPECT_EQ(sim::GetStats().cameraFrameCopies, c.streams ? 1u : 0u) << c.size;
        EXPECT_EQ(camera->CurrentFrame().width, c.streams ? 16u : 0u) << c.size;
        // Runs while this round's camera still exists, so its destructor works after the scenario
        // is gone.
        sim::ClearScenario();
    }
}

TEST(CameraCalibration, BuiltInNumbersAndMatrices) {
    tarmin::CameraCalibration c = tarmin::DefaultCameraCalibration();
    EXPECT_EQ(c.imageWidth, 612.0f);
    EXPECT_EQ(c.imageHeight, 460.0f);
    EXPECT_EQ(c.Fx(), 277.22748f);
    EXPECT_EQ(c.Fy(), 277.22748f);
    EXPECT_EQ(c.Cx(), 300.9748f);
    EXPECT_EQ(c.Cy(), 220.19905f);
    // The intrinsics form a 3 x 3 matrix whose last element is 1 and whose skew term is 0.
    EXPECT_EQ(c.intrinsics[8], 1.0f);
    EXPECT_EQ(c.intrinsics[1], 0.0f);

    float p[16];
    tarmin::ComputeVideoProjection(c, p);
    // Row 0 follows from the calibration: 2 * 277.22748 / 612 = 0.90597 and 1 - 2 * 300.9748 / 612
    // = 0.016422. Row 1 has 2 * 277.22748 / 460 = 1.20534 and 2 * 220.19905 / 460 - 1 = -0.042613.
    // The depth terms match a near plane of 0.1 and a far plane of 100: -100.1 / 99.9 and -20 /
    // 99.9.
    const float projection[4][4] = {{0.90597f, 0, 0.016422f, 0},
                                    {0, 1.20534f, -0.042613f, 0},
                                    {0, 0, -1.002002f, -0.2002002f},
                                    {0, 0, -1, 0}};
    float m[16];
    tarmin::ComputeVideoModelMatrix(c, m);
    // A rotation in the left three columns and a translation in the last one.
    const float model[4][4] = {{0.999987f, 0.003418f, -0.003860f, -0.135847f},
                               {-0.004762f, 0.899127f, -0.437662f, 0.212773f},
                               {0.001975f, 0.437675f, 0.899131f, 8.445446f},
                               {0, 0, 0, 1}};
    for (int r = 0; r < 4; ++r) {
        for (int col = 0; col < 4; ++col) {
            // The tolerances leave room for the rounding of the decimals written above, which is
            // coarser in the projection.
            EXPECT_NEAR(At(p, r, col), projection[r][col], 5e-6) << "projection " << r << col;
            EXPECT_NEAR(At(m, r, col), model[r][col], 2e-6) << "model " << r << col;
        }
    }
    // The depth terms do not depend on the calibration numbers, so they are held to exact float
    // equality.
    EXPECT_EQ(At(p, 2, 2), -1.002002f);
    EXPECT_EQ(At(p, 2, 3), -0.2002002f);
}

}  // namespace
