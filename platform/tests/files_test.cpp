#include "platform/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "testing/test_support.h"

namespace {

using testing_support::ReadFileOrEmpty;
using testing_support::TempDir;

size_t EntriesIn(const std::string& dir) {
    return testing_support::ListDirectory(dir).size();
}

TEST(Files, ExecutableDirectoryHoldsThisProgram) {
    std::string dir = platform::ExecutableDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_TRUE(platform::IsDirectory(dir));
    EXPECT_EQ(dir, testing_support::TestDirectory());
    EXPECT_TRUE(testing_support::FileExists(dir + "/platform_files_test"));
}

TEST(Files, MakeDirectoryMakesOneLevel) {
    TempDir tmp;
    EXPECT_TRUE(platform::MakeDirectory(tmp / "a"));
    EXPECT_TRUE(platform::MakeDirectory(tmp / "a")) << "an existing directory counts as made";
    EXPECT_FALSE(platform::MakeDirectory(tmp / "missing/b")) << "parents are not made";
    tmp.Write("file", "x");
    EXPECT_FALSE(platform::MakeDirectory(tmp / "file"));
    EXPECT_FALSE(platform::IsDirectory(tmp / "file"));
    EXPECT_FALSE(platform::MakeDirectory(""));
}

TEST(Files, WriteFileAtomicallyReplacesWholeFile) {
    TempDir tmp;
    std::string path = tmp.Write("settings.json", "old contents that are longer");
    ASSERT_TRUE(platform::WriteFileAtomically(path, "new"));
    EXPECT_EQ(ReadFileOrEmpty(path), "new");
    EXPECT_EQ(EntriesIn(tmp.path()), 1u) << "no temporary file is left behind";

    ASSERT_TRUE(platform::WriteFileAtomically(tmp / "fresh.json", std::string_view("a\0b", 3)));
    EXPECT_EQ(ReadFileOrEmpty(tmp / "fresh.json"), std::string("a\0b", 3));
}

TEST(Files, WrittenFileTakesTheUmaskWhichStaysUntouched) {
    TempDir tmp;
    mode_t saved = ::umask(027);
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                platform::WriteFileAtomically(tmp / ("f" + std::to_string(t)), std::to_string(i));
            }
        });
    }
    for (auto& w : writers) w.join();
    mode_t during = ::umask(saved);
    EXPECT_EQ(during, 027u) << "writers must never change the process's umask";
    struct stat st {};
    ASSERT_EQ(::stat((tmp / "f0").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(EntriesIn(tmp.path()), 4u);
}

TEST(Files, FailedWriteKeepsOldFileWhole) {
    TempDir tmp;
    std::string path = tmp.Write("user_settings.json", "{\"kept\":true}");

    // A write cut short by the file-size limit fails part-way through.
    {
        struct sigaction ignore {
        }, old{};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &old);
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit small = saved;
        small.rlim_cur = 4;
        setrlimit(RLIMIT_FSIZE, &small);
        std::string error;
        bool ok = platform::WriteFileAtomically(path, std::string(1000, 'x'), &error);
        setrlimit(RLIMIT_FSIZE, &saved);
        sigaction(SIGXFSZ, &old, nullptr);
        EXPECT_FALSE(ok);
        EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    }
    EXPECT_EQ(ReadFileOrEmpty(path), "{\"kept\":true}");
    EXPECT_EQ(EntriesIn(tmp.path()), 1u);

    // A directory in the way of the rename.
    testing_support::MakeDirs(tmp / "dir.json");
    EXPECT_FALSE(platform::WriteFileAtomically(tmp / "dir.json", "x"));
    EXPECT_TRUE(platform::IsDirectory(tmp / "dir.json"));
    EXPECT_EQ(EntriesIn(tmp.path()), 2u);

    // A folder that does not exist.
    std::string error;
    EXPECT_FALSE(platform::WriteFileAtomically(tmp / "none/x.json", "x", &error));
    EXPECT_FALSE(error.empty());
}

TEST(Files, ReadWholeFile) {
    TempDir tmp;
    std::string out = "untouched";
    EXPECT_FALSE(platform::ReadWholeFile(tmp / "missing", &out));
    EXPECT_EQ(out, "untouched");
    std::string big(200000, 'q');
    ASSERT_TRUE(platform::ReadWholeFile(tmp.Write("big", big), &out));
    EXPECT_EQ(out, big);
}

}  // namespace
