/*
 * Gives tests temporary folders, child processes with captured output, time limits scaled to the
 * build, and free ports. RunInChild and RunProcess each make the pipes and fork, then hand the pid
 * and the parent's pipe ends to CollectChild, which feeds, reads, times and reaps the child and
 * closes those descriptors. The child leads a process group of its own, so that a timeout can kill
 * what it started along with it. StageTimeFactor stretches the limits under the sanitizers.
 */
#include "testing/test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef TARMIN_BINARY_DIR
#error "TARMIN_BINARY_DIR must name the build's bin folder"
#endif

// ThreadSanitizer suppressions for every test program (each links this file
// whole). libstdc++ 12's atomic<shared_ptr> releases its internal lock bit
// with relaxed order after load() has read the pointer, which reads as a race
// against the next store: matched on the top frame only (race_top), so a race
// in the code that calls it, or on the object it points to, still shows.
// Mesa's software rasteriser synchronises its worker threads in code that is
// not instrumented. Programs the tests start read the same from testing/tsan.supp.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
    return "race_top:std::_Sp_atomic<*>::load\n"
           "race:swrast_dri.so\n";
}

namespace testing_support {

namespace fs = std::filesystem;

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // An unset and an empty TMPDIR both fall back to /tmp.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tarmin-test-XXXXXX";
    // mkdtemp replaces the X's in pattern itself, so path_ can be taken only after it.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // Errors go into ec because a failed cleanup must not throw out of a destructor.
    std::error_code ec;
    // Tests may leave read-only folders behind; make them writable first.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        // This has to come before the increment, which is what opens a subfolder: a folder without
        // read permission gets it just before the walk goes in.
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string& relative, const std::string& bytes) const {
    std::string full = path_ + "/" + relative;
    fs::create_directories(fs::path(full).parent_path());
    std::ofstream f(full, std::ios::binary | std::ios::trunc);
    f << bytes;
    return full;
}

// A missing file and an empty one both give "", so use FileExists where the difference matters.
std::string ReadFileOrEmpty(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::vector<std::string> ListDirectory(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::end(it); it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    // Directory iteration has no fixed order; sorting lets tests compare against a literal list.
    std::sort(names.begin(), names.end());
    return names;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link whose target is gone still counts as
    // existing.
    return ::lstat(path.c_str(), &st) == 0;
}

void MakeDirs(const std::string& path) {
    fs::create_directories(path);
}

void CopyTree(const std::string& from, const std::string& to) {
    // Merges into a destination that already exists: files of the same name are replaced, others
    // there stay.
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

bool EnterPrivateLoopback() {
    // The first form needs privileges. The second gets them from a new user namespace, which the
    // kernel refuses to a process with more than one thread.
    if (::unshare(CLONE_NEWNET) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq request{};
    // request starts zeroed and one byte is held back, so the name always ends in a null.
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The current flags are read first so that IFF_UP is added to them instead of replacing them.
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
}

std::string BinaryDirectory() {
    return TARMIN_BINARY_DIR;
}

std::string TestDirectory() {
    return TARMIN_TEST_DIR;
}

void ReportChildCheckFailure(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "CHILD_CHECK(%s) failed at %s:%d\n", condition, file, line);
    std::fflush(stderr);
}

std::vector<std::string> DefinedDynamicSymbols(const std::string& library) {
    ProcessResult r =
        RunProcess({"/usr/bin/nm", "-D", "--defined-only", "--format=just-symbols", library});
    EXPECT_EQ(r.exitCode, 0) << "nm " << library << ": " << r.err;
    std::vector<std::string> names;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) names.push_back(line);
    }
    EXPECT_FALSE(names.empty()) << library << " defines no dynamic symbol";
    return names;
}

namespace {

// Collects a child's stdout and stderr until both close or the time is up,
// feeding stdinBytes meanwhile, then reaps it.
ProcessResult CollectChild(pid_t pid, int inFd, int outFd, int errFd, const std::string& stdinBytes,
                           double timeoutSeconds);

}  // namespace

