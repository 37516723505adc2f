// The route handlers of the control API, each defined in its route group's
// file. Every handler takes its call (the router's objects and this request's
// events) and the NUL-terminated request text and returns the serialised
// reply; none throws.
#pragma once

#include <string>

namespace tarmin {

class ApiCall;

// Keyboard routes (keyboard_routes.cpp).
std::string HandleSetKeyboardVisibility(ApiCall* call, const char* request);
std::string HandleGetKeyboardStatus(ApiCall* call, const char* request);
std::string HandleSetKeyboardPositionOffset(ApiCall* call, const char* request);
std::string HandleSetKeyboardRotationOffset(ApiCall* call, const char* request);

// Hands routes (hands_routes.cpp).
std::string HandleSetHandsVisibility(ApiCall* call, const char* request);
std::string HandleSetHandsRepresentationMode(ApiCall* call, const char* request);
std::string HandleSetHandsOpacity(ApiCall* call, const char* request);
std::string HandleSetHandsColor(ApiCall* call, const char* request);
std::string HandleSetHandsSegmentationThreshold(ApiCall* call, const char* request);
std::string HandleGetHandsStatus(ApiCall* call, const char* request);
std::string HandleGetAvailableHandsRepresentationModes(ApiCall* call, const char* request);

// Tracker, overlay and runtime routes.
std::string HandleGetDLLVersion(ApiCall* call, const char* request);
std::string HandleGetTrackedDevices(ApiCall* call, const char* request);
std::string HandleSetKbdTrackerDeviceId(ApiCall* call, const char* request);
std::string HandleSetOverlayParams(ApiCall* call, const char* request);
std::string HandleStopOverlay(ApiCall* call, const char* request);
std::string HandleGetRuntimeReady(ApiCall* call, const char* request);

// Client session and settings-saving routes.
std::string HandleSaveUserSettings(ApiCall* call, const char* request);
std::string HandleInitClient(ApiCall* call, const char* request);
std::string HandleShutdownClient(ApiCall* call, const char* request);

}  // namespace tarmin
