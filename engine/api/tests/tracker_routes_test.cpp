// The devices reply and the pairing by serial, through Dispatch with the
// simulated runtime.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "config/settings.h"
#include "testing/test_support.h"
#include "vr_api_fixture.h"

namespace {

using namespace api_testing;
using nlohmann::json;
namespace vr = platform::vr;

sim::Scenario DevicesWith(int count, const std::string& property) {
    sim::Scenario s;
    for (int i = 0; i < count; ++i) {
        auto d = vr_test::Device(static_cast<uint32_t>(i), "");
        for (int32_t p :
             {vr::prop::kModelNumber, vr::prop::kSerialNumber, vr::prop::kRenderModelName}) {
            d.properties[p] = property + std::to_string(i);
        }
        s.devices.push_back(d);
    }
    return s;
}

TEST(TrackedDevicesRoute, NoDeviceOrNoRuntime) {
    const sim::Scenario none;
    for (const sim::Scenario* scenario : {&none, static_cast<const sim::Scenario*>(nullptr)}) {
        VrApi api(scenario);
        EXPECT_EQ(api.Call("/getTrackedDevices", "not read"), R"({"devices":[],"error_code":0})");
    }
    // After StopOverlay there is no overlay at all.
    Api api;
    EXPECT_EQ(api.Call("/getTrackedDevices", ""), R"({"devices":[],"error_code":0})");
    EXPECT_TRUE(api.Events().empty());
}

TEST(TrackedDevicesRoute, OneDeviceWithSortedKeys) {
    sim::Scenario s;
    s.devices.push_back(vr_test::Device(0, "HMD-0001"));
    s.devices[0].velocity = {{0.03f, 0.04f, 0}};
    VrApi api(&s);
    EXPECT_EQ(api.Call("/getTrackedDevices", ""),
              R"({"devices":[{"deviceIndex":0,"model":"Model 0","moving":1,)"
              R"("renderingModel":"render_0","serialNumber":"HMD-0001"}],"error_code":0})");
}

// Properties that would break an unescaped text come back as they are.
TEST(TrackedDevicesRoute, PropertiesNeedingEscapes) {
    sim::Scenario s;
    s.devices.push_back(vr_test::Device(0, "quote\" back\\slash \n tab\t"));
    VrApi api(&s);
    json reply = json::parse(api.Call("/getTrackedDevices", ""));
    EXPECT_EQ(reply["error_code"], 0);
    EXPECT_EQ(reply["devices"][0]["serialNumber"], "quote\" back\\slash \n tab\t");
}

// Sixteen entries of the longest properties are about twice the reply's
// limit: whole entries from the first on, and a reply that stays JSON.
TEST(TrackedDevicesRoute, SixteenLongEntriesFitByWholeEntries) {
    std::string longProperty(125, 'p');  // 127 characters with the number
    sim::Scenario s = DevicesWith(16, longProperty);
    VrApi api(&s);
    std::string text = api.Call("/getTrackedDevices", "");
    EXPECT_LE(text.size(), 4095u);
    json reply = json::parse(text);
    EXPECT_EQ(reply["error_code"], 0);
    const json& devices = reply["devices"];
    ASSERT_EQ(devices.size(), 8u) << text;  // as many as the 4096-byte devices text holds
    for (size_t i = 0; i < devices.size(); ++i) {
        EXPECT_EQ(devices[i]["deviceIndex"], i);
        EXPECT_EQ(devices[i]["serialNumber"], longProperty + std::to_string(i));
        EXPECT_EQ(devices[i]["model"], longProperty + std::to_string(i));
    }
}

// Escaped control characters make few but long entries; for two of them the
// compact reply can be longer than the text the engine built. The reply then
// holds fewer devices, never a cut one.
TEST(TrackedDevicesRoute, ReplyNearTheLimitDropsWholeDevices) {
    const std::string serial(100, '\x01');  // six characters each, escaped
    int shortened = 0;
    for (size_t modelLength = 100; modelLength <= 127; ++modelLength) {
        sim::Scenario s = DevicesWith(2, serial);
        for (auto& d : s.devices)
            d.properties[vr::prop::kModelNumber] = std::string(modelLength, '\x02');
        VrApi api(&s);
        char built[4096];
        api.overlay->BuildTrackedDevicesJson(built, sizeof built);
        size_t inText = json::parse(built).size();

        std::string text = api.Call("/getTrackedDevices", "");
        ASSERT_LE(text.size(), 4095u) << modelLength;
        json reply = json::parse(text);
        ASSERT_EQ(reply["error_code"], 0) << modelLength;
        const json& devices = reply["devices"];
        ASSERT_GE(devices.size(), 1u) << modelLength;
        ASSERT_LE(devices.size(), inText);
        for (size_t i = 0; i < devices.size(); ++i) {
            EXPECT_EQ(devices[i]["serialNumber"], serial + std::to_string(i));
            EXPECT_EQ(devices[i]["model"], std::string(modelLength, '\x02'));
        }
        if (devices.size() < inText) ++shortened;
    }
    EXPECT_GT(shortened, 0) << "no length came near the limit";
}

class PairingRoute : public testing::Test {
  protected:
    void SetUp() override {
        settingsFile = api.dir.Write("Resources/settings.json", kSettingsBefore);
    }

