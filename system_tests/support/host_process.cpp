/*
 * Prepares a private copy of the built program, starts programs in the background and waits for a
 * host to answer. Installation sets up the folder, HostEnvironment turns the options into
 * variables, and HostProcess hands both to BackgroundProgram, which forks and executes. The
 * child's end is collected in Wait alone, which keeps the exit code in exitCode_; Running, Kill
 * and the destructor go by that field. A started host is not yet a listening one, so callers go
 * through WaitForApi or WaitForRuntimeReady before using its port.
 */
#include "system_testing/host_process.h"
#include "testing/ws_test_client.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "openvr_test_runtime/test_runtime.h"

extern char** environ;

namespace system_testing {

namespace fs = std::filesystem;

std::string DefaultScenario() {
    return TARMIN_SOURCE_DIR "/platform/vr/sim/scenarios/default.json";
}

Installation::Installation() {
    // The copy comes first, since the steps below remove and overwrite parts of it.
    testing_support::CopyTree(testing_support::BinaryDirectory(), dir_.path());
    // What a person's earlier run left beside the host is not part of it:
    // its folders, and the settings it saved over the shipped ones (a
    // tracker paired by scripts/run.sh, a moved keyboard).
    for (const char* left : {"logs", "telemx", "vudaVideo"}) fs::remove_all(dir_ / left);
    for (const char* shipped : {"settings.json", "user_settings.json"}) {
        fs::copy_file(std::string(TARMIN_SOURCE_DIR "/Resources/") + shipped,
                      dir_ / (std::string("Resources/") + shipped),
                      fs::copy_options::overwrite_existing);
    }
    testing_support::MakeDirs(dir_ / "telemx");
    fs::copy_file(testing_support::TestDirectory() + "/telemx_standin", dir_ / "telemx/telemx.exe");
}

std::vector<std::string> Installation::LogFiles() const {
    std::vector<std::string> files;
    for (const std::string& name : testing_support::ListDirectory(dir_ / "logs")) {
        files.push_back(dir_ / ("logs/" + name));
    }
    return files;
}

std::string Installation::WriteScenario(const std::string& json) const {
    return dir_.Write("scenario.json", json);
}

int PickFreePort() {
    return testing_support::PickFreeHostPort();
}

namespace {

std::map<std::string, std::string> HostEnvironment(const Installation& installation,
                                                   const HostOptions& options) {
    std::map<std::string, std::string> env;
    const std::string configHome = installation.Path("openvr-config-home");
    testing_support::MakeDirs(configHome);
    // OpenVR on Linux looks for its runtime paths under this folder, so the user's own OpenVR
    // setup stays out of the test. Nothing is written there unless throughOpenVr is set.
    env["XDG_CONFIG_HOME"] = configHome;
    if (options.throughOpenVr) {
        openvr_test::WriteRuntimePaths(configHome);
        if (!options.scenario.empty()) env[openvr_test::kScenarioVariable] = options.scenario;
        if (options.snapshot) env[openvr_test::kSnapshotVariable] = installation.SnapshotFile();
    } else {
        if (!options.scenario.empty()) env["TARMIN_VR_SCENARIO"] = options.scenario;
        if (options.snapshot) env["TARMIN_VR_SNAPSHOT"] = installation.SnapshotFile();
    }
    // Applied last, so a variable given by the test wins over the ones above.
    for (const auto& [key, value] : options.env) env[key] = value;
    return env;
}

}  // namespace

// The four variables are removed from the inherited environment first, so a scenario or snapshot
// set in the tester's shell does not reach a host whose options ask for none.
HostProcess::HostProcess(const Installation& installation, int port, const HostOptions& options)
    : BackgroundProgram({installation.Host(), std::to_string(port)}, installation.Root(),
                        HostEnvironment(installation, options),
                        {"TARMIN_VR_SCENARIO", "TARMIN_VR_SNAPSHOT", openvr_test::kScenarioVariable,
                         openvr_test::kSnapshotVariable},
                        installation.Path("host.out"),
                        installation.Path("host.err")),
      port_(port) {}

BackgroundProgram::BackgroundProgram(const std::vector<std::string>& argvIn,
                                     const std::string& workingDirectory,
                                     const std::map<std::string, std::string>& setEnv,
                                     const std::vector<std::string>& unsetEnv, std::string outPath,
                                     std::string errPath)
    : outPath_(std::move(outPath)), errPath_(std::move(errPath)) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        size_t eq = entry.find('=');
        // Splits at the first "=", so a value may hold more of them: "A=b=c" gives A and "b=c".
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const std::string& key : unsetEnv) env.erase(key);
    // Comes after the removal, so a key in both lists ends up set.
    for (const auto& [key, value] : setEnv) env[key] = value;
    std::vector<std::string> envText;
    for (const auto& [key, value] : env) envText.push_back(key + "=" + value);
    std::vector<char*> envp;
    // The pointers lead into the strings of envText, which must not change from here until execve.
    // The same holds for args and argv.
    for (std::string& entry : envText) envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::vector<std::string> args = argvIn;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string root = workingDirectory.empty() ? "." : workingDirectory;
    // Prepared before the fork: the child may only make async-signal-safe calls.
    sigset_t none;
    // A blocked signal stays blocked across execve, so the child gets an empty mask; otherwise it
    // could inherit a block on SIGTERM from the test.
    sigemptyset(&none);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    // The child leaves by _exit, which skips the test's exit handlers and does not write out its
    // buffered output a second time. Wait shows 126 when the setup failed and 127 when the program
    // could not be executed. Linux sends the parent-death signal when the forking thread ends, so
    // the program must be started from a thread that outlives it.
    if (pid_ == 0) {
        // Ends with the test, also when the test is killed for its time.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        int in = ::open("/dev/null", O_RDONLY);
        // Opened before chdir, so a relative output path is taken from the test's folder, while a
        // relative program path is taken from the new one.
        int out = ::open(outPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
            ::dup2(err, 2) < 0 || ::chdir(root.c_str()) != 0) {
            ::_exit(126);
        }
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
}

