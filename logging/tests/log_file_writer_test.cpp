// The log file's bytes after each append, for new and reused files, and where
// the file lands when its folder cannot be made.
#include "logging/log_file_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "testing/test_support.h"

namespace {

using scribax::LogFileWriter;
using scribax::MakeDirectories;
using testing_support::FileExists;
using testing_support::ReadFileOrEmpty;
using testing_support::TempDir;

struct FileCase {
    const char* name;
    std::optional<std::string> existing;  // nullopt: no file yet
    std::vector<std::string> records;
    std::string expected;
    bool takesRecords;  // the file is a valid array that grows with each record
};

TEST(LogFileWriter, FileBytesAfterEachAppend) {
    const FileCase cases[] = {
        {"new, no record", std::nullopt, {}, "[\n]\n", true},
        {"new, one record", std::nullopt, {"{\"a\" : 1}"}, "[\n{\"a\" : 1}\n]\n", true},
        {"new, two records", std::nullopt, {"\"R\"", "{}"}, "[\n\"R\"\n, {}\n]\n", true},
        {"bracket inside a record",
         std::nullopt,
         {"[1,[2]]", "\"]\"", "3"},
         "[\n[1,[2]]\n, \"]\"\n, 3\n]\n",
         true},
        {"short first records", std::nullopt, {"1", "2", "3"}, "[\n1\n, 2\n, 3\n]\n", true},
        {"reused array of this form", "[\n\"A\"\n]\n", {"\"B\""}, "[\n\"A\"\n, \"B\"\n]\n", true},
        {"reused compact array", "[1,2]", {"3"}, "[1,2, 3\n]\n", true},
        {"reused empty array", "[]", {"4", "5"}, "[4\n, 5\n]\n", true},
        {"reused array with blank tail", "[\n1\n]\n\n  \n", {"2"}, "[\n1\n, 2\n]\n", true},
        {"reused empty file", "", {"1", "2"}, "", false},
        {"reused file without bracket", "[\n{\"a\":1}\n", {"1"}, "[\n{\"a\":1}\n", false},
        {"reused file with text after bracket", "[\n1\n]\nxx", {"2"}, "[\n1\n]\nxx", false},
        {"reused file not an array", "{\"a\":[1]}", {"2"}, "{\"a\":[1]}", false},
        {"reused lone bracket", "]\n", {"2"}, "]\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir / "Log.txt";
        if (c.existing) dir.Write("Log.txt", *c.existing);
        LogFileWriter writer;
        writer.Open(dir.path(), "Log.txt");
        EXPECT_EQ(writer.Path(), path);
        const std::string before = ReadFileOrEmpty(path);
        size_t count = c.takesRecords ? nlohmann::json::parse(before).size() : 0;
        for (const auto& record : c.records) {
            writer.Append(record);
            const std::string now = ReadFileOrEmpty(path);
            if (!c.takesRecords) {
                EXPECT_EQ(now, before);
                continue;
            }
            auto parsed = nlohmann::json::parse(now, nullptr, false);
            ASSERT_TRUE(parsed.is_array()) << now;
            EXPECT_EQ(parsed.size(), ++count) << now;
        }
        EXPECT_EQ(ReadFileOrEmpty(path), c.expected);
    }
}

// A blank record adds no element, first or later, and never a separator.
TEST(LogFileWriter, BlankRecordsLeaveTheArrayValid) {
    TempDir dir;
    const std::string path = dir / "Log.txt";
    LogFileWriter writer;
    writer.Open(dir.path(), "Log.txt");
    const std::pair<std::string, size_t> steps[] = {
        {"", 0}, {"1", 1}, {"", 1}, {" \t", 1}, {"2", 2}};
    for (const auto& [record, size] : steps) {
        writer.Append(record);
        auto parsed = nlohmann::json::parse(ReadFileOrEmpty(path), nullptr, false);
        ASSERT_TRUE(parsed.is_array()) << ReadFileOrEmpty(path);
        EXPECT_EQ(parsed.size(), size) << ReadFileOrEmpty(path);
    }
    EXPECT_EQ(ReadFileOrEmpty(path), "[\n\n1\n\n \t\n, 2\n]\n");
}

TEST(LogFileWriter, ReopenContinuesTheArray) {
    TempDir dir;
    {
        LogFileWriter writer;
        writer.Open(dir.path(), "Log.txt");
        writer.Append("1");
        writer.Open(dir.path(), "Log.txt");  // same name again: the file is reused
        writer.Append("2");
        writer.Open(dir.path(), "Other.txt");
        writer.Append("3");
    }
    EXPECT_EQ(ReadFileOrEmpty(dir / "Log.txt"), "[\n1\n, 2\n]\n");
    EXPECT_EQ(ReadFileOrEmpty(dir / "Other.txt"), "[\n3\n]\n");
}

TEST(LogFileWriter, FileThatCannotBeOpenedTakesNothing) {
    TempDir dir;
    testing_support::MakeDirs(dir / "Log.txt");  // a folder in the file's place
    LogFileWriter writer;
    writer.Open(dir.path(), "Log.txt");
    EXPECT_FALSE(writer.IsOpen());
    writer.Append("1");  // no crash, nothing written
}

TEST(MakeDirectories, CreatesLevelByLevel) {
    TempDir dir;
    dir.Write("plain", "x");
    struct Case {
        std::string path;
        bool result;
    } cases[] = {
        {dir / "a/b/c", true},    {dir / "a/b/c", true},   // exists already
        {dir / "a/b", true},      {dir / "plain", false},  // a file in the way
        {dir / "plain/x", false},                          // a file as a parent
        {dir / "x\\y\\z", true},  // the other separator, level by level as well
        {dir / "x/y\\w", true},   {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MakeDirectories(c.path), c.result) << c.path;
    }
    EXPECT_TRUE(platform::IsDirectory(dir / "a/b/c"));
    EXPECT_TRUE(platform::IsDirectory(dir / "x/y/z"));
    EXPECT_TRUE(platform::IsDirectory(dir / "x/y/w"));
    EXPECT_EQ(testing_support::ListDirectory(dir.path()),
              (std::vector<std::string>{"a", "plain", "x"}));
}

TEST(LogFileWriter, NestedFolderIsCreated) {
    for (const char* folder : {"a/b/c", "a\\b\\c"}) {
        SCOPED_TRACE(folder);
        TempDir dir;
        LogFileWriter writer;
        writer.Open(dir / folder, "Log.txt");
        writer.Append("1");
        EXPECT_EQ(ReadFileOrEmpty(dir / "a/b/c/Log.txt"), "[\n1\n]\n");
        EXPECT_EQ(testing_support::ListDirectory(dir.path()), std::vector<std::string>{"a"});
    }
}

// Two processes started in the same second log into one file; records of
// different lengths from both, appended at the same time, must all arrive
// and leave an array. Both also create the file at the same moment.
// Two writers on one file take turns, as two processes would: each must see
// the other's records, also where the other's append leaves the file's size
// as it was (a record written into a blank tail).
TEST(LogFileWriter, WritersTakingTurnsSeeEachOthersRecords) {
    struct Case {
        const char* name;
        std::string existing;
        std::vector<std::pair<int, std::string>> appends;  // writer, record
        std::string expected;
    };
    const Case cases[] = {
        {"new file",
         "[\n]\n",
         {{0, "1"}, {1, "2"}, {0, "3"}, {0, "4"}, {1, "5"}, {1, "6"}, {0, "7"}},
         "[\n1\n, 2\n, 3\n, 4\n, 5\n, 6\n, 7\n]\n"},
        {"blank records between",
         "[\n]\n",
         {{0, ""}, {1, "1"}, {0, ""}, {1, "2"}, {0, "3"}},
         "[\n\n1\n\n, 2\n, 3\n]\n"},
        {"record into a blank tail",
         "[\n]\n" + std::string(40, ' '),
         {{1, "1"}, {0, "2"}, {1, "3"}},
         "[\n1\n, 2\n, 3\n]\n" + std::string(30, ' ')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.Write("Log.txt", c.existing);
        LogFileWriter writers[2];
        for (auto& w : writers) w.Open(dir.path(), "Log.txt");
        for (const auto& [w, record] : c.appends) writers[w].Append(record);
        EXPECT_EQ(ReadFileOrEmpty(dir / "Log.txt"), c.expected);
    }
}

// A batch keeps the file locked against every other writer until it ends,
// and the next batch finds what others appended in between.
TEST(LogFileWriter, BatchHoldsTheLockUntilItEnds) {
    TempDir dir;
    const std::string path = dir / "Log.txt";
    LogFileWriter first, second;
    first.Open(dir.path(), "Log.txt");
    second.Open(dir.path(), "Log.txt");
    const int probe = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    const auto lockedByOthers = [&] {
        if (::flock(probe, LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK;
        ::flock(probe, LOCK_UN);
        return false;
    };
    {
        LogFileWriter::Batch hold(first);
        first.Append("1");
        EXPECT_TRUE(lockedByOthers());
        first.Append("2");
        EXPECT_TRUE(lockedByOthers());
    }
    EXPECT_FALSE(lockedByOthers());
    second.Append("3");
    {
        LogFileWriter::Batch hold(first);
        first.Append("4");
    }
    EXPECT_FALSE(lockedByOthers());
    ::close(probe);
    EXPECT_EQ(ReadFileOrEmpty(path), "[\n1\n, 2\n, 3\n, 4\n]\n");
}

TEST(LogFileWriter, TwoProcessesAppendingTogetherLoseNothing) {
    constexpr int kProcesses = 2, kRecords = 1500;
    TempDir dir;
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(gate[1]);
            char c;
            (void)::read(gate[0], &c, 1);  // returns when the parent closes the gate
            LogFileWriter writer;
            writer.Open(dir.path(), "Log.txt");
            if (!writer.IsOpen()) ::_exit(3);
            for (int i = 0; i < kRecords;) {
                // The second process appends in runs under one held lock, as
                // the logging worker does; the first one record at a time.
                std::optional<LogFileWriter::Batch> hold;
                if (p == 1) hold.emplace(writer);
                for (const int end = std::min(kRecords, i + (p == 1 ? 1 + i % 7 : 1)); i < end;
                     ++i) {
                    std::string pad((i * 7 + p * 13) % 40, 'x');
                    writer.Append("{\"p\":" + std::to_string(p) + ",\"i\":" + std::to_string(i) +
                                  ",\"pad\":\"" + pad + "\"}");
                }
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const std::string text = ReadFileOrEmpty(dir / "Log.txt");
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    ASSERT_TRUE(parsed.is_array()) << text.substr(0, 2000);
    ASSERT_EQ(parsed.size(), size_t{kProcesses * kRecords});
    std::vector<int> next(kProcesses, 0);
    for (const auto& record : parsed) {
        int p = record.at("p"), i = record.at("i");
        EXPECT_EQ(i, next[p]++) << "each process's records arrive in its order";
    }
    EXPECT_EQ(testing_support::ListDirectory(dir.path()), std::vector<std::string>{"Log.txt"});
}

// With no room for the first bytes, no empty (and so invalid) file is left.
TEST(LogFileWriter, FileWhoseArrayCannotBeWrittenIsNotLeftBehind) {
    TempDir dir;
    auto r = testing_support::RunInChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{0, 0};  // every write fails as on a full disk
        CHILD_CHECK(::setrlimit(RLIMIT_FSIZE, &limit) == 0);
        LogFileWriter writer;
        writer.Open(dir.path(), "Log.txt");
        writer.Append("1");
        CHILD_CHECK(!writer.IsOpen());
        return 0;
    });
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(testing_support::ListDirectory(dir.path()), std::vector<std::string>{});
    // Once there is room the file is made as usual.
    LogFileWriter writer;
    writer.Open(dir.path(), "Log.txt");
    writer.Append("1");
    EXPECT_EQ(ReadFileOrEmpty(dir / "Log.txt"), "[\n1\n]\n");
}

// A process started with stdout and stderr closed must not get the log as
// descriptor 1 or 2: what it prints would land inside the array.
TEST(LogFileWriter, ClosedStandardDescriptorsDoNotBecomeTheLog) {
    TempDir dir;
    auto r = testing_support::RunInChild([&] {
        ::close(1);
        ::close(2);
        LogFileWriter writer;
        writer.Open(dir.path(), "Log.txt");
        writer.Append("1");
        (void)!::write(1, "console line\n", 13);
        (void)!::write(2, "error line\n", 11);
        writer.Append("2");
        return 0;
    });
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(ReadFileOrEmpty(dir / "Log.txt"), "[\n1\n, 2\n]\n");
}

// The fallback name is relative, so these run in a child inside a temp folder.
TEST(LogFileWriter, FolderThatIsAFileSendsTheLogToTheCurrentDirectory) {
    TempDir dir;
    dir.Write("logs", "not a folder");
    auto r = testing_support::RunInChild([&] {
        CHILD_CHECK(::chdir(dir.path().c_str()) == 0);
        LogFileWriter writer;
        writer.Open("logs", "Log.txt");
        writer.Append("1");
        CHILD_CHECK(writer.Path() == "Log.txt");
        return 0;
    });
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFileOrEmpty(dir / "Log.txt"), "[\n1\n]\n");
    EXPECT_EQ(ReadFileOrEmpty(dir / "logs"), "not a folder");
}

// A write cut short by the file-size limit (as by a full disk) must leave the
// array with its complete records, and later records that fit still go in.
TEST(LogFileWriter, ShortWriteLeavesTheLastCompleteArray) {
    TempDir dir;
    auto r = testing_support::RunInChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{1000, 1000};
        CHILD_CHECK(::setrlimit(RLIMIT_FSIZE, &limit) == 0);
        LogFileWriter writer;
        writer.Open(dir.path(), "Log.txt");
        const std::string record = "\"" + std::string(90, 'r') + "\"";
        size_t expected = 0;
        for (int i = 0; i < 20; ++i) {
            writer.Append(i == 7 ? "\"" + std::string(5000, 'x') + "\"" : record);
            auto parsed = nlohmann::json::parse(ReadFileOrEmpty(dir / "Log.txt"), nullptr, false);
            if (!parsed.is_array()) return 10 + i;
            if (parsed.size() > expected) expected = parsed.size();
            for (const auto& v : parsed) {
                if (v.get<std::string>().size() != 90) return 40 + i;
            }
        }
        // 1000 bytes hold ten such records; the big one and the overflow are refused.
        CHILD_CHECK(expected == 10);
        return 0;
    });
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

}  // namespace
