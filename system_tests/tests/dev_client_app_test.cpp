// An application linked with the developer client library against the
// runtime host on the library's fixed port 58960. Host and application run in
// a network namespace of their own, so the port is free there whatever else
// runs on the machine.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "system_testing/host_process.h"
#include "testing/test_support.h"
#include "testing/ws_test_client.h"

namespace {

using nlohmann::json;
using testing_support::ReadFileOrEmpty;

using testing_support::EnterPrivateLoopback;

constexpr int kNoPrivateLoopback = 77;

const char* kExpectedCalls =
    "SetHandsColor(0, 300, 0, 0) -> 1\n"
    "Init -> 0\n"
    "SetHandsRepresentationMode(BLUE) -> 0\n"
    "GetHandsStatus -> 0 visible=1 mode=2 color=0,153,204\n"
    "SetHandsColor(SEETHRU, 255, 0, 0) -> 0\n"
    "SetHandsRepresentationMode(SEETHRU) -> 0\n"
    "GetHandsStatus -> 0 visible=1 mode=1 color=255,0,0\n"
    "SetHandsColor(SEETHRU, 256, 0, 0) -> 3\n"
    "SetHandsVisibility(false) -> 0\n"
    "GetHandsStatus -> 0 visible=0 mode=1 color=255,0,0\n"
    "SetKeyboardVisibility(false) -> 0\n"
    "GetKeyboardStatus -> 0 visible=0 paired=\"\"\n"
    "GetKeyboardStatus(nullptr) -> 4\n"
    "Shutdown -> 0\n"
    "SetKeyboardVisibility(true) after Shutdown -> 1\n";

TEST(DevClientApp, SetsAndReadsBackTheHandsAndTheKeyboardOfARunningHost) {
    auto r = testing_support::RunInChild(
        [] {
            if (!EnterPrivateLoopback()) return kNoPrivateLoopback;
            system_testing::Installation installation;
            system_testing::HostProcess host(installation, 58960);
            // The application starts with the host, as a person would start
            // both: its Init waits for the server.
            testing_support::RunOptions options;
            options.timeoutSeconds = 60;
            auto app = testing_support::RunProcess(
                {testing_support::TestDirectory() + "/system_dev_client_app"}, options);
            std::printf("%s", app.out.c_str());
            std::fprintf(stderr, "%s", app.err.c_str());
            CHILD_CHECK(app.exitCode == 0);

            // The engine holds what the application set: saved on the way out.
            CHILD_CHECK(testing_support::Exchange(58960, "/stopOverlay", "null") ==
                        std::optional<std::string>(R"({"error_code":0})"));
            CHILD_CHECK(host.Wait(5000) == std::optional<int>(0));
            json saved = json::parse(ReadFileOrEmpty(installation.UserSettingsFile()));
            CHILD_CHECK(saved["seethru_hands_color"] == json::parse("[1.0,0.0,0.0]"));
            CHILD_CHECK(saved["hands_rendering_mode"] == 2);  // the engine's number of seethru
            CHILD_CHECK(saved["show_hands_feedback"] == false);
            CHILD_CHECK(saved["show_keyboard"] == false);

            // The session's usage events reached the analytics client.
            std::string analytics = ReadFileOrEmpty(installation.AnalyticsFile());
            CHILD_CHECK(
                analytics.find(R"("evcat":"API","evname":"InitClient","evdata":"1,0,0"})") !=
                std::string::npos);
            CHILD_CHECK(
                analytics.find(
                    R"("evcat":"API","evname":"SetHandsColor","evdata":"seethru,255,0,0"})") !=
                std::string::npos);
            CHILD_CHECK(analytics.find(R"("evcat":"API","evname":"ShutdownClient"})") !=
                        std::string::npos);
            return 0;
        },
        120);
    if (r.exitCode == kNoPrivateLoopback) GTEST_SKIP() << "no network namespace of its own";
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out, kExpectedCalls);
}

}  // namespace
