#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

TEST(Files, JoinRelativePathTurnsBackslashesAndRefusesWhatDoesNotFit) {
    struct Case {
        std::string root, relative;
        size_t maxLength;
        std::string expected;
    } cases[] = {
        {"/opt/t", "keyboard_settings.json", 100, "/opt/t/keyboard_settings.json"},
        {"/opt/t", "Resources\\TarminBoard\\TarminBoard.obj", 100,
         "/opt/t/Resources/TarminBoard/TarminBoard.obj"},
        {"/opt/t", "a/b", 100, "/opt/t/a/b"},
        {"/opt/t", "abc", 10, "/opt/t/abc"},  // exactly maxLength
        {"/opt/t", "abcd", 10, ""},           // one byte over: refused, not cut
        {"", "abc", 100, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::JoinRelativePath(c.root, c.relative, c.maxLength), c.expected)
            << c.root << " + " << c.relative;
    }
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

TEST(Files, FirstSaveRemovesWhatAKilledSaverLeftBehind) {
    TempDir tmp;
    // A pid that has ended: a child that is reaped.
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string dead = std::to_string(child);
    tmp.Write("user_settings.json", "old");
    tmp.Write("user_settings.json.tmp." + dead + ".0", "cut sh");
    tmp.Write("user_settings.json.tmp." + dead + ".17", "");
    // Kept: a saver that still runs (init always does), the same process's
    // own names, another file's and names of another form.
    const std::vector<std::string> kept = {
        "user_settings.json.tmp.1.0",
        "user_settings.json.tmp." + std::to_string(::getpid()) + ".999",
        "settings.json.tmp." + dead + ".0",
        "user_settings.json.tmp." + dead,
        "user_settings.json.tmp." + dead + ".x",
        "user_settings.json.tmp.notes"};
    for (const std::string& name : kept) tmp.Write(name, "keep");

    ASSERT_TRUE(platform::WriteFileAtomically(tmp / "user_settings.json", "new"));
    std::vector<std::string> expected = kept;
    expected.push_back("user_settings.json");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(testing_support::ListDirectory(tmp.path()), expected);
    EXPECT_EQ(ReadFileOrEmpty(tmp / "user_settings.json"), "new");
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
    EXPECT_FALSE(platform::ReadWholeFile(tmp / "missing", &out, 1000));
    EXPECT_EQ(out, "untouched");
    std::string big(200000, 'q');
    ASSERT_TRUE(platform::ReadWholeFile(tmp.Write("big", big), &out, big.size()));
    EXPECT_EQ(out, big);
    // Files under /proc report a size of 0 and are read all the same.
    ASSERT_TRUE(platform::ReadWholeFile("/proc/self/status", &out, 1 << 20));
    EXPECT_NE(out.find("Name:"), std::string::npos);
}

// Only a regular file within the bound is read; a FIFO must not block the
// caller and a device must not fill its memory.
TEST(Files, ReadWholeFileRefusesWhatIsNoBoundedRegularFile) {
    TempDir tmp;
    ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", (tmp / "zero").c_str()), 0);
    tmp.Write("linked_target", "abc");
    ASSERT_EQ(::symlink("linked_target", (tmp / "link").c_str()), 0);
    tmp.Write("big", std::string(1001, 'x'));
    tmp.Write("exact", std::string(1000, 'x'));
    testing_support::MakeDirs(tmp / "folder");
    struct Case {
        const char* name;
        bool read;
        const char* why;  // part of the error text
    } cases[] = {
        {"fifo", false, "not a regular file"},
        {"zero", false, "not a regular file"},
        {"folder", false, "not a regular file"},
        {"big", false, "larger than 1000 bytes"},
        {"exact", true, ""},
        {"link", true, ""},  // a link to a regular file is that file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = "untouched", error;
        EXPECT_EQ(platform::ReadWholeFile(tmp / c.name, &out, 1000, &error), c.read);
        if (c.read) {
            EXPECT_NE(out, "untouched");
        } else {
            EXPECT_EQ(out, "untouched");
            EXPECT_NE(error.find(c.why), std::string::npos) << error;
        }
    }
    // The bound holds for what is read, not only for the size a file
    // reports: files under /proc report 0.
    std::string out;
    EXPECT_FALSE(platform::ReadWholeFile("/proc/self/maps", &out, 10));
}

TEST(Files, ReplacedFileKeepsItsPermissionBits) {
    TempDir tmp;
    const mode_t modes[] = {0600, 0640, 0755, 0444};
    for (mode_t mode : modes) {
        SCOPED_TRACE(mode);
        std::string path = tmp.Write("settings.json", "old");
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        ASSERT_TRUE(platform::WriteFileAtomically(path, "new"));
        EXPECT_EQ(ReadFileOrEmpty(path), "new");
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        ::unlink(path.c_str());
    }
}

TEST(Files, WritingThroughASymbolicLinkReplacesTheFileItNames) {
    TempDir tmp;
    testing_support::MakeDirs(tmp / "real");
    testing_support::MakeDirs(tmp / "Resources");
    std::string target = tmp.Write("real/settings.json", "old");
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    // A relative link, and a link to that link.
    ASSERT_EQ(::symlink("../real/settings.json", (tmp / "Resources/settings.json").c_str()), 0);
    ASSERT_EQ(::symlink((tmp / "Resources/settings.json").c_str(), (tmp / "chain").c_str()), 0);
    ASSERT_TRUE(platform::WriteFileAtomically(tmp / "Resources/settings.json", "new"));
    ASSERT_TRUE(platform::WriteFileAtomically(tmp / "chain", "newer"));

    struct stat st {};
    ASSERT_EQ(::lstat((tmp / "Resources/settings.json").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    ASSERT_EQ(::lstat((tmp / "chain").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadFileOrEmpty(target), "newer");
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(EntriesIn(tmp / "real"), 1u);
    EXPECT_EQ(EntriesIn(tmp / "Resources"), 1u);

    // A link whose file does not exist yet: the file is made where it points.
    ASSERT_EQ(::symlink("made.json", (tmp / "dangling").c_str()), 0);
    ASSERT_TRUE(platform::WriteFileAtomically(tmp / "dangling", "made"));
    EXPECT_EQ(ReadFileOrEmpty(tmp / "made.json"), "made");
    // A loop of links is an error, not a hang.
    ASSERT_EQ(::symlink("loop_b", (tmp / "loop_a").c_str()), 0);
    ASSERT_EQ(::symlink("loop_a", (tmp / "loop_b").c_str()), 0);
    std::string error;
    EXPECT_FALSE(platform::WriteFileAtomically(tmp / "loop_a", "x", &error));
    EXPECT_FALSE(error.empty());
}

// A program started with its standard descriptors closed would hand them to
// the next files it opens, and console lines would be written into those.
TEST(Files, ClosedStandardDescriptorsAreReopenedOnDevNull) {
    TempDir tmp;
    auto r = testing_support::RunInChild([&] {
        ::close(0);
        ::close(1);
        ::close(2);
        platform::EnsureStandardDescriptors();
        for (int fd = 0; fd <= 2; ++fd) {
            struct stat st {
            }, null{};
            CHILD_CHECK(::fstat(fd, &st) == 0 && ::stat("/dev/null", &null) == 0);
            CHILD_CHECK(st.st_rdev == null.st_rdev && S_ISCHR(st.st_mode));
        }
        int fd = ::open((tmp / "file").c_str(), O_WRONLY | O_CREAT, 0600);
        CHILD_CHECK(fd >= 3);
        // Already open ones are left as they are.
        platform::EnsureStandardDescriptors();
        int next = ::open((tmp / "file").c_str(), O_RDONLY);
        CHILD_CHECK(next == fd + 1);
        return 0;
    });
    EXPECT_EQ(r.exitCode, 0);
}

}  // namespace
