// The runtime host killed (SIGKILL) while clients pair the tracker and save
// the user settings in a loop, many times over in one installation: every
// file it writes must parse after every kill and hold an old or a new value.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "system_testing/host_process.h"
#include "testing/test_support.h"
#include "testing/ws_test_client.h"

namespace {

using nlohmann::json;
using WsConnection = testing_support::WsClient;
using testing_support::ReadFileOrEmpty;

constexpr int kKills = 50;
const char* kSerials[] = {"SIM-TRK-0042", "SIM-HMD-0001"};

std::string SettingsWithTracker(const std::string& serial) {
    return R"({"keyboardIndex":0,"keyboards":[{"model":"TarminBoard.obj","name":"TarminBoard",)"
           R"("skins":[{"name":"Graphite"},{"name":"Sandstone"}]}],"skinIndex":0,"trackerId":")" +
           serial + "\"}";
}

// Sends requests on one connection until stopped or the host is gone.
void Loop(int port, const std::string& path, std::atomic<bool>& stop,
          const std::function<std::string(uint64_t)>& request) {
    WsConnection connection;
    if (!connection.Open(port, path, std::chrono::seconds(2))) return;
    for (uint64_t i = 0; !stop; ++i) {
        if (!connection.Call(request(i), std::chrono::seconds(2))) return;
    }
}

std::set<std::string> Keys(const json& object) {
    std::set<std::string> keys;
    for (const auto& item : object.items()) keys.insert(item.key());
    return keys;
}

TEST(CrashSafety, FilesStayWholeWhenTheHostIsKilledWhileItSaves) {
    system_testing::Installation installation;
    const json shippedUser = json::parse(ReadFileOrEmpty(installation.UserSettingsFile()));
    const std::set<std::string> userKeys = Keys(shippedUser);
    const std::set<std::string> settingsTexts = {ReadFileOrEmpty(installation.SettingsFile()),
                                                 SettingsWithTracker(kSerials[0]),
                                                 SettingsWithTracker(kSerials[1])};
    std::mt19937 random(20240613);
    std::uniform_int_distribution<int> delayMs(50, 400);
    std::set<std::string> trackersSeen;

    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill + 1));
        int port = system_testing::PickFreePort();
        system_testing::HostProcess host(installation, port);
        ASSERT_TRUE(system_testing::WaitForApi(port, 30000)) << host.Out() << host.Err();

        std::atomic<bool> stop{false};
        std::vector<std::thread> clients;
        clients.emplace_back([&] {
            Loop(port, "/setKbdTrackerDeviceId", stop,
                 [](uint64_t i) { return std::string(R"({"id":")") + kSerials[i % 2] + "\"}"; });
        });
        clients.emplace_back([&] {
            Loop(port, "/setHandsColor", stop, [](uint64_t i) {
                return R"({"color":[)" + std::to_string(i % 256) + R"(,0,0],"hands_mode":"blue"})";
            });
        });
        clients.emplace_back(
            [&] { Loop(port, "/saveUserSettings", stop, [](uint64_t) { return ""; }); });
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
        host.Kill(SIGKILL);
        ASSERT_EQ(host.Wait(10000), std::optional<int>(128 + SIGKILL));
        stop = true;
        for (auto& c : clients) c.join();

        // Either the old text or a new one, never a mixture or a cut.
        std::string settings = ReadFileOrEmpty(installation.SettingsFile());
        ASSERT_TRUE(settingsTexts.count(settings)) << settings;
        trackersSeen.insert(json::parse(settings)["trackerId"].get<std::string>());

        std::string userText = ReadFileOrEmpty(installation.UserSettingsFile());
        json user = json::parse(userText, nullptr, false);
        ASSERT_TRUE(user.is_object()) << userText;
        EXPECT_EQ(Keys(user), userKeys) << userText;
        const json& blue = user["blue_hands_color"];
        ASSERT_TRUE(blue.is_array() && blue.size() == 3) << userText;
        bool shipped = blue == shippedUser["blue_hands_color"];
        double red = blue[0].get<double>() * 255;
        bool saved = blue[1] == 0.0 && blue[2] == 0.0 && std::abs(red - std::round(red)) < 1e-3;
        EXPECT_TRUE(shipped || saved) << userText;

        // Every log file is a JSON array of whole records; a record whose
        // append the kill interrupted is missing, not half there.
        for (const std::string& file : installation.LogFiles()) {
            std::string text = ReadFileOrEmpty(file);
            json log = json::parse(text, nullptr, false);
            ASSERT_TRUE(log.is_array()) << file << ":\n" << text;
            for (const json& record : log) {
                ASSERT_TRUE(record.is_object() && record.contains("timestamp")) << record;
            }
        }

        // Analytics lines go out whole: every line the client got parses.
        std::istringstream lines(ReadFileOrEmpty(installation.AnalyticsFile()));
        for (std::string line; std::getline(lines, line);) {
            if (line == ".EOF") continue;
            ASSERT_TRUE(json::parse(line, nullptr, false).is_object()) << line;
        }
    }
    // The loop did reach both serials, so the kills fell among real saves.
    EXPECT_TRUE(trackersSeen.count(kSerials[0]) && trackersSeen.count(kSerials[1]));

    // A kill between a save's temporary file and its rename leaves that file;
    // the next run's first saves of the two files remove what the kills left.
    int port = system_testing::PickFreePort();
    system_testing::HostProcess host(installation, port);
    ASSERT_TRUE(system_testing::WaitForApi(port, 30000)) << host.Out() << host.Err();
    EXPECT_EQ(testing_support::Exchange(port, "/setKbdTrackerDeviceId", R"({"id":"SIM-TRK-0042"})"),
              std::optional<std::string>(R"({"error_code":0})"));
    EXPECT_EQ(testing_support::Exchange(port, "/stopOverlay", ""),
              std::optional<std::string>(R"({"error_code":0})"));
    EXPECT_EQ(host.Wait(5000), std::optional<int>(0));
    std::vector<std::string> resources =
        testing_support::ListDirectory(installation.Path("Resources"));
    for (const std::string& name : resources) {
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << "left behind: " << name;
    }
}

}  // namespace
