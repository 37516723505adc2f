/*
 * Carries the engine's VR interfaces over to the OpenVR client library. Connect starts the library
 * and fetches its interface pointers into one shared State, and the getters hand out wrapper
 * objects that look those pointers up again on each call that needs the runtime. Such calls hold
 * the state's lock shared, while Connect and Shutdown hold it exclusively, so a pointer cannot be
 * cleared in the middle of a call. A wrapper obtained earlier therefore stays callable after
 * Shutdown and then reports failure or empty results. Connect has to succeed before the getters
 * return anything but null.
 */
#include "platform/vr/openvr/openvr_runtime.h"

#include <openvr.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <shared_mutex>

namespace platform::vr::openvr {

namespace {

// The engine's versions and the SDK's own, which this backend asks for.
struct VersionPair {
    const char* engine;
    const char* sdk;
};
// Searched in order by SdkInterfaceVersion. The compositor entry serves name translation only,
// since no compositor interface is fetched or handed out here.
const VersionPair kVersions[] = {
    {kSystemVersion, ::vr::IVRSystem_Version},
    {kOverlayVersion, ::vr::IVROverlay_Version},
    {kTrackedCameraVersion, ::vr::IVRTrackedCamera_Version},
    {kCompositorVersion, ::vr::IVRCompositor_Version},
};

// Null equals nothing, not even another null, so a missing version string never matches.
bool Same(const char* a, const char* b) {
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

// True when version names the interface whose SDK version is sdk, by either name.
bool Names(const char* version, const char* sdk) {
    // An engine name is translated first and an SDK name passes through unchanged, which is why
    // both are accepted. Null comes back as null and fails the comparison.
    return Same(SdkInterfaceVersion(version), sdk);
}

// Converts one SDK pose into the engine's own type. The SDK's tracking result is not carried over;
// only the two flags tell whether the pose is usable.
DevicePose FromSdk(const ::vr::TrackedDevicePose_t& p) {
    DevicePose pose{};
    // The matrix is copied as raw bytes, so a change of size on either side has to stop the build.
    static_assert(sizeof(pose.deviceToAbsoluteTracking) == sizeof(p.mDeviceToAbsoluteTracking));
    std::memcpy(&pose.deviceToAbsoluteTracking, &p.mDeviceToAbsoluteTracking,
                sizeof(pose.deviceToAbsoluteTracking));
    std::memcpy(&pose.velocity, &p.vVelocity, sizeof(pose.velocity));
    std::memcpy(&pose.angularVelocity, &p.vAngularVelocity, sizeof(pose.angularVelocity));
    pose.poseIsValid = p.bPoseIsValid;
    pose.deviceIsConnected = p.bDeviceIsConnected;
    return pose;
}

// The state shared by the wrappers and the backend. The mutex covers the flags and the pointers:
// shared for calls into the runtime, exclusive for changing them.
struct State {
    std::shared_mutex mutex;
    // One flag for each kind of connection. Every application type other than Overlay counts as
    // background.
    bool overlayConnected = false, backgroundConnected = false;
    // The runtime's interfaces, fetched at each connection; null when not
    // connected or not offered.
    ::vr::IVRSystem* system = nullptr;
    ::vr::IVROverlay* overlay = nullptr;
    ::vr::IVRTrackedCamera* camera = nullptr;
};

State& St() {
    static State* state = new State;  // never destroyed: callable during exit
    return *state;
}

// Asks the client library for one interface. The cast from void* is unchecked, so T must be the
// class that belongs to the version string. An interface the runtime does not offer gives null and
// not a failure.
template <typename T>
T* Fetch(const char* version) {
    ::vr::EVRInitError error = ::vr::VRInitError_None;
    void* p = ::vr::VR_GetGenericInterface(version, &error);
    return error == ::vr::VRInitError_None ? static_cast<T*>(p) : nullptr;
}

class OpenVrSystem final : public VrSystem {
  public:
    bool IsTrackedDeviceConnected(uint32_t deviceIndex) override {
        // Held until the runtime has answered, so Shutdown waits for running calls before it
        // unloads the library. The other wrapper methods rely on the same lock.
        std::shared_lock lock(St().mutex);
        return St().system != nullptr && St().system->IsTrackedDeviceConnected(deviceIndex);
    }

    // Passes the runtime's answer through, including the needed size it returns. Without a
    // connection it returns 0 and leaves the buffer as it was. The error pointer may be null.
    uint32_t GetStringTrackedDeviceProperty(uint32_t deviceIndex, int32_t property, char* buffer,
                                            uint32_t bufferSize, int32_t* error) override {
        std::shared_lock lock(St().mutex);
        if (St().system == nullptr) {
            if (error != nullptr) *error = prop_error::kCouldNotContactServer;
            return 0;
        }
        ::vr::ETrackedPropertyError result = ::vr::TrackedProp_Success;
        uint32_t needed = St().system->GetStringTrackedDeviceProperty(
            deviceIndex, static_cast<::vr::ETrackedDeviceProperty>(property), buffer, bufferSize,
            &result);
        if (error != nullptr) *error = result;
        return needed;
    }

    const char* GetPropErrorNameFromEnum(int32_t error) override {
        // The interface's table: the names are the SDK's and need no connection.
        return PropErrorAsSymbol(error);
    }

    // Fills all count entries whatever happens. The local array starts zeroed, so without a system
    // interface every pose comes out invalid and disconnected.
    void GetDeviceToAbsoluteTrackingPose(TrackingUniverse universe, float secondsFromNow,
                                         DevicePose* poses, uint32_t count) override {
        ::vr::TrackedDevicePose_t sdkPoses[::vr::k_unMaxTrackedDeviceCount] = {};
        // The runtime never gets more than the SDK's maximum of 64. A count of 70 asks it for 64
        // poses, and entries 64 to 69 are then filled with empty ones.
        uint32_t n = count < ::vr::k_unMaxTrackedDeviceCount ? count
                                                              : ::vr::k_unMaxTrackedDeviceCount;
        {
            // The lock covers the runtime call only, because the conversion below reads nothing
            // but the local array.
            std::shared_lock lock(St().mutex);
            if (St().system != nullptr) {
                St().system->GetDeviceToAbsoluteTrackingPose(
                    static_cast<::vr::ETrackingUniverseOrigin>(universe), secondsFromNow, sdkPoses,
                    n);
            }
        }
        for (uint32_t i = 0; i < count; ++i) {
            poses[i] = i < n ? FromSdk(sdkPoses[i]) : DevicePose{};
        }
    }
};

class OpenVrOverlay final : public VrOverlayInterface {
  public:
    int32_t CreateOverlay(const char* key, const char* name, OverlayHandle* handle) override {
        std::shared_lock lock(St().mutex);
        if (St().overlay == nullptr) {
            if (handle != nullptr) *handle = 0;
            return overlay_error::kRequestFailed;
        }
        ::vr::VROverlayHandle_t h = ::vr::k_ulOverlayHandleInvalid;
        // A null handle from the caller is passed on as null, so the runtime judges it itself.
        // Otherwise the local h receives the result; it starts out invalid, so a failure that
        // writes nothing still gives the caller an invalid handle.
        int32_t result = St().overlay->CreateOverlay(key, name, handle != nullptr ? &h : nullptr);
        if (handle != nullptr) *handle = h;
        return result;
    }

    int32_t ShowOverlay(OverlayHandle handle) override {
        std::shared_lock lock(St().mutex);
        if (St().overlay == nullptr) return overlay_error::kRequestFailed;
        return St().overlay->ShowOverlay(handle);
    }

    bool IsOverlayVisible(OverlayHandle handle) override {
        std::shared_lock lock(St().mutex);
        return St().overlay != nullptr && St().overlay->IsOverlayVisible(handle);
    }

    int32_t SetOverlayWidthInMeters(OverlayHandle handle, float width) override {
        std::shared_lock lock(St().mutex);
        if (St().overlay == nullptr) return overlay_error::kRequestFailed;
        return St().overlay->SetOverlayWidthInMeters(handle, width);
    }

    int32_t SetOverlayTransformTrackedDeviceRelative(OverlayHandle handle, uint32_t deviceIndex,
                                                     const Matrix34* transform) override {
        std::shared_lock lock(St().mutex);
        if (St().overlay == nullptr) return overlay_error::kRequestFailed;
        // Checked here because the copy below would read through the pointer before the runtime
        // could refuse it.
        if (transform == nullptr) return overlay_error::kInvalidParameter;
        ::vr::HmdMatrix34_t m;
        static_assert(sizeof(m) == sizeof(*transform));
        std::memcpy(&m, transform, sizeof(m));
        return St().overlay->SetOverlayTransformTrackedDeviceRelative(handle, deviceIndex, &m);
    }

    int32_t SetOverlayTexture(OverlayHandle handle, const OverlayTexture* texture) override {
        std::shared_lock lock(St().mutex);
        // The connection is checked before the argument, so a null texture without a runtime
        // reports kRequestFailed and not kInvalidTexture.
        if (St().overlay == nullptr) return overlay_error::kRequestFailed;
        if (texture == nullptr) return overlay_error::kInvalidTexture;
        switch (texture->type) {
            case TextureType::OpenGL: {
                ::vr::Texture_t t{};
                // The texture name itself travels in the pointer field and not the address of
                // anything: name 5 becomes a pointer with the value 5.
                t.handle = reinterpret_cast<void*>(static_cast<uintptr_t>(texture->handle));
                t.eType = ::vr::TextureType_OpenGL;
                t.eColorSpace = ::vr::ColorSpace_Auto;
                return St().overlay->SetOverlayTexture(handle, &t);
            }
            // Takes four bytes per pixel, so a 64 by 48 image must have 12288 readable bytes
            // behind pixels. Only the dimensions are passed on, so the caller has to ensure that
            // the buffer is that large.
            case TextureType::CpuRgba:
                if (texture->pixels == nullptr || texture->width == 0 || texture->height == 0) {
                    return overlay_error::kInvalidTexture;
                }
                // The SDK takes the buffer as writable but only reads it.
                return St().overlay->SetOverlayRaw(handle, const_cast<uint8_t*>(texture->pixels),
                                                   texture->width, texture->height, 4);
        }
        // Reached only when type holds a value outside the two cases above.
        return overlay_error::kInvalidTexture;
    }

    const char* GetOverlayErrorNameFromEnum(int32_t error) override {
        return OverlayErrorAsSymbol(error);
    }
};

class OpenVrTrackedCamera final : public VrTrackedCameraInterface {
  public:
    int32_t HasCamera(uint32_t deviceIndex, bool* hasCamera) override {
        std::shared_lock lock(St().mutex);
        if (St().camera == nullptr) {
            if (hasCamera != nullptr) *hasCamera = false;
            return camera_error::kOperationFailed;
        }
        return St().camera->HasCamera(deviceIndex, hasCamera);
    }

    const char* GetCameraErrorNameFromEnum(int32_t error) override {
        return CameraErrorAsSymbol(error);
    }

    int32_t GetCameraFrameSize(uint32_t deviceIndex, CameraFrameType type, uint32_t* width,
                               uint32_t* height, uint32_t* frameBufferSize) override {
        std::shared_lock lock(St().mutex);
        // The output parameters stay untouched on this path, so a caller must check the result
        // before reading the sizes.
        if (St().camera == nullptr) return camera_error::kOperationFailed;
        return St().camera->GetCameraFrameSize(
            deviceIndex, static_cast<::vr::EVRTrackedCameraFrameType>(type), width, height,
            frameBufferSize);
    }

    // Opens the stream whose handle GetVideoStreamFrameBuffer takes. Without a camera interface
    // the caller's handle is set to 0, so no old value survives a failure.
    int32_t AcquireVideoStreamingService(uint32_t deviceIndex,
                                         CameraStreamHandle* handle) override {
        std::shared_lock lock(St().mutex);
        if (St().camera == nullptr) {
            if (handle != nullptr) *handle = 0;
            return camera_error::kOperationFailed;
        }
        ::vr::TrackedCameraHandle_t h = 0;  // the SDK's invalid handle
        int32_t result = St().camera->AcquireVideoStreamingService(deviceIndex, &h);
        if (handle != nullptr) *handle = h;
        return result;
    }

    int32_t GetVideoStreamFrameBuffer(CameraStreamHandle handle, CameraFrameType type,
                                      void* buffer, uint32_t bufferSize, CameraFrameHeader* header,
                                      uint32_t headerSize) override {
        std::shared_lock lock(St().mutex);
        if (St().camera == nullptr) return camera_error::kOperationFailed;
        // The caller's header is this interface's; the runtime's is the SDK's,
        // which also carries an exposure time.
        if (header == nullptr || headerSize != sizeof(CameraFrameHeader)) {
            return camera_error::kInvalidFrameHeaderVersion;
        }
        ::vr::CameraVideoStreamFrameHeader_t sdk{};
        int32_t result = St().camera->GetVideoStreamFrameBuffer(
            handle, static_cast<::vr::EVRTrackedCameraFrameType>(type), buffer, bufferSize, &sdk,
            sizeof(sdk));
        // The caller's header is written on success only. Every field is copied by name because
        // the two header types differ in layout.
        if (result == camera_error::kNone) {
            header->frameType = static_cast<CameraFrameType>(sdk.eFrameType);
            header->width = sdk.nWidth;
            header->height = sdk.nHeight;
            header->bytesPerPixel = sdk.nBytesPerPixel;
            header->frameSequence = sdk.nFrameSequence;
            header->standingPose = FromSdk(sdk.standingTrackedDevicePose);
        }
        return result;
    }
};

// Created on first use and never destroyed, like the two objects below. It has no fields of its
// own, so one instance serves all callers and pointers to it outlive any connection.
OpenVrSystem& SystemObject() {
    static OpenVrSystem* o = new OpenVrSystem;
    return *o;
}
OpenVrOverlay& OverlayObject() {
    static OpenVrOverlay* o = new OpenVrOverlay;
    return *o;
}
OpenVrTrackedCamera& CameraObject() {
    static OpenVrTrackedCamera* o = new OpenVrTrackedCamera;
    return *o;
}

class OpenVrBackend final : public Runtime {
  public:
    // Starts the library for one kind of application and refreshes all three interface pointers.
    // The exclusive lock keeps wrapper calls out until the pointers are settled.
    int32_t Connect(ApplicationType type) override {
        State& s = St();
        std::unique_lock lock(s.mutex);
        // A reference into the state, so the assignment after a successful start marks the right
        // flag.
        bool& connected =
            type == ApplicationType::Overlay ? s.overlayConnected : s.backgroundConnected;
        // Connecting the same kind again does nothing, while the other kind still goes through
        // VR_Init.
        if (connected) return init_error::kNone;
        ::vr::EVRInitError error = ::vr::VRInitError_None;
        ::vr::VR_Init(&error, static_cast<::vr::EVRApplicationType>(type));
        if (error != ::vr::VRInitError_None) {
            // A failed VR_Init has dropped the client library's runtime
            // either way (VR_Init shuts down itself when the system interface
            // is missing).
            if (error == ::vr::VRInitError_Init_InterfaceNotFound) ClearLocked(s);
            return error;
        }
        // Set only after VR_Init has succeeded, so a failed attempt can be repeated.
        connected = true;
        // Any of the three may come back null and Connect still reports success. The matching
        // getter then returns null, which is how a caller learns that the interface is not
        // offered.
        s.system = Fetch<::vr::IVRSystem>(::vr::IVRSystem_Version);
        s.overlay = Fetch<::vr::IVROverlay>(::vr::IVROverlay_Version);
        s.camera = Fetch<::vr::IVRTrackedCamera>(::vr::IVRTrackedCamera_Version);
        return init_error::kNone;
    }

    bool IsInterfaceVersionValid(const char* version) override {
        std::shared_lock lock(St().mutex);
        // The client library asks the loaded runtime about versions, so without a connection the
        // answer is false straight away.
        if (!St().overlayConnected && !St().backgroundConnected) return false;
        return version != nullptr && ::vr::VR_IsInterfaceVersionValid(SdkInterfaceVersion(version));
    }

    // Returns the shared wrapper and never the SDK's own pointer. The result is null when the
    // interface was not fetched or the version names a different one. The two getters below follow
    // the same pattern.
    VrSystem* GetSystem(const char* version) override {
        std::shared_lock lock(St().mutex);
        return St().system != nullptr && Names(version, ::vr::IVRSystem_Version) ? &SystemObject()
                                                                                 : nullptr;
    }

    VrOverlayInterface* GetOverlay(const char* version) override {
        std::shared_lock lock(St().mutex);
        return St().overlay != nullptr && Names(version, ::vr::IVROverlay_Version)
                   ? &OverlayObject()
                   : nullptr;
    }

    VrTrackedCameraInterface* GetTrackedCamera(const char* version) override {
        std::shared_lock lock(St().mutex);
        return St().camera != nullptr && Names(version, ::vr::IVRTrackedCamera_Version)
                   ? &CameraObject()
                   : nullptr;
    }

    // Ends both kinds of connection at once, because the client library holds a single runtime for
    // the process. A further call finds both flags cleared and returns.
    void Shutdown() override {
        State& s = St();
        std::unique_lock lock(s.mutex);
        if (!s.overlayConnected && !s.backgroundConnected) return;
        ::vr::VR_Shutdown();
        // Has to happen under the same lock as VR_Shutdown: a wrapper call let in between the two
        // would use a pointer into an unloaded runtime.
        ClearLocked(s);
    }

    // The client library names every code of its version, a connected
    // runtime's own ones included, where the interface's table knows only
    // those the engine meets.
    const char* InitErrorAsSymbol(int32_t error) override {
        return ::vr::VR_GetVRInitErrorAsSymbol(static_cast<::vr::EVRInitError>(error));
    }

  private:
    // The caller must already hold the state's mutex exclusively, since taking it again here would
    // deadlock.
    static void ClearLocked(State& s) {
        s.overlayConnected = s.backgroundConnected = false;
        s.system = nullptr;
        s.overlay = nullptr;
        s.camera = nullptr;
    }
};

}  // namespace

// Translates an engine version string into the SDK's. An unknown one is returned as the very
// pointer passed in, so the result may live only as long as the argument, and null gives null.
const char* SdkInterfaceVersion(const char* version) {
    for (const VersionPair& pair : kVersions) {
        if (Same(version, pair.engine)) return pair.sdk;
    }
    return version;
}

// The backend object has no fields, and everything it changes lives in State. The static is
// initialised once even if several threads arrive together, and it is never destroyed, so it can
// be used during exit.
Runtime& OpenVrRuntime() {
    static OpenVrBackend* backend = new OpenVrBackend;
    return *backend;
}

}  // namespace platform::vr::openvr
