// Exported functions of the overlay engine library (TarminOverlay_DLL).
//
// Plain C-linkage functions for a host program. The runtime host calls
// InitOverlay once with the websocket port, polls GetShouldExitFlag and, when
// the exit request comes, calls StopLoggingData and StopOverlay.
#pragma once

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

// True once a client asked the runtime to exit; false while there is no VR overlay.
TARMIN_EXPORT bool GetShouldExitFlag();

// Ends the data-logging session started by StartLoggingData.
TARMIN_EXPORT void StopLoggingData();

}  // extern "C"
