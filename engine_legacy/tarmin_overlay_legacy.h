/* Exported functions of the legacy engine library: libTarminOverlay_DLL.so
   in the legacy output folder, beside its shaders and keyboard settings.

   The host drives every frame, all on one thread:
     InitOverlay("keyboard_settings.json");
     while (running) UpdateOverlay();
     StopOverlay();
   UpdateOverlay paces itself (one frame per 10 ms at most) and sleeps 20 ms
   while the tracker index is negative. SetKbdTrackerDeviceIndex and
   GetTrackedDevicesAsJsonString may be called from any thread. */
#pragma once

#define TARMIN_LEGACY_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Starts the engine: reads the keyboard settings file (named relative to
   the host executable's directory), opens the 1280 x 720 window "Tarmin",
   connects the VR overlay and installs the keyboard hook. Refused while
   started; a settings file that cannot be read is reported on stderr and
   leaves the engine stopped. */
TARMIN_LEGACY_EXPORT void InitOverlay(const char* keyboardSettingsFile);

/* One frame step: renders the keyboard into the window when a frame is
   due, else sleeps until one would be. */
TARMIN_LEGACY_EXPORT void UpdateOverlay(void);

/* Stops and releases everything; safe without a start and twice. */
TARMIN_LEGACY_EXPORT void StopOverlay(void);

/* A negative index pauses rendering; any other resumes it. */
TARMIN_LEGACY_EXPORT void SetKbdTrackerDeviceIndex(int index);

/* The connected tracked devices as a JSON array; out must hold 7507 bytes. */
TARMIN_LEGACY_EXPORT void GetTrackedDevicesAsJsonString(char* out);

#ifdef __cplusplus
}
#endif
