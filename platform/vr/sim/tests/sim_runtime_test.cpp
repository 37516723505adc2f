// The simulated VR runtime: connections, properties, poses, overlays, camera
// frames, error injection and scenario files.
#include "platform/vr/sim/sim_runtime.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/vr/vr_runtime.h"
#include "testing/test_support.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace vr = platform::vr;
namespace sim = platform::vr::sim;

namespace {

// A connected device with a valid identity pose, from the defaults of Device. It has just these
// two string properties, so asking for another one exercises the "not provided" answer unless a
// test adds it.
sim::Device MakeDevice(uint32_t index, const std::string& serial) {
    sim::Device d;
    d.index = index;
    d.properties[vr::prop::kTrackingSystemName] = "tarmin_sim";
    d.properties[vr::prop::kSerialNumber] = serial;
    return d;
}

// The smallest scenario the tests connect to: device 0 is the headset, with no camera and no
// injected errors. The tests change the returned copy before they pass it to SetScenario.
sim::Scenario HeadsetOnly() {
    sim::Scenario s;
    s.devices.push_back(MakeDevice(0, "HMD-1"));
    return s;
}

// The simulated state belongs to the process, not to a test. TearDown runs even when an ASSERT has
// left the test early, so connections and injected errors do not leak into the next one.
class SimRuntime : public ::testing::Test {
  protected:
    void TearDown() override { sim::ClearScenario(); }
};

// Without a runtime the two application types fail with different codes, and the interface getters
// answer null rather than an object that fails later.
TEST_F(SimRuntime, WithoutScenarioNothingConnects) {
    // Called although no scenario was set: without it, the first runtime call of the process would
    // look at the environment, and the result would depend on who runs the tests.
    sim::ClearScenario();
    EXPECT_EQ(vr::Connect(vr::ApplicationType::Overlay), vr::init_error::kPathRegistryNotFound);
    EXPECT_EQ(vr::Connect(vr::ApplicationType::Background),
              vr::init_error::kNoServerForBackgroundApp);
    EXPECT_FALSE(vr::IsInterfaceVersionValid(vr::kSystemVersion));
    EXPECT_EQ(vr::GetSystem(), nullptr);
    EXPECT_EQ(vr::GetOverlay(), nullptr);
    EXPECT_EQ(vr::GetTrackedCamera(), nullptr);
    // Starts as 0, the success value, so the symbol checked below proves that ConnectSystem wrote
    // the error.
    int32_t error = 0;
    EXPECT_EQ(vr::ConnectSystem(vr::ApplicationType::Overlay, &error), nullptr);
    EXPECT_STREQ(vr::InitErrorAsSymbol(error), "VRInitError_Init_PathRegistryNotFound");
}

// Each case sets a fresh scenario, which also drops the connection of the case before, and then
// connects through ConnectSystem, which needs both the connection and the system interface.
TEST_F(SimRuntime, InitErrorsAndWithheldInterfaces) {
    struct Case {
        const char* name;
        sim::Scenario scenario;
        vr::ApplicationType type;
        int32_t error;
    };
    sim::Scenario injected = HeadsetOnly();
    injected.errors.overlayInitError = vr::init_error::kHmdNotFound;
    sim::Scenario noSystem = HeadsetOnly();
    noSystem.errors.withheldInterfaces = {vr::kSystemVersion};
    sim::Scenario noHeadset = HeadsetOnly();
    noHeadset.devices[0].connected = false;
    // The expected codes are written as numbers, so the constants are checked along with the
    // behaviour. A headset that is switched off gives 108, the same code as the injected
    // kHmdNotFound, and an error injected for the overlay type leaves the background type alone.
    Case cases[] = {
        {"injected overlay error", injected, vr::ApplicationType::Overlay, 108},
        {"injection is per type", injected, vr::ApplicationType::Background, 0},
        {"system interface withheld", noSystem, vr::ApplicationType::Background, 105},
        {"headset switched off", noHeadset, vr::ApplicationType::Overlay, 108},
    };
    for (const auto& c : cases) {
        sim::SetScenario(c.scenario);
        // Neither success nor an expected code, so a successful connect must write 0 itself.
        int32_t error = -1;
        vr::VrSystem* system = vr::ConnectSystem(c.type, &error);
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(system != nullptr, c.error == 0) << c.name;
        // A failed system check leaves no connection behind.
        EXPECT_EQ(sim::GetStats().backgroundConnected || sim::GetStats().overlayConnected,
                  c.error == 0)
            << c.name;
    }
    EXPECT_STREQ(vr::InitErrorAsSymbol(105), "VRInitError_Init_InterfaceNotFound");
}

// Both application types are connected, and a handle of each kind is taken, before one Shutdown.
// The interface pointers fetched here are used again after it, so the objects behind them must
// outlive the connection.
TEST_F(SimRuntime, OneShutdownEndsBothConnections) {
    sim::Scenario s = HeadsetOnly();
    s.camera = sim::Camera{};
    sim::SetScenario(s);
    ASSERT_EQ(vr::Connect(vr::ApplicationType::Background), 0);
    ASSERT_EQ(vr::Connect(vr::ApplicationType::Overlay), 0);
    vr::VrOverlayInterface* overlay = vr::GetOverlay();
    vr::VrTrackedCameraInterface* camera = vr::GetTrackedCamera();
    vr::VrSystem* system = vr::GetSystem();
    ASSERT_TRUE(overlay && camera && system);
    vr::OverlayHandle handle = 0;
    ASSERT_EQ(overlay->CreateOverlay("k", "n", &handle), 0);
    vr::CameraStreamHandle stream = 0;
    ASSERT_EQ(camera->AcquireVideoStreamingService(0, &stream), 0);

    vr::Shutdown();
    auto stats = sim::GetStats();
    EXPECT_FALSE(stats.overlayConnected);
    EXPECT_FALSE(stats.backgroundConnected);
    EXPECT_EQ(stats.shutdowns, 1);
    // Interfaces kept from before answer "no connection" instead of crashing.
    EXPECT_FALSE(system->IsTrackedDeviceConnected(0));
    EXPECT_FALSE(overlay->IsOverlayVisible(handle));
    // Handles end with the connection: the overlay's here, and the camera stream's below, are
    // refused as invalid.
    EXPECT_EQ(overlay->ShowOverlay(handle), vr::overlay_error::kInvalidHandle);
    vr::CameraFrameHeader header;
    EXPECT_EQ(camera->GetVideoStreamFrameBuffer(stream, vr::CameraFrameType::Undistorted, nullptr,
                                                0, &header, sizeof header),
              vr::camera_error::kInvalidHandle);
    char buffer[16];
    int32_t error = 0;
    system->GetStringTrackedDeviceProperty(0, vr::prop::kSerialNumber, buffer, sizeof buffer,
                                           &error);
    // Turning an error code into its name works without a connection, so a caller can still report
    // why its query failed.
    EXPECT_STREQ(system->GetPropErrorNameFromEnum(error), "TrackedProp_CouldNotContactServer");
    // The record outlives the connection and is only marked as no longer alive, so a test can look
    // at an overlay after Shutdown.
    EXPECT_FALSE(sim::Overlays().at(0).alive);
}

// The returned size counts the terminating zero: "HMD-1" needs 6 bytes, 127 characters just fill
// the buffer of 128, and 128 characters need 129. A buffer that is too small gets nothing, not a
// shortened text, and the needed size tells the caller how much to provide.
TEST_F(SimRuntime, StringPropertiesAndTheirErrors) {
    sim::Scenario s = HeadsetOnly();
    s.devices[0].properties[vr::prop::kModelNumber] = std::string(127, 'm');
    s.devices[0].properties[vr::prop::kRenderModelName] = std::string(128, 'r');
    sim::SetScenario(s);
    vr::VrSystem* system = vr::ConnectSystem(vr::ApplicationType::Overlay, nullptr);
    ASSERT_NE(system, nullptr);
    struct Case {
        uint32_t device;
        int32_t property;
        const char* errorName;
        uint32_t needed;
    } cases[] = {
        {0, vr::prop::kSerialNumber, "TrackedProp_Success", 6},
        {0, vr::prop::kModelNumber, "TrackedProp_Success", 128},  // just fits 128 bytes
        {0, vr::prop::kRenderModelName, "TrackedProp_BufferTooSmall", 129},
        {0, vr::prop::kCameraFirmwareDescription, "TrackedProp_ValueNotProvidedByDevice", 0},
        {3, vr::prop::kSerialNumber, "TrackedProp_InvalidDevice", 0},
        {99, vr::prop::kSerialNumber, "TrackedProp_InvalidDevice", 0},
    };
    for (const auto& c : cases) {
        char buffer[128];
        // Filled with a mark, so that a write on an error path shows up in the check of buffer[0]
        // below.
        std::memset(buffer, 'x', sizeof buffer);
        int32_t error = -1;
        uint32_t needed = system->GetStringTrackedDeviceProperty(c.device, c.property, buffer,
                                                                 sizeof buffer, &error);
        EXPECT_STREQ(system->GetPropErrorNameFromEnum(error), c.errorName) << c.property;
        EXPECT_EQ(needed, c.needed) << c.property;
        if (error == 0) {
            EXPECT_EQ(std::strlen(buffer), c.needed - 1);
        } else {
            EXPECT_EQ(buffer[0], 'x') << "nothing written on error";
        }
    }
}

// With 0.25 s of prediction, x becomes 0.5 + 1 x 0.25 = 0.75 and z becomes 0 - 2 x 0.25 = -0.5.
// The reported velocity stays the scenario's.
TEST_F(SimRuntime, PosesArePredictedByVelocity) {
    sim::Scenario s = HeadsetOnly();
    s.devices[0].pose.m[0][3] = 0.5f;
    s.devices[0].velocity = {{1.0f, 0, -2.0f}};
    sim::Device off = MakeDevice(2, "OFF");
    off.connected = false;
    sim::Device invalid = MakeDevice(3, "LOST");
    invalid.poseValid = false;
    s.devices.push_back(off);
    s.devices.push_back(invalid);
    sim::SetScenario(s);
    vr::VrSystem* system = vr::ConnectSystem(vr::ApplicationType::Overlay, nullptr);
    ASSERT_NE(system, nullptr);
    vr::DevicePose poses[vr::kMaxTrackedDevices];
    system->GetDeviceToAbsoluteTrackingPose(vr::TrackingUniverse::Standing, 0.25f, poses,
                                            vr::kMaxTrackedDevices);
    EXPECT_TRUE(poses[0].poseIsValid);
    EXPECT_FLOAT_EQ(poses[0].deviceToAbsoluteTracking.m[0][3], 0.75f);
    EXPECT_FLOAT_EQ(poses[0].deviceToAbsoluteTracking.m[2][3], -0.5f);
    EXPECT_FLOAT_EQ(poses[0].velocity.v[2], -2.0f);
    // The slot in the array is the device index, not the place in the scenario: index 1 was never
    // described, index 2 is described as disconnected, and both read as not connected. Device 3
    // shows that a device can be connected and still have no valid pose.
    EXPECT_FALSE(poses[1].deviceIsConnected);
    EXPECT_FALSE(poses[2].deviceIsConnected);
    EXPECT_TRUE(poses[3].deviceIsConnected);
    EXPECT_FALSE(poses[3].poseIsValid);
    // Prediction starts from the scenario's pose on each call, so asking for 0 s after 0.25 s
    // gives 0.5 again. A count of 1 asks for the headset alone.
    system->GetDeviceToAbsoluteTrackingPose(vr::TrackingUniverse::Standing, 0, poses, 1);
    EXPECT_FLOAT_EQ(poses[0].deviceToAbsoluteTracking.m[0][3], 0.5f);
}

// Mixes accepted and refused calls on one overlay, then checks the record at the end: it must hold
// the accepted values only.
TEST_F(SimRuntime, OverlayRecordsWhatWasSetAndSubmitted) {
    sim::Scenario s = HeadsetOnly();
    s.captureImages = true;
    sim::SetScenario(s);
    ASSERT_EQ(vr::Connect(vr::ApplicationType::Overlay), 0);
    vr::VrOverlayInterface* overlay = vr::GetOverlay();
    ASSERT_NE(overlay, nullptr);
    vr::OverlayHandle handle = 0, second = 0;
    ASSERT_EQ(overlay->CreateOverlay("key.one", "Name One", &handle), 0);
    // Keys are unique within the runtime. The refused call creates no second record, as the size
    // check below confirms, and second stays 0.
    EXPECT_EQ(overlay->CreateOverlay("key.one", "again", &second), vr::overlay_error::kKeyInUse);
    EXPECT_EQ(second, 0u);
    EXPECT_FALSE(overlay->IsOverlayVisible(handle));
    EXPECT_EQ(overlay->ShowOverlay(handle), 0);
    EXPECT_TRUE(overlay->IsOverlayVisible(handle));
    EXPECT_EQ(overlay->SetOverlayWidthInMeters(handle, 0.612f), 0);
    // A width of 0 is refused, and the 0.612 set before it must survive; the record is checked for
    // that below.
    EXPECT_EQ(overlay->SetOverlayWidthInMeters(handle, 0.0f), vr::overlay_error::kInvalidParameter);
    vr::Matrix34 m{{{1, 0, 0, 0.1f}, {0, 1, 0, -0.2f}, {0, 0, 1, -0.5f}}};
    EXPECT_EQ(overlay->SetOverlayTransformTrackedDeviceRelative(handle, 0, &m), 0);
    // 16 is one past the last device index. This refused call passes the same matrix, so the
    // transform checked below comes from the call for device 0.
    EXPECT_EQ(overlay->SetOverlayTransformTrackedDeviceRelative(handle, 16, &m),
              vr::overlay_error::kInvalidTrackedDevice);

    const uint8_t pixels[2 * 1 * 4] = {1, 2, 3, 4, 5, 6, 7, 8};
    vr::OverlayTexture cpu;
    cpu.type = vr::TextureType::CpuRgba;
    cpu.pixels = pixels;
    cpu.width = 2;
    cpu.height = 1;
    EXPECT_EQ(overlay->SetOverlayTexture(handle, &cpu), 0);
    vr::OverlayTexture empty;  // GL texture 0
    // Counts as a failed submission of this overlay and leaves the image read back before in
    // place. The next call names no existing overlay, so it is charged to none: failedSubmissions
    // ends at 1, not 2.
    EXPECT_EQ(overlay->SetOverlayTexture(handle, &empty), vr::overlay_error::kInvalidTexture);
    EXPECT_EQ(overlay->SetOverlayTexture(handle + 77, &cpu), vr::overlay_error::kInvalidHandle);

    auto records = sim::Overlays();
    ASSERT_EQ(records.size(), 1u);
    const auto& o = records[0];
    EXPECT_EQ(o.key, "key.one");
    EXPECT_EQ(o.name, "Name One");
    EXPECT_TRUE(o.shown);
    EXPECT_FLOAT_EQ(o.width, 0.612f);
    ASSERT_TRUE(o.transform.has_value());
    EXPECT_FLOAT_EQ(o.transform->m[1][3], -0.2f);
    EXPECT_EQ(o.submissions, 1u);
    EXPECT_EQ(o.failedSubmissions, 1u);
    EXPECT_EQ(o.imageWidth, 2u);
    EXPECT_EQ(o.image, std::vector<uint8_t>(pixels, pixels + 8));
}

// Two scenarios in one test: first the creation fails, then creation works while visibility and
// textures fail.
TEST_F(SimRuntime, OverlayErrorInjection) {
    sim::Scenario s = HeadsetOnly();
    s.errors.createOverlayError = vr::overlay_error::kRequestFailed;
    sim::SetScenario(s);
    ASSERT_EQ(vr::Connect(vr::ApplicationType::Overlay), 0);
    // Starts as 5 to show that a failed CreateOverlay sets the handle to 0, so a caller cannot go
    // on with a stale one.
    vr::OverlayHandle handle = 5;
    EXPECT_EQ(vr::GetOverlay()->CreateOverlay("k", "n", &handle),
              vr::overlay_error::kRequestFailed);
    EXPECT_EQ(handle, 0u);

    // Clears the creation error before the other two are set; otherwise the second half could not
    // get an overlay at all.
    s.errors = {};
    s.errors.overlayHidden = true;
    s.errors.textureError = vr::overlay_error::kInvalidTexture;
    sim::SetScenario(s);
    // Needed again because SetScenario dropped the connection made above.
    ASSERT_EQ(vr::Connect(vr::ApplicationType::Overlay), 0);
    vr::VrOverlayInterface* overlay = vr::GetOverlay();
    ASSERT_EQ(overlay->CreateOverlay("k", "n", &handle), 0);
    ASSERT_EQ(overlay->ShowOverlay(handle), 0);
    // ShowOverlay succeeded, yet the answer is false: overlayHidden changes what is reported, not
    // whether the call is accepted.
    EXPECT_FALSE(overlay->IsOverlayVisible(handle));
    vr::OverlayTexture gl;
    gl.handle = 3;
    EXPECT_EQ(overlay->SetOverlayTexture(handle, &gl), vr::overlay_error::kInvalidTexture);
    // 24 is the value of kInvalidTexture, the code injected above.
    EXPECT_STREQ(overlay->GetOverlayErrorNameFromEnum(24), "VROverlayError_InvalidTexture");
}

// Walks through one stream: sizes, a query for the header alone, refused calls, then two copies
// with one frame step between them.
TEST_F(SimRuntime, CameraFramesAdvanceAndCopyOnlyWhenAsked) {
    sim::Scenario s = HeadsetOnly();
    sim::Camera camera;
    camera.width = 8;
    camera.height = 4;
    // At rate 0 time has no influence, so the sequence numbers below are exact however slowly the
    // test runs.
    camera.framesPerSecond = 0;
    s.camera = camera;
    sim::SetScenario(s);
    ASSERT_EQ(vr::Connect(vr::ApplicationType::Background), 0);
    vr::VrTrackedCameraInterface* cam = vr::GetTrackedCamera();
    ASSERT_NE(cam, nullptr);
    bool has = false;
    EXPECT_EQ(cam->HasCamera(0, &has), 0);
    EXPECT_TRUE(has);
    // A device that is not described is no error here: the call succeeds and answers that there is
    // no camera.
    EXPECT_EQ(cam->HasCamera(1, &has), 0);
    EXPECT_FALSE(has);
    uint32_t w = 0, h = 0, size = 0;
    ASSERT_EQ(cam->GetCameraFrameSize(0, vr::CameraFrameType::Undistorted, &w, &h, &size), 0);
    // frameBufferSize was left at 0, so the size follows from the image: 8 x 4 pixels x 4 bytes =
    // 128.
    EXPECT_EQ(size, 8u * 4 * 4);
    vr::CameraStreamHandle stream = 0;
    ASSERT_EQ(cam->AcquireVideoStreamingService(0, &stream), 0);
    ASSERT_NE(stream, 0u);

    vr::CameraFrameHeader header;
    auto type = vr::CameraFrameType::Undistorted;
    // A null buffer of size 0 asks for the header alone. The first frame of a scenario has
    // sequence number 1, not 0.
    ASSERT_EQ(cam->GetVideoStreamFrameBuffer(stream, type, nullptr, 0, &header, sizeof header), 0);
    EXPECT_EQ(header.frameSequence, 1u);
    // The size of the header identifies its version, so a size other than that of
    // CameraFrameHeader is refused even though no image is asked for.
    EXPECT_EQ(header.width, 8u);
    EXPECT_EQ(cam->GetVideoStreamFrameBuffer(stream, type, nullptr, 0, &header, 100),
              vr::camera_error::kInvalidFrameHeaderVersion);
    // small is one byte short, 127 instead of 128, which is enough to be refused; there is no
    // partial copy.
    std::vector<uint8_t> first(size), second(size), small(size - 1);
    EXPECT_EQ(cam->GetVideoStreamFrameBuffer(stream, type, small.data(), size - 1, &header,
                                             sizeof header),
              vr::camera_error::kInvalidFrameBufferSize);
    ASSERT_EQ(
        cam->GetVideoStreamFrameBuffer(stream, type, first.data(), size, &header, sizeof header),
        0);
    sim::AdvanceCameraFrame();
    ASSERT_EQ(
        cam->GetVideoStreamFrameBuffer(stream, type, second.data(), size, &header, sizeof header),
        0);
    EXPECT_EQ(header.frameSequence, 2u);
    EXPECT_NE(first, second) << "the pattern moves with the sequence number";
    // Byte 3 is the alpha of the first pixel.
    EXPECT_EQ(first[3], 255) << "opaque";
    auto stats = sim::GetStats();
    // The refused calls are in neither counter: one header query and two copies are what remains
    // of the five calls.
    EXPECT_EQ(stats.cameraHeaderQueries, 1u);
    EXPECT_EQ(stats.cameraFrameCopies, 2u);
}

// At 100 frames per second a frame lasts 10 ms, so 50 ms hold about five. Only an increase is
// asserted, because a loaded machine may sleep longer and the exact number would then differ.
TEST_F(SimRuntime, TimedCameraFramesFollowTheFrameRate) {
    sim::Scenario s = HeadsetOnly();
    sim::Camera camera;
    camera.framesPerSecond = 100;
    s.camera = camera;
    sim::SetScenario(s);
    ASSERT_EQ(vr::Connect(vr::ApplicationType::Background), 0);
    vr::VrTrackedCameraInterface* cam = vr::GetTrackedCamera();
    vr::CameraStreamHandle stream = 0;
    ASSERT_EQ(cam->AcquireVideoStreamingService(0, &stream), 0);
    vr::CameraFrameHeader a, b;
    auto type = vr::CameraFrameType::Undistorted;
    ASSERT_EQ(cam->GetVideoStreamFrameBuffer(stream, type, nullptr, 0, &a, sizeof a), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(cam->GetVideoStreamFrameBuffer(stream, type, nullptr, 0, &b, sizeof b), 0);
    EXPECT_GT(b.frameSequence, a.frameSequence);
}

// Each injected error must hit its own call and leave the others working, so every case checks all
// three calls.
TEST_F(SimRuntime, CameraErrorInjection) {
    struct Case {
        const char* name;
        std::optional<sim::Camera> camera;
        bool has;
        int32_t hasError, sizeError, streamError;
    };
    sim::Camera hasFails, sizeFails, streamFails;
    hasFails.hasCameraError = vr::camera_error::kOperationFailed;
    sizeFails.frameSizeError = vr::camera_error::kOperationFailed;
    streamFails.streamError = vr::camera_error::kStreamSetupFailure;
    // The expected codes are numbers again. Without a camera, HasCamera succeeds and answers
    // false, while the frame size and the stream fail with 105. When HasCamera itself fails, the
    // other two still work.
    Case cases[] = {
        {"no camera", std::nullopt, false, 0, 105, 105},
        {"HasCamera fails", hasFails, false, 100, 0, 0},
        {"frame size fails", sizeFails, true, 0, 100, 0},
        {"stream fails", streamFails, true, 0, 0, 108},
    };
    for (const auto& c : cases) {
        sim::Scenario s = HeadsetOnly();
        s.camera = c.camera;
        sim::SetScenario(s);
        ASSERT_EQ(vr::Connect(vr::ApplicationType::Background), 0);
        vr::VrTrackedCameraInterface* cam = vr::GetTrackedCamera();
        // Starts as the opposite of what is expected, so the call has to write the answer. That
        // includes the case where it fails, in which it must set false.
        bool has = !c.has;
        EXPECT_EQ(cam->HasCamera(0, &has), c.hasError) << c.name;
        EXPECT_EQ(has, c.has) << c.name;
        uint32_t w, h, size;
        EXPECT_EQ(cam->GetCameraFrameSize(0, vr::CameraFrameType::Undistorted, &w, &h, &size),
                  c.sizeError)
            << c.name;
        // Starts as a handle that is not 0, so a failed call is seen to clear it.
        vr::CameraStreamHandle stream = 9;
        EXPECT_EQ(cam->AcquireVideoStreamingService(0, &stream), c.streamError) << c.name;
        EXPECT_EQ(stream == 0, c.streamError != 0) << c.name;
    }
}

// Covers the whole path from a submitted image through the background writer to a file that
// another decoder reads back to the same bytes.
TEST_F(SimRuntime, SnapshotIsAPngOfTheSubmittedImage) {
    testing_support::TempDir dir;
    sim::Scenario s = HeadsetOnly();
    // captureImages stays false: naming a snapshot file is enough to have submissions read back,
    // though only about once a second.
    s.snapshotPath = dir / "overlay.png";
    sim::SetScenario(s);
    ASSERT_EQ(vr::Connect(vr::ApplicationType::Overlay), 0);
    vr::VrOverlayInterface* overlay = vr::GetOverlay();
    vr::OverlayHandle handle = 0;
    ASSERT_EQ(overlay->CreateOverlay("k", "n", &handle), 0);
    std::vector<uint8_t> pixels(3 * 2 * 4);
    // 24 different bytes from 0 to 230, so swapped rows, columns or channels would show in the
    // comparison.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 10);
    vr::OverlayTexture cpu;
    cpu.type = vr::TextureType::CpuRgba;
    cpu.pixels = pixels.data();
    cpu.width = 3;
    cpu.height = 2;
    ASSERT_EQ(overlay->SetOverlayTexture(handle, &cpu), 0);
    // A second submission within the second does not read back again.
    std::vector<uint8_t> other(pixels.size(), 0);
    // All zeros, so the decoded picture tells which of the two submissions was written.
    cpu.pixels = other.data();
    ASSERT_EQ(overlay->SetOverlayTexture(handle, &cpu), 0);
    // The files are written by another thread; without waiting, the checks below could run before
    // they exist.
    sim::FlushSnapshots();

    std::string png = testing_support::ReadFileOrEmpty(s.snapshotPath);
    ASSERT_FALSE(png.empty());
    int w = 0, h = 0, n = 0;
    // PNG is lossless and the image has four channels, so the decoded bytes must equal the
    // submitted ones exactly, alpha included.
    unsigned char* decoded = stbi_load_from_memory(
        reinterpret_cast<const unsigned char*>(png.data()), int(png.size()), &w, &h, &n, 4);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(std::vector<uint8_t>(decoded, decoded + pixels.size()), pixels);
    stbi_image_free(decoded);
    EXPECT_EQ(sim::GetStats().snapshotsWritten, 1u);
    // The counters as of the snapshot's submission, beside it.
    std::string stats = testing_support::ReadFileOrEmpty(s.snapshotPath + ".json");
    // The time in the middle cannot be predicted, so the start and the end of the text are checked
    // separately. It says 1 submission although two were made, because the counters belong to the
    // picture and the second submission came too soon to be written.
    EXPECT_EQ(stats.rfind("{\"failedSubmissions\":0,\"monotonicMs\":", 0), 0u) << stats;
    EXPECT_NE(stats.find(",\"submissions\":1}"), std::string::npos) << stats;
}

// A round of the writer without a picture must not be taken for a failed one: no message and no
// PNG, but the counters file is there.
TEST_F(SimRuntime, CountersWithoutAPictureAreNoFailedSnapshot) {
    testing_support::TempDir dir;
    sim::Scenario s = HeadsetOnly();
    s.snapshotPath = dir / "overlay.png";
    sim::SetScenario(s);
    // A texture that cannot be read back: the counters are due, the picture not.
    sim::SetTextureReadback(
        [](uint64_t, uint32_t*, uint32_t*, std::vector<uint8_t>*) { return false; });
    ASSERT_EQ(vr::Connect(vr::ApplicationType::Overlay), 0);
    vr::OverlayHandle handle = 0;
    ASSERT_EQ(vr::GetOverlay()->CreateOverlay("k", "n", &handle), 0);
    vr::OverlayTexture gl;
    gl.handle = 7;
    // The message would come from the writer thread, so the capture begins before the submission
    // and ends only after the flush.
    testing::internal::CaptureStderr();
    // The submission itself succeeds: a texture that cannot be read back is a matter for the
    // simulator, not an error for the submitting program.
    ASSERT_EQ(vr::GetOverlay()->SetOverlayTexture(handle, &gl), 0);
    sim::FlushSnapshots();
    std::string err = testing::internal::GetCapturedStderr();
    // Put back by hand, because TearDown clears only the scenario and the later tests share the
    // process.
    sim::SetTextureReadback(&sim::ReadGlTexture);
    EXPECT_EQ(err.find("cannot write snapshot"), std::string::npos) << err;
    EXPECT_FALSE(testing_support::FileExists(s.snapshotPath));
    EXPECT_NE(testing_support::ReadFileOrEmpty(s.snapshotPath + ".json").find("\"submissions\":1}"),
              std::string::npos);
}

// Ties the shipped file to the parser: a key that the parser no longer knows, or a default without
// its second device's serial number or its camera, fails here. The path comes from the source
// directory fixed at build time, so the working directory does not matter.
TEST(SimScenario, ParsesTheShippedDefault) {
    sim::Scenario s;
    std::string error;
    ASSERT_TRUE(sim::LoadScenarioFile(TARMIN_SOURCE_DIR "/platform/vr/sim/scenarios/default.json",
                                      &s, &error))
        << error;
    ASSERT_EQ(s.devices.size(), 2u);
    EXPECT_EQ(s.devices[0].index, 0u);
    EXPECT_FALSE(s.devices[1].properties.at(vr::prop::kSerialNumber).empty());
    EXPECT_TRUE(s.camera.has_value());
}

// First one text with values unlike the defaults, then a table of texts that each contain one
// mistake.
TEST(SimScenario, ReadsEveryFieldAndRefusesMistakes) {
    sim::Scenario s;
    std::string error;
    ASSERT_TRUE(sim::ParseScenario(R"({
        "devices": [{"index": 5, "serial": "A\"B", "properties": {"1003": "rm"},
                     "position": [1, 2, 3], "rotation": [[0,1,0],[1,0,0],[0,0,1]],
                     "velocity": [0.05, 0, 0], "poseValid": false, "connected": true}],
        "camera": {"width": 4, "height": 2, "frameBufferSize": 24, "framesPerSecond": 0,
                   "streamError": 108},
        "errors": {"overlayInitError": 108, "withheldInterfaces": ["IVRCompositor_019"],
                   "overlayHidden": true, "textureError": 24},
        "snapshot": "x.png", "captureImages": true})",
                                   &s, &error))
        << error;
    const auto& d = s.devices.at(0);
    EXPECT_EQ(d.index, 5u);
    // The named key "serial" and the numbered key "1003" land in the same map, the former under
    // 1002. The escaped quote shows that strings are decoded, not copied.
    EXPECT_EQ(d.properties.at(1002), "A\"B");
    EXPECT_EQ(d.properties.at(1003), "rm");
    // Position goes to the fourth column and rotation to the first three, so both can be checked
    // in one matrix.
    EXPECT_FLOAT_EQ(d.pose.m[2][3], 3.0f);
    EXPECT_FLOAT_EQ(d.pose.m[0][1], 1.0f);
    EXPECT_FLOAT_EQ(d.velocity.v[0], 0.05f);
    EXPECT_FALSE(d.poseValid);
    // Less than the 32 bytes of a 4x2 image and still accepted: a reported size that does not fit
    // is something a scenario may want to simulate.
    EXPECT_EQ(s.camera->frameBufferSize, 24u);
    EXPECT_EQ(s.camera->streamError, 108);
    EXPECT_EQ(s.errors.withheldInterfaces.at(0), "IVRCompositor_019");
    EXPECT_TRUE(s.errors.overlayHidden);
    EXPECT_EQ(s.snapshotPath, "x.png");
    EXPECT_TRUE(s.captureImages);

