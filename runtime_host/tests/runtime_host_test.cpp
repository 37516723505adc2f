// The runtime host as a real process: its command-line table, byte for byte.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testing/test_support.h"

namespace {

using testing_support::RunProcess;

const std::string kNoArgument = "Usage error, now Exiting...\n\n";
const std::string kNoPort = "Usage error, no websocket port specified, now Exiting...\n\n";
const std::string kRange =
    "Usage error, websocket port should be in the range [49153..65533],  now Exiting...\n\n";

std::string Host() {
    return testing_support::BinaryDirectory() + "/TarminOverlay_Runtime";
}

TEST(RuntimeHost, NoArgument) {
    auto r = RunProcess({Host()});
    EXPECT_EQ(r.out, kNoArgument);
    EXPECT_EQ(r.exitCode, 255);  // -1
}

TEST(RuntimeHost, RejectedArguments) {
    struct Case {
        std::string arg, out;
    } cases[] = {
        {"", kNoPort},
        {"abc", kNoPort},
        {"   ", kNoPort},
        {"-", kNoPort},
        {"+", kNoPort},
        {"x58960", kNoPort},
        {"2147483648", kNoPort},  // beyond int
        {"99999999999999999999", kNoPort},
        {"-2147483649", kNoPort},
        {"49152", kRange},
        {"65534", kRange},
        {"0", kRange},
        {"-58960", kRange},
        {"0x58960", kRange},  // reads as 0
        {"2147483647", kRange},
    };
    for (const auto& c : cases) {
        auto r = RunProcess({Host(), c.arg});
        EXPECT_EQ(r.out, c.out) << "argument '" << c.arg << "'";
        EXPECT_EQ(r.exitCode, 255) << "argument '" << c.arg << "'";
    }
}

// These ports are fixed by what is tested, so another program may hold one:
// the host then ends at once with a line naming the port it read.
TEST(RuntimeHost, AcceptedArgumentsStartTheEngineAndKeepRunning) {
    struct Case {
        std::vector<std::string> args;
        int port;
    };
    const std::vector<Case> cases = {
        {{"49153"}, 49153},
        {{"65533"}, 65533},
        {{"58960"}, 58960},
        {{"  58960"}, 58960},
        {{"+58960"}, 58960},
        {{"58960xyz"}, 58960},
        {{"58960", "ignored", "too"}, 58960},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {Host()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        testing_support::TempDir cwd;  // the engine's "logs" folder goes here
        testing_support::RunOptions options;
        options.workingDirectory = cwd.path();
        options.timeoutSeconds = 1.5;
        auto r = RunProcess(argv, options);
        EXPECT_EQ(r.out.find("Usage error"), std::string::npos) << c.args[0];
        const std::string taken = "cannot listen on port " + std::to_string(c.port) + " ";
        if (r.timedOut) continue;
        EXPECT_EQ(r.exitCode, 1) << c.args[0] << ": " << r.out << r.err;
        EXPECT_NE(r.err.find(taken), std::string::npos)
            << "host ended early for '" << c.args[0] << "': " << r.out << r.err;
    }
}

// Started with stdout and stderr closed, the host's console lines must not
// end up in a file the engine opens: the log stays an array of records.
TEST(RuntimeHost, ClosedStandardOutputAndErrorLeaveTheLogValid) {
    testing_support::TempDir cwd;
    testing_support::RunOptions options;
    options.workingDirectory = cwd.path();
    options.timeoutSeconds = 2;
    auto r = RunProcess({"/bin/sh", "-c", "exec \"$0\" \"$1\" >&- 2>&-", Host(),
                         std::to_string(testing_support::PickFreeHostPort())},
                        options);
    EXPECT_TRUE(r.timedOut) << "the host ended early";
    auto logs = testing_support::ListDirectory(cwd / "logs");
    ASSERT_EQ(logs.size(), 1u);
    const std::string text = testing_support::ReadFileOrEmpty(cwd / ("logs/" + logs[0]));
    auto records = nlohmann::json::parse(text, nullptr, false);
    ASSERT_TRUE(records.is_array()) << text;
    bool started = false;
    for (const auto& record : records) started = started || record.contains("Logging Started");
    EXPECT_TRUE(started) << text;
    EXPECT_EQ(text.find("Starting OpenVR"), std::string::npos) << text;
}

}  // namespace
