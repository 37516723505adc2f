// The exported facade as the engine uses it: each case runs in a child process
// (the worker starts once per process) whose current directory is a temp
// folder, so the "logs" folder never lands in the build tree.
#include "logging/scribax.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>
#include <vector>

#include "testing/test_support.h"

namespace {

using nlohmann::json;
using testing_support::ReadFileOrEmpty;
using testing_support::RunInChild;
using testing_support::TempDir;

// Runs body with the temp folder as the current directory.
testing_support::ProcessResult RunIn(const TempDir& dir, const std::function<int()>& body) {
    // Relative names such as "logs" resolve inside the temp folder. If chdir fails, body never
    // runs and the child returns 99, so the caller's check for exit code 0 fails.
    return RunInChild([&] { return ::chdir(dir.path().c_str()) == 0 ? body() : 99; });
}

// The false argument turns parse exceptions off, so broken text gives a value that is no array.
// The failure is then recorded with the file's text, and the empty array returned lets the caller
// go on to its own size check.
json ParseArray(const std::string& path) {
    json parsed = json::parse(ReadFileOrEmpty(path), nullptr, false);
    EXPECT_TRUE(parsed.is_array()) << path << ":\n" << ReadFileOrEmpty(path);
    return parsed.is_array() ? parsed : json::array();
}

// The one log file under dir/logs.
std::string OnlyLog(const TempDir& dir) {
    // A timestamped name can't be known beforehand, so the folder is listed. With no file the
    // result is an empty path, which then fails in ParseArray as well.
    auto names = testing_support::ListDirectory(dir / "logs");
    EXPECT_EQ(names.size(), 1u);
    return names.empty() ? std::string() : dir / ("logs/" + names[0]);
}

// Linux keeps one entry per thread of the process in this folder, so the number of entries is the
// number of threads.
int TaskCount() {
    return static_cast<int>(testing_support::ListDirectory("/proc/self/task").size());
}

TEST(Scribax, EngineStartSequence) {
    TempDir dir;
    const std::time_t before = std::time(nullptr);
    auto r = RunIn(dir, [] {
        Scribax::InitLogging("logs", "Log", "txt", true);
        Scribax::LogMachineData();
        Scribax::LogEventAsJson("Logging Started", "1");
        Scribax::StopLogging();
        return 0;
    });
    const std::time_t after = std::time(nullptr);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto names = testing_support::ListDirectory(dir / "logs");
    ASSERT_EQ(names.size(), 1u);
    // The name carries the local start time.
    bool nameMatches = false;
    // The start second is only known to lie between before and after, so each second in that range
    // is tried. If before is 12:00:07 and after is 12:00:08, names ending in 120007.txt and
    // 120008.txt both pass.
    for (std::time_t t = before; t <= after; ++t) {
        std::tm local{};
        ::localtime_r(&t, &local);
        char expected[64];
        std::strftime(expected, sizeof expected, "Log%Y%m%d_%H%M%S.txt", &local);
        nameMatches = nameMatches || names[0] == expected;
    }
    EXPECT_TRUE(nameMatches) << names[0];

    const std::string text = ReadFileOrEmpty(dir / ("logs/" + names[0]));
    json records = ParseArray(dir / ("logs/" + names[0]));
    ASSERT_EQ(records.size(), 2u) << text;
    // The 15 members of the machine record include its timestamp.
    EXPECT_EQ(records[0].size(), 15u);
    EXPECT_EQ(records[0].at("osBit"), "64");
    EXPECT_EQ(records[1].at("Logging Started"), 1);
    // Parsing would hide the layout, so the raw text is checked too. The separator ", " stands at
    // the start of the second record's line, not at the end of the first, and the closing bracket
    // has a line of its own.
    EXPECT_TRUE(std::regex_search(
        text, std::regex("\n, \\{\t\"timestamp\" : [0-9]+,\t\"Logging Started\" : 1\t\\}\n\\]\n$")))
        << text;
    // rfind with position 0 can match only at the very start, which makes this a prefix test.
    EXPECT_EQ(text.rfind("[\n{\t\"timestamp\" : ", 0), 0u) << text;
}

TEST(Scribax, RecordsOutsideARunAreDropped) {
    TempDir dir;
    auto r = RunIn(dir, [] {
        Scribax::LogEvent("0");
        Scribax::LogEventAsJson("before", "1");
        Scribax::LogMachineData();
        Scribax::StopLogging();  // never started: returns at once
        Scribax::InitLogging("logs", "Log", "", false);
        // The only record logged between a start and its stop, so it is the only one expected in
        // the file.
        Scribax::LogEventAsJson("during", "2");
        Scribax::StopLogging();
        Scribax::StopLogging();  // second stop: nothing
        Scribax::LogEventAsJson("after", "3");
        Scribax::LogMachineData();
        return 0;
    });
    ASSERT_EQ(r.exitCode, 0) << r.err;
    json records = ParseArray(dir / "logs/Log");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].at("during"), 2);
}

