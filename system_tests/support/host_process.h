// The runtime host as the launcher starts it, in a folder of its own.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testing/test_support.h"

namespace system_testing {

// The headset the run command uses.
std::string DefaultScenario();

// A copy of the deliverables (build/bin) in a temporary folder, with the
// stand-in analytics client as telemx/telemx.exe, so saved settings, logs and
// analytics lines never touch the build tree. The stand-in appends what it
// receives to telemx/received.txt.
class Installation {
  public:
    Installation();

    const std::string& Root() const { return dir_.path(); }
    std::string Path(const std::string& relative) const { return dir_ / relative; }
    std::string Host() const { return Path("TarminOverlay_Runtime"); }
    std::string SettingsFile() const { return Path("Resources/settings.json"); }
    std::string UserSettingsFile() const { return Path("Resources/user_settings.json"); }
    std::string AnalyticsFile() const { return Path("telemx/received.txt"); }
    std::string SnapshotFile() const { return Path("overlay.png"); }
    // The counters the simulator writes beside each snapshot.
    std::string SnapshotStatsFile() const { return SnapshotFile() + ".json"; }
    // The log files under logs/, sorted by name (that is, by start time).
    std::vector<std::string> LogFiles() const;
    // A scenario file in the folder, for runs with another headset.
    std::string WriteScenario(const std::string& json) const;

  private:
    testing_support::TempDir dir_;
};

// A free port in the host's range on 127.0.0.1 (picked at random, so parallel
// tests rarely try the same one, and tested by binding it).
int PickFreePort();

struct HostOptions {
    std::string scenario = DefaultScenario();  // empty: no VR runtime
    bool snapshot = true;                      // write Installation::SnapshotFile
    // The scenario served through the OpenVR client library by the tests'
    // runtime instead of the simulator the host would choose itself. Either
    // way the host gets a config home of its own, so a SteamVR installed on
    // the machine is never reached.
    bool throughOpenVr = false;
    std::map<std::string, std::string> env;    // added or replaced
};

// A program started in the background with its standard output and error
// going to files, never through a shell. Killed (SIGKILL) when the object
// goes away while it still runs, and also when the test process dies.
class BackgroundProgram {
  public:
    BackgroundProgram(const std::vector<std::string>& argv, const std::string& workingDirectory,
                      const std::map<std::string, std::string>& setEnv,
                      const std::vector<std::string>& unsetEnv, std::string outPath,
                      std::string errPath);
    ~BackgroundProgram();
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

    pid_t Pid() const { return pid_; }
    bool Running();
    // Waits for the program to end; its exit code (0..255, 128 + signal), or
    // nothing when it still runs after timeoutMs.
    std::optional<int> Wait(int timeoutMs);
    void Kill(int signal);
    std::string Out() const;
    std::string Err() const;
    // Resident memory in KiB (VmRSS), 0 when unknown.
    long ResidentKiB() const;

  private:
    std::string outPath_, errPath_;
    pid_t pid_ = -1;
    std::optional<int> exitCode_;
};

// TarminOverlay_Runtime <port> started in the installation's folder, output
// to host.out and host.err there.
class HostProcess : public BackgroundProgram {
  public:
    HostProcess(const Installation& installation, int port, const HostOptions& options = {});
    int Port() const { return port_; }

  private:
    int port_;
};

// Waits until the control API answers on port (any reply); false after
// timeoutMs.
bool WaitForApi(int port, int timeoutMs);
// Waits until "/getRuntimeReady" says the scene is built.
bool WaitForRuntimeReady(int port, int timeoutMs);

}  // namespace system_testing
