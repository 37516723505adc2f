// The bound on a request's nesting depth, through Dispatch: a deeper request
// is answered as the route answers text that is not JSON and changes nothing,
// however deep it goes; a request at the bound is still read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/route_support.h"
#include "testing/test_support.h"
#include "vr_api_fixture.h"

namespace {

using namespace api_testing;
using tarmin::kMaxRequestDepth;

std::string Arrays(size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// What a route can change, files included.
struct Snapshot {
    explicit Snapshot(VrApi& api)
        : manager(api.manager->Get().keyboardVisible),
          userSettings(api.userSettings->ToJson()),
          pairedSerial(api.slots.settings.load()->trackerId),
          selectedTracker(api.overlay->SelectedTrackerIndex()),
          exitRequested(api.overlay->ShouldExit()),
          userSettingsFile(
              testing_support::ReadFileOrEmpty(api.dir / "Resources/user_settings.json")),
          settingsFile(testing_support::ReadFileOrEmpty(api.dir / "Resources/settings.json")) {}
    bool operator==(const Snapshot&) const = default;

    bool manager;
    std::string userSettings, pairedSerial;
    int selectedTracker;
    bool exitRequested;
    std::string userSettingsFile, settingsFile;
};

struct RouteCase {
    const char* url;
    bool readsRequest;  // its answer to text that is not JSON is its code 6 path
    const char* event;  // the event of that path; "" for none
};

const RouteCase kRoutes[] = {
    {"/setKeyboardVisibility", true, "API_Error/SetKeyboardVisibility/6"},
    {"/getKeyboardStatus", false, ""},
    {"/setKeyboardPositionOffset", true, "API_Error/SetKeyboardPositionOffset/6"},
    {"/setKeyboardRotationOffset", true, "API_Error/SetKeyboardRotationOffset/6"},
    {"/setHandsVisibility", true, "API_Error/SetHandsVisibility/6"},
    {"/setHandsRepresentationMode", true, "API_Error/SetHandsRepresentationMode/6"},
    {"/setHandsOpacity", true, "API_Error/SetHandsOpacityLevel/6"},
    {"/setHandsColor", true, "API_Error/SetHandsColor/6"},
    {"/setHandsSegmentationThreshold", true, "API_Error/SetSegmentationThreshold/6"},
    {"/getHandsStatus", false, ""},
    {"/saveUserSettings", false, ""},
    {"/getAvailableHandsRepresentationModes", false, ""},
    {"/getDLLVersion", false, ""},
    {"/getTrackedDevices", false, ""},
    {"/setKbdTrackerDeviceId", true, "API_Error/SetKbdTrackerDeviceId/6"},
    {"/setOverlayParams", true, ""},
    {"/stopOverlay", false, ""},
    {"/initClient", true, "API_Error/InitClient/6"},
    {"/shutdownClient", false, ""},
    {"/getRuntimeReady", false, ""},
};

// Each route, sent requests far deeper than the bound, closed or not, as a
// bare array or inside the object the route reads.
TEST(NestingBound, DeepRequestsToEveryRouteAreInvalidJsonAndChangeNothing) {
    sim::Scenario scenario = HeadsetStationAndTracker();
    VrApi api(&scenario);
    api.dir.Write("Resources/settings.json", "settings as the user left them");
    const Snapshot before(api);
    std::vector<std::string> expectedEvents;
    for (const RouteCase& route : kRoutes) {
        std::string invalidJsonReply = kSix;
        if (route.readsRequest) invalidJsonReply = api.Call(route.url, "{");
        if (*route.event) expectedEvents.push_back(route.event);
        for (size_t depth : {size_t{100000}, size_t{1000000}}) {
            const std::string requests[] = {
                Arrays(depth),
                std::string(depth, '['),
                R"({"visible":true,"id":"TRK-5","client_version":)" + Arrays(depth) + "}",
            };
            for (const std::string& request : requests) {
                EXPECT_EQ(api.Call(route.url, request), invalidJsonReply)
                    << route.url << " " << depth << " " << request.substr(0, 40);
                if (*route.event) expectedEvents.push_back(route.event);
            }
        }
    }
    EXPECT_TRUE(Snapshot(api) == before);
    EXPECT_EQ(api.Events(), expectedEvents);
}

// Brackets inside strings are text, not nesting.
TEST(NestingBound, RequestsAtTheBoundAreRead) {
    sim::Scenario scenario = HeadsetStationAndTracker();
    VrApi api(&scenario);
    // The object is one level, so the pad takes the bound's other levels.
    auto padded = [](const std::string& members, size_t depth) {
        return "{" + members + R"(,"pad":)" + Arrays(depth - 1) + "}";
    };
    const std::string deepText = "\"" + std::string(100000, '[') + "\"";
    EXPECT_EQ(api.Call("/setKeyboardVisibility", padded(R"("visible":false)", kMaxRequestDepth)),
              kOk);
    EXPECT_FALSE(api.manager->Get().keyboardVisible);
    EXPECT_EQ(api.Call("/setKeyboardVisibility", padded(R"("visible":true)", kMaxRequestDepth + 1)),
              kSixMessage);
    EXPECT_FALSE(api.manager->Get().keyboardVisible);
    EXPECT_EQ(api.Call("/initClient", padded(R"("client_version":"2.0")", kMaxRequestDepth)), kOk);
    EXPECT_EQ(api.Call("/initClient", padded(R"("client_version":"2.0")", kMaxRequestDepth + 1)),
              kSix);
    EXPECT_EQ(api.Call("/initClient", R"({"client_version":)" + deepText + "}"), kOk);

    // Routes that read no request answer anything up to the bound as usual.
    const std::string version = R"({"dll_version":"1.0.1","error_code":0})";
    EXPECT_EQ(api.Call("/getDLLVersion", Arrays(kMaxRequestDepth)), version);
    EXPECT_EQ(api.Call("/getDLLVersion", std::string(kMaxRequestDepth, '[')), version);
    EXPECT_EQ(api.Call("/getDLLVersion", deepText), version);
    EXPECT_EQ(api.Call("/getDLLVersion", "not JSON " + std::string(100000, '[')), version);
    EXPECT_EQ(api.Call("/getDLLVersion", Arrays(kMaxRequestDepth + 1)), kSix);
    std::string objects;
    for (size_t i = 0; i <= kMaxRequestDepth; ++i) objects += R"({"a":)";
    EXPECT_EQ(api.Call("/getDLLVersion", objects), kSix);
    EXPECT_EQ(api.Events(), (std::vector<std::string>{
                                "API/SetKeyboardVisibility/0", "API_Error/SetKeyboardVisibility/6",
                                "API/InitClient/2,0", "API_Error/InitClient/6",
                                "API/InitClient/" + std::string(100000, '[')}));
}

}  // namespace