TEST(Scribax, SecondStartChangesNothing) {
    TempDir dir;
    auto r = RunIn(dir, [] {
        Scribax::InitLogging("logs", "Log", "txt", false);
        // Counted after the first start, so the worker is already included and a second one would
        // raise the number.
        const int tasks = TaskCount();
        Scribax::InitLogging("other", "X", "log", true);
        CHILD_CHECK(TaskCount() == tasks);  // no second worker thread
        Scribax::LogEventAsJson("k", "1");
        Scribax::StopLogging();
        return 0;
    });
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The ignored start must not even create its folder "other"; the record logged after it
    // belongs in the first file.
    EXPECT_EQ(testing_support::ListDirectory(dir.path()), std::vector<std::string>{"logs"});
    EXPECT_EQ(ParseArray(dir / "logs/Log.txt").size(), 1u);
}

TEST(Scribax, ThousandEventsAreInOrderWhenStopReturns) {
    TempDir dir;
    auto r = RunIn(dir, [] {
        Scribax::InitLogging("logs", "Log", "txt", false);
        for (int i = 0; i < 1000; ++i) Scribax::LogEventAsJson("event", std::to_string(i));
        Scribax::StopLogging();
        // Checked here, before the process-end drain could write anything.
        json records = json::parse(ReadFileOrEmpty("logs/Log.txt"), nullptr, false);
        CHILD_CHECK(records.is_array() && records.size() == 1000);
        for (int i = 0; i < 1000; ++i) {
            // The values were passed as text but come back as JSON numbers, and record i must hold
            // i, so a lost, doubled or swapped event fails here.
            CHILD_CHECK(records[i].at("event") == i);
        }
        return 0;
    });
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST(Scribax, MachineDataTwiceDiffersOnlyInTime) {
    TempDir dir;
    auto r = RunIn(dir, [] {
        Scribax::InitLogging("logs", "Log", "txt", false);
        Scribax::LogMachineData();
        // Timestamps count milliseconds, so this pause must show up as a difference of at least 20
        // between the two records.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Scribax::LogMachineData();
        Scribax::StopLogging();
        return 0;
    });
    ASSERT_EQ(r.exitCode, 0) << r.err;
    json records = ParseArray(dir / "logs/Log.txt");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_GE(records[1].at("timestamp").get<int64_t>() - records[0].at("timestamp").get<int64_t>(),
              20);
    // With the timestamps gone, the other 14 members must be equal in both records.
    records[0].erase("timestamp");
    records[1].erase("timestamp");
    EXPECT_EQ(records[0], records[1]);
}

TEST(Scribax, FileNameWithoutTimestampOrExtensionIsTheBaseName) {
    TempDir dir;
    auto r = RunIn(dir, [] {
        Scribax::InitLogging("", "plain", "", false);
        // LogEvent adds no timestamp of its own, so the file's content is fully known and can be
        // compared byte for byte.
        Scribax::LogEvent("{\"a\" : 1}");
        Scribax::StopLogging();
        return 0;
    });
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFileOrEmpty(dir / "plain"), "[\n{\"a\" : 1}\n]\n");
}

