// The simulated runtime: one private state behind one mutex, the backend
// object and the three interface objects that reach it.
#include "platform/vr/sim/sim_runtime.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "sim_snapshot.h"

namespace platform::vr {
namespace {

using Clock = std::chrono::steady_clock;

// Least time between two snapshot files. The limit is shared by all overlays, because State keeps
// a single lastSnapshot.
constexpr auto kSnapshotInterval = std::chrono::seconds(1);

// One open camera stream. The start time is its own frame clock, so two streams opened at
// different moments count their frames separately when the scenario sets a frame rate.
struct Stream {
    CameraStreamHandle handle;
    Clock::time_point start;
};

// Never destroyed, so calls from threads still running at process exit find it.
struct State {
    // Guards all the fields below. It is not recursive, so code that already holds it must call
    // the *Locked helpers and never Lock() again.
    std::mutex mutex;
    // Once true, the environment is not consulted again, whether it was read or a test has taken
    // over by way of ResetLocked.
    bool environmentRead = false;
    // Empty means no runtime is installed. It has a value whenever one of the connected flags is
    // true: Connect refuses without it, and the functions that replace it clear the flags first.
    // The methods below rely on this when they dereference it after a connection check.
    std::optional<sim::Scenario> scenario;
    bool overlayConnected = false, backgroundConnected = false;
    // Records outlive Shutdown, which only marks them not alive, so a test can still inspect them
    // through Overlays().
    std::vector<sim::OverlayRecord> overlays;
    // Only ever counts up, and a reset leaves it alone, so a handle kept from an earlier scenario
    // or connection cannot match a newer overlay. Zero is never handed out and marks a failed
    // creation.
    OverlayHandle nextOverlay = 0x1000;
    std::vector<Stream> streams;
    CameraStreamHandle nextStream = 0x2000;
    // Frame number reported by all streams while the scenario's frame rate is zero or less;
    // AdvanceCameraFrame steps it.
    uint32_t manualSequence = 1;
    sim::Stats stats;
    // Replaceable through SetTextureReadback and kept across scenario changes. A null function is
    // allowed and means that OpenGL textures yield no picture.
    sim::TextureReadback readback = &sim::ReadGlTexture;
    std::optional<Clock::time_point> lastSnapshot;
    // A scenario from the environment belongs to a person running a program:
    // overlay events are announced on stderr for them.
    bool announce = false;
};

State& Rt() {
    static State* state = new State;
    return *state;
}

// The environment names the scenario of a whole program; read once, and only
// when no test has set one.
void ReadEnvironmentLocked(State& r) {
    // The flag is set before the file is loaded, so a file that fails to load is reported once and
    // not tried again on each runtime call.
    if (r.environmentRead) return;
    r.environmentRead = true;
    const char* path = std::getenv("TARMIN_VR_SCENARIO");
    if (path == nullptr || *path == '\0') return;
    sim::Scenario scenario;
    std::string error;
    if (!sim::LoadScenarioFile(path, &scenario, &error)) {
        std::fprintf(stderr, "vr simulator: %s; no runtime is reachable\n", error.c_str());
        return;
    }
    // Overrides the snapshot path given in the scenario file; unset or empty keeps the file's own.
    const char* snapshot = std::getenv("TARMIN_VR_SNAPSHOT");
    if (snapshot != nullptr && *snapshot != '\0') scenario.snapshotPath = snapshot;
    r.scenario = std::move(scenario);
    r.announce = true;
}

void Announce(const State& r, const std::string& line) {
    if (!r.announce) return;
    std::fprintf(stderr, "vr simulator: %s\n", line.c_str());
    std::fflush(stderr);
}

// Entry to the state for nearly all calls. Reading the environment here means that the first
// runtime call loads the scenario, whichever call that is. The caller must keep the returned lock
// in a variable, since dropping it releases the mutex at once.
std::unique_lock<std::mutex> Lock(State& r) {
    std::unique_lock<std::mutex> lock(r.mutex);
    ReadEnvironmentLocked(r);
    return lock;
}

bool ConnectedLocked(const State& r) {
    return r.overlayConnected || r.backgroundConnected;
}

// An interface is offered only while connected, when its version string is one of the four known
// and the scenario does not withhold it. A true result also tells the caller that version is not
// null, which the getters need for their strcmp.
bool OfferedLocked(const State& r, const char* version) {
    if (!ConnectedLocked(r) || version == nullptr) return false;
    static const char* const kOffered[] = {kSystemVersion, kOverlayVersion, kCompositorVersion,
                                           kTrackedCameraVersion};
    bool known = std::any_of(std::begin(kOffered), std::end(kOffered),
                             [&](const char* v) { return std::strcmp(v, version) == 0; });
    const auto& withheld = r.scenario->errors.withheldInterfaces;
    return known && std::find(withheld.begin(), withheld.end(), version) == withheld.end();
}

// Null covers three cases alike: no connection, an index out of range, and a device that is absent
// or marked disconnected. Callers that report these differently must test the connection
// themselves. The pointer leads into the scenario, so it holds only while the lock does.
const sim::Device* FindDeviceLocked(const State& r, uint32_t index) {
    if (!ConnectedLocked(r) || index >= kMaxTrackedDevices) return nullptr;
    for (const auto& d : r.scenario->devices) {
        if (d.index == index && d.connected) return &d;
    }
    return nullptr;
}

// Needs the overlay connection; a background one is not enough. The alive test keeps handles from
// before a Shutdown invalid even after connecting again. The pointer leads into a vector that
// CreateOverlay may reallocate, so it must not be kept once the lock is released.
sim::OverlayRecord* FindOverlayLocked(State& r, OverlayHandle handle) {
    if (!r.overlayConnected) return nullptr;
    for (auto& o : r.overlays) {
        if (o.handle == handle && o.alive) return &o;
    }
    return nullptr;
}

// The camera belongs to the headset: it disappears with the connection or when the headset device
// is not connected, even if the scenario describes one.
const sim::Camera* CameraLocked(const State& r) {
    if (!ConnectedLocked(r) || !r.scenario->camera || !FindDeviceLocked(r, kHeadsetIndex)) {
        return nullptr;
    }
    return &*r.scenario->camera;
}

// A size given by the scenario wins, which allows frames that are not exactly width times height
// pixels. Otherwise it is four bytes per pixel: 640 by 480 gives 1,228,800.
uint32_t FrameBytes(const sim::Camera& c) {
    return c.frameBufferSize != 0 ? c.frameBufferSize : c.width * c.height * 4;
}

// Frame numbers start at 1 and follow from elapsed time rather than from calls, so a slow reader
// skips numbers and a fast one sees repeats. At 30 frames per second, half a second after the
// stream opened, the result is 1 + 15 = 16.
uint32_t SequenceLocked(const State& r, const sim::Camera& c, const Stream& s) {
    if (c.framesPerSecond <= 0) return r.manualSequence;
    double seconds = std::chrono::duration<double>(Clock::now() - s.start).count();
    return 1 + static_cast<uint32_t>(seconds * c.framesPerSecond);
}

// Diagonal stripes that move eight pixels per frame. Any reported frame size
// is filled exactly, a last partial pixel included.
void FillCameraFrame(uint8_t* out, uint32_t bytes, uint32_t width, uint32_t sequence) {
    static const uint8_t kDark[4] = {60, 60, 70, 255};
    static const uint8_t kSkin[4] = {224, 172, 140, 255};
    // With a width of zero, x would not meet the row end below; a width of one makes each pixel
    // its own row.
    if (width == 0) width = 1;
    uint32_t pixels = bytes / 4, x = 0, y = 0;
    for (uint32_t p = 0; p < pixels; ++p) {
        // Bands are 16 pixels wide along x + y. In frame 1 the top left pixel gives 8 / 16 = 0,
        // skin; in frame 2 it gives 16 / 16 = 1, dark. The pattern repeats every four frames, as 4
        // * 8 is one full pair of bands.
        bool stripe = ((x + y + sequence * 8) / 16) % 2 == 0;
        std::memcpy(out + size_t{p} * 4, stripe ? kSkin : kDark, 4);
        if (++x == width) {
            x = 0;
            ++y;
        }
    }
    // Here x and y already stand at the pixel after the last whole one. For 10 bytes, two pixels
    // are written above and two bytes of the third here; a multiple of four copies nothing.
    bool stripe = ((x + y + sequence * 8) / 16) % 2 == 0;
    std::memcpy(out + size_t{pixels} * 4, stripe ? kSkin : kDark, bytes % 4);
}

// Without a connected device the pose stays zeroed, so both its connected and valid flags are
// false. Otherwise the scenario's pose is returned even when it is flagged as not valid.
DevicePose PoseLocked(const State& r, uint32_t index, float secondsFromNow) {
    DevicePose pose{};
    const sim::Device* d = FindDeviceLocked(r, index);
    if (d == nullptr) return pose;
    pose.deviceIsConnected = true;
    pose.poseIsValid = d->poseValid;
    pose.deviceToAbsoluteTracking = d->pose;
    for (int i = 0; i < 3; ++i) {
        // Column 3 holds the position, moved in a straight line: 0.5 along x with secondsFromNow
        // at 0.02 adds 0.01. The rotation is not predicted, although the angular velocity is
        // passed on.
        pose.deviceToAbsoluteTracking.m[i][3] += d->velocity.v[i] * secondsFromNow;
    }
    pose.velocity = d->velocity;
    pose.angularVelocity = d->angularVelocity;
    return pose;
}

class SimSystem final : public VrSystem {
  public:
    bool IsTrackedDeviceConnected(uint32_t deviceIndex) override {
        State& r = Rt();
        auto lock = Lock(r);
        return FindDeviceLocked(r, deviceIndex) != nullptr;
    }

