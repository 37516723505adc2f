// The analytics channel against the stand-in client, which appends what it
// reads to a file: the line bytes, the end marker, escaping, clients that are
// missing, stall or end, several writers.
#include "analytics/analytics_logger.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "analytics/tests/analytics_test_support.h"
#include "testing/test_support.h"

namespace {

using testing_support::ReadFileOrEmpty;
using testing_support::RunInChild;
using testing_support::TempDir;
using namespace analytics_test;

pid_t ReadPid(const std::string& path) {
    std::string text = WaitForFile(path, [](const std::string& t) { return !t.empty(); });
    return text.empty() ? -1 : static_cast<pid_t>(std::stol(text));
}

char ProcessState(pid_t pid) {
    std::string stat = ReadFileOrEmpty("/proc/" + std::to_string(pid) + "/stat");
    size_t paren = stat.rfind(')');
    return paren == std::string::npos || paren + 2 >= stat.size() ? '\0' : stat[paren + 2];
}

// The count line the logger says once when lines were dropped; -1 when
// there is none, -2 when there are several.
long DroppedCount(const std::string& err) {
    const std::string head = "Analytics: ";
    size_t at = err.find(head);
    if (at == std::string::npos) return -1;
    if (err.find(head, at + 1) != std::string::npos) return -2;
    return std::atol(err.c_str() + at + head.size());
}

TEST(AnalyticsLogger, LinesAreByteExactAndEndWithEof) {
    TempDir dir;
    std::string out = dir / "received.txt";
    std::string pidFile = dir / "pid";
    auto logger =
        tarmin::CreateAnalyticsLogger(StandInCommand(out, "--pid-file \"" + pidFile + "\""));
    pid_t client = ReadPid(pidFile);
    ASSERT_GT(client, 0);
    logger->WriteEvent("Early", "NoAppInfo", "", "", "", "");
    logger->SetAppInfo("SoltraSDK", "1", "0", "1");
    logger->WriteEvent("Base", "StartUpdate", "", "", "", "");
    logger->SendEvent("Base", "SetKbdTrackerDeviceIndex", "3");
    // JSON text as extra comes out with its quotes escaped: one valid object.
    logger->WriteEvent("API", "saveUserSettings", "", "", "", R"({"a":1,"b":"x"})");
    logger->WriteEvent("c", "n", "d", "s", "g", "x");
    logger->WriteEvent("c", "n", "", "s", "", "x");
    logger->SetAppInfo("Other", "2", "5", "77");
    logger->SendEvent("Base", "After", "");
    testing::internal::CaptureStderr();
    logger.reset();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "destructor\n");

    EXPECT_EQ(
        WaitForEof(out),
        "{\"evcat\":\"Early\",\"evname\":\"NoAppInfo\"}\n" + kPrefix +
            "\"evcat\":\"Base\",\"evname\":\"StartUpdate\"}\n" + kPrefix +
            "\"evcat\":\"Base\",\"evname\":\"SetKbdTrackerDeviceIndex\",\"evdata\":\"3\"}\n" +
            kPrefix +
            R"("evcat":"API","evname":"saveUserSettings","extra":"{\"a\":1,\"b\":\"x\"}"})"
            "\n" +
            kPrefix +
            R"("evcat":"c","evname":"n","evdata":"d","evstatus":"s","evgroup":"g","extra":"x"})"
            "\n" +
            kPrefix +
            R"("evcat":"c","evname":"n","evstatus":"s","extra":"x"})"
            "\n" +
            R"({"app":"Other", "major":"2", "minor":"5", "build":"77","evcat":"Base","evname":"After"})"
            "\n"
            ".EOF\n");

    // The client ends after the end marker, later than the logger; it is
    // reaped all the same and leaves no zombie.
    for (int i = 0; i < 2000 && ProcessState(client) != '\0'; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(ProcessState(client), '\0');
}

TEST(AnalyticsLogger, MissingCategoryOrNameThrowsAndWritesNothing) {
    TempDir dir;
    std::string out = dir / "received.txt";
    auto logger = tarmin::CreateAnalyticsLogger(StandInCommand(out));
    logger->SetAppInfo("SoltraSDK", "1", "0", "1");
    const std::pair<std::string, std::string> cases[] = {{"", "name"}, {"cat", ""}, {"", ""}};
    for (const auto& [cat, name] : cases) {
        try {
            logger->WriteEvent(cat, name, "data", "", "", "");
            ADD_FAILURE() << "no exception for '" << cat << "', '" << name << "'";
        } catch (const std::exception& error) {
            EXPECT_STREQ(error.what(), "missing required analytics event parameters");
        }
    }
    EXPECT_THROW(logger->SendEvent("Base", "", "x"), std::exception);
    logger->SendEvent("Base", "Good", "");
    testing::internal::CaptureStderr();
    logger.reset();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(WaitForEof(out), kPrefix + "\"evcat\":\"Base\",\"evname\":\"Good\"}\n.EOF\n");
}