BackgroundProgram::~BackgroundProgram() {
    if (Running()) {
        Kill(SIGKILL);
        // Collects the killed child, which would otherwise stay behind as a zombie.
        Wait(10000);
    }
}

bool BackgroundProgram::Running() {
    if (pid_ <= 0 || exitCode_) return false;
    // Wait(0) looks once without blocking and, if the program has ended, stores its exit code for
    // later calls.
    return !Wait(0).has_value();
}

std::optional<int> BackgroundProgram::Wait(int timeoutMs) {
    // A child can be collected only once, so later calls must answer from the stored code.
    if (exitCode_) return exitCode_;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            // An end by signal is given as a shell does: SIGKILL, 9, becomes 137.
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exitCode_;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void BackgroundProgram::Kill(int signal) {
    // Once the child is collected its number may belong to another process, so no signal is sent
    // then.
    if (pid_ > 0 && !exitCode_) ::kill(pid_, signal);
}

std::string BackgroundProgram::Out() const {
    return testing_support::ReadFileOrEmpty(outPath_);
}

std::string BackgroundProgram::Err() const {
    return testing_support::ReadFileOrEmpty(errPath_);
}

long BackgroundProgram::ResidentKiB() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The line reads like "VmRSS:   5120 kB": atol starts after the six characters, skips the
        // spaces and stops at the unit. A program that has ended has no such line and gives 0.
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return 0;
}

bool WaitForApi(int port, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        // A reply of whatever content will do here, as it shows that the server answers.
        if (testing_support::Exchange(port, "/getRuntimeReady", "null", std::chrono::seconds(1))) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool WaitForRuntimeReady(int port, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        auto reply = testing_support::Exchange(port, "/getRuntimeReady", "null", std::chrono::seconds(1));
        // Looks for this exact text, the string "true" with no space after the colon; a reply
        // written differently counts as not ready. The deadline is checked between tries, so the
        // last one can run past it.
        if (reply && reply->find("\"status\":\"true\"") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

}  // namespace system_testing
