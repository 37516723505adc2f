#include "vr/tracker_pairing.h"

#include <cstddef>
#include <vector>

#include "config/resource_context.h"
#include "vr/vr_overlay.h"

namespace tarmin {
namespace {

PairingOutcome PairListed(VrOverlay& overlay, const std::vector<TrackedDeviceInfo>& devices,
                          std::size_t index, SettingsRecord& record, ResourceContext* resources) {
    const TrackedDeviceInfo& device = devices[index];
    PairingOutcome outcome;
    outcome.position = static_cast<int>(index);
    outcome.saved =
        ChangeSettings(
            record, [&](Settings& settings) { StoreNameField(settings.trackerId, device.serial); },
            resources) &&
        resources != nullptr;
    overlay.SetSelectedTracker(static_cast<int32_t>(index), device.deviceIndex);
    return outcome;
}

}  // namespace

PairingOutcome PairTrackerAtPosition(VrOverlay* overlay, int position, SettingsRecord& settings,
                                     ResourceContext* resources) {
    if (overlay == nullptr || position < 0) return {};
    std::vector<TrackedDeviceInfo> devices = overlay->ListConnectedDevices();
    if (static_cast<std::size_t>(position) >= devices.size()) return {};
    return PairListed(*overlay, devices, static_cast<std::size_t>(position), settings, resources);
}

PairingOutcome PairTrackerWithSerial(VrOverlay* overlay, std::string_view serial,
                                     SettingsRecord& settings, ResourceContext* resources) {
    if (overlay == nullptr) return {};
    std::vector<TrackedDeviceInfo> devices = overlay->ListConnectedDevices();
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (serial == devices[i].serial)
            return PairListed(*overlay, devices, i, settings, resources);
    }
    return {};
}

}  // namespace tarmin
