// The process layer against real child processes.
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "testing/test_support.h"

namespace {

using platform::ChildStdio;
using platform::WriteStatus;
using testing_support::ReadFileOrEmpty;
using testing_support::RunInChild;
using testing_support::TempDir;

using Args = std::vector<std::string>;

TEST(SplitCommandLine, WindowsRules) {
    struct Case {
        std::string line;
        Args args;
    } cases[] = {
        // The documented examples of the Windows C runtime.
        {R"(p "a b c" d e)", {"p", "a b c", "d", "e"}},
        {R"(p "ab\"c" "\\" d)", {"p", "ab\"c", "\\", "d"}},
        {R"(p a\\\b d"e f"g h)", {"p", "a\\\\\\b", "de fg", "h"}},
        {R"(p a\\\"b c d)", {"p", "a\\\"b", "c", "d"}},
        {R"(p a\\\\"b c" d e)", {"p", "a\\\\b c", "d", "e"}},
        {R"(p a"b"" c d)", {"p", "ab\" c d"}},
        // Quotes group instead of a shell's operators meaning anything.
        {R"(/bin/echo "a b" ;touch X)", {"/bin/echo", "a b", ";touch", "X"}},
        {"p $(id) `id` a|b a>b", {"p", "$(id)", "`id`", "a|b", "a>b"}},
        // The program: quotes group, backslashes are path separators.
        {R"("C:\Program Files\app.exe" 58960)", {"C:\\Program Files\\app.exe", "58960"}},
        {R"(telemx\telemx.exe)", {"telemx\\telemx.exe"}},
        {R"(a\"b c)", {"a\\b c"}},
        // Blanks, empty and unterminated arguments.
        {"", {}},
        {" \t ", {}},
        {"  p\t\ta  b  ", {"p", "a", "b"}},
        {R"(p "" "")", {"p", "", ""}},
        {R"(p "unterminated arg)", {"p", "unterminated arg"}},
        {R"(p trailing\)", {"p", "trailing\\"}},
        {"p a\nb", {"p", "a\nb"}},  // only space and tab separate
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::SplitCommandLine(c.line), c.args) << "line: " << c.line;
    }
}

std::string Sh() {
    return "/bin/sh";
}