    // says is a part of the expected message, so a text refused for another reason than the
    // intended one fails the test. The last entry is not JSON at all, and its message comes from
    // the JSON library.
    struct Bad {
        const char* json;
        const char* says;
    } bad[] = {
        {R"({"devices": [{"index": 0, "serail": "x"}]})", "unknown key \"serail\""},
        {R"({"devices": [{"index": 16}]})", "0 to 15"},
        {R"({"devices": [{"index": 1}, {"index": 1}]})", "appears twice"},
        {R"({"devices": [{"serial": "x"}]})", "needs an \"index\""},
        {R"({"errors": {"textureErr": 1}})", "unknown key"},
        {R"({"camera": {"width": 0}})", "camera size"},
        {R"({"devices": [{"index": 0, "position": [1, 2]}]})", "3 numbers"},
        {R"({"devices": [{"index": 1.5}]})", "integer"},
        {R"({"devices": [{"index": 0, "position": [1e300, 0, 0]}]})", "fit a float"},
        {R"({"devices": [{"index": 0, "velocity": [0, -1e39, 0]}]})", "fit a float"},
        {R"({"devices": [{"index": 0, "properties": {" 1000": "x"}}]})", "property numbers"},
        {R"({"devices": [{"index": 0, "properties": {"+1000": "x"}}]})", "property numbers"},
        {R"({"devices": [{"index": 0, "properties": {"-5": "x"}}]})", "property numbers"},
        {R"({"devices": [{"index": 0, "properties": {"1e3": "x"}}]})", "property numbers"},
        {R"({"devices": [{"index": 0, "properties": {"": "x"}}]})", "property numbers"},
        {R"({"devices": [{"index": 0, "properties": {"99999999999": "x"}}]})", "property numbers"},
        {R"([1,)", "parse"},
    };
    for (const auto& b : bad) {
        sim::Scenario unused;
        // Cleared in each round so that a message left by the entry before cannot satisfy the
        // check.
        error.clear();
        EXPECT_FALSE(sim::ParseScenario(b.json, &unused, &error)) << b.json;
        EXPECT_NE(error.find(b.says), std::string::npos) << b.json << " -> " << error;
    }
}

