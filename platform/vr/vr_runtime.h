// VR runtime: stands in for the VR runtime client library the engine was
// written against (system, overlay and tracked-camera interfaces).
//
// What it offers is exactly what the engine calls: connecting this process as
// an overlay or a background application, the presence of an interface
// version, device connection and string properties, device poses in a tracking
// universe with prediction, one overlay's creation, visibility, width,
// device-relative transform and texture, and the headset camera's frame size,
// streaming service and frames. Every call returns the runtime's own error
// codes; the *Name functions turn them into the runtime's symbols.
//
// Behind it is one backend per process (runtime_backend.h), chosen by the
// program, never by the engine: the OpenVR client library of openvr/, which
// reaches SteamVR where it is installed and otherwise fails to connect (the
// engine's ordinary "no headset" path), or the simulated runtime of
// sim/sim_runtime.h, which the tests and a named scenario use. The simulator
// does not render overlays, compose scenes or talk to any hardware.
//
// Thread rules: every function and every interface method may be called from
// any thread at any time. Interface pointers stay valid for the life of the
// process; after Shutdown their calls fail as "no connection" instead of
// touching freed memory.
#pragma once

#include <cstdint>

namespace platform::vr {

constexpr uint32_t kMaxTrackedDevices = 16;
constexpr uint32_t kHeadsetIndex = 0;

// Interface versions the engine asks for.
inline constexpr const char kSystemVersion[] = "IVRSystem_015";
inline constexpr const char kOverlayVersion[] = "IVROverlay_014";
inline constexpr const char kCompositorVersion[] = "IVRCompositor_019";
inline constexpr const char kTrackedCameraVersion[] = "IVRTrackedCamera_003";

enum class ApplicationType : int32_t { Overlay = 2, Background = 3 };

// Connection errors (the subset the engine tells apart).
namespace init_error {
constexpr int32_t kNone = 0;
constexpr int32_t kUnknown = 1;
constexpr int32_t kInstallationNotFound = 100;
constexpr int32_t kInterfaceNotFound = 105;
constexpr int32_t kHmdNotFound = 108;
constexpr int32_t kPathRegistryNotFound = 110;
constexpr int32_t kNoServerForBackgroundApp = 121;
}  // namespace init_error

// String properties the engine reads.
namespace prop {
constexpr int32_t kTrackingSystemName = 1000;
constexpr int32_t kModelNumber = 1001;
constexpr int32_t kSerialNumber = 1002;
constexpr int32_t kRenderModelName = 1003;
constexpr int32_t kCameraFirmwareDescription = 2028;
}  // namespace prop

namespace prop_error {
constexpr int32_t kSuccess = 0;
constexpr int32_t kWrongDataType = 1;
constexpr int32_t kBufferTooSmall = 3;
constexpr int32_t kUnknownProperty = 4;
constexpr int32_t kInvalidDevice = 5;
constexpr int32_t kCouldNotContactServer = 6;
constexpr int32_t kValueNotProvidedByDevice = 7;
}  // namespace prop_error

namespace overlay_error {
constexpr int32_t kNone = 0;
constexpr int32_t kUnknownOverlay = 10;
constexpr int32_t kInvalidHandle = 11;
constexpr int32_t kKeyInUse = 17;
constexpr int32_t kInvalidTrackedDevice = 19;
constexpr int32_t kInvalidParameter = 20;
constexpr int32_t kRequestFailed = 23;
constexpr int32_t kInvalidTexture = 24;
}  // namespace overlay_error

namespace camera_error {
constexpr int32_t kNone = 0;
constexpr int32_t kOperationFailed = 100;
constexpr int32_t kInvalidHandle = 101;
constexpr int32_t kInvalidFrameHeaderVersion = 102;
constexpr int32_t kNotSupportedForThisDevice = 105;
constexpr int32_t kStreamSetupFailure = 108;
constexpr int32_t kNoFrameAvailable = 113;
constexpr int32_t kInvalidArgument = 114;
constexpr int32_t kInvalidFrameBufferSize = 115;
}  // namespace camera_error

enum class TrackingUniverse : int32_t { Seated = 0, Standing = 1, Raw = 2 };

// Row-major 3x4 rigid transform in metres.
struct Matrix34 {
    float m[3][4];
};

struct Vector3 {
    float v[3];
};

struct DevicePose {
    Matrix34 deviceToAbsoluteTracking;
    Vector3 velocity;         // metres per second
    Vector3 angularVelocity;  // radians per second
    bool poseIsValid;
    bool deviceIsConnected;
};

using OverlayHandle = uint64_t;       // 0 is no overlay
using CameraStreamHandle = uint64_t;  // 0 is no stream

enum class TextureType : int32_t {
    OpenGL = 1,     // handle is a GL texture name in the submitter's current context
    CpuRgba = 100,  // pixels point at width x height x 4 bytes, rows top first
};

struct OverlayTexture {
    TextureType type = TextureType::OpenGL;
    uint64_t handle = 0;
    const uint8_t* pixels = nullptr;  // CpuRgba only
    uint32_t width = 0, height = 0;   // CpuRgba only
};

enum class CameraFrameType : int32_t { Distorted = 0, Undistorted = 1 };

struct CameraFrameHeader {
    CameraFrameType frameType;
    uint32_t width, height, bytesPerPixel;
    uint32_t frameSequence;  // grows by one per new frame; the first frame is 1
    DevicePose standingPose;
};

class VrSystem {
  public:
    virtual bool IsTrackedDeviceConnected(uint32_t deviceIndex) = 0;
    // Copies the property with its terminating zero into buffer when it fits;
    // returns the size it needs (0 on other errors). The value is not written
    // when the buffer is too small.
    virtual uint32_t GetStringTrackedDeviceProperty(uint32_t deviceIndex, int32_t property,
                                                    char* buffer, uint32_t bufferSize,
                                                    int32_t* error) = 0;
    virtual const char* GetPropErrorNameFromEnum(int32_t error) = 0;
    // Fills poses[0..count) by device index, predicted secondsFromNow ahead.
    virtual void GetDeviceToAbsoluteTrackingPose(TrackingUniverse universe, float secondsFromNow,
                                                 DevicePose* poses, uint32_t count) = 0;

