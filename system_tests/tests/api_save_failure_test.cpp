// The running host with settings files it cannot replace: every route that
// saves answers code 7, the host says what failed, and "/stopOverlay" still
// ends it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "system_testing/host_process.h"
#include "testing/test_support.h"
#include "testing/ws_test_client.h"

namespace {

using testing_support::Exchange;
using system_testing::HostProcess;
using system_testing::Installation;

// A folder that is not empty in the file's place: the atomic replace cannot
// rename over it, root or not.
void Block(const std::string& file) {
    std::filesystem::remove(file);
    std::filesystem::create_directories(file + "/in_the_way");
}

TEST(ApiSaveFailure, SavingRoutesAnswerSevenAndTheStopStillStops) {
    Installation installation;
    const int port = system_testing::PickFreePort();
    HostProcess host(installation, port);
    ASSERT_TRUE(system_testing::WaitForRuntimeReady(port, 30000)) << host.Out() << host.Err();
    Block(installation.SettingsFile());
    Block(installation.UserSettingsFile());

    const std::string failed = R"({"error_code":7})";
    EXPECT_EQ(Exchange(port, "/setKbdTrackerDeviceId", R"({"id":"SIM-TRK-0042"})").value_or("none"),
              failed);
    // Paired for this run all the same.
    EXPECT_NE(Exchange(port, "/getKeyboardStatus", "null")
                  .value_or("none")
                  .find(R"("paired_tracker_id":"SIM-TRK-0042")"),
              std::string::npos);
    EXPECT_EQ(Exchange(port, "/saveUserSettings", "null").value_or("none"), failed);
    EXPECT_EQ(Exchange(port, "/stopOverlay", "null").value_or("none"), failed);

    std::optional<int> exitCode = host.Wait(5000);
    ASSERT_TRUE(exitCode.has_value()) << "the host still runs\n" << host.Out();
    const std::string out = host.Out();
    EXPECT_NE(out.find("Saving the settings file failed"), std::string::npos) << out;
    EXPECT_NE(out.find("Saving the user settings file failed"), std::string::npos) << out;
}

}  // namespace