TEST(Spawn, PipeCarriesBytesAndTheChildSeesItsEnd) {
    TempDir dir;
    std::string out = dir / "out";
    int error = -1;
    platform::PipedChild child =
        platform::SpawnWithStdinPipe({Sh(), "-c", "cat > \"$0\"", out}, &error);
    ASSERT_TRUE(child.process.Started()) << error;
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(fcntl(child.writeEnd, F_GETFL) & O_NONBLOCK);
    EXPECT_TRUE(fcntl(child.writeEnd, F_GETFD) & FD_CLOEXEC);

    auto r = platform::WriteNonBlocking(child.writeEnd, "one\ntwo\n", 8);
    EXPECT_EQ(r.status, WriteStatus::kOk);
    EXPECT_EQ(r.written, 8u);
    ::close(child.writeEnd);  // cat sees the end only if no copy of the read end is left here
    int code = -1;
    ASSERT_TRUE(child.process.WaitFor(10000, &code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadFileOrEmpty(out), "one\ntwo\n");
    EXPECT_TRUE(child.process.Reaped());
    EXPECT_FALSE(child.process.Terminate()) << "a reaped child is never signalled";
}

TEST(Spawn, MissingProgramIsReported) {
    for (const char* program : {"/no/such/program", "no-such-program-on-path", ""}) {
        int error = 0;
        platform::PipedChild child = platform::SpawnWithStdinPipe({program}, &error);
        EXPECT_FALSE(child.process.Started()) << program;
        EXPECT_EQ(child.writeEnd, -1) << program;
        EXPECT_EQ(error, ENOENT) << program;
    }
    int error = 0;
    EXPECT_FALSE(platform::SpawnCommandLine("", ChildStdio::kNull, &error).Started());
    EXPECT_NE(error, 0);
}

TEST(Spawn, BareNamesAreFoundOnPath) {
    platform::ChildProcess child = platform::SpawnCommandLine("true", ChildStdio::kNull);
    ASSERT_TRUE(child.Started());
    int code = -1;
    ASSERT_TRUE(child.WaitFor(10000, &code));
    EXPECT_EQ(code, 0);
}

// A full pipe reports would-block at once; a reader that has gone reports
// broken, and SIGPIPE (at its default, which would kill) is never raised.
TEST(Spawn, FullPipeWouldBlockAndDeadReaderIsBrokenWithoutSigpipe) {
    auto r = RunInChild([] {
        std::signal(SIGPIPE, SIG_DFL);
        platform::PipedChild sleeper = platform::SpawnWithStdinPipe({"/bin/sleep", "30"});
        CHILD_CHECK(sleeper.process.Started());
        std::string block(4096, 'x');
        size_t total = 0;
        for (int i = 0; i < 10000; ++i) {
            auto w = platform::WriteNonBlocking(sleeper.writeEnd, block.data(), block.size());
            if (w.status == WriteStatus::kWouldBlock) break;
            CHILD_CHECK(w.status == WriteStatus::kOk);
            total += w.written;
        }
        CHILD_CHECK(total != 0 && total <= (16u << 20));
        CHILD_CHECK(!platform::WaitWritable(sleeper.writeEnd, 50));
        CHILD_CHECK(sleeper.process.Terminate());
        int code = -1;
        CHILD_CHECK(sleeper.process.WaitFor(10000, &code) && code == 128 + SIGKILL);
        // The only reader has gone.
        auto w = platform::WriteNonBlocking(sleeper.writeEnd, "x", 1);
        CHILD_CHECK(w.status == WriteStatus::kBroken);
        sigset_t pending;
        sigpending(&pending);
        CHILD_CHECK(!sigismember(&pending, SIGPIPE));
        ::close(sleeper.writeEnd);
        CHILD_CHECK(platform::WriteNonBlocking(-1, "x", 1).status == WriteStatus::kBroken);
        return 0;
    });
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

// The child gets no descriptor of ours beyond stdio, an empty signal mask
// and SIGPIPE at its default even when we ignore it.
TEST(Spawn, ChildStartsClean) {
    TempDir dir;
    std::string out = dir / "status";
    auto r = RunInChild([&] {
        std::signal(SIGPIPE, SIG_IGN);
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR1);
        sigprocmask(SIG_BLOCK, &blocked, nullptr);
        int leaked = ::open("/dev/null", O_RDONLY);  // no close-on-exec on purpose
        CHILD_CHECK(leaked >= 3);
        std::string script =
            "grep -E '^(SigIgn|SigBlk)' /proc/self/status > \"$0\"; "
            "if [ -e /proc/self/fd/" +
            std::to_string(leaked) + " ]; then echo leaked >> \"$0\"; fi";
        platform::PipedChild child = platform::SpawnWithStdinPipe({Sh(), "-c", script, out});
        CHILD_CHECK(child.process.Started());
        ::close(child.writeEnd);
        int code = -1;
        CHILD_CHECK(child.process.WaitFor(10000, &code) && code == 0);
        return 0;
    });
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    std::string status = ReadFileOrEmpty(out);
    EXPECT_EQ(status.find("leaked"), std::string::npos) << status;
    ASSERT_NE(status.find("SigBlk:"), std::string::npos) << status;
    EXPECT_NE(status.find("SigBlk:\t0000000000000000"), std::string::npos) << status;
    // SIGPIPE is signal 13: bit 0x1000 of the ignored set.
    size_t ign = status.find("SigIgn:\t");
    ASSERT_NE(ign, std::string::npos) << status;
    unsigned long long mask = std::stoull(status.substr(ign + 8, 16), nullptr, 16);
    EXPECT_EQ(mask & 0x1000ull, 0u) << status;
}

TEST(Spawn, CommandLineStdioInheritedOrNullAndNeverAShell) {
    TempDir dir;
    struct Case {
        ChildStdio stdio;
        std::string out;
    } cases[] = {
        {ChildStdio::kInherit, "a b ;touch X\n"},
        {ChildStdio::kNull, ""},
    };
    for (const Case& c : cases) {
        auto r = RunInChild([&] {
            CHILD_CHECK(::chdir(dir.path().c_str()) == 0);
            // As in Node, our own stdio is close-on-exec; the child's is not.
            for (int fd = 0; fd <= 2; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            platform::ChildProcess child =
                platform::SpawnCommandLine(R"(/bin/echo "a b" ;touch X)", c.stdio);
            CHILD_CHECK(child.Started());
            int code = -1;
            CHILD_CHECK(child.WaitFor(10000, &code) && code == 0);
            return 0;
        });
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_FALSE(testing_support::FileExists(dir / "X"));
    }
}

TEST(Spawn, TerminateReapAndRelease) {
    platform::ChildProcess child = platform::SpawnCommandLine("/bin/sleep 30", ChildStdio::kNull);
    ASSERT_TRUE(child.Started());
    pid_t pid = child.Pid();
    EXPECT_FALSE(child.TryReap()) << "still running";
    EXPECT_FALSE(child.WaitFor(20)) << "still running";
    EXPECT_TRUE(child.Terminate());
    int code = -1;
    ASSERT_TRUE(child.WaitFor(10000, &code));
    EXPECT_EQ(code, 128 + SIGKILL);
    EXPECT_NE(::kill(pid, 0), 0) << "reaped: the pid is gone";
    EXPECT_FALSE(child.Terminate());

    // Moving hands the process over; releasing leaves it running.
    platform::ChildProcess other = platform::SpawnCommandLine("/bin/sleep 30", ChildStdio::kNull);
    ASSERT_TRUE(other.Started());
    pid_t otherPid = other.Pid();
    platform::ChildProcess moved = std::move(other);
    EXPECT_FALSE(other.Started());
    EXPECT_EQ(moved.Pid(), otherPid);
    moved.Release();
    EXPECT_FALSE(moved.Started());
    EXPECT_EQ(::kill(otherPid, 0), 0) << "released, not ended";
    ::kill(otherPid, SIGKILL);
    ::waitpid(otherPid, nullptr, 0);
}

// R, S, ... while it runs, Z once it ended unreaped, '\0' once it is gone.
char ProcessState(pid_t pid) {
    std::string stat = ReadFileOrEmpty("/proc/" + std::to_string(pid) + "/stat");
    size_t paren = stat.rfind(')');
    return paren == std::string::npos || paren + 2 >= stat.size() ? '\0' : stat[paren + 2];
}

// Polls for up to 10 s until done(state) holds; returns the last state.
template <typename Done>
char WaitForState(pid_t pid, Done done) {
    char state = ProcessState(pid);
    for (int i = 0; i < 2000 && !done(state); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        state = ProcessState(pid);
    }
    return state;
}

// Given up on, a child runs on and leaves no zombie once it ends, whether
// it ends later or had ended already.
TEST(Spawn, ReleasedToBeReapedLeavesNoZombie) {
    auto gone = [](char state) { return state == '\0'; };
    platform::ChildProcess running = platform::SpawnCommandLine("/bin/sleep 30", ChildStdio::kNull);
    ASSERT_TRUE(running.Started());
    pid_t pid = running.Pid();
    running.ReleaseAndReapLater();
    EXPECT_FALSE(running.Started());
    char state = ProcessState(pid);
    EXPECT_TRUE(state != 'Z' && state != '\0') << "still running: " << state;
    ::kill(pid, SIGKILL);
    EXPECT_EQ(WaitForState(pid, gone), '\0');

    platform::ChildProcess ended = platform::SpawnCommandLine("/bin/true", ChildStdio::kNull);
    ASSERT_TRUE(ended.Started());
    pid_t endedPid = ended.Pid();
    ASSERT_EQ(WaitForState(endedPid, [](char s) { return s == 'Z'; }), 'Z');
    ended.ReleaseAndReapLater();
    EXPECT_EQ(ProcessState(endedPid), '\0') << "reaped at once";
}

}  // namespace
