// Simulated VR runtime: a backend of vr_runtime.h (runtime_backend.h).
//
// A scenario describes the runtime: the tracked devices (index, string
// properties, pose, velocities), the headset's camera, error injection and an
// optional PNG snapshot file. Tests set it with SetScenario; whole programs
// name a JSON file in the environment variable TARMIN_VR_SCENARIO, read once
// at the first runtime call (TARMIN_VR_SNAPSHOT then overrides the file's
// "snapshot"). Without a scenario no runtime is reachable. The variables
// belong to this simulator, not to the system that uses it.
//
// What it simulates: one connection per application type, ended together by
// Shutdown; poses extrapolated linearly by velocity x prediction time
// (orientation is not predicted); camera frames whose diagonal stripes move
// with the frame sequence number, which advances with time at the camera's
// frame rate or, at rate 0, only through AdvanceCameraFrame; overlays that
// record what was set and submitted. A submitted texture is read back on the
// submitting thread when the scenario captures images, and about once a
// second when a snapshot file is named; the PNG is written by a background
// thread, atomically, so a viewer never sees half a file. Once it is written,
// "<snapshot>.json" beside it holds
// {"failedSubmissions":n,"monotonicMs":t,"submissions":n} as of the
// submission in the picture (t: the steady clock, CLOCK_MONOTONIC, which
// every process of the machine shares), so another process can follow the
// pace and tell when that frame was submitted; the picture is always at
// least as new as that file. When a texture cannot be read back, only the
// file is written.
//
// Thread rules: everything here is callable from any thread; one mutex guards
// the simulated state and is not held while a texture is read back.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vr/runtime_backend.h"
#include "platform/vr/vr_runtime.h"

namespace platform::vr::sim {

// The simulator as a backend, for a program's choice of backend
// (SelectedRuntime); it lives for the whole process.
Runtime& SimulatedRuntime();

struct Device {
    uint32_t index = 0;
    std::map<int32_t, std::string> properties;  // string properties by number
    Matrix34 pose{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    Vector3 velocity{};
    Vector3 angularVelocity{};
    bool poseValid = true;
    bool connected = true;
};

// The headset's (device 0) front camera.
struct Camera {
    uint32_t width = 612, height = 460;
    // Bytes per frame the runtime reports and copies; 0 means width x height x 4.
    uint32_t frameBufferSize = 0;
    double framesPerSecond = 30;  // 0: frames advance only by AdvanceCameraFrame
    int32_t hasCameraError = 0;
    int32_t frameSizeError = 0;
    int32_t streamError = 0;  // AcquireVideoStreamingService fails with it
};

struct Errors {
    int32_t overlayInitError = 0;
    int32_t backgroundInitError = 0;
    std::vector<std::string> withheldInterfaces;
    int32_t createOverlayError = 0;
    bool overlayHidden = false;  // IsOverlayVisible answers false even when shown
    int32_t textureError = 0;    // every SetOverlayTexture fails with it
};

struct Scenario {
    std::vector<Device> devices;
    std::optional<Camera> camera;  // none: the headset has no camera
    Errors errors;
    std::string snapshotPath;    // empty: no PNG
    bool captureImages = false;  // read back every submitted texture
};

// Reads a scenario from JSON text. Unknown keys are errors, so a misspelt
// injection cannot silently do nothing.
bool ParseScenario(std::string_view json, Scenario* out, std::string* error);
bool LoadScenarioFile(const std::string& path, Scenario* out, std::string* error);

// Replaces the runtime: connections, streams and overlay records are dropped,
// the environment is no longer consulted.
void SetScenario(const Scenario& scenario);
// No runtime reachable from now on.
void ClearScenario();
// Drops the current state and reads the scenario the environment names now
// (what the first runtime call does when no scenario was set).
void LoadScenarioFromEnvironment();

void AdvanceCameraFrame();

// Reads a GL texture in the current context as RGBA rows, top row first.
// The default reads with glGetTexImage when a GLX context is current.
using TextureReadback = bool (*)(uint64_t glTexture, uint32_t* width, uint32_t* height,
                                 std::vector<uint8_t>* rgba);
void SetTextureReadback(TextureReadback readback);
bool ReadGlTexture(uint64_t glTexture, uint32_t* width, uint32_t* height,
                   std::vector<uint8_t>* rgba);

struct OverlayRecord {
    OverlayHandle handle = 0;
    std::string key, name;
    bool alive = true;  // false once Shutdown ended the connection
    bool shown = false;
    float width = 1.0f;
    uint32_t transformDevice = 0;
    std::optional<Matrix34> transform;
    uint64_t widthCalls = 0, transformCalls = 0;
    uint64_t submissions = 0, failedSubmissions = 0;
    OverlayTexture lastTexture;  // pixels is not kept
    // The last texture read back: RGBA, rows top first.
    uint32_t imageWidth = 0, imageHeight = 0;
    std::vector<uint8_t> image;
};

struct Stats {
    bool overlayConnected = false, backgroundConnected = false;
    int connects = 0, shutdowns = 0;
    uint64_t poseQueries = 0;
    uint64_t cameraHeaderQueries = 0, cameraFrameCopies = 0;
    uint64_t snapshotsWritten = 0;
};

std::vector<OverlayRecord> Overlays();
Stats GetStats();

// Waits until the snapshot writer has nothing pending (for tests).
void FlushSnapshots();

}  // namespace platform::vr::sim
