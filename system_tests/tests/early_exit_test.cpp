// A host that leaves without StopOverlay, at moments from right after
// InitOverlay to well after the scene is built: the rendering thread may be
// loading the GL driver, compiling shaders or rendering. Every run must end
// by itself, in a few seconds, with the host's own exit code.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "system_testing/host_process.h"
#include "testing/test_support.h"

namespace {

constexpr int kHostStatus = 42;  // what the helper exits with
constexpr int kRunsPerDelay = 4;
constexpr int kTimeLimitMs = 10000;

TEST(EarlyExit, EveryExitAfterInitOverlayEndsWithTheHostsStatus) {
    system_testing::Installation installation;
    const std::string host = installation.Path("early_exit_host");
    std::filesystem::copy_file(testing_support::TestDirectory() + "/system_early_exit_host", host);

    // Per delay, how each run ended: printed as one table at the end.
    std::map<int, std::string> endings;
    // The scene takes a few hundred milliseconds to build under llvmpipe.
    for (int delayMs : {0, 50, 100, 150, 200, 300, 400, 600}) {
        for (int run = 0; run < kRunsPerDelay; ++run) {
            // exit() and a return from main in turn.
            const std::string how = run % 2 == 0 ? "exit" : "return";
            SCOPED_TRACE("exit " + std::to_string(delayMs) + " ms after InitOverlay by " + how +
                         ", run " + std::to_string(run + 1));
            const std::string tag = std::to_string(delayMs) + "-" + std::to_string(run);
            system_testing::BackgroundProgram program(
                {host, std::to_string(system_testing::PickFreePort()), std::to_string(delayMs),
                 how},
                installation.Root(), {{"TARMIN_VR_SCENARIO", system_testing::DefaultScenario()}},
                {"TARMIN_VR_SNAPSHOT"}, installation.Path("out-" + tag),
                installation.Path("err-" + tag));
            std::optional<int> status = program.Wait(kTimeLimitMs);
            endings[delayMs] += status ? " " + std::to_string(*status) : " hung";
            EXPECT_EQ(status, kHostStatus) << program.Out() << program.Err();
            EXPECT_NE(program.Out().find("leaving\n"), std::string::npos) << program.Out();
        }
    }
    for (const auto& [delayMs, ending] : endings) {
        std::cout << "exit " << delayMs << " ms after InitOverlay, exit codes:" << ending << "\n";
    }
}

}  // namespace
