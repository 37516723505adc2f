// The connected-device list and the devices text, against the simulated
// runtime; and listing from two threads while the rendering thread's calls run.
#include "vr/tracked_devices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

#include "config/user_settings.h"
#include "platform/vr/sim/sim_runtime.h"
#include "testing/vr_test_scenarios.h"
#include "vr/tracked_camera.h"
#include "vr/vr_overlay.h"

namespace sim = platform::vr::sim;
namespace vr = platform::vr;

namespace {

class TrackedDevicesTest : public ::testing::Test {
  protected:
    void TearDown() override { sim::ClearScenario(); }

    // The scenario has to be set before the overlay is built, because the constructor is what
    // connects to the runtime. Its start-up messages are captured and thrown away to keep the test
    // output readable. The caller owns the overlay.
    std::unique_ptr<tarmin::VrOverlay> Connect(const sim::Scenario& s,
                                               const tarmin::DevicesTextOptions& options = {}) {
        sim::SetScenario(s);
        testing::internal::CaptureStdout();
        auto overlay = std::make_unique<tarmin::VrOverlay>(&settings, nullptr, options);
        testing::internal::GetCapturedStdout();
        return overlay;
    }

    // Overlays get a pointer to this member. As part of the fixture it outlives the overlays local
    // to a test body.
    tarmin::UserSettings settings{nullptr};
};

// Device 3 is disconnected and index 4 is not used, so a place in the list and a device index
// differ: the tracker is at position 3 but is device 5. Tests that mix the two up fail on it.
sim::Scenario HeadsetBaseStationsAndTracker() {
    sim::Scenario s;
    s.devices.push_back(vr_test::Device(0, "HMD"));
    s.devices.push_back(vr_test::Device(1, "LHB-1"));
    s.devices.push_back(vr_test::Device(2, "LHB-2"));
    auto off = vr_test::Device(3, "OFF");
    off.connected = false;
    s.devices.push_back(off);
    auto tracker = vr_test::Device(5, "TRK-5");
    tracker.velocity = {{0.03f, 0.04f, 0}};  // 0.05 m/s
    s.devices.push_back(tracker);
    return s;
}

TEST_F(TrackedDevicesTest, ListAndTextOfConnectedDevices) {
    auto overlay = Connect(HeadsetBaseStationsAndTracker());
    auto devices = overlay->ListConnectedDevices();
    ASSERT_EQ(devices.size(), 4u);
    const char* serials[] = {"HMD", "LHB-1", "LHB-2", "TRK-5"};
    const uint32_t indices[] = {0, 1, 2, 5};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_STREQ(devices[i].serial, serials[i]);
        EXPECT_EQ(devices[i].deviceIndex, indices[i]);
        // Only the tracker has a speed, and it reaches the limit through two axes together.
        EXPECT_EQ(devices[i].moving, i == 3);
    }
    EXPECT_EQ(overlay->TrackedDevicesJson(),
              "[ {\"deviceIndex\":0, \"model\": \"Model 0\", \"serialNumber\": \"HMD\", "
              "\"renderingModel\": \"render_0\", \"moving\": 0},"
              "{\"deviceIndex\":1, \"model\": \"Model 1\", \"serialNumber\": \"LHB-1\", "
              "\"renderingModel\": \"render_1\", \"moving\": 0},"
              "{\"deviceIndex\":2, \"model\": \"Model 2\", \"serialNumber\": \"LHB-2\", "
              "\"renderingModel\": \"render_2\", \"moving\": 0},"
              "{\"deviceIndex\":5, \"model\": \"Model 5\", \"serialNumber\": \"TRK-5\", "
              "\"renderingModel\": \"render_5\", \"moving\": 1}]");
    char out[tarmin::kTrackedDevicesJsonCapacity];
    // The buffer version must give the same text as the string version when there is room, and its
    // result counts the characters without the terminator.
    size_t length = overlay->BuildTrackedDevicesJson(out, sizeof out);
    EXPECT_EQ(std::string(out), overlay->TrackedDevicesJson());
    EXPECT_EQ(length, std::strlen(out));
}

// The legacy build's text: a line break after each separator, and moving
// from 0.02 m/s.
TEST_F(TrackedDevicesTest, LegacyLayoutAndMovingSpeed) {
    auto scenario = HeadsetBaseStationsAndTracker();
    // LHB-1 moves at exactly the legacy limit, which counts as moving; it would be still under the
    // default limit of 0.05.
    scenario.devices[1].velocity = {{0.02f, 0, 0}};
    auto overlay = Connect(scenario, {0.02f, true});
    auto devices = overlay->ListConnectedDevices();
    ASSERT_EQ(devices.size(), 4u);
    EXPECT_TRUE(devices[1].moving);
    EXPECT_FALSE(devices[2].moving);
    std::string text = overlay->TrackedDevicesJson();
    // A match at position 0 means that the text starts with this, including the line break after
    // the opening bracket.
    EXPECT_EQ(text.rfind("[ \n{\"deviceIndex\":0, ", 0), 0u) << text;
    EXPECT_NE(text.find("\"moving\": 0},\n{\"deviceIndex\":1, "), std::string::npos) << text;
    EXPECT_NE(text.find("\"serialNumber\": \"LHB-1\", \"renderingModel\": \"render_1\", "
                        "\"moving\": 1},\n{"),
              std::string::npos)
        << text;
    // The extra line breaks must leave valid JSON. With exceptions turned off, a parse error gives
    // a discarded value, so the text can be printed on failure.
    EXPECT_FALSE(nlohmann::json::parse(text, nullptr, false).is_discarded()) << text;
}

