// The engine's VR objects through the life cycle: made by the start,
// released by the stop, and the exit request seen through the exports.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "engine/engine_state.h"
#include "engine/tarmin_overlay.h"
#include "keyboard/keyboard_manager.h"
#include "platform/vr/sim_runtime.h"
#include "testing/test_support.h"
#include "testing/vr_test_scenarios.h"
#include "vr/tracked_camera.h"
#include "vr/vr_overlay.h"

namespace sim = platform::vr::sim;

namespace {

TEST(VrEngineLifeCycle, StartCreatesTheOverlayAndStopReleasesIt) {
    // The settings file names a tracker that is connected; the pairing is
    // still not applied at start.
    testing_support::TempDir root;
    testing_support::CopyTree(testing_support::BinaryDirectory() + "/Resources",
                              root / "Resources");
    root.Write("Resources/settings.json",
               R"({"keyboardIndex":0,"keyboards":[{"model":"TarminBoard.obj","name":"TarminBoard",)"
               R"("skins":[{"name":"Graphite"}]}],"skinIndex":0,"trackerId":"TRK-1"})");
    auto r = testing_support::RunInChild([&] {
        if (::chdir(root.path().c_str()) != 0) return 10;  // the engine's "logs" go here
        auto scenario = vr_test::Headset();
        scenario.devices.push_back(vr_test::Device(1, "TRK-1"));
        sim::SetScenario(scenario);
        if (InitOverlay(root.path().c_str(), 58960) != 0) return 2;
        auto& e = tarmin::Engine();
        // Running first, so a failed check below ends the child quickly.
        for (int i = 0; i < 2000 && !e.overlayRunning.load(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        auto overlay = e.vrOverlay.load();
        if (!overlay || !overlay->HasOverlay() || !e.trackedCamera.load()) return 3;
        if (e.trackedCamera.load()->streamHandle() == 0) return 4;
        if (e.keyboardManager.load()->GetPairedTrackerId() != "TRK-1") return 13;
        if (overlay->SelectedTrackerIndex() != -1) return 11;
        if (overlay->SelectedTrackerDeviceIndex() != -1) return 12;
        if (GetShouldExitFlag()) return 5;
        overlay->shouldExit = true;
        if (!GetShouldExitFlag()) return 6;
        overlay.reset();
        StopOverlay();
        if (e.vrOverlay.load()) return 7;
        if (GetShouldExitFlag()) return 8;
        if (sim::GetStats().shutdowns != 1 || sim::GetStats().backgroundConnected) return 9;
        return 0;
    });
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("VR HMD: tarmin_sim HMD-0001\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("tarmin_sim, HMD-0001\n"), std::string::npos) << r.out;
    EXPECT_LT(r.out.find("VR HMD:"), r.out.find("tarmin_sim, HMD-0001")) << "camera first";
}

}  // namespace