// Values from outside can neither end a line nor forge one, nor the marker.
TEST(AnalyticsLogger, EveryValueIsEscaped) {
    TempDir dir;
    std::string out = dir / "received.txt";
    const std::string hostile[] = {
        "1\n.EOF\n{\"evcat\":\"forged\",\"evname\":\"x\"}",
        "quote\" backslash\\ tab\t cr\r ctl\x01\x1f end",
        "\", \"evname\":\"forged",
        "caf\xc3\xa9 \xe2\x82\xac",
    };
    auto logger = tarmin::CreateAnalyticsLogger(StandInCommand(out));
    logger->SetAppInfo(hostile[0], hostile[1], hostile[2], hostile[3]);
    logger->WriteEvent(hostile[0], hostile[1], hostile[2], hostile[3], "\n", "bad \xff utf-8");
    testing::internal::CaptureStderr();
    logger.reset();
    testing::internal::GetCapturedStderr();

    std::vector<std::string> lines = Lines(WaitForEof(out));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], ".EOF");
    nlohmann::json event = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(event.size(), 10u);
    EXPECT_EQ(event["app"], hostile[0]);
    EXPECT_EQ(event["major"], hostile[1]);
    EXPECT_EQ(event["minor"], hostile[2]);
    EXPECT_EQ(event["build"], hostile[3]);
    EXPECT_EQ(event["evcat"], hostile[0]);
    EXPECT_EQ(event["evname"], hostile[1]);
    EXPECT_EQ(event["evdata"], hostile[2]);
    EXPECT_EQ(event["evstatus"], hostile[3]);
    EXPECT_EQ(event["evgroup"], "\n");
    EXPECT_EQ(event["extra"], "bad \xef\xbf\xbd utf-8");
}

// Without the client program every event is dropped at once: no new attempt
// to start it, no block, and the engine goes on.
TEST(AnalyticsLogger, MissingClientCostsNothing) {
    testing::internal::CaptureStderr();
    auto logger = tarmin::CreateAnalyticsLogger("no_such_folder\\telemx.exe");
    logger->SetAppInfo("SoltraSDK", "1", "0", "1");
    for (int i = 0; i < 100000; ++i) logger->SendEvent("Base", "Dropped", std::to_string(i));
    EXPECT_THROW(logger->SendEvent("", "x", ""), std::exception);
    logger.reset();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "CreateProcess Error: no_such_folder/telemx.exe: No such file or directory\n"
              "destructor\n");
}

// A client that never reads: the pipe fills, later events are dropped, and
// neither the events nor the end marker wait for it.
TEST(AnalyticsLogger, ClientThatNeverReadsNeverBlocks) {
    TempDir dir;
    std::string pidFile = dir / "pid";
    auto r = RunInChild(
        [&] {
            auto logger = tarmin::CreateAnalyticsLogger(
                StandInCommand(dir / "out", "--never-read --pid-file \"" + pidFile + "\""));
            logger->SetAppInfo("SoltraSDK", "1", "0", "1");
            std::string padding(300, 'p');
            for (int i = 0; i < 20000; ++i) logger->SendEvent("Base", "Stalled", padding);
            logger.reset();
            pid_t pid = ReadPid(pidFile);
            CHILD_CHECK(pid > 0 && ProcessState(pid) != '\0');  // it was there all along
            ::kill(pid, SIGKILL);
            return 0;
        },
        60);
    EXPECT_FALSE(r.timedOut) << "a write waited for the client";
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.err.rfind("destructor\n", 0), 0u) << r.err;
    EXPECT_GT(DroppedCount(r.err), 0) << r.err;
}

