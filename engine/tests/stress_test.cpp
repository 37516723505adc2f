// Many threads at a running engine at once: key colours, pairing and device
// listing, pausing and resuming, while the rendering thread renders; then a
// stop while they go on. Run under ThreadSanitizer by the test script, where
// any unguarded access is a failure.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_state.h"
#include "engine/tarmin_overlay.h"
#include "platform/vr/sim_runtime.h"
#include "testing/test_support.h"
#include "testing/vr_test_scenarios.h"

namespace sim = platform::vr::sim;

namespace {

TEST(EngineStress, ExportsPausingAndStoppingWhileRendering) {
    testing_support::TempDir root;
    testing_support::CopyTree(testing_support::BinaryDirectory() + "/Resources",
                              root / "Resources");
    auto r = testing_support::RunInChild(
        [&] {
            if (::chdir(root.path().c_str()) != 0) return 100;
            auto scenario = vr_test::Headset();
            scenario.devices.push_back(vr_test::Device(1, "TRK-1"));
            scenario.devices.push_back(vr_test::Device(3, "TRK-3"));
            sim::SetScenario(scenario);
            if (InitOverlay(root.path().c_str(), 58995) != 0) return 101;
            auto& e = tarmin::Engine();
            for (int i = 0; i < 2000 && !e.overlayRunning.load(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }

            std::atomic<bool> stop{false};
            std::vector<std::thread> threads;
            threads.emplace_back([&] {
                for (int i = 0; !stop; ++i) {
                    SetKeyColorByName(i % 2 ? "A" : "Space", i, 255 - i, 7);
                    SetKeyColorByScanCode(0x41 + i % 26, 0, i, 0);
                    if (i % 16 == 0) SetAllKeysColor(255, 255, 255);
                }
            });
            threads.emplace_back([&] {
                while (!stop) {
                    StopUpdate();
                    std::this_thread::sleep_for(std::chrono::milliseconds(3));
                    StartUpdate();
                    std::this_thread::sleep_for(std::chrono::milliseconds(7));
                }
            });
            threads.emplace_back([&] {
                static char text[TARMIN_TRACKED_DEVICES_JSON_SIZE];
                char serial[260];
                for (int i = 0; !stop; ++i) {
                    SetKbdTrackerDeviceIndex(i % 3);
                    SetKbdTrackerDeviceId(i % 2 ? "TRK-1" : "TRK-3");
                    GetTrackedDevicesAsJsonString(text);
                    GetSelectedTrackerId(serial);
                    GetTrackerIndex("TRK-3");
                    GetShouldExitFlag();
                    GetWSServerStatus();
                }
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            StopOverlay();  // the others go on against a stopped engine
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            stop = true;
            for (auto& thread : threads) thread.join();
            return e.overlayRunning || e.vrOverlay.load() ? 2 : 0;
        },
        120);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out.substr(0, 2000) << r.err.substr(0, 4000);
    EXPECT_EQ(r.err.find("ThreadSanitizer"), std::string::npos) << r.err.substr(0, 4000);
}

}  // namespace
