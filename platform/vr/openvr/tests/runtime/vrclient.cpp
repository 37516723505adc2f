// The tests' vrclient.so: IVRClientCore_003 and the SDK's system, overlay and
// tracked-camera interfaces (classes derived from the header's own, so the
// vtables are the SDK's), each call forwarded to this library's simulator.
// The client library asks for the SDK's interface versions; the simulator
// knows the engine's, so requests are mapped back (see kVersions).
#include <openvr.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/vr/runtime_backend.h"
#include "platform/vr/sim/sim_runtime.h"
#include "platform/vr/vr_runtime.h"
#include "sdk_stubs.h"
#include "test_runtime.h"

namespace pvr = platform::vr;
namespace sim = platform::vr::sim;

namespace {

struct VersionPair {
    const char* sdk;
    const char* simulator;
};
// Each row ties the SDK header's version string to the engine's constant for the same interface.
// The compositor row only lets a version check reach the simulator: GetGenericInterface has no
// branch for it, so a request for the compositor object ends in null.
const VersionPair kVersions[] = {
    {vr::IVRSystem_Version, pvr::kSystemVersion},
    {vr::IVROverlay_Version, pvr::kOverlayVersion},
    {vr::IVRTrackedCamera_Version, pvr::kTrackedCameraVersion},
    {vr::IVRCompositor_Version, pvr::kCompositorVersion},
};

// The simulator's name for an SDK interface version; null for one it lacks.
const char* SimulatorVersion(const char* sdk) {
    // The version checks pass the client's pointer on untested, so null has to stop here, before
    // strcmp reads it.
    if (sdk == nullptr) return nullptr;
    for (const VersionPair& pair : kVersions) {
        if (std::strcmp(sdk, pair.sdk) == 0) return pair.simulator;
    }
    return nullptr;
}

pvr::Runtime& Sim() {
    return sim::SimulatedRuntime();
}

// The copy sizes come from the SDK's fields, so the engine's matrix and vectors must have the same
// layout. A pose has just two tracking results here: Running_OK when valid, Uninitialized
// otherwise.
vr::TrackedDevicePose_t ToSdk(const pvr::DevicePose& p) {
    vr::TrackedDevicePose_t pose{};
    std::memcpy(&pose.mDeviceToAbsoluteTracking, &p.deviceToAbsoluteTracking,
                sizeof(pose.mDeviceToAbsoluteTracking));
    std::memcpy(&pose.vVelocity, &p.velocity, sizeof(pose.vVelocity));
    std::memcpy(&pose.vAngularVelocity, &p.angularVelocity, sizeof(pose.vAngularVelocity));
    pose.eTrackingResult = p.poseIsValid ? vr::TrackingResult_Running_OK
                                         : vr::TrackingResult_Uninitialized;
    pose.bPoseIsValid = p.poseIsValid;
    pose.bDeviceIsConnected = p.deviceIsConnected;
    return pose;
}

// The simulator's interfaces are objects that live for the process and fail
// as "no connection" when not connected; each forwarder holds one once a
// connection handed it out.
class SystemForwarder final : public vrclient_test::StubSystem {
  public:
    // Null until the first successful Init. The methods use it unchecked, which holds because
    // GetGenericInterface hands the forwarder out only once it is set.
    pvr::VrSystem* target = nullptr;

