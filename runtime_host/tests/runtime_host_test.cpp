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

TEST(RuntimeHost, AcceptedArgumentsStartTheEngineAndKeepRunning) {
    const std::vector<std::vector<std::string>> cases = {
        {"49153"},
        {"65533"},
        {"58960"},
        {"  58960"},
        {"+58960"},
        {"58960xyz"},
        {"58960", "ignored", "too"},
    };
    for (const auto& args : cases) {
        std::vector<std::string> argv = {Host()};
        argv.insert(argv.end(), args.begin(), args.end());
        testing_support::TempDir cwd;  // the engine's "logs" folder goes here
        testing_support::RunOptions options;
        options.workingDirectory = cwd.path();
        options.timeoutSeconds = 1.5;
        auto r = RunProcess(argv, options);
        EXPECT_TRUE(r.timedOut) << "host ended early for '" << args[0] << "': " << r.out;
        EXPECT_EQ(r.out.find("Usage error"), std::string::npos) << args[0];
    }
}

// Started with stdout and stderr closed, the host's console lines must not
// end up in a file the engine opens: the log stays an array of records.
TEST(RuntimeHost, ClosedStandardOutputAndErrorLeaveTheLogValid) {
    testing_support::TempDir cwd;
    testing_support::RunOptions options;
    options.workingDirectory = cwd.path();
    options.timeoutSeconds = 2;
    auto r = RunProcess({"/bin/sh", "-c", "exec \"$0\" 58960 >&- 2>&-", Host()}, options);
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
