/*
 * Reports the connected devices, either as structs or as a JSON array. Both forms walk the
 * runtime's device indexes upwards and skip what is not connected, so a position in one matches
 * the same position in the other while the connected set stays the same. The JSON is built entry
 * by entry, each carrying its own leading separator, and then either joined whole or cut to a
 * caller's buffer at an entry boundary.
 */
#include "vr/tracked_devices.h"

#include <cmath>
#include <cstring>

#include "platform/json_writer.h"
#include "vr/vr_overlay.h"

namespace tarmin {
namespace vr = platform::vr;

// Speed is the length of the velocity vector, so direction does not matter: (3, 4, 0) gives 5. A
// speed equal to the threshold counts as moving, and a threshold of 0 marks even a still device.
bool IsMoving(const vr::Vector3& v, float movingSpeed) {
    float speed = std::sqrt(v.v[0] * v.v[0] + v.v[1] * v.v[1] + v.v[2] * v.v[2]);
    return speed >= movingSpeed;
}

std::string FormatTrackedDeviceEntry(bool first, uint32_t deviceIndex, const std::string& model,
                                     const std::string& serial, const std::string& renderModel,
                                     bool moving, bool breakAfterSeparator) {
    // Property values come from device drivers: escaped, so a quote in a
    // serial cannot break the array; ordinary values come out unchanged.
    std::string entry(1, first ? ' ' : ',');
    // The break goes between the separator and the brace, where JSON allows white space, so the
    // array parses the same with or without it.
    if (breakAfterSeparator) entry += '\n';
    entry += "{\"deviceIndex\":" + std::to_string(deviceIndex) + ", \"model\": ";
    platform::AppendJsonString(entry, model);
    entry += ", \"serialNumber\": ";
    platform::AppendJsonString(entry, serial);
    entry += ", \"renderingModel\": ";
    platform::AppendJsonString(entry, renderModel);
    entry += ", \"moving\": ";
    entry += moving ? "1}" : "0}";
    return entry;
}

// Returns the length without the terminating zero. A result of 0 means no array was written; an
// empty list that fits gives "[]" and 2.
size_t CopyTrackedDevicesJson(const std::vector<std::string>& entries, char* out, size_t capacity) {
    if (out == nullptr || capacity == 0) return 0;
    // "[", "]" and the terminating zero; then whole entries while they fit.
    if (capacity < 3) {
        out[0] = '\0';
        return 0;
    }
    std::string text = "[";
    // The 2 reserves room for "]" and the zero: a first entry of 10 characters needs a capacity of
    // 1 + 10 + 2 = 13. Stopping at the first entry that does not fit, instead of trying shorter
    // ones after it, keeps the result a prefix of the list and never lets it begin with a comma.
    for (size_t i = 0; i < entries.size(); ++i) {
        // A cut list still starts with the " " separator of its first entry.
        if (text.size() + entries[i].size() + 2 > capacity) break;
        text += entries[i];
    }
    text += ']';
    std::memcpy(out, text.c_str(), text.size() + 1);
    return text.size();
}

std::vector<TrackedDeviceInfo> VrOverlay::ListConnectedDevices() {
    // Returned by value: a caller keeps its listing however often others list.
    std::vector<TrackedDeviceInfo> devices;
    if (vrSystem_ == nullptr) return devices;
    // Indexed by device index, not by position in the listing, so one query serves the whole loop.
    vr::DevicePose poses[vr::kMaxTrackedDevices];
    QueryPoses(0, poses);
    for (uint32_t i = 0; i < vr::kMaxTrackedDevices; ++i) {
        if (!vrSystem_->IsTrackedDeviceConnected(i)) continue;
        TrackedDeviceInfo info;
        info.moving = IsMoving(poses[i].velocity, devicesText_.movingSpeed);
        std::string serial = GetTrackedDeviceString(vrSystem_, i, vr::prop::kSerialNumber);
        // A serial too long for the field is cut to one byte less than its size.
        std::strncpy(info.serial, serial.c_str(), sizeof info.serial - 1);
        info.deviceIndex = i;
        devices.push_back(info);
    }
    return devices;
}

std::vector<std::string> VrOverlay::TrackedDeviceEntries() {
    std::vector<std::string> entries;
    if (vrSystem_ == nullptr) return entries;
    vr::DevicePose poses[vr::kMaxTrackedDevices];
    QueryPoses(0, poses);
    for (uint32_t i = 0; i < vr::kMaxTrackedDevices; ++i) {
        if (!vrSystem_->IsTrackedDeviceConnected(i)) continue;
        std::string renderModel = GetTrackedDeviceString(vrSystem_, i, vr::prop::kRenderModelName);
        std::string serial = GetTrackedDeviceString(vrSystem_, i, vr::prop::kSerialNumber);
        std::string model = GetTrackedDeviceString(vrSystem_, i, vr::prop::kModelNumber);
        // The vector is still empty for the first connected device, whatever its index, so that
        // device gets the space and the later ones the comma.
        entries.push_back(
            FormatTrackedDeviceEntry(entries.empty(), i, model, serial, renderModel,
                                     IsMoving(poses[i].velocity, devicesText_.movingSpeed),
                                     devicesText_.breakAfterSeparator));
    }
    return entries;
}

std::string VrOverlay::TrackedDevicesJson() {
    std::string text = "[";
    for (const auto& entry : TrackedDeviceEntries()) text += entry;
    return text + "]";
}

// Queries the devices afresh on each call, so two calls can differ in length when a device comes
// or goes.
size_t VrOverlay::BuildTrackedDevicesJson(char* out, size_t capacity) {
    return CopyTrackedDevicesJson(TrackedDeviceEntries(), out, capacity);
}

}  // namespace tarmin
