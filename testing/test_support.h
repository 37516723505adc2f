// Helpers shared by the test programs: temporary folders and running a real
// program with its output captured.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when
// the object goes away.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

    // Writes a file (creating parent folders) and returns its full path.
    std::string Write(const std::string& relative, const std::string& bytes) const;

  private:
    std::string path_;
};

std::string ReadFileOrEmpty(const std::string& path);
// Names in a folder ("." and ".." left out), sorted; empty when it is none.
std::vector<std::string> ListDirectory(const std::string& folder);
bool FileExists(const std::string& path);
void MakeDirs(const std::string& path);
// Copies a folder tree (cp -a).
void CopyTree(const std::string& from, const std::string& to);

struct ProcessResult {
    int exitCode = -1;      // 0..255, or 128 + signal when killed by one
    std::string out;        // standard output, byte for byte
    std::string err;        // standard error
    bool timedOut = false;  // killed after the time limit
};

// How many times longer a wait or hang guard may take in this build than in
// a plain one: 1, or more under the sanitizers, which slow a program several
// times. RunProcess and RunInChild apply it to their time limits themselves.
double StageTimeFactor();

// seconds * StageTimeFactor(), for a test's own deadlines.
std::chrono::milliseconds StageTime(std::chrono::milliseconds plain);

struct RunOptions {
    std::string workingDirectory;               // empty: this process's
    std::map<std::string, std::string> setEnv;  // added or replaced
    std::vector<std::string> unsetEnv;          // removed
    std::string stdinBytes;                     // written, then closed
    double timeoutSeconds = 30;  // in a plain build; scaled by StageTimeFactor()
};

// Runs argv[0] (a path) with argv, never through a shell.
ProcessResult RunProcess(const std::vector<std::string>& argv, const RunOptions& options = {});

// Runs body in a forked child with its stdout and stderr captured; the exit
// code is body's result. Checks inside body use CHILD_CHECK, so a failure
// names itself in the child's stderr. For code that may run once per process, such as the
// engine's life cycle. Call it before the test starts threads of its own.
ProcessResult RunInChild(const std::function<int()>& body, double timeoutSeconds = 30);

// Every symbol a shared library defines in its dynamic symbol table (nm -D
// --defined-only), mangled; a failure to read it fails the calling test.
std::vector<std::string> DefinedDynamicSymbols(const std::string& library);

// Moves the calling process into a network namespace of its own with its
// loopback up, so a fixed port is free there whatever else runs on the
// machine; false when the kernel allows no such namespace. For a child of
// RunInChild, before it opens any socket.
bool EnterPrivateLoopback();

// Folder holding the deliverables: the runtime host, the libraries and the
// Resources/ a user runs them with.
std::string BinaryDirectory();

// A port in the runtime host's range (49153..65533) that nothing on 127.0.0.1
// or ::1 listens on now. It lies above the kernel's range of ephemeral ports when
// that leaves room, so a client connecting elsewhere cannot take it between
// the pick and the host's listen.
int PickFreeHostPort();

// Folder holding the test programs, the programs they start (telemx_standin,
// scribax_log_events) and a fresh copy of the shipped Resources/, the resource
// root of an engine started without one.
std::string TestDirectory();

// Exit code of a body whose CHILD_CHECK failed.
constexpr int kChildCheckFailed = 97;

// Writes "CHILD_CHECK(<condition>) failed at <file>:<line>" to stderr.
void ReportChildCheckFailure(const char* condition, const char* file, int line);

}  // namespace testing_support

// Inside a RunInChild body (a function returning int): when cond is false,
// says which check failed and where on stderr and returns kChildCheckFailed.
// The parent's expectation on the exit code prints that line with r.err.
#define CHILD_CHECK(cond)                                                          \
    do {                                                                           \
        if (!(cond)) {                                                             \
            ::testing_support::ReportChildCheckFailure(#cond, __FILE__, __LINE__); \
            return ::testing_support::kChildCheckFailed;                           \
        }                                                                          \
    } while (false)