ProcessResult RunInChild(const std::function<int()>& body, double timeoutSeconds) {
    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) || ::pipe2(errPipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    // Text still buffered here would be copied by the fork and written a second time, into the
    // captured output.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        ::setpgid(0, 0);
        // By now the child is in its own process group, which CollectChild kills as a whole on a
        // timeout.
        int code = body();
        std::fflush(stdout);
        std::fflush(stderr);
        // Only the low 8 bits reach the parent: a body returning 256 reads as exit code 0.
        std::exit(code);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // No pipe for stdin here; the child keeps the one it inherited.
    return CollectChild(pid, -1, outPipe[0], errPipe[0], {}, timeoutSeconds);
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const RunOptions& options) {
    int inPipe[2], outPipe[2], errPipe[2];
    // Close-on-exec drops these six descriptors at the exec, while the copies dup2 makes on 0, 1
    // and 2 stay. If the program kept inPipe[1], it would hold its own stdin open and never see
    // its end.
    if (::pipe2(inPipe, O_CLOEXEC) || ::pipe2(outPipe, O_CLOEXEC) || ::pipe2(errPipe, O_CLOEXEC)) {
        throw std::runtime_error("pipe failed");
    }
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(inPipe[0], 0);
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        ::setpgid(0, 0);
        // The folder changes before the exec, so a relative argv[0] is looked up from
        // workingDirectory. Exit code 126 means the folder could not be entered, 127 below that
        // the exec failed.
        if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0)
            _exit(126);
        // Removing comes first, so a name in both lists ends up set.
        for (const auto& name : options.unsetEnv) ::unsetenv(name.c_str());
        for (const auto& [name, value] : options.setEnv) ::setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        // execv needs the closing null. SIGPIPE then goes back to its default because CollectChild
        // leaves it ignored in this process, and an ignored signal stays ignored across an exec.
        args.push_back(nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        ::execv(args[0], args.data());
        _exit(127);
    }
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);

    int inFd = inPipe[1];
    // With nothing to send, closing the write end now lets the program read end of file at once.
    if (options.stdinBytes.empty()) {
        ::close(inFd);
        inFd = -1;
    }
    return CollectChild(pid, inFd, outPipe[0], errPipe[0], options.stdinBytes,
                        options.timeoutSeconds);
}