    // Returns the size needed with the terminating zero, also when the buffer is too small, so a
    // caller can ask first with a null buffer and then allocate. For "abc" it returns 4; a buffer
    // of 3 gets kBufferTooSmall and is left untouched. The other errors return 0.
    uint32_t GetStringTrackedDeviceProperty(uint32_t deviceIndex, int32_t property, char* buffer,
                                            uint32_t bufferSize, int32_t* error) override {
        State& r = Rt();
        auto lock = Lock(r);
        int32_t result = prop_error::kSuccess;
        uint32_t needed = 0;
        const sim::Device* d = FindDeviceLocked(r, deviceIndex);
        // Tested before the device, because FindDeviceLocked also returns null when there is no
        // connection and the two cases have different error codes.
        if (!ConnectedLocked(r)) {
            result = prop_error::kCouldNotContactServer;
        } else if (d == nullptr) {
            result = prop_error::kInvalidDevice;
        } else if (auto it = d->properties.find(property); it == d->properties.end()) {
            result = prop_error::kValueNotProvidedByDevice;
        } else {
            needed = static_cast<uint32_t>(it->second.size() + 1);
            if (buffer == nullptr || bufferSize < needed) {
                result = prop_error::kBufferTooSmall;
            } else {
                std::memcpy(buffer, it->second.c_str(), needed);
            }
        }
        if (error != nullptr) *error = result;
        return needed;
    }

