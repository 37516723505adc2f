// Exported functions of the overlay engine library (TarminOverlay_DLL).
//
// Plain C-linkage functions for a host program. The runtime host calls
// InitOverlay once with the websocket port, polls GetShouldExitFlag and, when
// the exit request comes (or WaitForWSServerListen says its port is taken),
// calls StopLoggingData and StopOverlay.
#pragma once

#include <string>

#define TARMIN_EXPORT __attribute__((visibility("default")))

extern "C" {

// Starts the engine in the background. resourceDirectory may be NULL: the
// resource root is then the directory of the host executable. Returns 0 when
// the start has begun, -1 when the engine is already starting or running.
TARMIN_EXPORT int InitOverlay(const char* resourceDirectory, int port);

// Resumes rendering after StopUpdate.
TARMIN_EXPORT void StartUpdate();

// Pauses rendering and closes the analytics channel for good.
TARMIN_EXPORT void StopUpdate();

// Stops rendering, joins the rendering thread and releases the scene, the VR
// connection and the keyboard hook. Waits for a start that is under way.
TARMIN_EXPORT void StopOverlay();

// 0 when the control API server is listening, 1 otherwise.
TARMIN_EXPORT int GetWSServerStatus();

// Waits up to timeoutMs for the control API server's attempt to listen, which
// follows the scene's construction: 0 listening; 1 the listen failed (the port
// is taken), or there is no server and none is coming (the engine was not
// started, or its start was abandoned); 2 not tried yet when the time ran out.
TARMIN_EXPORT int WaitForWSServerListen(int timeoutMs);

// True once a client asked the runtime to exit; false while there is no VR overlay.
TARMIN_EXPORT bool GetShouldExitFlag();

// Tracked devices and the keyboard's tracker. A tracker index is a position
// in the list of connected devices (ascending device index, first 0), not the
// runtime's device index that the devices text shows as "deviceIndex". Without
// a VR overlay (before InitOverlay, after StopOverlay) no device is connected.

// Room the devices text needs in the buffer of GetTrackedDevicesAsJsonString,
// terminating zero included.
#define TARMIN_TRACKED_DEVICES_JSON_SIZE 7491

// Writes the devices text, a JSON array of the connected devices, into out,
// which must hold TARMIN_TRACKED_DEVICES_JSON_SIZE bytes. A text that would
// not fit leaves out its last devices and stays a JSON array.
TARMIN_EXPORT void GetTrackedDevicesAsJsonString(char* out);

// Position of the connected device with exactly this serial, or -1.
TARMIN_EXPORT int GetTrackerIndex(const char* serial);

// Writes the paired tracker's serial ("" when none) into out, which must hold
// 260 bytes.
TARMIN_EXPORT void GetSelectedTrackerId(char* out);

// Results of the two pairing exports, the control API's codes for the same.
#define TARMIN_PAIRING_DONE 0            // paired and saved
#define TARMIN_PAIRING_UNKNOWN_DEVICE 2  // no such connected device; nothing changed
#define TARMIN_PAIRING_NOT_SAVED 7       // paired for this run only: settings.json was not written

// Pairs the keyboard with the connected device at this position: its serial
// is saved to "Resources\settings.json" and the keyboard follows its pose from
// the next frame on. An index outside the list prints a line and changes nothing.
// A failed save prints what failed.
TARMIN_EXPORT int SetKbdTrackerDeviceIndex(int index);

// Pairs the keyboard with the connected device of this serial; an unknown
// serial does nothing. Results as for SetKbdTrackerDeviceIndex.
TARMIN_EXPORT int SetKbdTrackerDeviceId(const char* serial);

// Key colours of the keyboard model; components count by their low 8 bits.
// A name is a key of the model ("A", "Space", "LeftShift"); a code is a
// Windows virtual-key code, 0 to 255. Unknown keys change nothing. The string
// crosses by value, so the caller must use the engine's compiler and library.
TARMIN_EXPORT void SetKeyColorByName(std::string name, int red, int green, int blue);
TARMIN_EXPORT void SetKeyColorByScanCode(int code, int red, int green, int blue);
TARMIN_EXPORT void SetAllKeysColor(int red, int green, int blue);

// Creates the data-logging directory "vudaVideo/<name>" beside Resources
// ("vudaVideo" must exist). name is one path component; NULL names the run
// after its start time in milliseconds.
TARMIN_EXPORT void StartLoggingData(const char* name);

// Ends the data-logging session started by StartLoggingData.
TARMIN_EXPORT void StopLoggingData();

}  // extern "C"