  protected:
    ~VrSystem() = default;
};

class VrOverlayInterface {
  public:
    virtual int32_t CreateOverlay(const char* key, const char* name, OverlayHandle* handle) = 0;
    virtual int32_t ShowOverlay(OverlayHandle handle) = 0;
    virtual bool IsOverlayVisible(OverlayHandle handle) = 0;
    virtual int32_t SetOverlayWidthInMeters(OverlayHandle handle, float width) = 0;
    virtual int32_t SetOverlayTransformTrackedDeviceRelative(OverlayHandle handle,
                                                             uint32_t deviceIndex,
                                                             const Matrix34* transform) = 0;
    // Reads the texture on the calling thread (a GL texture needs the
    // submitter's context current).
    virtual int32_t SetOverlayTexture(OverlayHandle handle, const OverlayTexture* texture) = 0;
    virtual const char* GetOverlayErrorNameFromEnum(int32_t error) = 0;

  protected:
    ~VrOverlayInterface() = default;
};

class VrTrackedCameraInterface {
  public:
    virtual int32_t HasCamera(uint32_t deviceIndex, bool* hasCamera) = 0;
    virtual const char* GetCameraErrorNameFromEnum(int32_t error) = 0;
    virtual int32_t GetCameraFrameSize(uint32_t deviceIndex, CameraFrameType type, uint32_t* width,
                                       uint32_t* height, uint32_t* frameBufferSize) = 0;
    virtual int32_t AcquireVideoStreamingService(uint32_t deviceIndex,
                                                 CameraStreamHandle* handle) = 0;
    // With buffer null and bufferSize 0 only the header is filled; otherwise
    // the newest frame (R, G, B, A bytes, rows top first) is copied when it
    // fits in bufferSize.
    virtual int32_t GetVideoStreamFrameBuffer(CameraStreamHandle handle, CameraFrameType type,
                                              void* buffer, uint32_t bufferSize,
                                              CameraFrameHeader* header, uint32_t headerSize) = 0;

  protected:
    ~VrTrackedCameraInterface() = default;
};

// Opens a connection of this process as the given application type; returns
// an init_error code. A process may hold one connection of each type.
int32_t Connect(ApplicationType type);

// True while connected and the runtime offers this interface version.
bool IsInterfaceVersionValid(const char* version);

// The interface of the given version, or null when not connected or not offered.
VrSystem* GetSystem(const char* version = kSystemVersion);
VrOverlayInterface* GetOverlay(const char* version = kOverlayVersion);
VrTrackedCameraInterface* GetTrackedCamera(const char* version = kTrackedCameraVersion);

// Connects and checks that the system interface is offered, shutting down
// with kInterfaceNotFound when it is not. The system interface, or null with
// *error set.
VrSystem* ConnectSystem(ApplicationType type, int32_t* error);

// Ends every connection of this process (both application types at once).
void Shutdown();

// The runtime's symbol for an init_error code ("VRInitError_Init_HmdNotFound").
const char* InitErrorAsSymbol(int32_t error);

}  // namespace platform::vr