    const char* GetPropErrorNameFromEnum(int32_t error) override {
        return PropErrorAsSymbol(error);
    }

    // Fills all count entries. Slots without a connected device, and those from kMaxTrackedDevices
    // up, get the zeroed pose, so no old data is left in the caller's array.
    void GetDeviceToAbsoluteTrackingPose(TrackingUniverse, float secondsFromNow, DevicePose* poses,
                                         uint32_t count) override {
        State& r = Rt();
        auto lock = Lock(r);
        ++r.stats.poseQueries;
        for (uint32_t i = 0; i < count; ++i) poses[i] = PoseLocked(r, i, secondsFromNow);
    }
};

class SimOverlay final : public VrOverlayInterface {
  public:
    int32_t CreateOverlay(const char* key, const char* name, OverlayHandle* handle) override {
        State& r = Rt();
        auto lock = Lock(r);
        // Cleared before the first check, so a caller that ignores the error holds 0 and not a
        // stale handle.
        if (handle != nullptr) *handle = 0;
        if (!r.overlayConnected) return overlay_error::kRequestFailed;
        if (key == nullptr || name == nullptr || handle == nullptr || *key == '\0') {
            return overlay_error::kInvalidParameter;
        }
        if (r.scenario->errors.createOverlayError != 0)
            return r.scenario->errors.createOverlayError;
        for (const auto& o : r.overlays) {
            // Only live overlays block a key, so after Shutdown and a new connection the same key
            // can be created again.
            if (o.alive && o.key == key) return overlay_error::kKeyInUse;
        }
        sim::OverlayRecord record;
        record.handle = r.nextOverlay++;
        record.key = key;
        record.name = name;
        r.overlays.push_back(std::move(record));
        *handle = r.overlays.back().handle;
        Announce(r, std::string("overlay \"") + key + "\" created");
        return overlay_error::kNone;
    }

