// Small simulated-runtime scenarios shared by the VR tests.
#pragma once

#include <string>

#include "platform/vr/sim/sim_runtime.h"

namespace vr_test {

inline platform::vr::sim::Device Device(uint32_t index, const std::string& serial) {
    platform::vr::sim::Device d;
    d.index = index;
    d.properties[platform::vr::prop::kTrackingSystemName] = "tarmin_sim";
    d.properties[platform::vr::prop::kModelNumber] = "Model " + std::to_string(index);
    d.properties[platform::vr::prop::kSerialNumber] = serial;
    d.properties[platform::vr::prop::kRenderModelName] = "render_" + std::to_string(index);
    return d;
}

// A headset with a camera whose frames advance only when the test says so.
inline platform::vr::sim::Scenario Headset() {
    platform::vr::sim::Scenario s;
    auto hmd = Device(0, "HMD-0001");
    hmd.properties[platform::vr::prop::kCameraFirmwareDescription] = "fw 1.0";
    s.devices.push_back(hmd);
    platform::vr::sim::Camera camera;
    camera.width = 16;
    camera.height = 8;
    camera.framesPerSecond = 0;
    s.camera = camera;
    return s;
}

}  // namespace vr_test
