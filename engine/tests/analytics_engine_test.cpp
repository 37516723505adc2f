// The engine's use of the analytics channel: the session's events from the
// life cycle, closing the channel while other threads send, and the runtime
// host delivering the first event to a client beside it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "analytics/analytics_logger.h"
#include "analytics/tests/analytics_test_support.h"
#include "engine/engine_state.h"
#include "engine/tarmin_overlay.h"
#include "engine_testing/engine_test_support.h"
#include "engine/usage_events.h"
#include "testing/test_support.h"

namespace {

using namespace analytics_test;
using testing_support::ReadFileOrEmpty;
using testing_support::RunInChild;
using testing_support::TempDir;

// The engine: SessionStarted from InitOverlay; StopOverlay while running
// sends SessionStopped, StopUpdate and closes the channel.
struct EngineCase {
    const char* name;
    std::function<void()> between;  // after the engine runs, before StopOverlay
    std::vector<std::string> events;
};

class AnalyticsInEngine : public testing::TestWithParam<EngineCase> {};

using engine_test::WaitUntilRunning;

void InstallStandIn(const std::string& root) {
    testing_support::MakeDirs(root + "/telemx");
    std::filesystem::copy_file(StandIn(), root + "/telemx/telemx.exe");
}

TEST_P(AnalyticsInEngine, SessionLines) {
    TempDir dir;
    InstallStandIn(dir.path());
    const EngineCase& c = GetParam();
    auto r = RunInChild([&] {
        CHILD_CHECK(::chdir(dir.path().c_str()) == 0);
        std::signal(SIGPIPE, SIG_DFL);
        CHILD_CHECK(InitOverlay(testing_support::TestDirectory().c_str(), testing_support::PickFreeHostPort()) == 0);
        WaitUntilRunning();
        // A peer that goes away must cost the engine a failed write, not the process.
        struct sigaction pipeAction {};
        CHILD_CHECK(::sigaction(SIGPIPE, nullptr, &pipeAction) == 0);
        CHILD_CHECK(pipeAction.sa_handler == SIG_IGN);
        c.between();
        StopOverlay();
        tarmin::SendUsageEvent("Base", "AfterStop");  // skipped: there is no logger
        return 0;
    });
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("destructor\n"), std::string::npos) << r.err;
    std::string expected;
    for (const std::string& name : c.events) expected += kPrefix + name + "}\n";
    expected += ".EOF\n";
    EXPECT_EQ(WaitForEof(dir / "telemx/received.txt"), expected);
}

const std::string kStarted = R"("evcat":"Usages","evname":"SessionStarted")";
const std::string kStopped = R"("evcat":"Usages","evname":"SessionStopped")";
const std::string kStopUpdate = R"("evcat":"Base","evname":"StopUpdate")";

INSTANTIATE_TEST_SUITE_P(
    Engine, AnalyticsInEngine,
    testing::Values(EngineCase{"StopWhileRunning", [] {}, {kStarted, kStopped, kStopUpdate}},
                    EngineCase{"StartWhileRunningSendsNothing",
                               [] { StartUpdate(); },
                               {kStarted, kStopped, kStopUpdate}},
                    // StopUpdate closes the channel for good: later events go nowhere.
                    EngineCase{"PausedFirst",
                               [] {
                                   StopUpdate();
                                   StopUpdate();
                                   StartUpdate();
                               },
                               {kStarted, kStopUpdate}}),
    [](const testing::TestParamInfo<EngineCase>& info) { return std::string(info.param.name); });

TEST(AnalyticsInEngine, EngineRunsWithoutTheClient) {
    TempDir dir;
    auto r = RunInChild([&] {
        CHILD_CHECK(::chdir(dir.path().c_str()) == 0);
        CHILD_CHECK(InitOverlay(testing_support::TestDirectory().c_str(), testing_support::PickFreeHostPort()) == 0);
        WaitUntilRunning();
        CHILD_CHECK(tarmin::Engine().overlayRunning);
        StopOverlay();
        return 0;
    });
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("CreateProcess Error"), std::string::npos) << r.err;
}

// StopUpdate may drop the engine's logger while other threads are sending:
// the last holder closes the channel, once, and every line before the end
// marker is whole.
TEST(AnalyticsInEngine, ClosingWhileOthersSendEndsWithEof) {
    TempDir dir;
    std::string out = dir / "received.txt";
    auto r = RunInChild([&] {
        std::shared_ptr<tarmin::AnalyticsLogger> logger =
            tarmin::CreateAnalyticsLogger(StandInCommand(out));
        logger->SetAppInfo("SoltraSDK", "1", "0", "1");
        tarmin::Engine().analytics.store(std::move(logger));
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                ++ready;
                for (int i = 0; i < 2000; ++i) {
                    tarmin::SendUsageEvent("Thread" + std::to_string(t), std::to_string(i));
                }
            });
        }
        while (ready < 4) std::this_thread::yield();
        tarmin::Engine().analytics.store(nullptr);
        for (auto& thread : threads) thread.join();
        return 0;
    });
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "destructor\n");
    std::vector<std::string> lines = Lines(WaitForEof(out));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), ".EOF");
    lines.pop_back();
    for (const std::string& line : lines) {
        ASSERT_EQ(line.rfind(kPrefix, 0), 0u) << line;
        EXPECT_FALSE(nlohmann::json::parse(line, nullptr, false).is_discarded()) << line;
    }
}

// The runtime host as a program: the client under its current directory
// receives the session's first line.
TEST(AnalyticsInEngine, RuntimeHostDeliversSessionStarted) {
    TempDir dir;
    InstallStandIn(dir.path());
    std::string received = dir / "telemx/received.txt";
    testing_support::RunOptions options;
    options.workingDirectory = dir.path();
    options.timeoutSeconds = 2;  // the host runs until it is asked to exit
    auto r = testing_support::RunProcess(
        {testing_support::BinaryDirectory() + "/TarminOverlay_Runtime", std::to_string(testing_support::PickFreeHostPort())}, options);
    EXPECT_TRUE(r.timedOut) << "the host keeps running: " << r.out;
    EXPECT_EQ(ReadFileOrEmpty(received), kPrefix + kStarted + "}\n");
}

}  // namespace