    int32_t ShowOverlay(OverlayHandle handle) override {
        State& r = Rt();
        auto lock = Lock(r);
        sim::OverlayRecord* o = FindOverlayLocked(r, handle);
        if (o == nullptr) return overlay_error::kInvalidHandle;
        // Announced only on the change from hidden to shown; programs may call this repeatedly.
        if (!o->shown) {
            Announce(r, "overlay \"" + o->key + "\" (\"" + o->name + "\") shown" +
                            (r.scenario->snapshotPath.empty()
                                 ? std::string()
                                 : "; snapshots go to " + r.scenario->snapshotPath));
        }
        o->shown = true;
        return overlay_error::kNone;
    }

    bool IsOverlayVisible(OverlayHandle handle) override {
        State& r = Rt();
        auto lock = Lock(r);
        sim::OverlayRecord* o = FindOverlayLocked(r, handle);
        // The scenario can hide an overlay that the program has shown. The record's shown flag
        // stays true, so the two can be told apart.
        return o != nullptr && o->shown && !r.scenario->errors.overlayHidden;
    }

    int32_t SetOverlayWidthInMeters(OverlayHandle handle, float width) override {
        State& r = Rt();
        auto lock = Lock(r);
        sim::OverlayRecord* o = FindOverlayLocked(r, handle);
        if (o == nullptr) return overlay_error::kInvalidHandle;
        // Counted before the width is checked, so rejected calls show up in the record too.
        ++o->widthCalls;
        // The negated comparison also rejects NaN, which compares false with everything; isfinite
        // then rejects infinity.
        if (!(width > 0) || !std::isfinite(width)) return overlay_error::kInvalidParameter;
        o->width = width;
        return overlay_error::kNone;
    }

    int32_t SetOverlayTransformTrackedDeviceRelative(OverlayHandle handle, uint32_t deviceIndex,
                                                     const Matrix34* transform) override {
        State& r = Rt();
        auto lock = Lock(r);
        sim::OverlayRecord* o = FindOverlayLocked(r, handle);
        if (o == nullptr) return overlay_error::kInvalidHandle;
        ++o->transformCalls;
        if (transform == nullptr) return overlay_error::kInvalidParameter;
        // Only the range is checked: an overlay may be attached to an index that has no connected
        // device.
        if (deviceIndex >= kMaxTrackedDevices) return overlay_error::kInvalidTrackedDevice;
        o->transformDevice = deviceIndex;
        o->transform = *transform;
        return overlay_error::kNone;
    }

