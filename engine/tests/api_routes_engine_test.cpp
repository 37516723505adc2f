// The tracker, overlay, exit and saving routes on a running engine with the
// simulated headset, and every route after StopOverlay has destroyed the
// overlay, the scene and the analytics channel.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>

#include "api/api_router.h"
#include "engine/engine_state.h"
#include "engine/tarmin_overlay.h"
#include "engine_testing/engine_test_support.h"
#include "platform/vr/sim/sim_runtime.h"
#include "testing/test_support.h"
#include "testing/vr_test_scenarios.h"
#include "vr/vr_overlay.h"

namespace sim = platform::vr::sim;
using nlohmann::json;

namespace {

const char* const kRoutes[] = {
    "/setKeyboardVisibility",
    "/getKeyboardStatus",
    "/setKeyboardPositionOffset",
    "/setKeyboardRotationOffset",
    "/setHandsVisibility",
    "/setHandsRepresentationMode",
    "/setHandsOpacity",
    "/setHandsColor",
    "/setHandsSegmentationThreshold",
    "/getHandsStatus",
    "/saveUserSettings",
    "/getAvailableHandsRepresentationModes",
    "/getDLLVersion",
    "/getTrackedDevices",
    "/setKbdTrackerDeviceId",
    "/setOverlayParams",
    "/stopOverlay",
    "/initClient",
    "/shutdownClient",
    "/getRuntimeReady",
};

std::string Call(tarmin::ApiRouter& router, const std::string& url, const std::string& request) {
    char reply[tarmin::ApiRouter::kReplySize];
    tarmin::ApiEvents events;
    router.Dispatch(url, request.c_str(), reply, events);
    router.WriteEvents(events);
    return reply;
}

// The reply's code; -1 when it is not an object with an integer code.
int Code(const std::string& reply) {
    json j = json::parse(reply, nullptr, false);
    if (!j.is_object() || !j.contains("error_code") || !j["error_code"].is_number_integer()) {
        return -1;
    }
    return j["error_code"].get<int>();
}

TEST(ApiRoutesInEngine, ExitRequestThenEveryRouteAfterTheStop) {
    testing_support::TempDir root;
    testing_support::CopyTree(testing_support::TestDirectory() + "/Resources", root / "Resources");
    std::string userSettingsFile = root / "Resources/user_settings.json";
    std::string settingsFile = root / "Resources/settings.json";
    auto r = testing_support::RunInChild([&] {
        CHILD_CHECK(::chdir(root.path().c_str()) == 0);  // the engine's "logs" go here
        auto scenario = vr_test::Headset();
        scenario.devices.push_back(vr_test::Device(3, "TRK-3"));
        sim::SetScenario(scenario);
        CHILD_CHECK(InitOverlay(root.path().c_str(), testing_support::PickFreeHostPort()) == 0);
        tarmin::EngineState& e = tarmin::Engine();
        CHILD_CHECK(engine_test::WaitUntilRunning());
        std::shared_ptr<tarmin::ApiRouter> router = e.apiRouter.load();
        CHILD_CHECK(router);
        const std::string ok = R"({"error_code":0})";

        json devices = json::parse(Call(*router, "/getTrackedDevices", ""));
        CHILD_CHECK(devices["devices"].size() == 2 && devices["devices"][1]["deviceIndex"] == 3);
        CHILD_CHECK(Call(*router, "/setKbdTrackerDeviceId", R"({"id":"TRK-3"})") == ok);
        CHILD_CHECK(e.vrOverlay.load()->SelectedTrackerDeviceIndex() == 3);
        CHILD_CHECK(json::parse(testing_support::ReadFileOrEmpty(settingsFile))["trackerId"] ==
                    "TRK-3");
        CHILD_CHECK(Call(*router, "/setOverlayParams", R"({"posMode":1,"width":0.25})") == ok);
        CHILD_CHECK(Call(*router, "/setKeyboardVisibility", R"({"visible":false})") == ok);

        CHILD_CHECK(!GetShouldExitFlag());
        CHILD_CHECK(Call(*router, "/stopOverlay", "") == ok);
        CHILD_CHECK(GetShouldExitFlag());
        json saved = json::parse(testing_support::ReadFileOrEmpty(userSettingsFile));
        CHILD_CHECK(saved["show_keyboard"] == false);
        StopOverlay();

        // The server goes on after the stop: nothing a client sends may
        // reach a destroyed object.
        for (const char* url : kRoutes) {
            for (const char* request :
                 {"", "{", "null", "[]",
                  R"({"visible":true,"id":"TRK-3","posMode":1,"width":1,"client_version":"1.0",)"
                  R"("hands_mode":"blue","opacity_level":1,"offset":[1,2,3]})"}) {
                CHILD_CHECK(Code(Call(*router, url, request)) >= 0);
            }
        }
        CHILD_CHECK(!GetShouldExitFlag());
        CHILD_CHECK(Call(*router, "/getTrackedDevices", "") == R"({"devices":[],"error_code":0})");
        CHILD_CHECK(Call(*router, "/getRuntimeReady", "") ==
                    R"({"error_code":0,"status":"false"})");
        return 0;
    });
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // The stop's own save and the later ones wrote whole files.
    json saved = json::parse(testing_support::ReadFileOrEmpty(userSettingsFile));
    EXPECT_EQ(saved["show_keyboard"], true);
    EXPECT_EQ(saved["overlay"]["posMode"], 1);
}

}  // namespace
