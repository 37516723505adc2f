// A whole session with an outside client: every route of the control API,
// driven by Python's websockets against the runtime host, then the files the
// session leaves behind (settings, user settings, log, analytics lines), and
// "/stopOverlay" ending the host with exit code 0.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "system_testing/host_process.h"
#include "system_testing/python_client.h"
#include "testing/test_support.h"

namespace {

using nlohmann::json;
using system_testing::HostProcess;
using system_testing::Installation;
using system_testing::PythonExchange;
using testing_support::ReadFileOrEmpty;

const char* kInvalidJson = R"({"error_code":6,"message":"[Error] Invalid JSON message"})";

struct RouteCase {
    std::string path;
    std::vector<std::string> messages;
    std::vector<std::string> replies;  // exact, byte for byte
};

// In this order, from the shipped resources: later cases see what earlier
// ones changed.
const std::vector<RouteCase> kSession = {
    {"/getDLLVersion", {"null"}, {R"({"dll_version":"1.0.1","error_code":0})"}},
    {"/getAvailableHandsRepresentationModes",
     {""},
     {R"({"available_hands_modes":["ghost","blue","seethru"],"error_code":0})"}},
    {"/getRuntimeReady", {"null"}, {R"({"error_code":0,"status":"true"})"}},
    {"/initClient",
     {R"({"client_version":"1.0.0"})", "{}"},
     {R"({"error_code":0})", R"({"error_code":6})"}},
    {"/getTrackedDevices",
     {"null"},
     {R"({"devices":[{"deviceIndex":0,"model":"Tarmin Sim Headset","moving":0,)"
      R"("renderingModel":"sim_headset","serialNumber":"SIM-HMD-0001"},{"deviceIndex":1,)"
      R"("model":"Tarmin Sim Tracker","moving":0,"renderingModel":"sim_tracker",)"
      R"("serialNumber":"SIM-TRK-0042"}],"error_code":0})"}},
    {"/setKbdTrackerDeviceId",
     {R"({"id":"SIM-TRK-0042"})", R"({"id":"SIM-TRK-9999"})", R"({"id":5})"},
     {R"({"error_code":0})", R"({"error_code":2})", R"({"error_code":2})"}},
    {"/setKeyboardVisibility",
     {R"({"visible":false})", R"({"visible":1})", "{"},
     {R"({"error_code":0})", R"({"error_code":2})", kInvalidJson}},
    {"/getKeyboardStatus",
     {"not JSON, not read"},
     {R"({"error_code":0,"status":{"overlay_parameters":{"overlay_orientation":[0.0,0.0,0.0],)"
      R"("overlay_pixel_size":0.00100000004749745,"overlay_position":[0.0,0.0,0.0],)"
      R"("overlay_positioning_mode":0,"overlay_seconds_to_photons":0.0109999999403954,)"
      R"("overlay_width":0.600000023841858},"paired_tracker_id":"SIM-TRK-0042",)"
      R"("visible":false}})"}},
    {"/setKeyboardVisibility", {R"({"visible":true})"}, {R"({"error_code":0})"}},
    {"/setKeyboardPositionOffset",
     {R"({"offset":[0.25,0,0]})", R"({"offset":[1,2]})"},
     {R"({"error_code":0})", kInvalidJson}},
    {"/setKeyboardRotationOffset",
     {R"({"offset":[1,0,0]})", R"({"offset":[1,2]})"},
     {R"({"error_code":0})", R"({"error_code":6})"}},
    {"/setHandsVisibility",
     {R"({"visible":true})", R"({"visible":1})"},
     {R"({"error_code":0})", R"({"error_code":2})"}},
    {"/setHandsRepresentationMode",
     {R"({"hands_mode":"blue"})", R"({"hands_mode":"Ghost"})"},
     {R"({"error_code":0})", R"({"error_code":2})"}},
    {"/setHandsOpacity",
     {R"({"hands_mode":"seethru","opacity_level":0.5})",
      R"({"hands_mode":"blue","opacity_level":"1"})"},
     {R"({"error_code":0})", R"({"error_code":2})"}},
    {"/setHandsColor",
     {R"({"color":[255,0,0],"hands_mode":"blue"})", R"({"color":[1,2],"hands_mode":"ghost"})",
      R"({"color":[1,2,3],"hands_mode":"purple"})"},
     {R"({"error_code":0})", kInvalidJson, R"({"error_code":2})"}},
    {"/setHandsSegmentationThreshold",
     {R"({"hands_mode":"ghost","segmentation_threshold":0.25})", "nope"},
     {R"({"error_code":0})", R"({"error_code":6})"}},
    {"/getHandsStatus",
     {"null"},
     {R"({"error_code":0,"status":{"hands_representation":1,"modes_params":[)"
      R"({"color":[0,153,204],"name":"ghost","opacity_level":1.0,"segmentation_threshold":0.25},)"
      R"({"color":[255,0,0],"name":"blue","opacity_level":1.0,)"
      R"("segmentation_threshold":0.400000005960464},)"
      R"({"color":[0,153,204],"name":"seethru","opacity_level":0.5,)"
      R"("segmentation_threshold":0.400000005960464}],"visible":true}})"}},
    {"/setOverlayParams",
     {R"({"width":0.5})", R"({"secondsToPhotons":0.02})", R"({"posMode":0})"},
     {R"({"error_code":2})", R"({"error_code":0})", R"({"error_code":6})"}},
    {"/saveUserSettings", {""}, {R"({"error_code":0})"}},
    {"/getdllversion",
     {"null", "null"},
     {R"({"error_code":1,"message":"[Error] Unknown URL."})",
      R"({"error_code":1,"message":"[Error] Unknown URL."})"}},
    {"/shutdownClient", {"null"}, {R"({"error_code":0})"}},
};

// The usage events the session sends, in order: (evcat, evname, evdata).
const std::vector<std::vector<std::string>> kSessionEvents = {
    {"Usages", "SessionStarted", ""},
    {"API", "InitClient", "1,0,0"},
    {"API_Error", "InitClient", "6"},
    {"API_Error", "SetKbdTrackerDeviceId", "2"},
    {"API", "SetKeyboardVisibility", "0"},
    {"API_Error", "SetKeyboardVisibility", "2"},
    {"API_Error", "SetKeyboardVisibility", "6"},
    {"API", "SetKeyboardVisibility", "1"},
    {"API_Error", "SetKeyboardPositionOffset", "6"},
    {"API_Error", "SetKeyboardRotationOffset", "6"},
    {"API", "SetHansdVisibility", "1"},
    {"API_Error", "SetHandsVisibility", "2"},
    {"API", "SetHandsRepresentationMode", "blue"},
    {"API_Error", "SetHandsRepresentationMode", "2"},
    {"API_Error", "SetHandsOpacityLevel", "2"},
    {"API", "SetHandsColor", "blue,255,0,0"},
    {"API_Error", "SetHandsColor", "6"},
    {"API_Error", "SetSegmentationThreshold", "6"},
    {"API", "SaveUserSettings", ""},
    {"API", "SaveSettings", ""},
    {"API_Error", "ApiCallback", "1"},
    {"API_Error", "ApiCallback", "1"},
    {"API", "ShutdownClient", ""},
    {"Usages", "SessionStopped", ""},
    {"Base", "StopUpdate", ""},
};

std::string Text(const json& j, const char* key) {
    return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : "";
}

// The parameter: the headset reached through the OpenVR client library and
// the tests' runtime instead of the simulator the host chooses itself.
class ApiSessionThrough : public ::testing::TestWithParam<bool> {};

TEST_P(ApiSessionThrough, EveryRouteFromAnOutsideClientThenStopOverlayEndsTheHost) {
    Installation installation;
    const std::string shippedUserSettings = ReadFileOrEmpty(installation.UserSettingsFile());
    int port = system_testing::PickFreePort();
    system_testing::HostOptions options;
    options.throughOpenVr = GetParam();
    HostProcess host(installation, port, options);
    ASSERT_TRUE(system_testing::WaitForRuntimeReady(port, 30000)) << host.Out() << host.Err();

    std::vector<PythonExchange> exchanges;
    for (const RouteCase& c : kSession) exchanges.push_back({c.path, c.messages, std::nullopt});
    std::string problem;
    auto replies = system_testing::RunPythonClient(port, exchanges, &problem);
    ASSERT_EQ(replies.size(), kSession.size()) << problem;
    for (size_t i = 0; i < kSession.size(); ++i) {
        EXPECT_EQ(replies[i].error, "") << kSession[i].path;
        EXPECT_EQ(replies[i].replies, kSession[i].replies) << kSession[i].path;
    }

    // Pairing wrote the settings file, saving the user settings the rest.
    EXPECT_EQ(ReadFileOrEmpty(installation.SettingsFile()),
              R"({"keyboardIndex":0,"keyboards":[{"model":"TarminBoard.obj","name":"TarminBoard",)"
              R"("skins":[{"name":"Graphite"},{"name":"Sandstone"}]}],"skinIndex":0,)"
              R"("trackerId":"SIM-TRK-0042"})");
    json saved = json::parse(ReadFileOrEmpty(installation.UserSettingsFile()), nullptr, false);
    ASSERT_TRUE(saved.is_object()) << ReadFileOrEmpty(installation.UserSettingsFile());
    EXPECT_EQ(saved["blue_hands_color"], json::parse("[1.0,0.0,0.0]"));
    EXPECT_EQ(saved["hands_rendering_mode"], 1);
    EXPECT_FLOAT_EQ(saved["seethru_hands_opacity_level"].get<float>(), 0.5f);
    EXPECT_FLOAT_EQ(saved["ghost_hands_segmentation_threshold"].get<float>(), 0.25f);
    json shipped = json::parse(shippedUserSettings);
    EXPECT_FLOAT_EQ(saved["kbd_rx"].get<float>(), shipped["kbd_rx"].get<float>() + 1);
    EXPECT_FLOAT_EQ(saved["video_tx"].get<float>(), shipped["video_tx"].get<float>() + 0.25f);
    EXPECT_FLOAT_EQ(saved["overlay"]["secondsToPhotons"].get<float>(), 0.02f);

    // The exit request: answered, then the host stops the engine and ends.
    auto stop =
        system_testing::RunPythonClient(port, {{"/stopOverlay", {"null"}, std::nullopt}}, &problem);
    ASSERT_EQ(stop.size(), 1u) << problem;
    EXPECT_EQ(stop[0].replies, std::vector<std::string>{R"({"error_code":0})"});
    std::optional<int> exitCode = host.Wait(5000);
    ASSERT_TRUE(exitCode.has_value()) << "the host still runs\n" << host.Out();
    EXPECT_EQ(*exitCode, 0) << host.Out() << host.Err();
    std::string out = host.Out();
    EXPECT_NE(out.find("\nAPI Websocket Server Listening on port: " + std::to_string(port) + "\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Runtime shutdown..."), std::string::npos) << out;
    EXPECT_NE(out.find("quit rendering thread\n"), std::string::npos) << out;

    // The analytics client got one JSON line per event, then the end marker.
    std::string analytics = ReadFileOrEmpty(installation.AnalyticsFile());
    ASSERT_GE(analytics.size(), 5u);
    EXPECT_EQ(analytics.substr(analytics.size() - 5), ".EOF\n") << analytics;
    std::vector<std::vector<std::string>> events;
    std::istringstream lines(analytics.substr(0, analytics.size() - 5));
    for (std::string line; std::getline(lines, line);) {
        json event = json::parse(line, nullptr, false);
        ASSERT_TRUE(event.is_object()) << "not JSON: " << line;
        EXPECT_EQ(Text(event, "app"), "SoltraSDK") << line;
        events.push_back({Text(event, "evcat"), Text(event, "evname"), Text(event, "evdata")});
        if (events.back()[1] == "SaveUserSettings") {
            // The saved text, with its quotes escaped, rides along.
            EXPECT_NE(line.find(R"(\"hands_rendering_mode\":1)"), std::string::npos) << line;
        }
    }
    EXPECT_EQ(events, kSessionEvents);

    // The log: one file, a JSON array of records, the machine first.
    auto logs = installation.LogFiles();
    ASSERT_EQ(logs.size(), 1u);
    json log = json::parse(ReadFileOrEmpty(logs[0]), nullptr, false);
    ASSERT_TRUE(log.is_array()) << ReadFileOrEmpty(logs[0]);
    ASSERT_GE(log.size(), 3u) << log.dump();
    for (const json& record : log) EXPECT_TRUE(record["timestamp"].is_number_integer()) << record;
    EXPECT_TRUE(log[0].contains("osName") && log[0].contains("cpuCores")) << log[0];
    EXPECT_EQ(log[1]["Logging Started"], 1) << log[1];
    EXPECT_EQ(log.back()["StopUpdate"], 1) << log.back();
}

INSTANTIATE_TEST_SUITE_P(Runtime, ApiSessionThrough, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "OpenVr" : "Simulator"; });