    bool IsTrackedDeviceConnected(vr::TrackedDeviceIndex_t index) override {
        return target->IsTrackedDeviceConnected(index);
    }
    uint32_t GetStringTrackedDeviceProperty(vr::TrackedDeviceIndex_t index,
                                            vr::ETrackedDeviceProperty prop, char* value,
                                            uint32_t bufferSize,
                                            vr::ETrackedPropertyError* error) override {
        // The simulator reports through an int32_t, so the result lands in a local first and is
        // cast for the caller, who may pass null for the error.
        int32_t result = 0;
        uint32_t needed = target->GetStringTrackedDeviceProperty(index, prop, value, bufferSize,
                                                                 &result);
        if (error != nullptr) *error = static_cast<vr::ETrackedPropertyError>(result);
        return needed;
    }
    const char* GetPropErrorNameFromEnum(vr::ETrackedPropertyError error) override {
        return target->GetPropErrorNameFromEnum(error);
    }
    void GetDeviceToAbsoluteTrackingPose(vr::ETrackingUniverseOrigin origin, float seconds,
                                         vr::TrackedDevicePose_t* poses,
                                         uint32_t count) override {
        pvr::DevicePose simPoses[vr::k_unMaxTrackedDeviceCount];
        // The clamp must come before the call, because the simulator writes into a fixed array of
        // that size. With the SDK's limit of 64, a request for 100 poses fills the first 64 and
        // leaves the caller's other 36 entries as they were.
        if (count > vr::k_unMaxTrackedDeviceCount) count = vr::k_unMaxTrackedDeviceCount;
        // The origin crosses by a plain cast, so the engine's TrackingUniverse must keep the SDK's
        // numeric values.
        target->GetDeviceToAbsoluteTrackingPose(static_cast<pvr::TrackingUniverse>(origin),
                                                seconds, simPoses, count);
        for (uint32_t i = 0; i < count; ++i) poses[i] = ToSdk(simPoses[i]);
    }
};

// Results cross by cast rather than through a table, so the simulator's int32_t codes must carry
// the numbers of EVROverlayError. A code that differs would reach the client as another error.
class OverlayForwarder final : public vrclient_test::StubOverlay {
  public:
    pvr::VrOverlayInterface* target = nullptr;

    vr::EVROverlayError CreateOverlay(const char* key, const char* name,
                                      vr::VROverlayHandle_t* handle) override {
        pvr::OverlayHandle h = 0;
        // A null handle is passed on as null, leaving the simulator to judge it. Otherwise the
        // caller's handle is written even on failure, and is then 0 unless the simulator stored
        // something.
        int32_t result = target->CreateOverlay(key, name, handle != nullptr ? &h : nullptr);
        if (handle != nullptr) *handle = h;
        return static_cast<vr::EVROverlayError>(result);
    }
    vr::EVROverlayError ShowOverlay(vr::VROverlayHandle_t handle) override {
        return static_cast<vr::EVROverlayError>(target->ShowOverlay(handle));
    }
    bool IsOverlayVisible(vr::VROverlayHandle_t handle) override {
        return target->IsOverlayVisible(handle);
    }
    vr::EVROverlayError SetOverlayWidthInMeters(vr::VROverlayHandle_t handle,
                                                float width) override {
        return static_cast<vr::EVROverlayError>(target->SetOverlayWidthInMeters(handle, width));
    }
    vr::EVROverlayError SetOverlayTransformTrackedDeviceRelative(
        vr::VROverlayHandle_t handle, vr::TrackedDeviceIndex_t device,
        const vr::HmdMatrix34_t* transform) override {
        pvr::Matrix34 m;
        // A missing transform also stays null on its way to the simulator, instead of turning into
        // a matrix with unset contents. The copy takes the engine's size, so both 3x4 matrices
        // must match in layout.
        if (transform != nullptr) std::memcpy(&m, transform, sizeof(m));
        return static_cast<vr::EVROverlayError>(target->SetOverlayTransformTrackedDeviceRelative(
            handle, device, transform != nullptr ? &m : nullptr));
    }
    vr::EVROverlayError SetOverlayTexture(vr::VROverlayHandle_t handle,
                                          const vr::Texture_t* texture) override {
        // Only OpenGL textures get through; other types are refused before the simulator sees
        // them.
        if (texture == nullptr || texture->eType != vr::TextureType_OpenGL) {
            return vr::VROverlayError_InvalidTexture;
        }
        pvr::OverlayTexture t;
        t.type = pvr::TextureType::OpenGL;
        // The SDK carries an OpenGL texture name inside a void pointer, so this takes the number
        // back out: name 7, passed as pointer value 7, becomes handle 7. Nothing is dereferenced.
        t.handle = reinterpret_cast<uintptr_t>(texture->handle);
        return static_cast<vr::EVROverlayError>(target->SetOverlayTexture(handle, &t));
    }
    vr::EVROverlayError SetOverlayRaw(vr::VROverlayHandle_t handle, void* buffer, uint32_t width,
                                      uint32_t height, uint32_t depth) override {
        // Depth counts bytes per pixel, and the simulator's CpuRgba type needs four. An RGB buffer
        // with depth 3 gets InvalidParameter and is never read.
        if (depth != 4) return vr::VROverlayError_InvalidParameter;
        pvr::OverlayTexture t;
        t.type = pvr::TextureType::CpuRgba;
        // The pixels are not copied here, only pointed to, and the descriptor itself lives just
        // for this call.
        t.pixels = static_cast<const uint8_t*>(buffer);
        t.width = width;
        t.height = height;
        return static_cast<vr::EVROverlayError>(target->SetOverlayTexture(handle, &t));
    }
    const char* GetOverlayErrorNameFromEnum(vr::EVROverlayError error) override {
        return target->GetOverlayErrorNameFromEnum(error);
    }
};

class CameraForwarder final : public vrclient_test::StubTrackedCamera {
  public:
    pvr::VrTrackedCameraInterface* target = nullptr;

