// Tracked devices as other applications and the tracker pairing see them:
// one TrackedDeviceInfo per connected device, and the devices text, a JSON
// array with index, model, serial number, render model and movement of each.
// The listing operations themselves are VrOverlay's (vr_overlay.h).
//
// Thread rules: pure functions and plain records; callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/vr/vr_runtime.h"

namespace tarmin {

struct TrackedDeviceInfo {
    char serial[1024] = {};  // the device's serial, or the property error's name
    bool moving = false;
    // The runtime's device index. The record's place in a listing is what the
    // tracker pairing stores; the pose lookup needs this index.
    uint32_t deviceIndex = 0;
};

// Room for the engine's longest devices text of unescaped properties: 16
// entries of 468 characters, the brackets and the terminating zero.
constexpr size_t kTrackedDevicesJsonCapacity = 7491;
// The same with a line break after each entry's separator.
constexpr size_t kTrackedDevicesLinesJsonCapacity = kTrackedDevicesJsonCapacity + 16;

// What differs between the engine (the defaults) and the legacy build (a line
// break after each entry's separator, moving from 0.02 m/s).
struct DevicesTextOptions {
    float movingSpeed = 0.05f;  // m/s from which a device counts as moving
    bool breakAfterSeparator = false;
};

// Linear speed of at least movingSpeed.
bool IsMoving(const platform::vr::Vector3& velocity, float movingSpeed = 0.05f);

// One entry of the devices text, with its leading separator (" " before the
// first entry, "," before later ones), then "\n" when breakAfterSeparator.
// Property values are escaped.
std::string FormatTrackedDeviceEntry(bool first, uint32_t deviceIndex, const std::string& model,
                                     const std::string& serial, const std::string& renderModel,
                                     bool moving, bool breakAfterSeparator = false);

// "[" + entries + "]" copied zero-terminated into out. When it does not fit
// in capacity, trailing entries are left out, so the copy is still a JSON
// array; below 3 bytes of room it is the empty string. Returns its length.
size_t CopyTrackedDevicesJson(const std::vector<std::string>& entries, char* out, size_t capacity);

}  // namespace tarmin