TEST(Scribax, RestartAfterStop) {
    TempDir dir;
    auto r = RunIn(dir, [] {
        Scribax::InitLogging("logs", "first", "txt", false);
        Scribax::LogEventAsJson("a", "1");
        Scribax::StopLogging();
        Scribax::InitLogging("logs", "second", "txt", false);
        Scribax::LogEventAsJson("b", "2");
        Scribax::StopLogging();
        // The run before has already closed its array with "]", yet "c" must land inside that
        // array after "b", not in a second array behind it.
        Scribax::InitLogging("logs", "second", "txt", false);  // same name: same array
        Scribax::LogEventAsJson("c", "3");
        return 0;  // no stop: written at process end
    });
    ASSERT_EQ(r.exitCode, 0) << r.err;
    json first = ParseArray(dir / "logs/first.txt");
    json second = ParseArray(dir / "logs/second.txt");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].at("a"), 1);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].at("b"), 2);
    EXPECT_EQ(second[1].at("c"), 3);
}

// A value that parses as JSON keeps its type, as the object under the second key does; other text
// becomes a JSON string. A quote inside a key has to be escaped.
TEST(Scribax, ValuesThatAreNoJsonKeepTheArrayValid) {
    TempDir dir;
    auto r = RunIn(dir, [] {
        Scribax::InitLogging("logs", "Log", "txt", false);
        Scribax::LogEventAsJson("bare", "bare word");
        Scribax::LogEventAsJson("quoted", "\"ok\"");
        Scribax::LogEventAsJson("k\"ey", "{\"x\":[1]}");
        // Written as it stands, the bracket would close the array early; it must arrive as a
        // string.
        Scribax::LogEvent("not json]");
        Scribax::LogEvent("");
        Scribax::StopLogging();
        return 0;
    });
    ASSERT_EQ(r.exitCode, 0) << r.err;
    json records = ParseArray(dir / "logs/Log.txt");
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0].at("bare"), "bare word");
    EXPECT_EQ(records[1].at("quoted"), "ok");
    EXPECT_EQ(records[2].at("k\"ey"), json::parse("{\"x\":[1]}"));
    EXPECT_EQ(records[3], "not json]");
    EXPECT_EQ(records[4], "");
}

// A log file that cannot be opened costs its records, never the caller: the
// worker still takes them, stops normally, and a later start logs again.
TEST(Scribax, UnopenableFileDropsRecordsAndLoggingGoesOn) {
    TempDir dir;
    // Opening a directory for writing fails for every user, root included, so the case doesn't
    // depend on permissions.
    testing_support::MakeDirs(dir / "logs/Log.txt");  // a folder in the file's place
    auto r = RunIn(dir, [] {
        Scribax::InitLogging("logs", "Log", "txt", false);
        Scribax::LogMachineData();
        for (int i = 0; i < 100; ++i) Scribax::LogEventAsJson("lost", std::to_string(i));
        Scribax::StopLogging();
        Scribax::InitLogging("logs", "Next", "txt", false);
        Scribax::LogEventAsJson("kept", "1");
        return 0;
    });
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(testing_support::ListDirectory(dir / "logs"),
              (std::vector<std::string>{"Log.txt", "Next.txt"}));
    EXPECT_EQ(testing_support::ListDirectory(dir / "logs/Log.txt"), std::vector<std::string>{});
    json records = ParseArray(dir / "logs/Next.txt");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].at("kept"), 1);
}

