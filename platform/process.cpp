#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>

extern char** environ;

#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif
#ifndef SYS_pidfd_send_signal
#define SYS_pidfd_send_signal 424
#endif
#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace platform {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

int OpenPidfd(pid_t pid) {
    long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd < 0) return -1;
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);  // pidfds are close-on-exec already
    return static_cast<int>(fd);
}

int DecodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
    std::vector<std::string> args;
    size_t i = 0;
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == line.size()) return args;

    // The program: a path, so quotes only group and backslashes stay.
    std::string program;
    bool quoted = false;
    for (; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (IsBlank(c) && !quoted) {
            break;
        } else {
            program.push_back(c);
        }
    }
    args.push_back(std::move(program));

    for (;;) {
        while (i < line.size() && IsBlank(line[i])) ++i;
        if (i == line.size()) break;
        std::string arg;
        quoted = false;
        while (i < line.size()) {
            char c = line[i];
            if (c == '\\') {
                size_t slashes = 0;
                while (i < line.size() && line[i] == '\\') {
                    ++slashes;
                    ++i;
                }
                if (i < line.size() && line[i] == '"') {
                    arg.append(slashes / 2, '\\');
                    if (slashes % 2 == 1) {
                        arg.push_back('"');
                        ++i;
                    }
                    // An even count leaves the quote to group, below.
                } else {
                    arg.append(slashes, '\\');
                }
                continue;
            }
            if (c == '"') {
                if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                    arg.push_back('"');
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
                continue;
            }
            if (IsBlank(c) && !quoted) break;
            arg.push_back(c);
            ++i;
        }
        args.push_back(std::move(arg));
    }
    return args;
}

ChildProcess::~ChildProcess() {
    Release();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), pidfd_(other.pidfd_), reaped_(other.reaped_), exitCode_(other.exitCode_) {
    other.pid_ = -1;
    other.pidfd_ = -1;
    other.reaped_ = false;
    other.exitCode_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        Release();
        pid_ = other.pid_;
        pidfd_ = other.pidfd_;
        reaped_ = other.reaped_;
        exitCode_ = other.exitCode_;
        other.pid_ = -1;
        other.pidfd_ = -1;
        other.reaped_ = false;
        other.exitCode_ = -1;
    }
    return *this;
}

void ChildProcess::Release() {
    if (pidfd_ >= 0) ::close(pidfd_);
    pidfd_ = -1;
    pid_ = -1;
    reaped_ = false;
    exitCode_ = -1;
}

namespace {

void* ReapOrphan(void* arg) {
    // Not reaped yet, so the pid is still this child's until this reaps it.
    pid_t pid = static_cast<pid_t>(reinterpret_cast<intptr_t>(arg));
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return nullptr;
}

}  // namespace

void ChildProcess::ReleaseAndReapLater() {
    if (pid_ > 0 && !TryReap()) {
        pthread_attr_t attributes;
        if (pthread_attr_init(&attributes) == 0) {
            pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
            pthread_attr_setstacksize(&attributes, 64 * 1024);
            // The thread inherits this mask: signals meant for the process go
            // to the threads that handle them.
            sigset_t all, old;
            sigfillset(&all);
            pthread_sigmask(SIG_SETMASK, &all, &old);
            pthread_t thread;
            pthread_create(&thread, &attributes, ReapOrphan,
                           reinterpret_cast<void*>(static_cast<intptr_t>(pid_)));
            pthread_sigmask(SIG_SETMASK, &old, nullptr);
            pthread_attr_destroy(&attributes);
        }
    }
    Release();
}

bool ChildProcess::Terminate() {
    if (pid_ <= 0 || reaped_) return false;
    if (pidfd_ >= 0) return ::syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0) == 0;
    // Without a pidfd: the pid is still ours, since it has not been reaped.
    return ::kill(pid_, SIGKILL) == 0;
}

bool ChildProcess::TryReap(int* exitCode) {
    if (pid_ <= 0) return false;
    if (!reaped_) {
        if (pidfd_ >= 0) {
            siginfo_t info{};
            int r;
            do {
                r = ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_), &info,
                             WEXITED | WNOHANG);
            } while (r < 0 && errno == EINTR);
            if (r == 0 && info.si_pid == 0) return false;  // still running
            if (r == 0) {
                exitCode_ = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
            }
            // ECHILD: someone else reaped it; it has ended all the same.
        } else {
            int status = 0;
            pid_t r;
            do {
                r = ::waitpid(pid_, &status, WNOHANG);
            } while (r < 0 && errno == EINTR);
            if (r == 0) return false;
            if (r == pid_) exitCode_ = DecodeStatus(status);
        }
        reaped_ = true;
    }
    if (exitCode) *exitCode = exitCode_;
    return true;
}

