// What a user wrote in the files beside the host survives the host: a user
// settings file with one wrong value loads as the defaults, and the save of
// "/stopOverlay" keeps it beside itself before writing them.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "system_testing/host_process.h"
#include "testing/test_support.h"
#include "testing/ws_test_client.h"

namespace {

using testing_support::ReadFileOrEmpty;

TEST(UserFiles, UserSettingsWithOneWrongValueAreKeptAfterStopOverlay) {
    system_testing::Installation installation;
    std::string text = ReadFileOrEmpty(installation.UserSettingsFile());
    const std::string key = "\"show_keyboard\":true";
    const size_t at = text.find(key);
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, key.size(), "\"show_keyboard\":\"yes\"");
    {
        std::ofstream file(installation.UserSettingsFile(), std::ios::binary | std::ios::trunc);
        file << text;
        ASSERT_TRUE(file.good());
    }

    int port = system_testing::PickFreePort();
    system_testing::HostProcess host(installation, port);
    ASSERT_TRUE(system_testing::WaitForApi(port, 30000)) << host.Out() << host.Err();
    EXPECT_EQ(testing_support::Exchange(port, "/stopOverlay", ""),
              std::optional<std::string>(R"({"error_code":0})"));
    EXPECT_EQ(host.Wait(5000), std::optional<int>(0));

    const std::string kept = installation.UserSettingsFile() + ".unreadable";
    EXPECT_EQ(ReadFileOrEmpty(kept), text);
    const std::string saved = ReadFileOrEmpty(installation.UserSettingsFile());
    EXPECT_NE(saved.find("\"show_keyboard\":true"), std::string::npos) << saved;
    const std::string out = host.Out();
    EXPECT_NE(out.find(installation.UserSettingsFile() + ": \"show_keyboard\" is not a boolean"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Kept the user settings file that failed to load as " + kept),
              std::string::npos)
        << out;
}

}  // namespace
