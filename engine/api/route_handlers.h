// The route handlers of the control API, each defined in its route group's
// file. Every handler takes the router and the NUL-terminated request text and
// returns the serialised reply; none throws.
#pragma once

#include <string>

namespace tarmin {

class ApiRouter;

// Keyboard routes (keyboard_routes.cpp).
std::string HandleSetKeyboardVisibility(ApiRouter* router, const char* request);
std::string HandleGetKeyboardStatus(ApiRouter* router, const char* request);
std::string HandleSetKeyboardPositionOffset(ApiRouter* router, const char* request);
std::string HandleSetKeyboardRotationOffset(ApiRouter* router, const char* request);

// Hands routes (hands_routes.cpp).
std::string HandleSetHandsVisibility(ApiRouter* router, const char* request);
std::string HandleSetHandsRepresentationMode(ApiRouter* router, const char* request);
std::string HandleSetHandsOpacity(ApiRouter* router, const char* request);
std::string HandleSetHandsColor(ApiRouter* router, const char* request);
std::string HandleSetHandsSegmentationThreshold(ApiRouter* router, const char* request);
std::string HandleGetHandsStatus(ApiRouter* router, const char* request);
std::string HandleGetAvailableHandsRepresentationModes(ApiRouter* router, const char* request);

// Tracker, overlay and runtime routes.
std::string HandleGetDLLVersion(ApiRouter* router, const char* request);
std::string HandleGetTrackedDevices(ApiRouter* router, const char* request);
std::string HandleSetKbdTrackerDeviceId(ApiRouter* router, const char* request);
std::string HandleSetOverlayParams(ApiRouter* router, const char* request);
std::string HandleStopOverlay(ApiRouter* router, const char* request);
std::string HandleGetRuntimeReady(ApiRouter* router, const char* request);

// Client session and settings-saving routes.
std::string HandleSaveUserSettings(ApiRouter* router, const char* request);
std::string HandleInitClient(ApiRouter* router, const char* request);
std::string HandleShutdownClient(ApiRouter* router, const char* request);

}  // namespace tarmin
