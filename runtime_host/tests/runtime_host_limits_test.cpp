// The runtime host under limits its environment sets.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "testing/test_support.h"

namespace {

// Under a file-size limit, a standard output redirected to a file stops
// growing at the limit: a failed write, never a process killed by SIGXFSZ.
TEST(RuntimeHostLimits, FileSizeLimitOnRedirectedOutputIsAFailedWrite) {
    testing_support::TempDir cwd;
    testing_support::RunOptions options;
    options.workingDirectory = cwd.path();
    options.timeoutSeconds = 120;  // a hang guard: the script below ends by itself
    const std::string out = cwd / "out.txt";
#if defined(__SANITIZE_THREAD__)
    // Under ThreadSanitizer, a process whose file-size limit is below the size
    // of the uninstrumented OpenVR client library dies of SIGBUS in the
    // sanitizer's first check of that library's memory. A simulated runtime
    // without a headset takes the same "no headset" path without it.
    options.setEnv["TARMIN_VR_SCENARIO"] = cwd.Write("no_headset.json", R"({"devices": []})");
#endif
    // The shell's limit is in blocks of 512 bytes. The script waits until the
    // output has reached it (however slowly the build at hand starts the
    // host), gives the host one more second of writing, then tells whether
    // the host still runs.
    const char* script = R"sh(ulimit -f 1
"$0" "$1" >"$2" & pid=$!
i=0
while [ "$(stat -c %s "$2" 2>/dev/null || echo 0)" -lt 512 ] && kill -0 $pid 2>/dev/null &&
      [ $i -lt 900 ]; do sleep 0.1; i=$((i+1)); done
sleep 1
if kill -0 $pid 2>/dev/null; then kill -KILL $pid; echo running; exit 0; fi
wait $pid
echo "ended with status $?")sh";
    auto r = testing_support::RunProcess(
        {"/bin/sh", "-c", script, testing_support::BinaryDirectory() + "/TarminOverlay_Runtime",
         std::to_string(testing_support::PickFreeHostPort()), out},
        options);
    EXPECT_EQ(r.out, "running\n") << r.err;
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 512) << "the output did not reach the limit";
}

}  // namespace