namespace {

// A descriptor of -1 is closed or was never there. The first loop runs until both outputs are
// closed or time is up, the second until the child is reaped.
ProcessResult CollectChild(pid_t pid, int inFd, int outFd, int errFd, const std::string& stdinBytes,
                           double timeoutSeconds) {
    ProcessResult result;
    size_t written = 0;
    // A blocking write could deadlock on large input: the child stuck on a full stdout pipe, this
    // process stuck on a full stdin pipe.
    if (inFd >= 0) ::fcntl(inFd, F_SETFL, O_NONBLOCK);
    // One deadline serves both loops. The default 30 seconds become 180 under ThreadSanitizer and
    // 120 under AddressSanitizer.
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(
                        static_cast<long>(timeoutSeconds * StageTimeFactor() * 1000));
    ::signal(SIGPIPE, SIG_IGN);
    while (outFd >= 0 || errFd >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            // The group is killed first, then the pid alone in case the child has not reached its
            // setpgid yet.
            result.timedOut = true;
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd fds[3];
        int n = 0;
        if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
        if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
        if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
        // An interrupted poll goes round again with the time left worked out anew. One that
        // returns 0 leaves every revents at zero, so the loop below does nothing.
        if (::poll(fds, n, static_cast<int>(std::min<long>(left.count(), 1000))) < 0) continue;
        for (int k = 0; k < n; ++k) {
            // Any event counts, not just POLLIN: a closed pipe may report only a hangup, and the
            // read then returns 0 and retires the descriptor.
            if (!fds[k].revents) continue;
            if (fds[k].fd == inFd) {
                ssize_t w = ::write(inFd, stdinBytes.data() + written, stdinBytes.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                // Closing after the last byte gives the child its end of file. If the child closed
                // its stdin early, the write fails instead of raising SIGPIPE, and the rest of the
                // input is dropped.
                if (w < 0 || written == stdinBytes.size()) {
                    ::close(inFd);
                    inFd = -1;
                }
                continue;
            }
            char buf[65536];
            ssize_t r = ::read(fds[k].fd, buf, sizeof buf);
            std::string& sink = fds[k].fd == outFd ? result.out : result.err;
            if (r > 0) {
                sink.append(buf, static_cast<size_t>(r));
            } else {
                ::close(fds[k].fd);
                (fds[k].fd == outFd ? outFd : errFd) = -1;
            }
        }
    }
    if (inFd >= 0) ::close(inFd);
    if (outFd >= 0) ::close(outFd);
    if (errFd >= 0) ::close(errFd);
    // A child that closed its output early still gets the time limit.
    int status = 0;
    // WNOHANG returns 0 while the child runs. Once timedOut is set the call blocks instead, which
    // is short because SIGKILL has been sent.
    while (::waitpid(pid, &status, result.timedOut ? 0 : WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            result.timedOut = true;
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A child killed by SIGKILL, signal 9, gives 137, the usual code together with timedOut.
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.exitCode = 128 + WTERMSIG(status);
    return result;
}

}  // namespace

// GCC says which sanitizer it builds with through __SANITIZE_*__, clang
// through __has_feature.
#if defined(__SANITIZE_THREAD__)
#define TESTING_UNDER_TSAN 1
#elif defined(__SANITIZE_ADDRESS__)
#define TESTING_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TESTING_UNDER_TSAN 1
#elif __has_feature(address_sanitizer)
#define TESTING_UNDER_ASAN 1
#endif
#endif

double StageTimeFactor() {
#if defined(TESTING_UNDER_TSAN)
    return 6;
#elif defined(TESTING_UNDER_ASAN)
    return 4;
#else
    return 1;
#endif
}

std::chrono::milliseconds StageTime(std::chrono::milliseconds plain) {
    // 250 ms stay 250 in a plain build and become 1000 under AddressSanitizer, 1500 under
    // ThreadSanitizer.
    return std::chrono::milliseconds(static_cast<long>(plain.count() * StageTimeFactor()));
}

int PickFreeHostPort() {
    int low = 49153;
    const int high = 65533;
    int ephemeralLow = 0, ephemeralHigh = 0;
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    // Moves the lower bound only if enough ports remain above the ephemeral range. With a range of
    // 32768 to 60999, low becomes 61000; with one ending at 65535, 65536 is over 65033 and low
    // stays 49153.
    if (range >> ephemeralLow >> ephemeralHigh && ephemeralHigh + 1 <= high - 500) {
        low = std::max(low, ephemeralHigh + 1);
    }
    // Seeded per process, so test programs running side by side try different ports.
    static std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> pick(low, high);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        int port = pick(random);
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) continue;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        // The bind is only a probe. The socket is closed again, so the port is not reserved for
        // the caller.
        bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        // The host listens on ::1 too, where it must be free as well; a
        // system without IPv6 has nothing there to take it.
        int fd6 = free ? ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
        if (fd6 >= 0) {
            int one = 1;
            ::setsockopt(fd6, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
            sockaddr_in6 address6{};
            address6.sin6_family = AF_INET6;
            address6.sin6_addr = in6addr_loopback;
            address6.sin6_port = htons(static_cast<uint16_t>(port));
            int bound = ::bind(fd6, reinterpret_cast<sockaddr*>(&address6), sizeof address6);
            // Other errors, such as ::1 not being configured on this machine, do not count against
            // the port.
            if (bound != 0 && errno == EADDRINUSE) free = false;
            ::close(fd6);
        }
        if (free) return port;
    }
    // Reached after 1000 tries; a try whose socket could not be created counts too.
    throw std::runtime_error("no free port in the runtime host's range");
}

}  // namespace testing_support