// Many threads log while the main thread stops and restarts logging: every
// record is either in a file, whole and in its thread's order, or dropped.
TEST(Scribax, ConcurrentLoggingWithStopAndRestart) {
    TempDir dir;
    auto r = RunIn(dir, [] {
        Scribax::InitLogging("logs", "run0", "txt", false);
        // Read by six threads while the main thread clears it, hence atomic. The threads hold a
        // reference to it, so they must be joined before this lambda returns.
        std::atomic<bool> go{true};
        std::vector<std::thread> threads;
        for (int t = 0; t < 6; ++t) {
            threads.emplace_back([t, &go] {
                for (int i = 0; go; ++i) {
                    // Each thread has its own key, "t0" to "t5", and its own rising counter, so
                    // order can be checked per thread later.
                    Scribax::LogEventAsJson("t" + std::to_string(t), std::to_string(i));
                    if (i % 64 == 0) Scribax::LogMachineData();
                    if (i % 16 == 0) std::this_thread::yield();
                }
            });
        }
        // Each pass closes one file and opens the next: run0 is stopped before run1 starts, and so
        // on up to run4, which makes five files. Events logged between a stop and the next start
        // are dropped.
        for (int run = 1; run <= 4; ++run) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            Scribax::StopLogging();
            Scribax::InitLogging("logs", "run" + std::to_string(run), "txt", false);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        go = false;
        for (auto& th : threads) th.join();
        return 0;  // the last run is drained at process end
    });
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto names = testing_support::ListDirectory(dir / "logs");
    ASSERT_EQ(names.size(), 5u);
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        json records = ParseArray(dir / ("logs/" + name));
        EXPECT_GT(records.size(), 0u);
        // Starts afresh for each file, since order is only compared within one run.
        std::map<std::string, int> last;
        for (const auto& rec : records) {
            if (rec.contains("osName")) continue;
            // A timestamp and one counter; another size would mean that records had been mixed.
            ASSERT_EQ(rec.size(), 2u);
            for (const auto& [key, value] : rec.items()) {
                if (key == "timestamp") continue;
                auto it = last.find(key);
                if (it != last.end()) {
                    // Greater, not greater by one, because dropped events leave gaps: 5, 6, 9
                    // passes, while 5, 5 or 9, 6 fails.
                    EXPECT_GT(value.get<int>(), it->second) << key;
                }
                last[key] = value.get<int>();
            }
        }
    }
}

std::string Helper() {
    return testing_support::TestDirectory() + "/scribax_log_events";
}

TEST(Scribax, ReturningFromMainWritesEverythingQueued) {
    TempDir dir;
    testing_support::RunOptions options;
    // The helper logs to the relative folder "logs", which therefore ends up in dir.
    options.workingDirectory = dir.path();
    auto r = testing_support::RunProcess({Helper(), "20000"}, options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    json records = ParseArray(OnlyLog(dir));
    // One machine record comes first, then the 20000 events, so event i is at index i + 1.
    ASSERT_EQ(records.size(), 20001u);
    EXPECT_TRUE(records[0].contains("osName"));
    for (int i = 0; i < 20000; ++i) ASSERT_EQ(records[i + 1].at("event"), i);
}

// SIGKILL lets no exit code run, so the file must already be a closed array while logging is still
// going on. Two delays stop the stream at different points.
TEST(Scribax, KilledMidStreamLeavesAValidArray) {
    for (double seconds : {0.3, 0.7}) {
        TempDir dir;
        testing_support::RunOptions options;
        options.workingDirectory = dir.path();
        options.timeoutSeconds = seconds;  // then SIGKILL
        auto r = testing_support::RunProcess({Helper(), "forever"}, options);
        ASSERT_TRUE(r.timedOut);
        // The helper prints this after starting the log and queuing the machine record, so the
        // kill came later than that.
        ASSERT_EQ(r.out, "started\n");
        json records = ParseArray(OnlyLog(dir));
        ASSERT_GT(records.size(), 10u);
        // Index 0 is the machine record, so records[1] holds event 0. The kill may cost events at
        // the end, but none in between.
        for (size_t i = 1; i < records.size(); ++i) ASSERT_EQ(records[i].at("event"), i - 1);
    }
}

}  // namespace
