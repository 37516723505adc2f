// Two runtime hosts started on one port, as a person who runs it twice does:
// the second cannot listen, so nothing could ever ask it to stop. It must end
// by itself with a line naming the port, while the first goes on answering.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "system_testing/host_process.h"
#include "testing/test_support.h"
#include "testing/ws_test_client.h"

namespace {

TEST(PortTaken, ASecondHostOnThePortEndsAndTheFirstStillAnswers) {
    system_testing::Installation first, second;
    const int port = system_testing::PickFreePort();
    system_testing::HostProcess running(first, port);
    ASSERT_TRUE(system_testing::WaitForApi(port, 30000)) << running.Out() << running.Err();

    system_testing::HostProcess late(second, port);
    std::optional<int> status = late.Wait(30000);
    ASSERT_TRUE(status.has_value()) << "the second host still runs\n" << late.Out() << late.Err();
    EXPECT_EQ(*status, 1) << late.Out() << late.Err();
    EXPECT_NE(late.Err().find("cannot listen on port " + std::to_string(port) + " "),
              std::string::npos)
        << late.Err();
    // It stopped its engine: its analytics stream ended (the client may
    // still be writing it down).
    std::string analytics;
    for (int i = 0; i < 100 && analytics.find(".EOF\n") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        analytics = testing_support::ReadFileOrEmpty(second.AnalyticsFile());
    }
    EXPECT_NE(analytics.find("\"SessionStopped\""), std::string::npos) << analytics;
    EXPECT_NE(analytics.find(".EOF\n"), std::string::npos) << analytics;

    EXPECT_TRUE(running.Running());
    auto reply =
        testing_support::Exchange(port, "/getRuntimeReady", "null", std::chrono::seconds(5));
    ASSERT_TRUE(reply.has_value());
    EXPECT_NE(reply->find("\"status\":\"true\""), std::string::npos) << *reply;
    // And it is still the one a stop request reaches.
    ASSERT_TRUE(testing_support::Exchange(port, "/stopOverlay", "null", std::chrono::seconds(5)));
    EXPECT_EQ(running.Wait(15000), 0) << running.Out() << running.Err();
}

}  // namespace
