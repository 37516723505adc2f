// Bounded load on a running host: 200 connections opened together, held
// open, and requests of mixed routes, good ones and bad input, for a few
// seconds. Every reply must be a JSON object with the "error_code" its
// request calls for, the overlay must go on getting frames throughout, and
// the host's memory must not grow with the requests. The full run and its
// figures (requests per second, reply times, frame pace, memory) are
// bench/system_load_bench.
#include <gtest/gtest.h>

#include "system_testing/host_load.h"

namespace {

TEST(ApiLoad, TwoHundredConnectionsOfMixedRequestsAreAllAnsweredWhileFramesGoOn) {
    system_testing::LoadOptions options;
    options.connections = 200;
    options.requests = 400000;  // the bound; the run ends after sendFor
    options.sendFor = std::chrono::seconds(4);
    options.timeLimit = std::chrono::seconds(60);
    system_testing::HostLoadFigures f = system_testing::MeasureHostUnderLoad(options, 10000);
    ASSERT_EQ(f.setupProblem, "");
    const std::string figures = system_testing::Describe(f);
    std::printf("%s\n", figures.c_str());

    for (const system_testing::LoadResult* r : {&f.warmUp, &f.load}) {
        EXPECT_EQ(r->connectionsOpened, 200) << figures;
        EXPECT_FALSE(r->timedOut) << figures;
        EXPECT_GT(r->sent, 0u);
        EXPECT_EQ(r->replies, r->sent) << figures;
        EXPECT_EQ(r->validReplies, r->replies) << figures;
        EXPECT_EQ(r->expectedCodes, r->replies) << figures;
    }
    // Frames went on while the load ran: the API thread never holds the
    // renderer up. (The pace itself is the benchmark's to report.)
    ASSERT_TRUE(f.idleFramesPerSecond.has_value()) << figures;
    EXPECT_GT(*f.idleFramesPerSecond, 0) << figures;
    EXPECT_GE(f.recordsDuringLoad, 1) << figures;
    // Past the warm-up, requests leave nothing behind. (AddressSanitizer
    // holds freed memory back in its quarantine, so there it would grow.)
#ifndef __SANITIZE_ADDRESS__
    EXPECT_LT(f.afterLoadKiB - f.afterWarmUpKiB, 4096) << figures;
#endif
    EXPECT_EQ(f.exitCode, std::optional<int>(0)) << figures;
}

}  // namespace
