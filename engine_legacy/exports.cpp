// The C exports of the legacy library, over the one module instance. No
// exception leaves through them: a host in C could not catch it.
#include <cstdio>
#include <exception>

#include "legacy/legacy_overlay.h"
#include "legacy/tarmin_overlay_legacy.h"
#include "platform/files.h"

namespace {

using tarmin::legacy::LegacyOverlay;

// Never destroyed: a host may end without StopOverlay while the pump thread
// still runs.
LegacyOverlay& Module() {
    static LegacyOverlay* module = new LegacyOverlay(platform::ExecutableDirectory());
    return *module;
}

template <class Body>
void Guarded(const char* name, Body&& body) {
    try {
        body();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", name, e.what());
        std::fflush(stderr);
    } catch (...) {
        std::fprintf(stderr, "%s: unknown error\n", name);
        std::fflush(stderr);
    }
}

}  // namespace

extern "C" {

void InitOverlay(const char* keyboardSettingsFile) {
    Guarded("InitOverlay", [&] { Module().Init(keyboardSettingsFile); });
}

void UpdateOverlay(void) {
    Guarded("UpdateOverlay", [] { Module().Update(); });
}

void StopOverlay(void) {
    Guarded("StopOverlay", [] { Module().Stop(); });
}

void SetKbdTrackerDeviceIndex(int index) {
    Module().SetKbdTrackerIndex(index);
}

void GetTrackedDevicesAsJsonString(char* out) {
    Guarded("GetTrackedDevicesAsJsonString", [&] { Module().TrackedDevicesJson(out); });
}

}  // extern "C"