    // Works in three steps: validate and count under the lock, fetch the pixels without it, then
    // lock again to store the image. What the middle step needs from the state is copied out
    // first. Once a submission is accepted, a failed read-back does not change the result.
    int32_t SetOverlayTexture(OverlayHandle handle, const OverlayTexture* texture) override {
        State& r = Rt();
        std::string snapshotPath, snapshotStats;
        bool readBack = false;
        sim::TextureReadback readback;
        {
            auto lock = Lock(r);
            sim::OverlayRecord* o = FindOverlayLocked(r, handle);
            if (o == nullptr) return overlay_error::kInvalidHandle;
            int32_t error = Validate(r, texture);
            if (error != overlay_error::kNone) {
                // Reached only with a live handle; a submission to an unknown overlay is counted
                // nowhere.
                ++o->failedSubmissions;
                return error;
            }
            ++o->submissions;
            o->lastTexture = *texture;
            // The pixels belong to the caller and may be gone after this call, so the record keeps
            // the description without the pointer.
            o->lastTexture.pixels = nullptr;
            auto now = Clock::now();
            bool snapshotDue = !r.scenario->snapshotPath.empty() &&
                               (!r.lastSnapshot || now - *r.lastSnapshot >= kSnapshotInterval);
            if (snapshotDue) {
                // Claimed while still locked, so two threads submitting together cannot both take
                // the same snapshot. It is also used up when the read-back then fails.
                r.lastSnapshot = now;
                snapshotPath = r.scenario->snapshotPath;
                // The counters beside the picture let a person (or a test in
                // another process) see the submission pace, and tell from the
                // steady clock, which all processes share, when the frame in
                // the picture was submitted.
                auto monotonic =
                    std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
                snapshotStats = "{\"failedSubmissions\":" + std::to_string(o->failedSubmissions) +
                                ",\"monotonicMs\":" + std::to_string(monotonic.count()) +
                                ",\"submissions\":" + std::to_string(o->submissions) + "}";
            }
            // With capture off, a program submitting 90 frames a second has about one in 90 read
            // back; the rest return just below.
            readBack = snapshotDue || r.scenario->captureImages;
            readback = r.readback;
        }
        if (!readBack) return overlay_error::kNone;

        // The read-back runs without the lock: a GL read of a large texture
        // takes milliseconds, and other threads' calls must not wait for it.
        uint32_t width = 0, height = 0;
        std::vector<uint8_t> rgba;
        bool ok = false;
        if (texture->type == TextureType::CpuRgba) {
            width = texture->width;
            height = texture->height;
            // Copied because the snapshot and the overlay record need the picture after the caller
            // has its buffer back. Validate has already ensured a non-null pointer and non-zero
            // sizes.
            rgba.assign(texture->pixels, texture->pixels + size_t{width} * height * 4);
            ok = true;
        } else if (readback != nullptr) {
            // Runs on the submitting thread, where the default ReadGlTexture expects the texture's
            // GL context to be current.
            ok = readback(texture->handle, &width, &height, &rgba);
        }
        if (!ok) {
            // No picture: the counters alone, so the pace still shows.
            if (!snapshotPath.empty()) {
                sim_detail::QueueSnapshotStats(snapshotPath + ".json", std::move(snapshotStats));
            }
            return overlay_error::kNone;
        }
        if (!snapshotPath.empty()) {
            // Must come before rgba is moved into the record below.
            sim_detail::QueueSnapshot(snapshotPath, width, height, rgba, std::move(snapshotStats));
        }

        auto lock = Lock(r);
        // Looked up afresh: while the lock was released, another thread may have shut the runtime
        // down, changed the scenario or made the vector reallocate. If the overlay is gone, the
        // image is dropped.
        if (sim::OverlayRecord* o = FindOverlayLocked(r, handle)) {
            o->imageWidth = width;
            o->imageHeight = height;
            o->image = std::move(rgba);
        }
        return overlay_error::kNone;
    }

    const char* GetOverlayErrorNameFromEnum(int32_t error) override {
        return OverlayErrorAsSymbol(error);
    }

  private:
    // The scenario's injected error comes before the checks of type and content, so it applies to
    // well-formed textures too, but a null texture still reports kInvalidParameter.
    static int32_t Validate(const State& r, const OverlayTexture* texture) {
        if (texture == nullptr) return overlay_error::kInvalidParameter;
        if (r.scenario->errors.textureError != 0) return r.scenario->errors.textureError;
        switch (texture->type) {
            case TextureType::OpenGL:
                return texture->handle != 0 ? overlay_error::kNone : overlay_error::kInvalidTexture;
            case TextureType::CpuRgba:
                return texture->pixels != nullptr && texture->width > 0 && texture->height > 0
                           ? overlay_error::kNone
                           : overlay_error::kInvalidTexture;
        }
        return overlay_error::kInvalidTexture;
    }
};

class SimCamera final : public VrTrackedCameraInterface {
  public:
    // Having no camera is an answer, not an error: the result is false with kNone, as it is for
    // devices other than the headset. An injected error applies only when the scenario's camera is
    // present.
    int32_t HasCamera(uint32_t deviceIndex, bool* hasCamera) override {
        State& r = Rt();
        auto lock = Lock(r);
        if (hasCamera != nullptr) *hasCamera = false;
        if (!ConnectedLocked(r)) return camera_error::kOperationFailed;
        if (hasCamera == nullptr) return camera_error::kInvalidArgument;
        const sim::Camera* c = CameraLocked(r);
        if (c != nullptr && c->hasCameraError != 0) return c->hasCameraError;
        *hasCamera = c != nullptr && deviceIndex == kHeadsetIndex;
        return camera_error::kNone;
    }

    const char* GetCameraErrorNameFromEnum(int32_t error) override {
        return CameraErrorAsSymbol(error);
    }