// A FIFO named as the scenario file must not hang the start.
TEST(SimScenario, ScenarioFileThatIsNoRegularFileIsRefused) {
    testing_support::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
    sim::Scenario s;
    std::string error;
    EXPECT_FALSE(sim::LoadScenarioFile(dir / "fifo.json", &s, &error));
    // The reason given by the file reader must survive the prefix that LoadScenarioFile puts
    // before it.
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

// Changes the environment of the whole process, so it ends by removing both variables and loading
// once more, which leaves no runtime behind for later tests.
TEST(SimScenario, EnvironmentNamesTheScenarioAndTheSnapshot) {
    testing_support::TempDir dir;
    std::string path = dir.Write("s.json", R"({"devices": [{"index": 0, "serial": "ENV"}]})");
    setenv("TARMIN_VR_SCENARIO", path.c_str(), 1);
    // The scenario file names no snapshot, so the picture found below can only come from this
    // variable.
    setenv("TARMIN_VR_SNAPSHOT", (dir / "snap.png").c_str(), 1);
    // Called explicitly because the environment is otherwise read only at the first runtime call,
    // which an earlier test may already have made.
    sim::LoadScenarioFromEnvironment();
    vr::VrSystem* system = vr::ConnectSystem(vr::ApplicationType::Overlay, nullptr);
    ASSERT_NE(system, nullptr);
    char serial[16] = {};
    // The error pointer may be null when the caller does not need the reason.
    system->GetStringTrackedDeviceProperty(0, vr::prop::kSerialNumber, serial, sizeof serial,
                                           nullptr);
    EXPECT_STREQ(serial, "ENV");
    vr::OverlayHandle handle = 0;
    ASSERT_EQ(vr::GetOverlay()->CreateOverlay("k", "n", &handle), 0);
    const uint8_t pixel[4] = {9, 9, 9, 255};
    vr::OverlayTexture cpu;
    cpu.type = vr::TextureType::CpuRgba;
    cpu.pixels = pixel;
    cpu.width = cpu.height = 1;
    ASSERT_EQ(vr::GetOverlay()->SetOverlayTexture(handle, &cpu), 0);
    sim::FlushSnapshots();
    EXPECT_TRUE(testing_support::FileExists(dir / "snap.png"));

    // A broken file means no runtime, with one line saying why.
    dir.Write("s.json", "{");
    testing::internal::CaptureStderr();
    sim::LoadScenarioFromEnvironment();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("vr simulator:"), std::string::npos) << err;
    // The scenario loaded before must be gone: after a file that cannot be parsed, the simulator
    // has no runtime instead of keeping the old one.
    EXPECT_NE(vr::Connect(vr::ApplicationType::Overlay), 0);

    unsetenv("TARMIN_VR_SCENARIO");
    unsetenv("TARMIN_VR_SNAPSHOT");
    sim::LoadScenarioFromEnvironment();
    EXPECT_NE(vr::Connect(vr::ApplicationType::Overlay), 0);
}

}  // namespace
