// The host's exports beside the life cycle: the tracked devices and the
// keyboard's tracker, key colours, and the data-logging directory. Each runs
// on its caller's thread and reaches the engine's objects through their
// current pointers, so a call before InitOverlay or after StopOverlay finds
// them absent and does nothing harmful.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "config/resource_context.h"
#include "config/settings.h"
#include "engine/engine_state.h"
#include "engine/tarmin_overlay.h"
#include "engine/usage_events.h"
#include "keyboard/keyboard_manager.h"
#include "logging/scribax.h"
#include "platform/json_writer.h"
#include "platform/trace.h"
#include "vr/tracked_devices.h"
#include "vr/vr_overlay.h"

static_assert(TARMIN_TRACKED_DEVICES_JSON_SIZE == tarmin::kTrackedDevicesJsonCapacity);

namespace tarmin {
namespace {

std::vector<TrackedDeviceInfo> ListDevices(VrOverlay* overlay) {
    return overlay != nullptr ? overlay->ListConnectedDevices() : std::vector<TrackedDeviceInfo>{};
}

int FindSerial(const std::vector<TrackedDeviceInfo>& devices, const char* serial) {
    for (size_t i = 0; i < devices.size(); ++i) {
        if (std::strcmp(devices[i].serial, serial) == 0) return static_cast<int>(i);
    }
    return -1;
}

// Pairs the keyboard with devices[index] of one listing, so the serial saved
// and the device whose pose the frames follow are those of the same device
// even when devices come and go between two listings.
int PairWithListedDevice(VrOverlay* overlay, const std::vector<TrackedDeviceInfo>& devices,
                         int index) {
    if (overlay == nullptr || index < 0 || static_cast<size_t>(index) >= devices.size()) {
        char line[120];
        std::snprintf(line, sizeof line,
                      "SetKbdTrackerDeviceIndex: Error setting tracker device index, invalid "
                      "index: %d\n",
                      index);
        platform::Trace(line);
        return TARMIN_PAIRING_UNKNOWN_DEVICE;
    }
    EngineState& e = Engine();
    const TrackedDeviceInfo& device = devices[static_cast<size_t>(index)];
    std::shared_ptr<ResourceContext> resources = e.resources.load();
    // The writer prints what failed; the pairing holds for this run.
    const bool saved =
        ChangeSettings(
            e.settings,
            [&](Settings& settings) { StoreNameField(settings.trackerId, device.serial); },
            resources.get()) &&
        resources;
    Scribax::LogEventAsJson("SetKbdTrackerDeviceIndex", std::to_string(index));
    SendUsageEvent("Base", "SetKbdTrackerDeviceIndex", std::to_string(index));
    overlay->SetSelectedTracker(index, device.deviceIndex);
    return saved ? TARMIN_PAIRING_DONE : TARMIN_PAIRING_NOT_SAVED;
}

}  // namespace
}  // namespace tarmin

using namespace tarmin;

extern "C" {

void GetTrackedDevicesAsJsonString(char* out) {
    if (out == nullptr) return;
    std::shared_ptr<VrOverlay> overlay = Engine().vrOverlay.load();
    if (overlay) {
        overlay->BuildTrackedDevicesJson(out, kTrackedDevicesJsonCapacity);
    } else {
        CopyTrackedDevicesJson({}, out, kTrackedDevicesJsonCapacity);
    }
}

int GetTrackerIndex(const char* serial) {
    if (serial == nullptr) return -1;
    std::shared_ptr<VrOverlay> overlay = Engine().vrOverlay.load();
    return FindSerial(ListDevices(overlay.get()), serial);
}

void GetSelectedTrackerId(char* out) {
    if (out == nullptr) return;
    std::shared_ptr<Settings> settings = Engine().settings.load();
    std::string serial = settings ? settings->trackerId : "";
    std::memcpy(out, serial.c_str(), serial.size() + 1);
    // The log takes a JSON text: the serial as an escaped string.
    Scribax::LogEventAsJson("GetSelectedTrackerId",
                            serial.empty() ? "\"null\"" : platform::QuoteJsonString(serial));
    SendUsageEvent("Base", "GetSelectedTrackerId", serial);
}

int SetKbdTrackerDeviceIndex(int index) {
    std::shared_ptr<VrOverlay> overlay = Engine().vrOverlay.load();
    return PairWithListedDevice(overlay.get(), ListDevices(overlay.get()), index);
}

int SetKbdTrackerDeviceId(const char* serial) {
    if (serial == nullptr) return TARMIN_PAIRING_UNKNOWN_DEVICE;
    std::shared_ptr<VrOverlay> overlay = Engine().vrOverlay.load();
    std::vector<TrackedDeviceInfo> devices = ListDevices(overlay.get());
    int index = FindSerial(devices, serial);
    if (index < 0) return TARMIN_PAIRING_UNKNOWN_DEVICE;
    const int result = PairWithListedDevice(overlay.get(), devices, index);
    Scribax::LogEventAsJson("SetKbdTrackerDeviceId", platform::QuoteJsonString(serial));
    SendUsageEvent("Base", "SetKbdTrackerDeviceId", serial);
    return result;
}

void SetKeyColorByName(std::string name, int red, int green, int blue) {
    WithCurrent(Engine().keyboardManager, [&](KeyboardManager& manager) {
        manager.SetKeyColorByName(std::move(name), red, green, blue);
    });
}

void SetKeyColorByScanCode(int code, int red, int green, int blue) {
    WithCurrent(Engine().keyboardManager, [&](KeyboardManager& manager) {
        manager.SetKeyColorByScanCode(code, red, green, blue);
    });
}

void SetAllKeysColor(int red, int green, int blue) {
    WithCurrent(Engine().keyboardManager,
                [&](KeyboardManager& manager) { manager.SetAllKeysColor(red, green, blue); });
}

void StartLoggingData(const char* name) {
    WithCurrent(Engine().resources,
                [&](ResourceContext& resources) { resources.StartDataLogging(name); });
}

void StopLoggingData() {
    WithCurrent(Engine().resources,
                [](ResourceContext& resources) { resources.StopDataLogging(); });
}

}  // extern "C"
