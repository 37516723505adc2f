// What the engine's life cycle writes into the log file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "engine/engine_state.h"
#include "engine/tarmin_overlay.h"
#include "engine_testing/engine_test_support.h"
#include "testing/test_support.h"

namespace {

using testing_support::TempDir;

TEST(EngineLogging, StartPauseResumeStop) {
    TempDir dir;
    auto r = testing_support::RunInChild([&] {
        CHILD_CHECK(::chdir(dir.path().c_str()) == 0);
        CHILD_CHECK(InitOverlay(testing_support::TestDirectory().c_str(), testing_support::PickFreeHostPort()) == 0);
        engine_test::WaitUntilRunning();
        StopUpdate();
        StopUpdate();  // already paused: not logged
        StartUpdate();
        StopOverlay();  // logs StopUpdate once more
        return 0;       // no StopLogging: the records are written at process end
    });
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    auto names = testing_support::ListDirectory(dir / "logs");
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].rfind("Log", 0), 0u);
    EXPECT_EQ(names[0].size(), std::string("Log20240101_120000.txt").size()) << names[0];
    auto records =
        nlohmann::json::parse(testing_support::ReadFileOrEmpty(dir / ("logs/" + names[0])));
    ASSERT_EQ(records.size(), 5u) << records.dump();
    EXPECT_TRUE(records[0].contains("osName"));
    const char* events[] = {"Logging Started", "StopUpdate", "StartUpdate", "StopUpdate"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(records[i + 1].size(), 2u);
        EXPECT_EQ(records[i + 1].value(events[i], 0), 1) << records[i + 1].dump();
    }
}

}  // namespace
