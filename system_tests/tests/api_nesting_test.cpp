// Deeply nested requests to the running host: every route answers them as
// invalid JSON, nothing changes, the host stays up and its memory does not
// grow from a request that nests as deep as a message can.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "system_testing/host_process.h"
#include "testing/test_support.h"
#include "testing/ws_test_client.h"

namespace {

using testing_support::Exchange;
using system_testing::HostProcess;
using system_testing::Installation;
using testing_support::ReadFileOrEmpty;

const char* const kRoutes[] = {
    "/setKeyboardVisibility", "/getKeyboardStatus",
    "/setKeyboardPositionOffset", "/setKeyboardRotationOffset",
    "/setHandsVisibility", "/setHandsRepresentationMode",
    "/setHandsOpacity", "/setHandsColor",
    "/setHandsSegmentationThreshold", "/getHandsStatus",
    "/saveUserSettings", "/getAvailableHandsRepresentationModes",
    "/getDLLVersion", "/getTrackedDevices",
    "/setKbdTrackerDeviceId", "/setOverlayParams",
    "/stopOverlay", "/initClient",
    "/shutdownClient", "/getRuntimeReady",
};

// The routes that read their request answer "{" with their code 6 reply;
// the others accept any text but one that nests too deep.
bool ReadsRequest(const std::string& route) {
    return route.rfind("/set", 0) == 0 || route == "/initClient";
}

TEST(ApiNesting, EveryRouteAnswersDeepRequestsAndTheHostStaysUp) {
    Installation installation;
    const std::string settings = ReadFileOrEmpty(installation.SettingsFile());
    const std::string userSettings = ReadFileOrEmpty(installation.UserSettingsFile());
    const int port = system_testing::PickFreePort();
    HostProcess host(installation, port);
    ASSERT_TRUE(system_testing::WaitForRuntimeReady(port, 30000)) << host.Out() << host.Err();
    const auto timeout = std::chrono::seconds(20);

    for (const std::string route : kRoutes) {
        std::string expected = R"({"error_code":6})";
        if (ReadsRequest(route)) expected = Exchange(port, route, "{", timeout).value_or("none");
        for (size_t depth : {size_t{100000}, size_t{1000000}}) {
            for (const std::string& request :
                 {std::string(depth, '[') + std::string(depth, ']'), std::string(depth, '[')}) {
                EXPECT_EQ(Exchange(port, route, request, timeout).value_or("no reply"), expected)
                    << route << " " << depth;
            }
        }
    }
    ASSERT_TRUE(host.Running()) << host.Out() << host.Err();

    // As deep as one message can nest, to routes that read it: answered, and
    // what the parse would have built is never built.
    const long before = host.ResidentKiB();
    const std::string deepest = std::string(8u << 20, '[') + std::string(8u << 20, ']');
    for (const char* route : {"/setKeyboardVisibility", "/initClient", "/getDLLVersion"}) {
        EXPECT_TRUE(Exchange(port, route, deepest, timeout).has_value()) << route;
    }
    const long after = host.ResidentKiB();
    ASSERT_GT(before, 0);
    // The messages themselves pass through the server's buffers; a document
    // of 8 M levels would take hundreds of MiB and keep most of them.
    EXPECT_LT(after - before, 64 * 1024) << before << " KiB before, " << after << " KiB after";

    // "/stopOverlay" and the savers were refused: the host runs on, the files
    // are as they were.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(host.Running()) << host.Out() << host.Err();
    EXPECT_EQ(Exchange(port, "/getDLLVersion", "null").value_or("no reply"),
              R"({"dll_version":"1.0.1","error_code":0})");
    EXPECT_EQ(ReadFileOrEmpty(installation.SettingsFile()), settings);
    EXPECT_EQ(ReadFileOrEmpty(installation.UserSettingsFile()), userSettings);
}

}  // namespace