TEST(ApiSession, BadInputIsAnsweredAndTheServerGoesOn) {
    Installation installation;
    int port = system_testing::PickFreePort();
    HostProcess host(installation, port);
    ASSERT_TRUE(system_testing::WaitForApi(port, 30000)) << host.Out() << host.Err();
    const size_t deep = 1000000;
    std::string problem;
    auto replies = system_testing::RunPythonClient(
        port,
        {{"/setKeyboardVisibility",
          {std::string(deep, '[') + std::string(deep, ']'), std::string(deep, '['),
           R"({"visible":true})" + std::string("\0trailing", 9)},
          {}},
         {"/setOverlayParams", {R"({"posMode":1e308,"width":1})", R"({"posMode":1e999})"}, {}},
         {"/setHandsOpacity", {R"({"hands_mode":"ghost","opacity_level":NaN})"}, {}},
         {"/initClient", {R"({"client_version":")" + std::string(1 << 20, 'x') + "\"}"}, {}},
         // Over the 16 MiB a message may hold: this connection is refused...
         {"/getDLLVersion", {std::string((16u << 20) + 1, ' ')}, {}},
         // ...and the next one is served.
         {"/getDLLVersion", {"null"}, {}}},
        &problem);
    ASSERT_EQ(replies.size(), 6u) << problem;
    // Nested past the API's bound, closed or not: not read as JSON.
    EXPECT_EQ(replies[0].replies,
              (std::vector<std::string>{kInvalidJson, kInvalidJson, R"({"error_code":0})"}));
    EXPECT_EQ(replies[1].replies,
              (std::vector<std::string>{R"({"error_code":2})", R"({"error_code":6})"}));
    EXPECT_EQ(replies[2].replies, std::vector<std::string>{kInvalidJson});
    EXPECT_EQ(replies[3].replies, std::vector<std::string>{R"({"error_code":0})"});
    EXPECT_TRUE(replies[4].replies.empty());
    EXPECT_NE(replies[4].error.find("1009"), std::string::npos) << replies[4].error;
    EXPECT_EQ(replies[5].replies,
              std::vector<std::string>{R"({"dll_version":"1.0.1","error_code":0})"});
    EXPECT_TRUE(host.Running());
}

