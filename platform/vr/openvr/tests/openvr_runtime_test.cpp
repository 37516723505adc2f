// The OpenVR backend through the real client library, libopenvr_api.so, and
// the tests' runtime (vrclient.so over a simulator of its own): connecting
// and its errors, devices, properties, poses, overlay submission read back as
// pixels, the camera stream, and no runtime installed at all.
#include "platform/vr/openvr/openvr_runtime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "openvr_test_runtime/test_runtime.h"
#include "platform/vr/vr_runtime.h"
#include "testing/test_support.h"
#include "testing/vr_test_scenarios.h"

// After gtest: X11's macros (None, Bool) would break its templates.
#include "testing/pbuffer_context.h"

namespace vr = platform::vr;
namespace sim = platform::vr::sim;

namespace {

// Drives the process-wide backend through connect, use and shutdown, and judges it from two sides:
// the values its methods return, and what the test runtime behind the client library recorded. A
// test sets a scenario through the hooks, connects, fetches an interface and calls it, then reads
// counters or overlay records back through the same hooks. The backend, the runtime's scenario and
// XDG_CONFIG_HOME are shared by all tests in the process, so the fixture sets the config home
// first and disconnects last. Scenarios are set before Connect, because they decide whether
// connecting succeeds.
vr::Runtime& Backend() {
    return vr::openvr::OpenVrRuntime();
}

// The table of hooks that reaches the test runtime directly, past the backend, so a check does not
// depend on the code it is checking.
const openvr_test::Hooks& TestRuntime() {
    return openvr_test::RuntimeHooks();
}

// Points the client library at a config home of the test's own: with the
// tests' runtime registered, or empty (no runtime installed).
class OpenVrBackend : public ::testing::Test {
  protected:
    // Must come before the first Connect of the test, since the client library finds the runtime
    // through this variable.
    void SetUp() override { UseConfigHome(registered_.path(), true); }
    // Runs even when an ASSERT ended the test early. Without the Shutdown, a connection left open
    // would carry over into the next test, as the backend lives on between them.
    void TearDown() override {
        Backend().Shutdown();
        TestRuntime().clearScenario();
    }

    // The final 1 makes setenv overwrite the value a previous test left. The variable is not
    // restored afterwards; the next SetUp replaces it.
    void UseConfigHome(const std::string& home, bool registerRuntime) {
        if (registerRuntime) openvr_test::WriteRuntimePaths(home);
        ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    }
    void UseEmptyConfigHome() { UseConfigHome(empty_.path(), false); }