    const char* GetCameraErrorNameFromEnum(vr::EVRTrackedCameraError error) override {
        return target->GetCameraErrorNameFromEnum(error);
    }
    vr::EVRTrackedCameraError HasCamera(vr::TrackedDeviceIndex_t device, bool* has) override {
        return static_cast<vr::EVRTrackedCameraError>(target->HasCamera(device, has));
    }
    vr::EVRTrackedCameraError GetCameraFrameSize(vr::TrackedDeviceIndex_t device,
                                                 vr::EVRTrackedCameraFrameType type,
                                                 uint32_t* width, uint32_t* height,
                                                 uint32_t* size) override {
        return static_cast<vr::EVRTrackedCameraError>(target->GetCameraFrameSize(
            device, static_cast<pvr::CameraFrameType>(type), width, height, size));
    }
    vr::EVRTrackedCameraError AcquireVideoStreamingService(
        vr::TrackedDeviceIndex_t device, vr::TrackedCameraHandle_t* handle) override {
        pvr::CameraStreamHandle h = 0;
        // The simulator always gets a real address, even when the caller passed no handle; the
        // caller's pointer is checked only when the value is copied back.
        int32_t result = target->AcquireVideoStreamingService(device, &h);
        if (handle != nullptr) *handle = h;
        return static_cast<vr::EVRTrackedCameraError>(result);
    }
    vr::EVRTrackedCameraError GetVideoStreamFrameBuffer(vr::TrackedCameraHandle_t handle,
                                                        vr::EVRTrackedCameraFrameType type,
                                                        void* buffer, uint32_t bufferSize,
                                                        vr::CameraVideoStreamFrameHeader_t* header,
                                                        uint32_t headerSize) override {
        // The caller's header is later overwritten as a whole struct, so its size has to match
        // exactly before anything else happens. A caller built with another header layout gets the
        // version error instead of a write past its buffer.
        if (header == nullptr || headerSize != sizeof(vr::CameraVideoStreamFrameHeader_t)) {
            return vr::VRTrackedCameraError_InvalidFrameHeaderVersion;
        }
        pvr::CameraFrameHeader h{};
        // The simulator fills the engine's own header type, so it is given that type's size and
        // not the caller's headerSize.
        int32_t result = target->GetVideoStreamFrameBuffer(
            handle, static_cast<pvr::CameraFrameType>(type), buffer, bufferSize, &h, sizeof(h));
        // On failure the caller's header stays untouched. On success it is cleared first, so SDK
        // fields without a counterpart below read as zero.
        if (result == pvr::camera_error::kNone) {
            *header = {};
            header->eFrameType = static_cast<vr::EVRTrackedCameraFrameType>(h.frameType);
            header->nWidth = h.width;
            header->nHeight = h.height;
            header->nBytesPerPixel = h.bytesPerPixel;
            header->nFrameSequence = h.frameSequence;
            header->standingTrackedDevicePose = ToSdk(h.standingPose);
        }
        return static_cast<vr::EVRTrackedCameraError>(result);
    }
    vr::EVRTrackedCameraError ReleaseVideoStreamingService(vr::TrackedCameraHandle_t) override {
        return vr::VRTrackedCameraError_None;
    }
};

// The three forwarders are globals, so pointers the client library got from one connection still
// point to live objects during the next.
SystemForwarder g_system;
OverlayForwarder g_overlay;
CameraForwarder g_camera;

void LoadScenarioFromVariables() {
    const char* path = std::getenv(openvr_test::kScenarioVariable);
    // An unset or empty variable leaves the current scenario alone, which is what lets one set
    // through the hooks survive Init.
    if (path == nullptr || *path == '\0') return;
    sim::Scenario scenario;
    std::string error;
    if (!sim::LoadScenarioFile(path, &scenario, &error)) {
        // A file that fails to load clears the scenario, so a test does not go on with the one
        // from an earlier connection. The error text is dropped.
        sim::ClearScenario();
        return;
    }
    // Being set is enough here: unlike the scenario variable, an empty value still replaces the
    // file's snapshot path.
    if (const char* snapshot = std::getenv(openvr_test::kSnapshotVariable)) {
        scenario.snapshotPath = snapshot;
    }
    sim::SetScenario(scenario);
}

// IVRClientCore_003: the seven calls in the order the client library makes
// them through the vtable. No virtual destructor: it would add entries.
class ClientCore {
  public:
    // Only overlay and background applications are accepted. Others, such as VRApplication_Scene,
    // are turned away before the lock, so they neither reload the scenario nor touch a connection.
    virtual vr::EVRInitError Init(vr::EVRApplicationType type, const char* /*startupInfo*/) {
        pvr::ApplicationType simType;
        if (type == vr::VRApplication_Overlay) {
            simType = pvr::ApplicationType::Overlay;
        } else if (type == vr::VRApplication_Background) {
            simType = pvr::ApplicationType::Background;
        } else {
            return vr::VRInitError_Init_InvalidApplicationType;
        }
        std::lock_guard lock(mutex_);
        sim::Stats stats = sim::GetStats();
        // A second application joining an open connection shares the running scenario. If an
        // overlay connects and a background application follows, the file is read once; after both
        // have gone, the next Init reads it again.
        if (!stats.overlayConnected && !stats.backgroundConnected) LoadScenarioFromVariables();
        int32_t result = Sim().Connect(simType);
        if (result == pvr::init_error::kNone) {
            // The same objects at every connection: set once, before the
            // client library hands any of them out.
            if (g_system.target == nullptr) g_system.target = Sim().GetSystem(pvr::kSystemVersion);
            if (g_overlay.target == nullptr) g_overlay.target = Sim().GetOverlay(pvr::kOverlayVersion);
            if (g_camera.target == nullptr) {
                g_camera.target = Sim().GetTrackedCamera(pvr::kTrackedCameraVersion);
            }
        }
        return static_cast<vr::EVRInitError>(result);
    }
    // Targets stay set after shutdown, so forwarders already handed out can still be called, and a
    // later Init finds them filled.
    virtual void Cleanup() {
        std::lock_guard lock(mutex_);
        Sim().Shutdown();
    }
    // Two checks in turn: the table must know the SDK string, then the simulator must accept the
    // engine version paired with it. A string missing from the table never reaches the simulator.
    virtual vr::EVRInitError IsInterfaceVersionValid(const char* version) {
        const char* simVersion = SimulatorVersion(version);
        return simVersion != nullptr && Sim().IsInterfaceVersionValid(simVersion)
                   ? vr::VRInitError_None
                   : vr::VRInitError_Init_InterfaceNotFound;
    }
    virtual void* GetGenericInterface(const char* nameAndVersion, vr::EVRInitError* error) {
        void* found = nullptr;
        // A passed check also proves that the mapping below is not null, so the strcmp calls need
        // no test of their own.
        if (IsInterfaceVersionValid(nameAndVersion) == vr::VRInitError_None) {
            const char* simVersion = SimulatorVersion(nameAndVersion);
            if (std::strcmp(simVersion, pvr::kSystemVersion) == 0 && g_system.target) {
                // The client library casts the void pointer straight back to the interface type,
                // so it must hold the address of that base, not just of the forwarder.
                found = static_cast<vr::IVRSystem*>(&g_system);
            } else if (std::strcmp(simVersion, pvr::kOverlayVersion) == 0 && g_overlay.target) {
                found = static_cast<vr::IVROverlay*>(&g_overlay);
            } else if (std::strcmp(simVersion, pvr::kTrackedCameraVersion) == 0 &&
                       g_camera.target) {
                found = static_cast<vr::IVRTrackedCamera*>(&g_camera);
            }
        }
        // The error follows from the result alone, so a known version requested before the first
        // successful Init also reports InterfaceNotFound.
        if (error != nullptr) {
            *error = found != nullptr ? vr::VRInitError_None : vr::VRInitError_Init_InterfaceNotFound;
        }
        return found;
    }
    virtual bool BIsHmdPresent() {
        // Index 0 is the headset's fixed slot in OpenVR. Before the first successful Init there is
        // no target to ask, and the answer is false.
        return g_system.target != nullptr && g_system.target->IsTrackedDeviceConnected(0);
    }
    virtual const char* GetEnglishStringForHmdError(vr::EVRInitError error) {
        return pvr::KnownInitErrorAsSymbol(error);
    }
    virtual const char* GetIDForVRInitError(vr::EVRInitError error) {
        return pvr::KnownInitErrorAsSymbol(error);
    }

