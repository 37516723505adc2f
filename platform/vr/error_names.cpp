// The runtime's symbols for its error codes.
#include "platform/vr/runtime_backend.h"
#include "platform/vr/vr_runtime.h"

namespace platform::vr {

// Maps a code to a string literal, so the result is never null, stays valid for the whole run and
// must not be freed. Codes without a case share the text of init_error::kUnknown, so a caller who
// needs to tell them apart must log the number as well.
const char* KnownInitErrorAsSymbol(int32_t error) {
    switch (error) {
        case init_error::kNone:
            return "VRInitError_None";
        case init_error::kUnknown:
            return "VRInitError_Unknown";
        case init_error::kInstallationNotFound:
            return "VRInitError_Init_InstallationNotFound";
        // Bare numbers and named constants are cases of one switch, so giving a constant a value
        // that is already listed stops the build. As an example, 102 returns
        // "VRInitError_Init_VRClientDLLNotFound".
        case 101:
            return "VRInitError_Init_InstallationCorrupt";
        case 102:
            return "VRInitError_Init_VRClientDLLNotFound";
        case 103:
            return "VRInitError_Init_FileNotFound";
        case 104:
            return "VRInitError_Init_FactoryNotFound";
        case init_error::kInterfaceNotFound:
            return "VRInitError_Init_InterfaceNotFound";
        case 106:
            return "VRInitError_Init_InvalidInterface";
        case init_error::kHmdNotFound:
            return "VRInitError_Init_HmdNotFound";
        case 109:
            return "VRInitError_Init_NotInitialized";
        case init_error::kPathRegistryNotFound:
            return "VRInitError_Init_PathRegistryNotFound";
        case 119:
            return "VRInitError_Init_ShuttingDown";
        case init_error::kNoServerForBackgroundApp:
            return "VRInitError_Init_NoServerForBackgroundApp";
        default:
            return "VRInitError_Unknown";
    }
}

// Works like KnownInitErrorAsSymbol, and the system interface calls it without needing a
// connection. While nothing is connected, a property read reports kCouldNotContactServer, which
// becomes "TrackedProp_CouldNotContactServer" here.
const char* PropErrorAsSymbol(int32_t error) {
    switch (error) {
        case prop_error::kSuccess:
            return "TrackedProp_Success";
        case prop_error::kWrongDataType:
            return "TrackedProp_WrongDataType";
        case 2:
            return "TrackedProp_WrongDeviceClass";
        case prop_error::kBufferTooSmall:
            return "TrackedProp_BufferTooSmall";
        case prop_error::kUnknownProperty:
            return "TrackedProp_UnknownProperty";
        case prop_error::kInvalidDevice:
            return "TrackedProp_InvalidDevice";
        case prop_error::kCouldNotContactServer:
            return "TrackedProp_CouldNotContactServer";
        case prop_error::kValueNotProvidedByDevice:
            return "TrackedProp_ValueNotProvidedByDevice";
        case 8:
            return "TrackedProp_StringExceedsMaximumLength";
        case 9:
            return "TrackedProp_NotYetAvailable";
        // No case above returns this text, so seeing it in a log means the code was not in the
        // table.
        default:
            return "TrackedProp_UnknownError";
    }
}

// Names the SDK's codes as well as those the overlay wrapper returns itself. An overlay call made
// without a runtime gives kRequestFailed, so it reads "VROverlayError_RequestFailed", the same as
// a request the runtime turned down.
const char* OverlayErrorAsSymbol(int32_t error) {
    switch (error) {
        case overlay_error::kNone:
            return "VROverlayError_None";
        case overlay_error::kUnknownOverlay:
            return "VROverlayError_UnknownOverlay";
        case overlay_error::kInvalidHandle:
            return "VROverlayError_InvalidHandle";
        case overlay_error::kKeyInUse:
            return "VROverlayError_KeyInUse";
        case overlay_error::kInvalidTrackedDevice:
            return "VROverlayError_InvalidTrackedDevice";
        case overlay_error::kInvalidParameter:
            return "VROverlayError_InvalidParameter";
        case overlay_error::kRequestFailed:
            return "VROverlayError_RequestFailed";
        case overlay_error::kInvalidTexture:
            return "VROverlayError_InvalidTexture";
        default:
            return "VROverlayError_Unknown";
    }
}

// Names the camera codes, including two the camera wrapper produces itself: kOperationFailed when
// no camera interface is present, and kInvalidFrameHeaderVersion when the caller's header is null
// or has the wrong size.
const char* CameraErrorAsSymbol(int32_t error) {
    switch (error) {
        case camera_error::kNone:
            return "VRTrackedCameraError_None";
        case camera_error::kOperationFailed:
            return "VRTrackedCameraError_OperationFailed";
        case camera_error::kInvalidHandle:
            return "VRTrackedCameraError_InvalidHandle";
        case camera_error::kInvalidFrameHeaderVersion:
            return "VRTrackedCameraError_InvalidFrameHeaderVersion";
        case camera_error::kNotSupportedForThisDevice:
            return "VRTrackedCameraError_NotSupportedForThisDevice";
        case camera_error::kStreamSetupFailure:
            return "VRTrackedCameraError_StreamSetupFailure";
        case camera_error::kNoFrameAvailable:
            return "VRTrackedCameraError_NoFrameAvailable";
        case camera_error::kInvalidArgument:
            return "VRTrackedCameraError_InvalidArgument";
        case camera_error::kInvalidFrameBufferSize:
            return "VRTrackedCameraError_InvalidFrameBufferSize";
        // Unlisted codes end here, so the result can be streamed or printed without a null check.
        default:
            return "VRTrackedCameraError_Unknown";
    }
}

}  // namespace platform::vr