// A client that stops reading while the stream holds long lines and short
// ones: what it reads when it reads again ends on a whole line, every line
// is an event or the end marker, and the stop says once how many lines could
// not be written.
TEST(AnalyticsLogger, StalledClientGetsWholeLinesAndTheDropsAreCounted) {
    TempDir dir;
    std::string out = dir / "received.txt";
    std::string pidFile = dir / "pid";
    constexpr int kEvents = 6000;
    auto r = RunInChild(
        [&] {
            auto logger = tarmin::CreateAnalyticsLogger(
                StandInCommand(out, "--stall-ms 1500 --pid-file \"" + pidFile + "\""));
            logger->SetAppInfo("SoltraSDK", "1", "0", "1");
            // Every tenth event is longer than a page and than what a full
            // pipe has room for; the first is longer than a whole default pipe.
            logger->SendEvent("Base", "Long", std::string(200000, 'L'));
            for (int i = 0; i < kEvents; ++i) {
                size_t size = i % 10 == 9 ? 9000 + i : 300;
                logger->SendEvent("Base", std::to_string(i), std::string(size, 'p'));
            }
            logger.reset();
            return 0;
        },
        60);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string text = WaitForFile(out, [&](const std::string&) {
        // The client ends when it has read everything.
        pid_t pid = ReadPid(pidFile);
        return pid > 0 && ::kill(pid, 0) != 0;
    });
    ASSERT_FALSE(text.empty());
    EXPECT_TRUE(EndsWith(text, "\n")) << "torn last line: ..." << text.substr(text.size() - 80);
    std::vector<std::string> lines = Lines(text);
    size_t received = 0;
    for (const std::string& line : lines) {
        if (line == ".EOF") {
            EXPECT_EQ(&line, &lines.back());
        } else {
            ASSERT_EQ(line.rfind(kPrefix, 0), 0u) << line.substr(0, 200);
            ASSERT_FALSE(nlohmann::json::parse(line, nullptr, false).is_discarded())
                << line.substr(0, 200);
        }
        ++received;
    }
    EXPECT_LT(received, static_cast<size_t>(kEvents)) << "the pipe was never full";
    EXPECT_EQ(r.err.rfind("destructor\n", 0), 0u) << r.err;
    // Sent: the events and the end marker.
    EXPECT_EQ(DroppedCount(r.err), static_cast<long>(kEvents + 2 - received)) << r.err;
}

// A client that ends after one line: the next write finds the pipe broken
// (with SIGPIPE at its default, which would kill), the one after starts a
// new client that gets it, and the old one is reaped.
TEST(AnalyticsLogger, EndedClientIsReplacedAndReaped) {
    TempDir dir;
    std::string out = dir / "received.txt";
    std::string pidFile = dir / "pid";
    auto r = RunInChild([&] {
        std::signal(SIGPIPE, SIG_DFL);
        auto logger = tarmin::CreateAnalyticsLogger(
            StandInCommand(out, "--lines 1 --pid-file \"" + pidFile + "\""));
        logger->SendEvent("Base", "One", "");
        pid_t first = ReadPid(pidFile);
        CHILD_CHECK(first > 0);
        for (int i = 0; i < 2000 && ProcessState(first) != 'Z'; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        CHILD_CHECK(ProcessState(first) == 'Z');  // ended, not reaped yet
        ::unlink(pidFile.c_str());
        logger->SendEvent("Base", "Lost", "");  // finds the pipe broken
        logger->SendEvent("Base", "Two", "");   // a new client
        CHILD_CHECK(ProcessState(first) == '\0');
        pid_t second = ReadPid(pidFile);
        CHILD_CHECK(second > 0 && second != first);
        // Two whole lines: the stand-in writes byte by byte.
        WaitForFile(out,
                    [](const std::string& t) { return Lines(t).size() >= 2 && EndsWith(t, "\n"); });
        logger.reset();
        return 0;
    });
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(ReadFileOrEmpty(out),
              "{\"evcat\":\"Base\",\"evname\":\"One\"}\n{\"evcat\":\"Base\",\"evname\":\"Two\"}\n");
}

// Lines from several threads come out whole, each at most once.
TEST(AnalyticsLogger, ConcurrentWritersNeverInterleave) {
    TempDir dir;
    std::string out = dir / "received.txt";
    constexpr int kThreads = 8;
    constexpr int kEvents = 1000;
    auto logger = tarmin::CreateAnalyticsLogger(StandInCommand(out));
    logger->SetAppInfo("SoltraSDK", "1", "0", "1");
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::string padding(t * 40, 'a' + t);
            for (int i = 0; i < kEvents; ++i) {
                logger->SendEvent("Thread" + std::to_string(t), std::to_string(i), padding);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    testing::internal::CaptureStderr();
    logger.reset();
    testing::internal::GetCapturedStderr();

    std::vector<std::string> lines = Lines(WaitForEof(out));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), ".EOF");
    lines.pop_back();
    EXPECT_GT(lines.size(), 0u);
    EXPECT_LE(lines.size(), static_cast<size_t>(kThreads * kEvents));
    std::set<std::string> seen;
    for (const std::string& line : lines) {
        ASSERT_EQ(line.rfind(kPrefix, 0), 0u) << line;
        nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
        ASSERT_FALSE(event.is_discarded()) << line;
        std::string category = event["evcat"];
        int t = category.back() - '0';
        EXPECT_EQ(event.value("evdata", ""), std::string(t * 40, 'a' + t)) << line;
        EXPECT_TRUE(seen.insert(category + "/" + event["evname"].get<std::string>()).second)
            << line;
    }
}

}  // namespace
