// The exit request, the version and the readiness query through Dispatch,
// and every route once the objects StopOverlay destroys are gone.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "scene/tests/scene_fixture.h"
#include "testing/test_support.h"
#include "vr_api_fixture.h"

namespace {

using namespace api_testing;
using nlohmann::json;

TEST(StopOverlayRoute, SavesThenRaisesTheExitRequest) {
    sim::Scenario s = HeadsetStationAndTracker();
    VrApi api(&s);
    // Gives the save something to carry: the manager's handsVisible has to arrive in the file as
    // "show_hands_feedback".
    api.manager->Update([](tarmin::KeyboardState& k) { k.handsVisible = false; });
    EXPECT_FALSE(api.overlay->ShouldExit());
    EXPECT_EQ(api.Call("/stopOverlay", "not read"), kOk);
    EXPECT_TRUE(api.overlay->ShouldExit());
    std::string saved = testing_support::ReadFileOrEmpty(api.dir / "Resources/user_settings.json");
    EXPECT_EQ(saved, api.userSettings->ToJson());
    EXPECT_EQ(json::parse(saved)["show_hands_feedback"], false);
    // Asking again changes nothing; the flag is never cleared.
    EXPECT_EQ(api.Call("/stopOverlay", ""), kOk);
    EXPECT_TRUE(api.overlay->ShouldExit());
    // Events() empties the analytics slot and waits for the client's output to end, so it comes
    // after the last request.
    EXPECT_TRUE(api.Events().empty());
}

TEST(StopOverlayRoute, FailedSaveStillExits) {
    sim::Scenario s = HeadsetStationAndTracker();
    VrApi api(&s);
    std::filesystem::remove(api.dir / "Resources/user_settings.json");
    // A folder with something in it now has the file's name, so the save cannot put a file there.
    testing_support::MakeDirs(api.dir / "Resources/user_settings.json/in_the_way");
    testing::internal::CaptureStdout();
    EXPECT_EQ(api.Call("/stopOverlay", ""), R"({"error_code":7})");
    // Capturing ends before the checks, so their own failure messages reach the console.
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Saving the user settings file failed"), std::string::npos) << out;
    // The failed save changes the reply to code 7 but does not hold back the exit request.
    EXPECT_TRUE(api.overlay->ShouldExit());
}

TEST(QueryRoutes, VersionAndReadinessWithoutScene) {
    Api api;
    EXPECT_EQ(api.Call("/getDLLVersion", "{"), R"({"dll_version":"1.0.1","error_code":0})");
    // The status is the text "false", not a JSON boolean; an empty scene slot counts as not ready.
    EXPECT_EQ(api.Call("/getRuntimeReady", ""), R"({"error_code":0,"status":"false"})");
    EXPECT_TRUE(api.Events().empty());
}

class RuntimeReadyWithScene : public scene_test::SceneFixture {};

TEST_F(RuntimeReadyWithScene, BuiltSceneIsReady) {
    Build();
    // The fixture goes on owning the scene. The empty deleter lets the slot hold it without
    // deleting it a second time.
    std::shared_ptr<tarmin::Scene> shared(scene.get(), [](tarmin::Scene*) {});
    Api api;
    api.slots.scene.store(shared);
    EXPECT_EQ(api.Call("/getRuntimeReady", ""), R"({"error_code":0,"status":"true"})");
    scene->initialised = false;  // as while it is still being built
    EXPECT_EQ(api.Call("/getRuntimeReady", ""), R"({"error_code":0,"status":"false"})");
    // The fixture's destructor does not clear the scene slot, so it is emptied here while the
    // scene still exists.
    api.slots.scene.store(nullptr);
}

// What StopUpdate and StopOverlay destroy is gone, the keyboard manager and
// the settings stay: every route answers with its code and no route reaches a
// destroyed object.
TEST(RoutesAfterStop, EveryRouteAnswers) {
    Api api;
    api.slots.analytics.store(nullptr);
    api.slots.vrOverlay.store(nullptr);
    api.slots.scene.store(nullptr);
    // The cases run in order on one Api, so later ones see earlier changes: the width is set
    // before the two routes that save it. The tracker route answers code 2 even for the serial
    // already in the settings.
    struct Case {
        const char* url;
        const char* request;
        std::string reply;
    } cases[] = {
        {"/getTrackedDevices", "", R"({"devices":[],"error_code":0})"},
        {"/setKbdTrackerDeviceId", R"({"id":"LHR-1234"})", kTwo},
        {"/setOverlayParams", R"({"posMode":1,"width":0.5})", kOk},
        {"/stopOverlay", "", kOk},
        {"/saveUserSettings", "", kOk},
        {"/initClient", R"({"client_version":"1.0"})", kOk},
        {"/initClient", "{", kSix},
        {"/shutdownClient", "", kOk},
        {"/getRuntimeReady", "", R"({"error_code":0,"status":"false"})"},
        {"/getDLLVersion", "", R"({"dll_version":"1.0.1","error_code":0})"},
        {"/setKeyboardVisibility", R"({"visible":false})", kOk},
        {"/setHandsColor", R"({"hands_mode":"blue","color":[1,2,3]})", kOk},
        {"/nothing", "", kUnknown},
    };
    for (const Case& c : cases) EXPECT_EQ(api.Call(c.url, c.request), c.reply) << c.url;
    std::string saved = testing_support::ReadFileOrEmpty(api.dir / "Resources/user_settings.json");
    // The loaded 0.75 plus the requested 0.5, a sum that a float holds exactly. This also shows
    // that saving still works with the overlay and the analytics channel gone.
    EXPECT_EQ(json::parse(saved)["overlay"]["width"], 1.25);
}

}  // namespace