TEST(ApiSession, WithoutAnyVrRuntimeTheHostSaysSoAndAnswersItsApi) {
    Installation installation;
    int port = system_testing::PickFreePort();
    system_testing::HostOptions options;
    options.scenario = "";  // the OpenVR client library, and nothing installed
    HostProcess host(installation, port, options);
    ASSERT_TRUE(system_testing::WaitForRuntimeReady(port, 30000)) << host.Out() << host.Err();
    std::string problem;
    auto replies = system_testing::RunPythonClient(
        port, {{"/getDLLVersion", {"null"}, std::nullopt}, {"/getTrackedDevices", {"null"}, std::nullopt}},
        &problem);
    ASSERT_EQ(replies.size(), 2u) << problem;
    EXPECT_EQ(replies[0].replies,
              std::vector<std::string>{R"({"dll_version":"1.0.1","error_code":0})"});
    EXPECT_EQ(replies[1].replies.size(), 1u);
    EXPECT_TRUE(host.Running());
    const std::string out = host.Out();
    EXPECT_NE(out.find("Unable to init VR runtime: VRInitError_Init_PathRegistryNotFound\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Unable to connect to SteamVR\n"), std::string::npos) << out;
    // The real client library looked in the host's own config home.
    EXPECT_NE(host.Err().find("Unable to read VR Path Registry from " +
                              installation.Path("openvr-config-home/openvr/openvrpaths.vrpath")),
              std::string::npos)
        << host.Err();
    EXPECT_EQ(host.Err().find("vr simulator"), std::string::npos) << host.Err();
}