  private:
    // Makes the connection check, scenario load and Connect in Init one step. Without it, two
    // Inits at once could both find no connection open, and the later load would replace the
    // scenario under the earlier one's connection.
    std::mutex mutex_;
};

ClientCore g_core;

std::vector<sim::OverlayRecord> Overlays() {
    return sim::Overlays();
}
sim::Stats Stats() {
    return sim::GetStats();
}

// The initializers are positional and must follow the field order of Hooks. Several fields share
// the type void (*)(), so swapping those would still compile and call the wrong function.
// Scenario, Stats and the vector cross the library boundary as C++ types, so the tests and this
// library must be built with matching definitions.
const openvr_test::Hooks g_hooks{&sim::SetScenario, &sim::ClearScenario, &Overlays, &Stats, &sim::AdvanceCameraFrame,
                                 &sim::FlushSnapshots};

}  // namespace

// The client library looks this entry point up by its plain name, hence C linkage and default
// visibility. It then calls the returned object through its vtable, so ClientCore must keep the
// order and signatures of its virtual functions. Any other core version gets null and
// InterfaceNotFound.
extern "C" __attribute__((visibility("default"))) void* VRClientCoreFactory(const char* name,
                                                                             int* returnCode) {
    if (name != nullptr && std::strcmp(name, "IVRClientCore_003") == 0) {
        if (returnCode != nullptr) *returnCode = vr::VRInitError_None;
        return &g_core;
    }
    if (returnCode != nullptr) *returnCode = vr::VRInitError_Init_InterfaceNotFound;
    return nullptr;
}

// The name must match the string RuntimeHooks passes to dlsym. The library is opened there with
// RTLD_LOCAL, so this lookup is how the tests reach its simulator rather than a copy of their own.
extern "C" __attribute__((visibility("default"))) const openvr_test::Hooks*
TarminTestRuntimeHooks() {
    return &g_hooks;
}
