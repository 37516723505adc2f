// The README's run command (scripts/run.sh) against a copy of this build,
// with an Xvfb of its own, stopped by quick Ctrl+Cs to its process group as a
// terminal sends them. A second Ctrl+C must not cut the orderly stop short
// (the host saves, stops its engine and ends the log and the analytics
// stream; only then does the X server go), a third ends the host at once,
// and the script ends with the host's status either way.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "system_testing/host_process.h"
#include "testing/test_support.h"
#include "testing/ws_test_client.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::ReadFileOrEmpty;

// Starts argv in a session of its own with SIGINT at its default, whatever
// this test inherited, so the script's trap can take it.
constexpr const char* kNewSession =
    "import os, signal, sys\n"
    "signal.signal(signal.SIGINT, signal.SIG_DFL)\n"
    "os.setsid()\n"
    "os.execv(sys.argv[1], sys.argv[1:])\n";

// A build folder of its own, as the script expects one (bin/ and the
// analytics stand-in in tests/): what a run and its stop write stays there.
class TestBuild {
  public:
    TestBuild() : port_(system_testing::PickFreePort()) {
        testing_support::CopyTree(testing_support::BinaryDirectory(), dir_ / "bin");
        for (const char* left : {"logs", "telemx", "vudaVideo"}) {
            fs::remove_all(dir_ / ("bin/" + std::string(left)));
        }
        testing_support::MakeDirs(dir_ / "tests");
        fs::copy_file(testing_support::TestDirectory() + "/telemx_standin",
                      dir_ / "tests/telemx_standin");
    }
    int Port() const { return port_; }
    // Puts program in the runtime host's place in bin/.
    void ReplaceHost(const std::string& program) const {
        const fs::path host = dir_ / "bin/TarminOverlay_Runtime";
        fs::remove(host);
        std::ofstream(host) << program;
        fs::permissions(host, fs::perms::owner_all);
    }
    // Where the script puts what a run writes.
    std::string RunFolder() const {
        return dir_ / (port_ == 58960 ? "run" : "run-" + std::to_string(port_));
    }

    // bash scripts/run.sh on this build without installing or building, with
    // no DISPLAY (so with an Xvfb of its own); its process group is its pid.
    std::unique_ptr<system_testing::BackgroundProgram> Run(const std::string& name) const {
        return std::make_unique<system_testing::BackgroundProgram>(
            std::vector<std::string>{TARMIN_SYSTEM_PYTHON, "-c", kNewSession, "/bin/bash",
                                     TARMIN_SOURCE_DIR "/scripts/run.sh"},
            dir_.path(),
            std::map<std::string, std::string>{
                {"BUILD_DIR", dir_.path()}, {"NO_BUILD", "1"}, {"PORT", std::to_string(port_)}},
            std::vector<std::string>{"DISPLAY", "TARMIN_VR_SCENARIO", "TARMIN_VR_SNAPSHOT",
                                     "TRACKER"},
            dir_ / (name + ".out"), dir_ / (name + ".err"));
    }

  private:
    testing_support::TempDir dir_;
    int port_;
};