bool ChildProcess::WaitFor(int timeoutMs, int* exitCode) {
    if (pid_ <= 0) return false;
    if (TryReap(exitCode)) return true;
    if (pidfd_ >= 0) {
        pollfd p{pidfd_, POLLIN, 0};
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            int wait = -1;
            if (timeoutMs >= 0) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
            }
            int r = ::poll(&p, 1, wait);
            if (r < 0 && errno == EINTR) continue;
            break;
        }
        return TryReap(exitCode);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (timeoutMs < 0 || std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (TryReap(exitCode)) return true;
    }
    return false;
}

ChildProcess SpawnProcess(const std::vector<std::string>& argv, int stdinFd, ChildStdio stdio,
                          int* error) {
    ChildProcess child;
    if (error) *error = 0;
    if (argv.empty() || argv[0].empty()) {
        if (error) *error = ENOENT;
        return child;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    bool nullStdio = stdio == ChildStdio::kNull;
    if (stdinFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    } else if (nullStdio) {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    if (nullStdio) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    } else {
        // Hosts such as Node mark their own stdio close-on-exec; a dup2 onto
        // itself clears that in the child only.
        for (int fd = stdinFd >= 0 ? 1 : 0; fd <= 2; ++fd) {
            if (::fcntl(fd, F_GETFD) >= 0) posix_spawn_file_actions_adddup2(&actions, fd, fd);
        }
    }
    // Descriptors another thread opened without close-on-exec stay here.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> cargv;
    cargv.reserve(argv.size() + 1);
    for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);

    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0].c_str(), &actions, &attributes, cargv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        if (error) *error = rc;
        return child;
    }
    child.pid_ = pid;
    // Not reaped yet, so the pid cannot have been recycled before this.
    child.pidfd_ = OpenPidfd(pid);
    return child;
}

ChildProcess SpawnCommandLine(std::string_view commandLine, ChildStdio stdio, int* error) {
    return SpawnProcess(SplitCommandLine(commandLine), -1, stdio, error);
}

PipedChild SpawnWithStdinPipe(const std::vector<std::string>& argv, int* error) {
    PipedChild result;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        if (error) *error = errno;
        return result;
    }
    result.process = SpawnProcess(argv, fds[0], ChildStdio::kNull, error);
    // Only the child may hold the read end: once it ends, writes fail.
    ::close(fds[0]);
    if (!result.process.Started()) {
        ::close(fds[1]);
        return result;
    }
    int flags = ::fcntl(fds[1], F_GETFL);
    ::fcntl(fds[1], F_SETFL, flags | O_NONBLOCK);
    result.writeEnd = fds[1];
    return result;
}

WriteResult WriteNonBlocking(int fd, const void* data, size_t size) {
    if (fd < 0) return {WriteStatus::kBroken, 0};
    if (size == 0) return {WriteStatus::kOk, 0};

    // SIGPIPE is blocked around the write and a SIGPIPE the write raised is
    // taken back, so neither the process's disposition nor another thread
    // sees it.
    sigset_t pipeSet, oldMask, pending;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &oldMask);
    sigpending(&pending);
    bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;

    ssize_t n;
    do {
        n = ::write(fd, data, size);
    } while (n < 0 && errno == EINTR);
    int savedErrno = errno;

    if (n < 0 && savedErrno == EPIPE && !alreadyPending) {
        timespec zero{0, 0};
        while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);

    if (n >= 0) return {WriteStatus::kOk, static_cast<size_t>(n)};
    if (savedErrno == EAGAIN || savedErrno == EWOULDBLOCK) return {WriteStatus::kWouldBlock, 0};
    return {WriteStatus::kBroken, 0};
}

bool WaitWritable(int fd, int timeoutMs) {
    if (fd < 0) return false;
    pollfd p{fd, POLLOUT, 0};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        int r = ::poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (r < 0 && errno == EINTR) continue;
        return r > 0 && (p.revents & POLLOUT) && !(p.revents & (POLLERR | POLLHUP | POLLNVAL));
    }
}

}  // namespace platform