TEST(ApiSession, AWebPageCannotDriveTheEngineButALocalToolCan) {
    Installation installation;
    int port = system_testing::PickFreePort();
    HostProcess host(installation, port);
    ASSERT_TRUE(system_testing::WaitForApi(port, 30000)) << host.Out() << host.Err();
    std::string problem;
    auto replies = system_testing::RunPythonClient(
        port,
        {{"/setKeyboardVisibility", {R"({"visible":false})"}, "http://attacker.example"},
         {"/stopOverlay", {"null"}, "null"},
         {"/getDLLVersion", {"null"}, "http://localhost:3000"}},
        &problem);
    ASSERT_EQ(replies.size(), 3u) << problem;
    EXPECT_NE(replies[0].error.find("403"), std::string::npos) << replies[0].error;
    EXPECT_TRUE(replies[0].replies.empty());
    EXPECT_NE(replies[1].error.find("403"), std::string::npos) << replies[1].error;
    EXPECT_EQ(replies[2].replies,
              std::vector<std::string>{R"({"dll_version":"1.0.1","error_code":0})"});
    EXPECT_TRUE(host.Running()) << "a refused page must not stop the runtime";
    auto status =
        system_testing::RunPythonClient(port, {{"/getKeyboardStatus", {"null"}, {}}}, &problem);
    ASSERT_EQ(status.size(), 1u) << problem;
    ASSERT_EQ(status[0].replies.size(), 1u) << status[0].error;
    EXPECT_EQ(json::parse(status[0].replies[0])["status"]["visible"], true);
}

}  // namespace