// True once the pairing request, the script's last step, is answered.
bool WaitUntilPaired(system_testing::BackgroundProgram& script) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (script.Running() && std::chrono::steady_clock::now() < deadline) {
        if (script.Out().find("/setKbdTrackerDeviceId {") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return script.Out().find("/setKbdTrackerDeviceId {") != std::string::npos;
}

struct InterruptCase {
    int interrupts;
    int status;  // the host's, which the script must end with
    const char* said;
    bool orderlyStop;
};

void PrintTo(const InterruptCase& c, std::ostream* os) {
    *os << c.interrupts << " Ctrl+Cs";
}

class RunCommand : public ::testing::TestWithParam<InterruptCase> {};

// The host's pid, from the script's line that names it; 0 before that line.
pid_t HostPid(const std::string& out) {
    const std::string mark = "Runtime host (pid ";
    size_t at = out.find(mark);
    return at == std::string::npos ? 0 : std::atoi(out.c_str() + at + mark.size());
}

// A failed step must not leave a held host behind; once the script has
// ended, it has waited for the host and the pid is no longer its (set pid
// to 0 then).
struct HostGuard {
    pid_t pid;
    ~HostGuard() {
        if (pid > 0) ::kill(pid, SIGKILL);
    }
};

// True once the script's output holds text.
bool WaitForOutput(system_testing::BackgroundProgram& script, const std::string& text,
                   std::chrono::seconds within = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + within;
    while (script.Out().find(text) == std::string::npos) {
        if (!script.Running() || std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST_P(RunCommand, QuickCtrlCsEndItWithTheHostsStatus) {
    const InterruptCase& c = GetParam();
    TestBuild build;
    auto script = build.Run("run");
    ASSERT_TRUE(WaitUntilPaired(*script)) << script->Out() << script->Err();
    const pid_t host = HostPid(script->Out());
    ASSERT_GT(host, 0) << script->Out();
    HostGuard guard{host};

    // The host is held still while the Ctrl+Cs come, so that each one finds
    // it stopping (however quickly it would stop, however slowly they come)
    // and a third one finds it as hung as a user who presses it sees it.
    const char* answers[] = {"Stopping the runtime host...", "stopping, please wait",
                             "Ending the runtime host at once"};
    ASSERT_EQ(::kill(host, SIGSTOP), 0);
    for (int i = 0; i < c.interrupts; ++i) {
        ::kill(-script->Pid(), SIGINT);
        ASSERT_TRUE(WaitForOutput(*script, answers[i])) << script->Out() << script->Err();
    }
    if (c.orderlyStop) ::kill(host, SIGCONT);
    std::optional<int> status = script->Wait(30000);
    ASSERT_TRUE(status.has_value()) << script->Out() << script->Err();
    guard.pid = 0;
    const std::string out = script->Out();
    EXPECT_EQ(*status, c.status) << out << script->Err();
    EXPECT_NE(out.find("Runtime host exited with status " + std::to_string(c.status) + "\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("stopping, please wait"), std::string::npos) << out;
    EXPECT_NE(out.find(c.said), std::string::npos) << out;
    if (!c.orderlyStop) return;

    EXPECT_EQ(out.find("X connection"), std::string::npos) << out;
    EXPECT_NE(out.find("Runtime shutdown..."), std::string::npos) << out;
    EXPECT_NE(out.find("Stop Tarmin Overlay DLL\n"), std::string::npos) << out;
    // The log is whole and ends with the stop's record.
    const std::string run = build.RunFolder();
    std::vector<std::string> logs = testing_support::ListDirectory(run + "/logs");
    ASSERT_EQ(logs.size(), 1u);
    json log = json::parse(ReadFileOrEmpty(run + "/logs/" + logs[0]), nullptr, false);
    ASSERT_TRUE(log.is_array() && !log.empty()) << ReadFileOrEmpty(run + "/logs/" + logs[0]);
    EXPECT_TRUE(log.back().contains("StopUpdate")) << log.back().dump();
    // The analytics stream ends with the session's end and its end mark (the
    // client may still be writing it down).
    std::string analytics;
    for (int i = 0; i < 100 && analytics.find(".EOF\n") == std::string::npos; ++i) {
        analytics = ReadFileOrEmpty(run + "/telemx/received.txt");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(analytics.size() > 5 && analytics.compare(analytics.size() - 5, 5, ".EOF\n") == 0)
        << analytics;
    EXPECT_NE(analytics.find("\"evname\":\"SessionStopped\""), std::string::npos) << analytics;
}

INSTANTIATE_TEST_SUITE_P(
    Interrupts, RunCommand,
    ::testing::Values(InterruptCase{2, 0, "Runtime host exited with status 0", true},
                      InterruptCase{3, 128 + SIGKILL, "Ending the runtime host at once", false}),
    [](const ::testing::TestParamInfo<InterruptCase>& info) {
        return "Interrupts" + std::to_string(info.param.interrupts);
    });

// The command started again on the same build and port while it runs: it
// must say so and how to pick another port, and leave the first run alone.
TEST(RunCommandTwice, TheSecondSaysARunIsGoingAndTheFirstRunsOn) {
    TestBuild build;
    auto first = build.Run("first");
    ASSERT_TRUE(WaitUntilPaired(*first)) << first->Out() << first->Err();

    auto second = build.Run("second");
    std::optional<int> status = second->Wait(20000);
    ASSERT_TRUE(status.has_value()) << second->Out() << second->Err();
    EXPECT_EQ(*status, 1) << second->Out() << second->Err();
    const std::string err = second->Err();
    EXPECT_NE(err.find("A run is already going on port " + std::to_string(build.Port())),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("PORT="), std::string::npos) << err;
    EXPECT_EQ(err.find("Text file busy"), std::string::npos) << err;

    auto reply =
        testing_support::Exchange(build.Port(), "/getRuntimeReady", "null", std::chrono::seconds(5));
    ASSERT_TRUE(reply.has_value()) << first->Out();
    ::kill(-first->Pid(), SIGINT);
    EXPECT_EQ(first->Wait(30000), 0) << first->Out() << first->Err();
}

// A host that answers the pairing request and then hangs, before the
// client's closing handshake is over (as a host stopped at that moment
// would): the Ctrl+C must still reach the script at once, not once the
// pairing client has given up on the close.
constexpr const char* kHostThatHangsAfterPairing = R"(#!/usr/bin/python3
import asyncio, os, signal, sys
import websockets

async def answer(ws, *_):
    await ws.recv()
    await ws.send('{"error_code":0}')
    os.kill(os.getpid(), signal.SIGSTOP)

async def main():
    async with websockets.serve(answer, "127.0.0.1", int(sys.argv[1])):
        await asyncio.Future()

asyncio.run(main())
)";

TEST(RunCommandPairing, ACtrlCAfterTheHostAnsweredIsTakenAtOnce) {
    TestBuild build;
    build.ReplaceHost(kHostThatHangsAfterPairing);
    auto script = build.Run("run");
    ASSERT_TRUE(WaitUntilPaired(*script)) << script->Out() << script->Err();
    const pid_t host = HostPid(script->Out());
    ASSERT_GT(host, 0) << script->Out();
    HostGuard guard{host};

    // The stop request cannot reach a hung host; the third Ctrl+C ends it.
    for (const char* answer : {"Stopping the runtime host...", "stopping, please wait",
                               "Ending the runtime host at once"}) {
        ::kill(-script->Pid(), SIGINT);
        ASSERT_TRUE(WaitForOutput(*script, answer, std::chrono::seconds(5)))
            << script->Out() << script->Err();
    }
    std::optional<int> status = script->Wait(10000);
    ASSERT_TRUE(status.has_value()) << script->Out() << script->Err();
    guard.pid = 0;
    EXPECT_EQ(*status, 128 + SIGKILL) << script->Out() << script->Err();
    EXPECT_EQ(script->Err().find("Traceback"), std::string::npos) << script->Err();
}

}  // namespace
