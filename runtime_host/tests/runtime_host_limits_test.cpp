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
    options.timeoutSeconds = 3;
    const std::string out = cwd / "out.txt";
#if defined(__SANITIZE_THREAD__)
    // Under ThreadSanitizer, a process whose file-size limit is below the size
    // of the uninstrumented OpenVR client library dies of SIGBUS in the
    // sanitizer's first check of that library's memory. A simulated runtime
    // without a headset takes the same "no headset" path without it.
    options.setEnv["TARMIN_VR_SCENARIO"] = cwd.Write("no_headset.json", R"({"devices": []})");
#endif
    // The shell's limit is in blocks of 512 bytes; the host writes more than that in a second.
    auto r = testing_support::RunProcess(
        {"/bin/sh", "-c", "ulimit -f 1 && exec \"$0\" \"$1\" >\"$2\"",
         testing_support::BinaryDirectory() + "/TarminOverlay_Runtime",
         std::to_string(testing_support::PickFreeHostPort()), out},
        options);
    EXPECT_TRUE(r.timedOut) << "the host ended with status " << r.exitCode << ": " << r.err;
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 512) << "the output did not reach the limit";
}

}  // namespace
