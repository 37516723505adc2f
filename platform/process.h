// Child processes: stands in for CreatePipe, CreateProcessA,
// WaitForSingleObject, TerminateProcess and CloseHandle.
//
// Needs: Linux 5.4 or later for pidfds (older kernels fall back to the pid),
// glibc's posix_spawn. Depends on the C library only, so the launcher addon
// compiles this file into itself unchanged (C++17, no exceptions thrown).
//
// What it does: starts a program from an argv, or from one command line split
// by the Windows command-line rules (never through a shell), with its stdin on
// a pipe or with stdio inherited or on /dev/null; writes to that pipe without
// blocking and without raising SIGPIPE; terminates and reaps through a pidfd,
// so a recycled pid is never signalled.
// What it does not do: look programs up in the current directory (a bare name
// is searched on PATH only; a name with a '/' is a path), append ".exe",
// capture the child's output, or reap children it was not asked to.
//
// In the child: descriptors other than 0, 1 and 2 are closed, the signal mask
// is empty and SIGPIPE and SIGXFSZ are back at their defaults (a parent that
// ignores them must not pass that on).
//
// Thread rules: the free functions may be called from any thread. One
// ChildProcess is used by one thread at a time.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Splits a command line into arguments by the rules of the Windows C runtime:
// blanks (space, tab) separate arguments; double quotes group and are
// removed; 2n backslashes before a quote give n backslashes and the quote
// groups, 2n+1 give n backslashes and a literal quote; other backslashes are
// literal; "" inside a quoted part is one literal quote. The first argument,
// the program, takes quotes only as grouping and backslashes as they stand.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

enum class ChildStdio {
    kInherit,  // the child shares this process's stdin, stdout and stderr
    kNull,     // all three are /dev/null
};

class ChildProcess {
  public:
    ChildProcess() = default;  // no process
    ~ChildProcess();           // closes the handle; the process runs on
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // True when this object holds a started process (running or ended).
    bool Started() const { return pid_ > 0; }
    bool Reaped() const { return reaped_; }
    pid_t Pid() const { return pid_; }

    // Kills the process at once (SIGKILL). False when there is none or it has
    // been reaped already.
    bool Terminate();

    // Reaps the process when it has ended. True when it ended (now or
    // before); *exitCode gets 0..255, or 128 + signal when one killed it.
    bool TryReap(int* exitCode = nullptr);

    // Waits up to timeoutMs (negative: without limit) for the process to end
    // and reaps it. True when it ended.
    bool WaitFor(int timeoutMs, int* exitCode = nullptr);

    // Closes the handle without waiting; the process runs on and, when it
    // ends, stays a zombie until this process ends.
    void Release();

    // Closes the handle like Release, but the process is still reaped when
    // it ends: a detached thread that takes no signals waits for it by pid.
    // Only when no thread can be started does it stay a zombie.
    void ReleaseAndReapLater();

  private:
    friend ChildProcess SpawnProcess(const std::vector<std::string>&, int, ChildStdio, int*);
    pid_t pid_ = -1;
    int pidfd_ = -1;  // -1 when the kernel has none; then pid_ is used
    bool reaped_ = false;
    int exitCode_ = -1;
};

// Starts argv[0] with argv. stdinFd >= 0 becomes the child's stdin (stdout
// and stderr then follow `stdio`). On failure the result is not Started()
// and *error (when given) holds the errno value.
ChildProcess SpawnProcess(const std::vector<std::string>& argv, int stdinFd, ChildStdio stdio,
                          int* error = nullptr);

// Starts argv[0] of SplitCommandLine(commandLine) with all of stdio as given.
ChildProcess SpawnCommandLine(std::string_view commandLine, ChildStdio stdio, int* error = nullptr);

// A child reading a pipe; the parent holds only the write end, so a child
// that ends makes writes fail instead of filling the pipe for nobody.
struct PipedChild {
    ChildProcess process;
    int writeEnd = -1;  // non-blocking, close-on-exec; owned by the caller
};

// Starts argv[0] with stdin on a new pipe and stdout/stderr on /dev/null. On
// failure the child is not Started(), writeEnd is -1 and *error is set.
PipedChild SpawnWithStdinPipe(const std::vector<std::string>& argv, int* error = nullptr);

enum class WriteStatus {
    kOk,          // `written` bytes went out (all of them, or the pipe filled)
    kWouldBlock,  // nothing went out: the pipe is full
    kBroken,      // the reader is gone or the descriptor is bad
};

struct WriteResult {
    WriteStatus status;
    size_t written;
};

// One non-blocking write of up to `size` bytes to fd; never raises SIGPIPE,
// whatever this process's disposition of it. Pipe writes of up to PIPE_BUF
// bytes go out whole or not at all.
WriteResult WriteNonBlocking(int fd, const void* data, size_t size);

// Waits up to timeoutMs for room to write on fd. False on time-out or error.
bool WaitWritable(int fd, int timeoutMs);

}  // namespace platform
