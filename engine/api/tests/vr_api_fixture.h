// The route fixture with a VR overlay on the simulated runtime in its slot.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "api_test_fixture.h"
#include "platform/vr/sim/sim_runtime.h"
#include "testing/vr_test_scenarios.h"
#include "vr/vr_overlay.h"

namespace api_testing {

namespace sim = platform::vr::sim;

// A headset (0), a base station (1), a device that is off (2) and a tracker
// (5): the tracker is third in the list of connected devices.
inline sim::Scenario HeadsetStationAndTracker() {
    sim::Scenario s;
    s.devices.push_back(vr_test::Device(0, "HMD-0001"));
    s.devices.push_back(vr_test::Device(1, "LHB-1"));
    auto off = vr_test::Device(2, "OFF-2");
    off.connected = false;
    s.devices.push_back(off);
    s.devices.push_back(vr_test::Device(5, "TRK-5"));
    return s;
}

struct VrApi : Api {
    // Without a scenario no runtime is reachable.
    explicit VrApi(const sim::Scenario* scenario) {
        if (scenario) {
            sim::SetScenario(*scenario);
        } else {
            sim::ClearScenario();
        }
        testing::internal::CaptureStdout();
        overlay = std::make_shared<tarmin::VrOverlay>(userSettings.get(), nullptr);
        testing::internal::GetCapturedStdout();
        slots.vrOverlay.store(overlay);
    }
    ~VrApi() {
        slots.vrOverlay.store(nullptr);
        overlay.reset();
        sim::ClearScenario();
    }

    std::shared_ptr<tarmin::VrOverlay> overlay;
};

}  // namespace api_testing