TEST_F(TrackedDevicesTest, NoRuntimeMeansNoDevice) {
    sim::ClearScenario();
    testing::internal::CaptureStdout();
    tarmin::VrOverlay overlay(&settings, nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(overlay.ListConnectedDevices().empty());
    // Filled with other characters, so that the check below also proves that the terminator was
    // written.
    char out[8] = "xxxxxxx";
    // An empty list has no space after the bracket: two characters, and the terminator is not
    // counted.
    EXPECT_EQ(overlay.BuildTrackedDevicesJson(out, sizeof out), 2u);
    EXPECT_STREQ(out, "[]");
}

TEST_F(TrackedDevicesTest, MovingFromFiveCentimetresASecond) {
    // The length of the vector decides, not a single axis: 0.03 and 0.04 are each below the limit,
    // but together make 0.05. The limit itself counts as moving, and the sign of a component does
    // not matter.
    struct Case {
        vr::Vector3 velocity;
        bool moving;
    } cases[] = {
        {{{0.05f, 0, 0}}, true}, {{{0, 0, -0.05f}}, true},    {{{0.049f, 0, 0}}, false},
        {{{0, 0, 0}}, false},    {{{0.03f, 0.04f, 0}}, true}, {{{-1, 2, 3}}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tarmin::IsMoving(c.velocity), c.moving)
            << c.velocity.v[0] << " " << c.velocity.v[1] << " " << c.velocity.v[2];
    }
}

TEST_F(TrackedDevicesTest, UnreadableAndUnusualProperties) {
    sim::Scenario s;
    auto hmd = vr_test::Device(0, std::string(128, 's'));  // one past the 127-character limit
    hmd.properties.erase(vr::prop::kModelNumber);
    s.devices.push_back(hmd);
    // The quote, the backslash and the line break all need escaping in JSON; the parsed value
    // below must give them back unchanged.
    s.devices.push_back(vr_test::Device(1, "SN\"with\\quote\n"));
    s.devices.push_back(vr_test::Device(2, std::string(127, 'k')));
    auto overlay = Connect(s);

    auto devices = overlay->ListConnectedDevices();
    ASSERT_EQ(devices.size(), 3u);
    // A property that cannot be read does not drop the device from the list; the name of the error
    // takes the place of the value.
    EXPECT_STREQ(devices[0].serial, "TrackedProp_BufferTooSmall");
    // The longest serial that fits comes through whole.
    EXPECT_EQ(std::string(devices[2].serial), std::string(127, 'k'));

    std::string text = overlay->TrackedDevicesJson();
    nlohmann::json parsed = nlohmann::json::parse(text);  // throws on a broken array
    ASSERT_EQ(parsed.size(), 3u);
    EXPECT_EQ(parsed[0]["serialNumber"], "TrackedProp_BufferTooSmall");
    EXPECT_EQ(parsed[0]["model"], "TrackedProp_ValueNotProvidedByDevice");
    EXPECT_EQ(parsed[1]["serialNumber"], "SN\"with\\quote\n");
    EXPECT_EQ(parsed[1]["deviceIndex"], 1);
}

TEST_F(TrackedDevicesTest, ATextThatDoesNotFitIsCutAtWholeEntries) {
    // Sixteen devices whose properties are 127 quotes: escaped, the text is
    // far longer than the export's 7491 bytes.
    sim::Scenario s;
    // A quote takes two characters once escaped, so the three properties alone make 3 * 254 = 762
    // characters a device, and 12192 for sixteen.
    for (uint32_t i = 0; i < 16; ++i) {
        auto d = vr_test::Device(i, std::string(127, '"'));
        d.properties[vr::prop::kModelNumber] = std::string(127, '"');
        d.properties[vr::prop::kRenderModelName] = std::string(127, '"');
        s.devices.push_back(d);
    }
    auto overlay = Connect(s);
    std::string full = overlay->TrackedDevicesJson();
    ASSERT_GT(full.size(), tarmin::kTrackedDevicesJsonCapacity);

    for (size_t capacity : {size_t{tarmin::kTrackedDevicesJsonCapacity}, size_t{4096}}) {
        // The 16 extra bytes are a guard area: a write past the stated capacity would overwrite a
        // '#'.
        std::vector<char> out(capacity + 16, '#');
        size_t length = overlay->BuildTrackedDevicesJson(out.data(), capacity);
        EXPECT_LT(length, capacity);
        EXPECT_EQ(out[length], '\0');
        EXPECT_EQ(out[capacity], '#') << "nothing written past the buffer";
        // Parsing throws if an entry was cut in the middle or the closing bracket is missing.
        nlohmann::json parsed = nlohmann::json::parse(std::string(out.data()));
        ASSERT_TRUE(parsed.is_array());
        EXPECT_GT(parsed.size(), 0u);
        // Some entries must have been kept and some left out, or the cut was not exercised.
        EXPECT_LT(parsed.size(), 16u);
        // One more entry would not have fitted.
        EXPECT_GT(length + (full.size() - 2) / 16 + 2, capacity);
    }
}

TEST(TrackedDevicesText, CopyWithCapacity) {
    // Entries bring their own separators, a space before the first and a comma before the second.
    // Each is 8 characters long, so one entry needs 1 + 8 + 1 characters and a terminator, 11
    // bytes, and both need 19. One byte less drops the last entry whole. Below 3 bytes not even
    // the brackets fit, and the result is an empty string.
    std::vector<std::string> entries = {" {\"a\":1}", ",{\"b\":2}"};
    struct Case {
        size_t capacity;
        const char* text;
    } cases[] = {
        {1, ""},
        {2, ""},
        {3, "[]"},
        {10, "[]"},
        {11, "[ {\"a\":1}]"},
        {18, "[ {\"a\":1}]"},
        {19, "[ {\"a\":1},{\"b\":2}]"},
        {100, "[ {\"a\":1},{\"b\":2}]"},
    };
    for (const auto& c : cases) {
        // One byte more than the function is told about, to show that it stays within the
        // capacity.
        std::vector<char> out(c.capacity + 1, '#');
        size_t length = tarmin::CopyTrackedDevicesJson(entries, out.data(), c.capacity);
        EXPECT_STREQ(out.data(), c.text) << c.capacity;
        EXPECT_EQ(length, std::strlen(c.text)) << c.capacity;
        EXPECT_EQ(out[c.capacity], '#') << c.capacity;
    }
    // A null buffer is accepted and reported as nothing written.
    EXPECT_EQ(tarmin::CopyTrackedDevicesJson(entries, nullptr, 10), 0u);
}

// Export callers and the API server list devices while the rendering thread
// reads poses, re-places and submits the overlay. Run under ThreadSanitizer.
TEST_F(TrackedDevicesTest, ListingFromTwoThreadsWhileRendering) {
    auto overlay = Connect(HeadsetBaseStationsAndTracker());
    ASSERT_TRUE(overlay->HasOverlay());
    // The scenario does not change during the test, so every listing on any thread must give
    // exactly this text.
    const std::string expected = overlay->TrackedDevicesJson();
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};

    // Each round lists the devices, builds the text and then sets the pairing to this thread's own
    // position. The two threads thus keep overwriting each other's pairing while it is being read.
    auto lister = [&](int position) {
        for (int i = 0; i < 300; ++i) {
            auto devices = overlay->ListConnectedDevices();
            if (devices.size() != 4 || std::strcmp(devices[3].serial, "TRK-5") != 0) ++failures;
            char out[tarmin::kTrackedDevicesJsonCapacity];
            overlay->BuildTrackedDevicesJson(out, sizeof out);
            if (expected != out) ++failures;
            overlay->SetSelectedTracker(position, devices[position].deviceIndex);
        }
    };
    std::thread render([&] {
        // Lives as long as the render loop, because the texture only points to it.
        const uint8_t pixel[4] = {0, 0, 0, 255};
        vr::OverlayTexture texture;
        texture.type = vr::TextureType::CpuRgba;
        texture.pixels = pixel;
        texture.width = texture.height = 1;
        while (!stop) {
            float m[16];
            overlay->GetDevicePoseMatrix(0, m);
            overlay->GetKeyboardPoseMatrix(m);
            // Position and device are fetched in one call; a mix such as position 3 with device 1
            // would mean that half of another thread's pairing was seen. Until a lister has set
            // one, both are -1.
            auto [position, device] = overlay->SelectedTracker();
            // A pairing is read whole: position 3 is device 5, position 1 device 1.
            if (!((position == -1 && device == -1) || (position == 3 && device == 5) ||
                  (position == 1 && device == 1))) {
                ++failures;
            }
            int32_t error = 0;
            if (!overlay->SubmitFrame(texture, &error) || error != 0) ++failures;
        }
    });
    std::thread server([&] {
        while (!stop) {
            // Flips the lowest bit of posMode, so the transform is updated from settings that keep
            // changing.
            settings.Update([](tarmin::UserSettingsFields& f) { f.overlay.posMode ^= 1; });
            overlay->UpdateOverlayTransform();
        }
    });
    std::thread a(lister, 3), b(lister, 1);
    // The listers end by themselves after 300 rounds. They are joined before stop is set, so that
    // the other two threads keep running for as long as there is listing.
    a.join();
    b.join();
    stop = true;
    render.join();
    server.join();
    // The threads only count failures; the count is read once all of them have ended.
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
