// The runtime host's exit path as a person meets it: a client saves the user
// settings and asks the runtime to stop; the host prints its line, stops the
// engine and ends with code 0. The host runs from a copy of the deliverables,
// so what it saves cannot touch the build's own Resources, and the build's
// copy step then runs over that copy as a rebuild would.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "analytics/tests/analytics_test_support.h"
#include "testing/test_support.h"
#include "testing/ws_test_client.h"

namespace {

using testing_support::WsClient;
using nlohmann::json;
using testing_support::ProcessResult;
using testing_support::ReadFileOrEmpty;
using testing_support::TempDir;
namespace fs = std::filesystem;

constexpr const char* kOk = R"({"error_code":0})";

int FreeHostPort() {
    return testing_support::PickFreeHostPort();
}

// Connects once the host listens; gives up after about ten seconds in a
// plain build, longer where the sanitizers slow the host's start.
std::unique_ptr<WsClient> Connect(int port, const std::string& url) {
    auto deadline = std::chrono::steady_clock::now() +
                    testing_support::StageTime(std::chrono::seconds(10));
    while (std::chrono::steady_clock::now() < deadline) {
        try {
            return std::make_unique<WsClient>(port, url);
        } catch (const std::exception&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return nullptr;
}

// The deliverables beside each other, as a user has them, and a current
// directory holding the analytics client stand-in.
struct Installation {
    Installation() {
        fs::create_directories(bin);
        for (const char* file :
             {"TarminOverlay_Runtime", "libTarminOverlay_DLL.so", "libScribax.so"}) {
            fs::copy_file(testing_support::BinaryDirectory() + "/" + file, bin + "/" + file);
        }
        SeedResources();
        fs::create_directories(cwd + "/telemx");
        fs::copy_file(analytics_test::StandIn(), cwd + "/telemx/telemx.exe");
    }

    // The build's copy step over this installation's Resources.
    void SeedResources() {
        ProcessResult r = testing_support::RunProcess(
            {TARMIN_CMAKE_COMMAND, "-DFROM=" TARMIN_SOURCE_DIR "/Resources",
             "-DTO=" + bin + "/Resources", "-DKEEP_USER_FILES=ON", "-P",
             TARMIN_SOURCE_DIR "/cmake/copy_resources.cmake"});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    }

    // Starts the host on a thread of its own; Wait() returns what it did.
    void Start(int port) {
        host = std::thread([this, port] {
            testing_support::RunOptions options;
            options.workingDirectory = cwd;
            options.setEnv["TARMIN_VR_SCENARIO"] =
                TARMIN_SOURCE_DIR "/platform/vr/sim/scenarios/default.json";
            options.unsetEnv = {"TARMIN_VR_SNAPSHOT"};
            options.timeoutSeconds = 30;
            result = testing_support::RunProcess(
                {bin + "/TarminOverlay_Runtime", std::to_string(port)}, options);
            ended = std::chrono::steady_clock::now();
        });
    }
    ProcessResult Wait() {
        if (host.joinable()) host.join();
        return result;
    }
    ~Installation() { Wait(); }

    std::string UserSettings() const {
        return ReadFileOrEmpty(bin + "/Resources/user_settings.json");
    }

    TempDir dir;
    std::string bin = dir / "bin";
    std::string cwd = dir / "run";
    std::thread host;
    ProcessResult result;
    std::chrono::steady_clock::time_point ended;
};

TEST(RuntimeHostExit, SaveThenStopEndsTheHostAndTheSavedFileStays) {
    Installation install;
    const std::string shipped = install.UserSettings();
    int port = FreeHostPort();
    install.Start(port);

    auto visibility = Connect(port, "/setKeyboardVisibility");
    ASSERT_TRUE(visibility) << "the host never listened\n" << install.Wait().out;
    EXPECT_EQ(visibility->Call(R"({"visible":false})"), kOk);
    WsClient save(port, "/saveUserSettings");
    EXPECT_EQ(save.Call(""), kOk);
    std::string saved = install.UserSettings();
    EXPECT_NE(saved, shipped);
    EXPECT_EQ(json::parse(saved)["show_keyboard"], false);

    WsClient stop(port, "/stopOverlay");
    EXPECT_EQ(stop.Call(""), kOk);
    auto asked = std::chrono::steady_clock::now();
    ProcessResult r = install.Wait();
    EXPECT_FALSE(r.timedOut) << r.out;
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // The host polls once a second and sleeps once more after the stop.
    EXPECT_LT(install.ended - asked, std::chrono::seconds(5));
    size_t shutdown = r.out.find("Runtime shutdown...");
    ASSERT_NE(shutdown, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Stop Tarmin Overlay DLL\n", shutdown), std::string::npos) << r.out;
    EXPECT_EQ(install.UserSettings(), saved);

    // The analytics client saw the save, the stop and the channel's end.
    std::vector<std::string> events;
    for (const std::string& line :
         analytics_test::Lines(analytics_test::WaitForEof(install.cwd + "/telemx/received.txt"))) {
        if (line == ".EOF") {
            events.push_back(line);
            continue;
        }
        events.push_back(json::parse(line)["evname"].get<std::string>());
    }
    EXPECT_EQ(events, (std::vector<std::string>{"SessionStarted", "SetKeyboardVisibility",
                                                "SaveUserSettings", "SaveSettings",
                                                "SessionStopped", "StopUpdate", ".EOF"}));

    // A rebuild's copy step and the next start keep what was saved.
    install.SeedResources();
    EXPECT_EQ(install.UserSettings(), saved);
    fs::remove(install.cwd + "/telemx/received.txt");
    port = FreeHostPort();
    install.Start(port);
    auto status = Connect(port, "/getKeyboardStatus");
    ASSERT_TRUE(status) << "the host never listened again\n" << install.Wait().out;
    EXPECT_EQ(json::parse(status->Call(""))["status"]["visible"], false);
    WsClient again(port, "/stopOverlay");
    EXPECT_EQ(again.Call(""), kOk);
    EXPECT_EQ(install.Wait().exitCode, 0);
}

// A port something else listens on: nothing could ever ask this host to
// stop, so it says so on standard error, stops the engine (the analytics
// stream ends whole) and ends with 1 instead of running on.
TEST(RuntimeHostExit, APortTakenEndsTheHostWithALineNamingIt) {
    const int port = FreeHostPort();
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::acceptor holder(
        ioc, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), port));
    Installation install;
    install.Start(port);
    ProcessResult r = install.Wait();
    EXPECT_FALSE(r.timedOut) << r.out;
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("cannot listen on port " + std::to_string(port) + " "), std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("Stop Tarmin Overlay DLL\n"), std::string::npos) << r.out;
    std::vector<std::string> lines =
        analytics_test::Lines(analytics_test::WaitForEof(install.cwd + "/telemx/received.txt"));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), ".EOF");
    EXPECT_EQ(json::parse(lines[lines.size() - 2])["evname"], "StopUpdate");
}

}  // namespace
