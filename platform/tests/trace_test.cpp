// The trace channel: exact bytes on standard output, flushed at once, the same
// bytes to a test sink, and whole traces when several threads trace at once.
#include "platform/trace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "testing/test_support.h"

namespace {

TEST(Trace, WritesTheExactBytesAndHandsThemToTheSink) {
    std::vector<std::string> seen;
    platform::SetTraceSink([&](std::string_view bytes) { seen.emplace_back(bytes); });
    const std::string withNul("a\0b", 3);
    auto r = testing_support::RunInChild([&] {
        platform::Trace("\nFailed reading");  // no line break added
        platform::Trace(withNul);
        platform::Trace("");
        platform::Trace("last\n");
        // Flushed already: leaving without flushing stdio loses nothing.
        ::_exit(0);
        return 0;
    });
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "\nFailed reading" + withNul + "last\n");

    platform::Trace("to the sink\n");
    platform::SetTraceSink({});
    platform::Trace("after removal\n");
    EXPECT_EQ(seen, std::vector<std::string>{"to the sink\n"});
}

TEST(Trace, ConcurrentTracesNeverInterleave) {
    auto r = testing_support::RunInChild([] {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([t] {
                const std::string line(200, static_cast<char>('a' + t));
                for (int i = 0; i < 200; ++i) platform::Trace(line + "\n");
            });
        }
        for (auto& thread : threads) thread.join();
        return 0;
    });
    ASSERT_EQ(r.exitCode, 0) << r.err;
    size_t lines = 0;
    for (size_t at = 0; at < r.out.size(); at += 201, ++lines) {
        ASSERT_EQ(r.out.substr(at, 201), std::string(200, r.out[at]) + "\n") << "line " << lines;
    }
    EXPECT_EQ(lines, 800u);
}

}  // namespace
