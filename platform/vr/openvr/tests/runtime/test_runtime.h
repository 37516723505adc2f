// The tests' OpenVR runtime: a vrclient.so that the real client library
// loads as it loads SteamVR's, answering IVRClientCore_003 and the SDK's
// system, overlay and tracked-camera interfaces from a simulator of its own.
//
// A process reaches it when XDG_CONFIG_HOME is a folder prepared by
// WriteRuntimePaths. Its scenario: the JSON file named by
// TARMIN_TEST_RUNTIME_SCENARIO (with TARMIN_TEST_RUNTIME_SNAPSHOT overriding
// its snapshot), loaded at every Init that finds no connection open; a
// process without that variable sets one in-process through the hooks. The
// variables are not TARMIN_VR_SCENARIO, which makes a deliverable choose the
// simulator itself instead of OpenVR.
#pragma once

#include <string>
#include <vector>

#include "platform/vr/sim/sim_runtime.h"

namespace openvr_test {

inline constexpr const char kScenarioVariable[] = "TARMIN_TEST_RUNTIME_SCENARIO";
inline constexpr const char kSnapshotVariable[] = "TARMIN_TEST_RUNTIME_SNAPSHOT";

// The runtime's folder: bin/linux64/vrclient.so inside.
std::string RuntimeDirectory();

// Makes configHome/openvr/openvrpaths.vrpath name the test runtime, with its
// config and log folders inside configHome.
void WriteRuntimePaths(const std::string& configHome);

// The runtime's own simulator, which only the runtime's copy of the code
// reaches (its symbols are its own).
struct Hooks {
    void (*setScenario)(const platform::vr::sim::Scenario& scenario);
    void (*clearScenario)();
    std::vector<platform::vr::sim::OverlayRecord> (*overlays)();
    platform::vr::sim::Stats (*stats)();
    void (*advanceCameraFrame)();
    void (*flushSnapshots)();
};

// The hooks of the runtime as this process has it loaded (loading it when the
// client library has not yet).
const Hooks& RuntimeHooks();

}  // namespace openvr_test