    // Members rather than locals, so both directories exist until TearDown has disconnected.
    // GoogleTest builds a new fixture object per test, so the directories are new each time.
    testing_support::TempDir registered_, empty_;
};

// Runs one table row per pass: prepare the config home, prepare the scenario, connect, check the
// code, its name and the two system lookups, then disconnect.
TEST_F(OpenVrBackend, InitErrorsComeFromTheClientLibraryAndTheRuntime) {
    struct Case {
        const char* name;
        const char* registry;  // openvrpaths.vrpath, or null for the tests' runtime
        // When false, the runtime field is ignored and the scenario is cleared, which leaves the
        // runtime without a headset.
        bool scenario;
        sim::Scenario runtime;
        vr::ApplicationType type;
        // Used twice: as the expected result of Connect and as the code whose name is looked up.
        // Zero also flips the expectation of the system interface checks.
        int32_t error;
        const char* symbol;
    };
    sim::Scenario headset = vr_test::Headset();
    sim::Scenario refusesOverlays = headset;
    // Set on a copy and for the overlay type alone, so the same scenario can serve two rows:
    // Overlay gets 108, Background connects with 0.
    refusesOverlays.errors.overlayInitError = vr::init_error::kHmdNotFound;
    sim::Scenario noSystem = headset;
    // Nothing refuses the connection itself here; Connect must still fail with 105, because a
    // connection without the system interface does not count as one.
    noSystem.errors.withheldInterfaces = {vr::kSystemVersion};
    // A code the engine's own tables never needed: its name comes from the
    // client library, as a real runtime's newer codes would.
    sim::Scenario noDriver = headset;
    noDriver.errors.overlayInitError = 125;
    // The rows go deeper step by step: no registry file (110), a registry naming a missing folder
    // (100), a runtime that loads but has no headset (121), then errors a scenario asks for.
    const Case cases[] = {
        {"nothing installed", "", false, {}, vr::ApplicationType::Overlay, 110,
         "VRInitError_Init_PathRegistryNotFound"},
        {"registered runtime folder is gone",
         R"({"runtime":["/nonexistent/openvr-runtime"],"config":["/tmp"],"log":["/tmp"],"version":1})",
         false, {}, vr::ApplicationType::Overlay, 100, "VRInitError_Init_InstallationNotFound"},
        {"runtime without headset", nullptr, false, {}, vr::ApplicationType::Background, 121,
         "VRInitError_Init_NoServerForBackgroundApp"},
        {"runtime refuses the type", nullptr, true, refusesOverlays, vr::ApplicationType::Overlay,
         108, "VRInitError_Init_HmdNotFound"},
        {"other type is still served", nullptr, true, refusesOverlays,
         vr::ApplicationType::Background, 0, "VRInitError_None"},
        {"system interface withheld", nullptr, true, noSystem, vr::ApplicationType::Overlay, 105,
         "VRInitError_Init_InterfaceNotFound"},
        {"a code only the client library names", nullptr, true, noDriver,
         vr::ApplicationType::Overlay, 125, "VRInitError_Init_HmdDriverIdIsNone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new home for each row, so a registry file written for one row cannot be found by the
        // next.
        testing_support::TempDir home;
        // Null must be tested first, as the next branch dereferences the pointer. Null registers
        // the tests' runtime, an empty string leaves the home bare, and other text becomes the
        // registry file.
        if (c.registry == nullptr) {
            UseConfigHome(home.path(), true);
        } else if (*c.registry == '\0') {
            UseConfigHome(home.path(), false);
        } else {
            // The library looks in an openvr folder under the config home, so that folder has to
            // exist before the file is written.
            testing_support::MakeDirs(home / "openvr");
            home.Write("openvr/openvrpaths.vrpath", c.registry);
            UseConfigHome(home.path(), false);
        }
        if (c.scenario) {
            TestRuntime().setScenario(c.runtime);
        } else {
            // Drops a scenario an earlier row may have set, so rows can be reordered freely.
            TestRuntime().clearScenario();
        }
        EXPECT_EQ(Backend().Connect(c.type), c.error);
        // Asked after failed connects too: naming a code must work without a connection.
        EXPECT_STREQ(Backend().InitErrorAsSymbol(c.error), c.symbol);
        // Connected exactly when it succeeded, and with the system interface.
        EXPECT_EQ(Backend().IsInterfaceVersionValid(vr::kSystemVersion), c.error == 0);
        EXPECT_EQ(Backend().GetSystem(vr::kSystemVersion) != nullptr, c.error == 0);
        // Called for failed rows as well, so the next row starts disconnected.
        Backend().Shutdown();
    }
}

TEST_F(OpenVrBackend, AnswersToTheEngineVersionsAndTheSdkOnes) {
    sim::Scenario s = vr_test::Headset();
    // Withholding the compositor alone gives the test a known version the runtime refuses, beside
    // an unknown one, IVRSystem_099.
    s.errors.withheldInterfaces = {vr::kCompositorVersion};
    TestRuntime().setScenario(s);
    EXPECT_EQ(Backend().GetSystem(vr::kSystemVersion), nullptr) << "not connected yet";
    ASSERT_EQ(Backend().Connect(vr::ApplicationType::Overlay), 0);
    for (const char* version : {"IVRSystem_015", "IVROverlay_014", "IVRTrackedCamera_003",
                                "IVRSystem_019", "IVROverlay_019", "IVRTrackedCamera_005"}) {
        EXPECT_TRUE(Backend().IsInterfaceVersionValid(version)) << version;
    }
    EXPECT_FALSE(Backend().IsInterfaceVersionValid("IVRCompositor_019")) << "withheld";
    EXPECT_FALSE(Backend().IsInterfaceVersionValid("IVRSystem_099"));
    // The std::string on the right makes this a comparison of text; two const char pointers would
    // be compared by address.
    EXPECT_EQ(vr::openvr::SdkInterfaceVersion("IVRCompositor_019"), std::string("IVRCompositor_022"));
    EXPECT_NE(Backend().GetSystem("IVRSystem_015"), nullptr);
    // Both names lead to one object, so callers may mix them.
    EXPECT_EQ(Backend().GetSystem("IVRSystem_019"), Backend().GetSystem("IVRSystem_015"));
    // A valid version of the wrong kind gives null instead of an object of another interface.
    EXPECT_EQ(Backend().GetSystem("IVROverlay_014"), nullptr);
    EXPECT_NE(Backend().GetOverlay("IVROverlay_014"), nullptr);
    EXPECT_NE(Backend().GetTrackedCamera("IVRTrackedCamera_003"), nullptr);
}

TEST_F(OpenVrBackend, DevicesAndStringPropertiesWithTheirErrors) {
    sim::Scenario s = vr_test::Headset();
    // Index 3 leaves 1 and 2 empty, so the checks show that devices are found by index and not by
    // position in the list.
    s.devices.push_back(vr_test::Device(3, "TRK-3"));
    TestRuntime().setScenario(s);
    ASSERT_EQ(Backend().Connect(vr::ApplicationType::Overlay), 0);
    vr::VrSystem* system = Backend().GetSystem(vr::kSystemVersion);
    ASSERT_NE(system, nullptr);
    EXPECT_TRUE(system->IsTrackedDeviceConnected(0));
    EXPECT_TRUE(system->IsTrackedDeviceConnected(3));
    EXPECT_FALSE(system->IsTrackedDeviceConnected(2));

    char buffer[64] = {};
    int32_t error = -1;
    // The size counts the terminator: "TRK-3" is 5 characters, so 6.
    EXPECT_EQ(system->GetStringTrackedDeviceProperty(3, vr::prop::kSerialNumber, buffer,
                                                     sizeof buffer, &error),
              6u);
    EXPECT_EQ(error, vr::prop_error::kSuccess);
    EXPECT_STREQ(buffer, "TRK-3");
    // Filled with x so that a write into the buffer would show.
    char small[3] = {'x', 'x', 'x'};
    // On a buffer that is too small the result is the size needed, 9, and not the 3 available, so
    // a caller can allocate and ask again.
    EXPECT_EQ(system->GetStringTrackedDeviceProperty(0, vr::prop::kSerialNumber, small,
                                                     sizeof small, &error),
              9u);
    EXPECT_EQ(error, vr::prop_error::kBufferTooSmall);
    EXPECT_EQ(small[0], 'x') << "not written when it does not fit";
    // The device exists but lacks the property; the next call names an index without a device. The
    // two must give different errors.
    system->GetStringTrackedDeviceProperty(3, vr::prop::kCameraFirmwareDescription, buffer,
                                           sizeof buffer, &error);
    EXPECT_EQ(error, vr::prop_error::kValueNotProvidedByDevice);
    system->GetStringTrackedDeviceProperty(7, vr::prop::kSerialNumber, buffer, sizeof buffer,
                                           &error);
    EXPECT_EQ(error, vr::prop_error::kInvalidDevice);
    EXPECT_STREQ(system->GetPropErrorNameFromEnum(vr::prop_error::kBufferTooSmall),
                 "TrackedProp_BufferTooSmall");

    // After Shutdown the same object answers "no connection".
    Backend().Shutdown();
    // New lookups give null, while the pointer fetched earlier stays callable, as the next checks
    // use it.
    EXPECT_EQ(Backend().GetSystem(vr::kSystemVersion), nullptr);
    EXPECT_FALSE(system->IsTrackedDeviceConnected(0));
    EXPECT_EQ(system->GetStringTrackedDeviceProperty(3, vr::prop::kSerialNumber, buffer,
                                                     sizeof buffer, &error),
              0u);
    EXPECT_EQ(error, vr::prop_error::kCouldNotContactServer);
}

TEST_F(OpenVrBackend, PosesArePredictedInTheTrackingUniverse) {
    sim::Scenario s = vr_test::Headset();
    sim::Device tracker = vr_test::Device(2, "TRK-2");
    // Three rows of four; the last column is the position, here (0.5, 1.0, -2.0).
    tracker.pose = {{{1, 0, 0, 0.5f}, {0, 1, 0, 1.0f}, {0, 0, 1, -2.0f}}};
    tracker.velocity = {{0.2f, 0, -0.4f}};
    tracker.angularVelocity = {{0, 1.5f, 0}};
    s.devices.push_back(tracker);
    TestRuntime().setScenario(s);
    ASSERT_EQ(Backend().Connect(vr::ApplicationType::Overlay), 0);
    vr::DevicePose poses[vr::kMaxTrackedDevices];
    Backend().GetSystem(vr::kSystemVersion)
        ->GetDeviceToAbsoluteTrackingPose(vr::TrackingUniverse::Standing, 0.5f, poses,
                                          vr::kMaxTrackedDevices);
    EXPECT_TRUE(poses[2].poseIsValid);
    EXPECT_TRUE(poses[2].deviceIsConnected);
    // Position plus velocity times the 0.5 s asked for: x is 0.5 + 0.2 * 0.5 = 0.6, and z below is
    // -2.0 - 0.4 * 0.5 = -2.2. There is no y velocity, so y stays 1.0.
    EXPECT_FLOAT_EQ(poses[2].deviceToAbsoluteTracking.m[0][3], 0.6f);
    EXPECT_FLOAT_EQ(poses[2].deviceToAbsoluteTracking.m[1][3], 1.0f);
    EXPECT_FLOAT_EQ(poses[2].deviceToAbsoluteTracking.m[2][3], -2.2f);
    EXPECT_FLOAT_EQ(poses[2].velocity.v[2], -0.4f);
    EXPECT_FLOAT_EQ(poses[2].angularVelocity.v[1], 1.5f);
    // Slots follow the device index, so the unused index 1 between headset and tracker is reported
    // as absent.
    EXPECT_FALSE(poses[1].deviceIsConnected);
    EXPECT_FALSE(poses[1].poseIsValid);
    // One call fills the whole array with a single query to the runtime.
    EXPECT_EQ(TestRuntime().stats().poseQueries, 1u);
}

using testing_support::PbufferContext;

TEST_F(OpenVrBackend, OverlayIsSetUpAndItsTexturesReadBackAsPixels) {
    PbufferContext gl;
    // Submitting a GL texture needs a current context, so a machine without one skips the test
    // instead of failing it.
    if (!gl.ok()) GTEST_SKIP() << "no X display with GLX";
    sim::Scenario s = vr_test::Headset();
    s.devices.push_back(vr_test::Device(1, "TRK-1"));
    s.captureImages = true;
    TestRuntime().setScenario(s);
    ASSERT_EQ(Backend().Connect(vr::ApplicationType::Overlay), 0);
    vr::VrOverlayInterface* overlay = Backend().GetOverlay(vr::kOverlayVersion);
    ASSERT_NE(overlay, nullptr);

    // The 7 shows that a failed CreateOverlay resets the handle to 0 instead of leaving it alone.
    vr::OverlayHandle handle = 0, again = 7;
    ASSERT_EQ(overlay->CreateOverlay("tarmin.keyboard", "Keyboard", &handle), 0);
    EXPECT_EQ(overlay->CreateOverlay("tarmin.keyboard", "Again", &again),
              vr::overlay_error::kKeyInUse);
    EXPECT_EQ(again, 0u);
    EXPECT_STREQ(overlay->GetOverlayErrorNameFromEnum(vr::overlay_error::kKeyInUse),
                 "VROverlayError_KeyInUse");
    EXPECT_FALSE(overlay->IsOverlayVisible(handle));
    EXPECT_EQ(overlay->ShowOverlay(handle), 0);
    EXPECT_TRUE(overlay->IsOverlayVisible(handle));
    EXPECT_EQ(overlay->SetOverlayWidthInMeters(handle, 0.45f), 0);
    const vr::Matrix34 m{{{1, 0, 0, 0.1f}, {0, 1, 0, -0.2f}, {0, 0, 1, -0.3f}}};
    EXPECT_EQ(overlay->SetOverlayTransformTrackedDeviceRelative(handle, 1, &m), 0);

    // Two rows of a GL texture: GL's row 0 is the bottom one.
    const uint8_t rows[2 * 2 * 4] = {10, 20, 30, 255, 11, 21, 31, 255,   // bottom
                                     50, 60, 70, 255, 51, 61, 71, 255};  // top
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, rows);
    glBindTexture(GL_TEXTURE_2D, 0);
    vr::OverlayTexture submitted;
    submitted.type = vr::TextureType::OpenGL;
    submitted.handle = texture;
    ASSERT_EQ(overlay->SetOverlayTexture(handle, &submitted), 0);

    auto records = TestRuntime().overlays();
    ASSERT_EQ(records.size(), 1u);
    const sim::OverlayRecord& o = records[0];
    EXPECT_EQ(o.key, "tarmin.keyboard");
    EXPECT_EQ(o.name, "Keyboard");
    EXPECT_TRUE(o.shown);
    EXPECT_FLOAT_EQ(o.width, 0.45f);
    EXPECT_EQ(o.transformDevice, 1u);
    ASSERT_TRUE(o.transform.has_value());
    EXPECT_FLOAT_EQ(o.transform->m[1][3], -0.2f);
    EXPECT_FLOAT_EQ(o.transform->m[2][3], -0.3f);
    EXPECT_EQ(o.lastTexture.type, vr::TextureType::OpenGL);
    EXPECT_EQ(o.lastTexture.handle, texture);
    ASSERT_EQ(o.imageWidth, 2u);
    ASSERT_EQ(o.imageHeight, 2u);
    // The runtime's image starts with the top row, so the expected bytes are 8 to 15 and then 0 to
    // 7: 50, 60, 70, 255 comes first.
    std::vector<uint8_t> topFirst(rows + 8, rows + 16);
    topFirst.insert(topFirst.end(), rows, rows + 8);
    EXPECT_EQ(o.image, topFirst);

    // Pixels in memory go through SetOverlayRaw.
    const uint8_t pixels[3 * 1 * 4] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    vr::OverlayTexture cpu;
    cpu.type = vr::TextureType::CpuRgba;
    cpu.pixels = pixels;
    cpu.width = 3;
    cpu.height = 1;
    ASSERT_EQ(overlay->SetOverlayTexture(handle, &cpu), 0);
    // Replacing the vector's contents ends the use of o, which refers into the old ones; the
    // checks below index records again.
    records = TestRuntime().overlays();
    EXPECT_EQ(records[0].submissions, 2u);
    EXPECT_EQ(records[0].imageWidth, 3u);
    // A single row reads the same from top or bottom, so this proves bytes and size, not row
    // order.
    EXPECT_EQ(records[0].image, std::vector<uint8_t>(pixels, pixels + 12));

    vr::OverlayTexture none;  // GL texture 0
    EXPECT_EQ(overlay->SetOverlayTexture(handle, &none), vr::overlay_error::kInvalidTexture);
    EXPECT_EQ(overlay->SetOverlayTexture(handle + 9, &submitted),
              vr::overlay_error::kInvalidHandle);
    glDeleteTextures(1, &texture);
}

TEST_F(OpenVrBackend, CameraStreamFramesAndHeaders) {
    sim::Scenario s = vr_test::Headset();  // 16 x 8, frames advance when told
    s.devices[0].pose = {{{1, 0, 0, 0}, {0, 1, 0, 1.7f}, {0, 0, 1, 0}}};
    TestRuntime().setScenario(s);
    ASSERT_EQ(Backend().Connect(vr::ApplicationType::Background), 0);
    vr::VrTrackedCameraInterface* camera = Backend().GetTrackedCamera(vr::kTrackedCameraVersion);
    ASSERT_NE(camera, nullptr);
    bool has = false;
    EXPECT_EQ(camera->HasCamera(0, &has), 0);
    EXPECT_TRUE(has);
    uint32_t width = 0, height = 0, size = 0;
    const auto type = vr::CameraFrameType::Undistorted;
    ASSERT_EQ(camera->GetCameraFrameSize(0, type, &width, &height, &size), 0);
    EXPECT_EQ(width, 16u);
    EXPECT_EQ(height, 8u);
    EXPECT_EQ(size, 16u * 8 * 4);
    vr::CameraStreamHandle stream = 0;
    ASSERT_EQ(camera->AcquireVideoStreamingService(0, &stream), 0);
    ASSERT_NE(stream, 0u);

    vr::CameraFrameHeader header{};
    // A null buffer of size 0 asks for the header alone.
    ASSERT_EQ(camera->GetVideoStreamFrameBuffer(stream, type, nullptr, 0, &header, sizeof header),
              0);
    EXPECT_EQ(header.frameSequence, 1u);
    EXPECT_EQ(header.width, 16u);
    EXPECT_EQ(header.height, 8u);
    EXPECT_EQ(header.bytesPerPixel, 4u);
    EXPECT_EQ(header.frameType, type);
    EXPECT_TRUE(header.standingPose.poseIsValid);
    EXPECT_FLOAT_EQ(header.standingPose.deviceToAbsoluteTracking.m[1][3], 1.7f);
    // The header size stands for its version, so 12 bytes is rejected as a version error.
    EXPECT_EQ(camera->GetVideoStreamFrameBuffer(stream, type, nullptr, 0, &header, 12),
              vr::camera_error::kInvalidFrameHeaderVersion);
    EXPECT_STREQ(camera->GetCameraErrorNameFromEnum(vr::camera_error::kInvalidFrameHeaderVersion),
                 "VRTrackedCameraError_InvalidFrameHeaderVersion");

    std::vector<uint8_t> first(size), second(size);
    // One byte short, 511 of 512, is refused.
    EXPECT_EQ(camera->GetVideoStreamFrameBuffer(stream, type, first.data(), size - 1, &header,
                                                sizeof header),
              vr::camera_error::kInvalidFrameBufferSize);
    ASSERT_EQ(camera->GetVideoStreamFrameBuffer(stream, type, first.data(), size, &header,
                                                sizeof header),
              0);
    TestRuntime().advanceCameraFrame();
    ASSERT_EQ(camera->GetVideoStreamFrameBuffer(stream, type, second.data(), size, &header,
                                                sizeof header),
              0);
    EXPECT_EQ(header.frameSequence, 2u);
    EXPECT_NE(first, second) << "the pattern moves with the frame";
    // Five frame calls were made, but the header-only one and the two refused ones copied no
    // pixels.
    EXPECT_EQ(TestRuntime().stats().cameraFrameCopies, 2u);
}

TEST_F(OpenVrBackend, OneShutdownEndsBothConnectionsInTheRuntime) {
    TestRuntime().setScenario(vr_test::Headset());
    ASSERT_EQ(Backend().Connect(vr::ApplicationType::Overlay), 0);
    ASSERT_EQ(Backend().Connect(vr::ApplicationType::Background), 0);
    sim::Stats stats = TestRuntime().stats();
    EXPECT_TRUE(stats.overlayConnected);
    EXPECT_TRUE(stats.backgroundConnected);
    vr::VrOverlayInterface* overlay = Backend().GetOverlay(vr::kOverlayVersion);
    ASSERT_NE(overlay, nullptr);
    Backend().Shutdown();
    stats = TestRuntime().stats();
    EXPECT_FALSE(stats.overlayConnected);
    EXPECT_FALSE(stats.backgroundConnected);
    EXPECT_EQ(stats.shutdowns, 1);
    EXPECT_FALSE(Backend().IsInterfaceVersionValid(vr::kSystemVersion));
    // Starts at 5 so that the reset to 0 by the disconnected object is visible.
    vr::OverlayHandle handle = 5;
    EXPECT_EQ(overlay->CreateOverlay("k", "n", &handle), vr::overlay_error::kRequestFailed);
    EXPECT_EQ(handle, 0u);
    // And the client library connects again.
    ASSERT_EQ(Backend().Connect(vr::ApplicationType::Overlay), 0);
    EXPECT_NE(Backend().GetOverlay(vr::kOverlayVersion), nullptr);
}

}  // namespace
