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
#include "vr/tracker_pairing.h"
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

// The records and events of a pairing at its position; its result.
int ReportPairing(const PairingOutcome& pairing) {
    Scribax::LogEventAsJson("SetKbdTrackerDeviceIndex", std::to_string(pairing.position));
    SendUsageEvent("Base", "SetKbdTrackerDeviceIndex", std::to_string(pairing.position));
    return pairing.saved ? TARMIN_PAIRING_DONE : TARMIN_PAIRING_NOT_SAVED;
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
    EngineState& e = Engine();
    std::shared_ptr<VrOverlay> overlay = e.vrOverlay.load();
    std::shared_ptr<ResourceContext> resources = e.resources.load();
    PairingOutcome pairing =
        PairTrackerAtPosition(overlay.get(), index, e.settings, resources.get());
    if (!pairing.paired()) {
        char line[120];
        std::snprintf(line, sizeof line,
                      "SetKbdTrackerDeviceIndex: Error setting tracker device index, invalid "
                      "index: %d\n",
                      index);
        platform::Trace(line);
        return TARMIN_PAIRING_UNKNOWN_DEVICE;
    }
    return ReportPairing(pairing);
}

int SetKbdTrackerDeviceId(const char* serial) {
    if (serial == nullptr) return TARMIN_PAIRING_UNKNOWN_DEVICE;
    EngineState& e = Engine();
    std::shared_ptr<VrOverlay> overlay = e.vrOverlay.load();
    std::shared_ptr<ResourceContext> resources = e.resources.load();
    PairingOutcome pairing =
        PairTrackerWithSerial(overlay.get(), serial, e.settings, resources.get());
    // An unknown serial does nothing at all: no line, no record, no event.
    if (!pairing.paired()) return TARMIN_PAIRING_UNKNOWN_DEVICE;
    const int result = ReportPairing(pairing);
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
