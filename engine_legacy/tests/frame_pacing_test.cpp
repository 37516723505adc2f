// The frame step's timing with a clock the test drives.
#include "legacy/frame_pacing.h"

#include <gtest/gtest.h>

#include <vector>

#include "legacy/legacy_overlay.h"
#include "legacy_test_support.h"

namespace {

using tarmin::legacy::FramePacing;

TEST(FramePacing, AFrameIsDueTenMillisecondsAfterTheLastOneEnded) {
    struct Case {
        uint32_t lastFrameEnd;  // clock reading when the last frame ended
        uint32_t now;           // reading at the step
        bool paused;
        bool rendered;
        std::vector<uint32_t> sleeps;
    } cases[] = {
        {1000, 1010, false, true, {}},
        {1000, 1500, false, true, {}},
        {1000, 1003, false, false, {7}},  // 3 ms after a frame: sleeps the other 7
        {1000, 1009, false, false, {1}},
        {1000, 1000, false, false, {10}},
        {1000, 1500, true, false, {20}},  // paused: 20 ms whatever the gap
        {1000, 1003, true, false, {20}},
        // The 32-bit clock wraps between the two readings.
        {0xFFFFFFFA, 4, false, true, {}},
        {0xFFFFFFFE, 2, false, false, {6}},
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> readings = {c.lastFrameEnd, c.lastFrameEnd, c.now};
        size_t next = 0;
        std::vector<uint32_t> sleeps;
        FramePacing pacing(
            {[&] { return readings[next++]; }, [&](uint32_t ms) { sleeps.push_back(ms); }});
        pacing.Start();  // takes the first two readings
        EXPECT_EQ(pacing.FrameDue(c.paused), c.rendered) << c.lastFrameEnd << " " << c.now;
        EXPECT_EQ(sleeps, c.sleeps) << c.lastFrameEnd << " " << c.now;
    }
}

TEST(FramePacing, TheIntervalCountsFromTheEndOfTheLastFrame) {
    std::vector<uint32_t> readings = {100, 100, 120, 130, 135, 141};
    size_t next = 0;
    std::vector<uint32_t> sleeps;
    FramePacing pacing(
        {[&] { return readings[next++]; }, [&](uint32_t ms) { sleeps.push_back(ms); }});
    pacing.Start();
    ASSERT_TRUE(pacing.FrameDue(false));   // 120: 20 ms after the start
    pacing.FrameRendered();                // the frame ended at 130
    EXPECT_FALSE(pacing.FrameDue(false));  // 135: 5 ms later
    EXPECT_TRUE(pacing.FrameDue(false));   // 141
    EXPECT_EQ(sleeps, std::vector<uint32_t>{5});
}

TEST(LegacyOverlayPacing, WithoutAStartOrAfterAFailedOneEveryStepSleepsAsPaused) {
    legacy_test::FakeClock clock;
    testing_support::TempDir empty;
    tarmin::legacy::LegacyOverlay overlay(empty.path(), clock.Clock());
    overlay.Update();
    testing::internal::CaptureStderr();
    overlay.Init("missing.json");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(overlay.running());
    EXPECT_EQ(overlay.scene(), nullptr);
    overlay.SetKbdTrackerIndex(0);
    overlay.Update();
    EXPECT_EQ(clock.sleeps, (std::vector<uint32_t>{20, 20}));
    EXPECT_NE(err.find("Problem reading keyboard settings file"), std::string::npos) << err;
}

}  // namespace