    int32_t GetCameraFrameSize(uint32_t deviceIndex, CameraFrameType, uint32_t* width,
                               uint32_t* height, uint32_t* frameBufferSize) override {
        State& r = Rt();
        auto lock = Lock(r);
        if (!ConnectedLocked(r)) return camera_error::kOperationFailed;
        const sim::Camera* c = CameraLocked(r);
        if (c == nullptr || deviceIndex != kHeadsetIndex) {
            return camera_error::kNotSupportedForThisDevice;
        }
        if (c->frameSizeError != 0) return c->frameSizeError;
        if (width == nullptr || height == nullptr || frameBufferSize == nullptr) {
            return camera_error::kInvalidArgument;
        }
        *width = c->width;
        *height = c->height;
        *frameBufferSize = FrameBytes(*c);
        return camera_error::kNone;
    }

    int32_t AcquireVideoStreamingService(uint32_t deviceIndex,
                                         CameraStreamHandle* handle) override {
        State& r = Rt();
        auto lock = Lock(r);
        if (handle != nullptr) *handle = 0;
        if (!ConnectedLocked(r)) return camera_error::kOperationFailed;
        const sim::Camera* c = CameraLocked(r);
        if (c == nullptr || deviceIndex != kHeadsetIndex) {
            return camera_error::kNotSupportedForThisDevice;
        }
        if (c->streamError != 0) return c->streamError;
        if (handle == nullptr) return camera_error::kInvalidArgument;
        // Each call opens a further stream with a new handle and its own start time; streams last
        // until Shutdown or a scenario change.
        r.streams.push_back({r.nextStream++, Clock::now()});
        *handle = r.streams.back().handle;
        return camera_error::kNone;
    }

    // Serves two uses. A null buffer with size 0 fetches just the header, so a caller can poll the
    // sequence number cheaply; otherwise the frame is drawn as well. The two are counted
    // separately. A lost connection shows as kInvalidHandle, since no camera is found then.
    int32_t GetVideoStreamFrameBuffer(CameraStreamHandle handle, CameraFrameType type, void* buffer,
                                      uint32_t bufferSize, CameraFrameHeader* header,
                                      uint32_t headerSize) override {
        State& r = Rt();
        auto lock = Lock(r);
        const sim::Camera* c = CameraLocked(r);
        auto stream = std::find_if(r.streams.begin(), r.streams.end(),
                                   [&](const Stream& s) { return s.handle == handle; });
        if (c == nullptr || stream == r.streams.end()) return camera_error::kInvalidHandle;
        if (header == nullptr || headerSize != sizeof(CameraFrameHeader)) {
            return camera_error::kInvalidFrameHeaderVersion;
        }
        uint32_t sequence = SequenceLocked(r, *c, *stream);
        uint32_t bytes = FrameBytes(*c);
        *header = CameraFrameHeader{};
        header->frameType = type;
        header->width = c->width;
        header->height = c->height;
        header->bytesPerPixel = 4;
        header->frameSequence = sequence;
        header->standingPose = PoseLocked(r, kHeadsetIndex, 0);
        if (buffer == nullptr && bufferSize == 0) {
            ++r.stats.cameraHeaderQueries;
            return camera_error::kNone;
        }
        if (buffer == nullptr || bufferSize < bytes) return camera_error::kInvalidFrameBufferSize;
        FillCameraFrame(static_cast<uint8_t*>(buffer), bytes, c->width, sequence);
        ++r.stats.cameraFrameCopies;
        return camera_error::kNone;
    }
};

// These objects hold no data; everything is in State. Their addresses therefore stay good for the
// life of the process, and after Shutdown their calls fail through the state checks.
SimSystem theSystem;
SimOverlay theOverlay;
SimCamera theCamera;

// Returns to the state before the first connection. It leaves the scenario to the caller, and
// keeps the read-back function and the handle counters. Marking the environment as read stops a
// later Lock() from replacing what the test has set.
void ResetLocked(State& r) {
    r.environmentRead = true;
    r.announce = false;
    r.overlayConnected = r.backgroundConnected = false;
    r.overlays.clear();
    r.streams.clear();
    r.manualSequence = 1;
    r.stats = sim::Stats{};
    r.lastSnapshot.reset();
}

// The entry points of vr_runtime.h, answered from the simulated state.
class SimRuntime final : public Runtime {
  public:
    int32_t Connect(ApplicationType type) override {
        State& r = Rt();
        auto lock = Lock(r);
        bool overlay = type == ApplicationType::Overlay;
        if (!overlay && type != ApplicationType::Background) return init_error::kUnknown;
        if (!r.scenario) {
            // Nothing installed: an overlay application finds no runtime to
            // start, a background application no running server.
            return overlay ? init_error::kPathRegistryNotFound
                           : init_error::kNoServerForBackgroundApp;
        }
        // Injected errors come before the headset check, so a scenario can produce them without
        // describing a device.
        int32_t injected =
            overlay ? r.scenario->errors.overlayInitError : r.scenario->errors.backgroundInitError;
        if (injected != 0) return injected;
        // Searches the devices directly, because FindDeviceLocked finds nothing until a connection
        // exists.
        bool headset =
            std::any_of(r.scenario->devices.begin(), r.scenario->devices.end(),
                        [](const sim::Device& d) { return d.index == 0 && d.connected; });
        if (!headset) return init_error::kHmdNotFound;
        (overlay ? r.overlayConnected : r.backgroundConnected) = true;
        ++r.stats.connects;
        return init_error::kNone;
    }

