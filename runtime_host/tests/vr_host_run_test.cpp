// The runtime host with the simulated runtime named by the environment, as a
// person runs it: with the shipped scenario it connects and shows the overlay;
// with none it goes to the OpenVR client library, which finds no runtime
// installed, and it reports that and keeps running.
#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace {

using testing_support::RunOptions;
using testing_support::RunProcess;

std::string Host() {
    return testing_support::BinaryDirectory() + "/TarminOverlay_Runtime";
}

TEST(VrHostRun, DefaultScenarioConnectsAndShowsTheOverlay) {
    testing_support::TempDir dir;
    RunOptions options;
    options.workingDirectory = dir.path();
    options.setEnv["TARMIN_VR_SCENARIO"] =
        TARMIN_SOURCE_DIR "/platform/vr/sim/scenarios/default.json";
    options.setEnv["TARMIN_VR_SNAPSHOT"] = dir / "overlay.png";
    options.timeoutSeconds = 3;
    auto r = RunProcess({Host(), std::to_string(testing_support::PickFreeHostPort())}, options);
    EXPECT_TRUE(r.timedOut) << "the host keeps running\n" << r.out << r.err;
    EXPECT_NE(r.out.find("VR HMD: tarmin_sim SIM-HMD-0001\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("camera resolution: 612, 460\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\ntarmin_sim, SIM-HMD-0001\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Unable to connect to SteamVR"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("vr simulator: overlay \"morvanti.keyboard.overlay\" created"),
              std::string::npos)
        << r.err;
    EXPECT_NE(
        r.err.find("(\"Morvanti VR Keyboard\") shown; snapshots go to " + (dir / "overlay.png")),
        std::string::npos)
        << r.err;
}

TEST(VrHostRun, WithoutScenarioTheHostRunsWithoutVr) {
    testing_support::TempDir dir;
    RunOptions options;
    options.workingDirectory = dir.path();
    options.unsetEnv = {"TARMIN_VR_SCENARIO", "TARMIN_VR_SNAPSHOT"};
    // The OpenVR client library, with no runtime registered in this config home.
    options.setEnv["XDG_CONFIG_HOME"] = dir / "config";
    options.timeoutSeconds = 3;
    auto r = RunProcess({Host(), std::to_string(testing_support::PickFreeHostPort())}, options);
    EXPECT_TRUE(r.timedOut) << "the host keeps running\n" << r.out << r.err;
    EXPECT_NE(r.out.find("Unable to init VR runtime: VRInitError_Init_PathRegistryNotFound\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Unable to connect to SteamVR\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("vr simulator"), std::string::npos) << r.err;
}

}  // namespace
