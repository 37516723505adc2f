// The engine's VR objects through the life cycle: made by the start,
// released by the stop, and the exit request seen through the exports.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "engine/engine_state.h"
#include "engine/tarmin_overlay.h"
#include "engine_testing/engine_test_support.h"
#include "keyboard/keyboard_manager.h"
#include "platform/vr/sim/sim_runtime.h"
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
    testing_support::CopyTree(testing_support::TestDirectory() + "/Resources", root / "Resources");
    root.Write("Resources/settings.json",
               R"({"keyboardIndex":0,"keyboards":[{"model":"TarminBoard.obj","name":"TarminBoard",)"
               R"("skins":[{"name":"Graphite"}]}],"skinIndex":0,"trackerId":"TRK-1"})");
    auto r = testing_support::RunInChild([&] {
        CHILD_CHECK(::chdir(root.path().c_str()) == 0);  // the engine's "logs" go here
        auto scenario = vr_test::Headset();
        scenario.devices.push_back(vr_test::Device(1, "TRK-1"));
        sim::SetScenario(scenario);
        CHILD_CHECK(InitOverlay(root.path().c_str(), testing_support::PickFreeHostPort()) == 0);
        auto& e = tarmin::Engine();
        // Running first, so a failed check below ends the child quickly.
        CHILD_CHECK(engine_test::WaitUntilRunning());
        auto overlay = e.vrOverlay.load();
        CHILD_CHECK(overlay && overlay->HasOverlay() && e.trackedCamera.load());
        CHILD_CHECK(e.trackedCamera.load()->StreamHandle() != 0);
        CHILD_CHECK(e.keyboardManager.load()->GetPairedTrackerId() == "TRK-1");
        CHILD_CHECK(overlay->SelectedTrackerIndex() == -1);
        CHILD_CHECK(overlay->SelectedTrackerDeviceIndex() == -1);
        CHILD_CHECK(!GetShouldExitFlag());
        overlay->RequestExit();
        CHILD_CHECK(GetShouldExitFlag());
        overlay.reset();
        StopOverlay();
        CHILD_CHECK(!e.vrOverlay.load());
        CHILD_CHECK(!GetShouldExitFlag());
        CHILD_CHECK(sim::GetStats().shutdowns == 1 && !sim::GetStats().backgroundConnected);
        return 0;
    });
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("VR HMD: tarmin_sim HMD-0001\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("tarmin_sim, HMD-0001\n"), std::string::npos) << r.out;
    EXPECT_LT(r.out.find("VR HMD:"), r.out.find("tarmin_sim, HMD-0001")) << "camera first";
}

}  // namespace