    bool IsInterfaceVersionValid(const char* version) override {
        State& r = Rt();
        auto lock = Lock(r);
        return OfferedLocked(r, version);
    }

    VrSystem* GetSystem(const char* version) override {
        State& r = Rt();
        auto lock = Lock(r);
        return OfferedLocked(r, version) && std::strcmp(version, kSystemVersion) == 0 ? &theSystem
                                                                                      : nullptr;
    }

    VrOverlayInterface* GetOverlay(const char* version) override {
        State& r = Rt();
        auto lock = Lock(r);
        return OfferedLocked(r, version) && std::strcmp(version, kOverlayVersion) == 0 ? &theOverlay
                                                                                       : nullptr;
    }

    VrTrackedCameraInterface* GetTrackedCamera(const char* version) override {
        State& r = Rt();
        auto lock = Lock(r);
        return OfferedLocked(r, version) && std::strcmp(version, kTrackedCameraVersion) == 0
                   ? &theCamera
                   : nullptr;
    }

    void Shutdown() override {
        State& r = Rt();
        auto lock = Lock(r);
        r.overlayConnected = r.backgroundConnected = false;
        // Records are kept for inspection but their handles stop working. The scenario stays too,
        // so the program may connect again.
        for (auto& o : r.overlays) o.alive = false;
        r.streams.clear();
        ++r.stats.shutdowns;
    }

    const char* InitErrorAsSymbol(int32_t error) override { return KnownInitErrorAsSymbol(error); }
};

SimRuntime theRuntime;

}  // namespace

namespace sim {

Runtime& SimulatedRuntime() {
    return theRuntime;
}

void SetScenario(const Scenario& scenario) {
    State& r = Rt();
    // Takes the mutex directly: Lock() could first load the environment's scenario, and print its
    // errors, only for it to be replaced here.
    std::lock_guard<std::mutex> lock(r.mutex);
    ResetLocked(r);
    r.scenario = scenario;
}

void ClearScenario() {
    State& r = Rt();
    std::lock_guard<std::mutex> lock(r.mutex);
    ResetLocked(r);
    r.scenario.reset();
}

void LoadScenarioFromEnvironment() {
    State& r = Rt();
    std::lock_guard<std::mutex> lock(r.mutex);
    ResetLocked(r);
    r.scenario.reset();
    // Must follow ResetLocked, which sets the flag to true; otherwise the read below would return
    // at once.
    r.environmentRead = false;
    ReadEnvironmentLocked(r);
}

// Has a visible effect only when the scenario's frame rate is zero or less; with a positive rate
// the sequence follows the clock.
void AdvanceCameraFrame() {
    State& r = Rt();
    auto lock = Lock(r);
    ++r.manualSequence;
}

void SetTextureReadback(TextureReadback readback) {
    State& r = Rt();
    auto lock = Lock(r);
    r.readback = readback;
}

// Returns a copy, images included, so a test can examine it without the lock while other threads
// go on submitting.
std::vector<OverlayRecord> Overlays() {
    State& r = Rt();
    auto lock = Lock(r);
    return r.overlays;
}

Stats GetStats() {
    State& r = Rt();
    auto lock = Lock(r);
    // The counters come from the state, while the connection flags and the number of written
    // snapshots are filled in at the time of asking.
    Stats s = r.stats;
    s.overlayConnected = r.overlayConnected;
    s.backgroundConnected = r.backgroundConnected;
    s.snapshotsWritten = sim_detail::SnapshotsWritten();
    return s;
}

void FlushSnapshots() {
    sim_detail::FlushSnapshotWriter();
}

}  // namespace sim
}  // namespace platform::vr