    std::string SettingsFileNow() { return testing_support::ReadFileOrEmpty(settingsFile); }
    std::string PairedSerial() { return api.slots.settings.load()->trackerId; }

    static constexpr const char* kSettingsBefore = "settings as the user left them";
    sim::Scenario scenario = HeadsetStationAndTracker();
    VrApi api{&scenario};
    std::string settingsFile;
};

TEST_F(PairingRoute, KnownSerialPairsAndSaves) {
    EXPECT_EQ(api.Call("/setKbdTrackerDeviceId", R"({"id":"TRK-5","more":1})"), kOk);
    // Third connected device, runtime index 5: the pose lookup takes the index.
    EXPECT_EQ(api.overlay->SelectedTrackerIndex(), 2);
    EXPECT_EQ(api.overlay->SelectedTrackerDeviceIndex(), 5);
    EXPECT_EQ(PairedSerial(), "TRK-5");
    EXPECT_EQ(SettingsFileNow(),
              R"({"keyboardIndex":0,"keyboards":null,"skinIndex":0,"trackerId":"TRK-5"})");
    EXPECT_NE(api.Call("/getKeyboardStatus", "").find(R"("paired_tracker_id":"TRK-5")"),
              std::string::npos);

    EXPECT_EQ(api.Call("/setKbdTrackerDeviceId", R"({"id":"HMD-0001"})"), kOk);
    EXPECT_EQ(api.overlay->SelectedTrackerIndex(), 0);
    EXPECT_EQ(api.overlay->SelectedTrackerDeviceIndex(), 0);
    EXPECT_EQ(SettingsFileNow(),
              R"({"keyboardIndex":0,"keyboards":null,"skinIndex":0,"trackerId":"HMD-0001"})");
    EXPECT_TRUE(api.Events().empty());
}

// The pairing holds for this run; the client learns it will not survive a
// restart.
TEST_F(PairingRoute, FailedSaveIsReported) {
    std::filesystem::remove(settingsFile);
    testing_support::MakeDirs(settingsFile + "/in_the_way");
    testing::internal::CaptureStdout();
    EXPECT_EQ(api.Call("/setKbdTrackerDeviceId", R"({"id":"TRK-5"})"), R"({"error_code":7})");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Saving the settings file failed"), std::string::npos) << out;
    EXPECT_EQ(api.overlay->SelectedTrackerIndex(), 2);
    EXPECT_EQ(PairedSerial(), "TRK-5");
    EXPECT_TRUE(api.Events().empty());
}

TEST_F(PairingRoute, RefusedRequestsChangeNothing) {
    struct Case {
        const char* request;
        std::string reply;
        const char* event;
    } cases[] = {
        // Serials no connected device has: exact, case-sensitive, whole.
        {R"({"id":"TRK-6"})", kTwo, ""},
        {R"({"id":"trk-5"})", kTwo, ""},
        {R"({"id":"TRK-"})", kTwo, ""},
        {R"({"id":"TRK-5 "})", kTwo, ""},
        {R"({"id":"TRK-5\u0000x"})", kTwo, ""},
        {R"({"id":"OFF-2"})", kTwo, ""},  // known to the runtime, not connected
        {R"({"id":""})", kTwo, ""},
        {R"({"id":5})", kTwo, "API_Error/SetKbdTrackerDeviceId/2"},
        {R"({"serial":"TRK-5"})", kTwo, "API_Error/SetKbdTrackerDeviceId/2"},
        {R"(["TRK-5"])", kTwo, "API_Error/SetKbdTrackerDeviceId/2"},
        {R"({)", kSix, "API_Error/SetKbdTrackerDeviceId/6"},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        EXPECT_EQ(api.Call("/setKbdTrackerDeviceId", c.request), c.reply) << c.request;
        if (*c.event) expected.push_back(c.event);
    }
    EXPECT_EQ(api.overlay->SelectedTrackerIndex(), -1);
    EXPECT_EQ(PairedSerial(), "LHR-1234");
    EXPECT_EQ(SettingsFileNow(), kSettingsBefore);
    EXPECT_EQ(api.Events(), expected);
}

TEST(PairingRouteWithoutRuntime, EverySerialIsUnknown) {
    VrApi api(nullptr);
    std::string file = api.dir.Write("Resources/settings.json", "before");
    EXPECT_EQ(api.Call("/setKbdTrackerDeviceId", R"({"id":"HMD-0001"})"), kTwo);
    api.slots.vrOverlay.store(nullptr);  // as after StopOverlay
    EXPECT_EQ(api.Call("/setKbdTrackerDeviceId", R"({"id":"HMD-0001"})"), kTwo);
    EXPECT_EQ(testing_support::ReadFileOrEmpty(file), "before");
    EXPECT_TRUE(api.Events().empty());
}

}  // namespace
