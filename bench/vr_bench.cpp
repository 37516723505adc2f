// Per-frame VR work against the simulated runtime: a camera grab with and
// without a new frame (only a new one copies pixels), a pose lookup, and the
// devices text with every device slot taken.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "config/user_settings.h"
#include "platform/vr/sim/sim_runtime.h"
#include "vr/tracked_camera.h"
#include "vr/vr_overlay.h"

namespace sim = platform::vr::sim;

namespace {

// Builds the scenario that all the benchmarks here start from: sixteen devices at indices 0 to 15,
// alike except for two strings, so device 3 reports "Model 3" and "SERIAL-3".
sim::Scenario FullRoom() {
    sim::Scenario s;
    for (uint32_t i = 0; i < 16; ++i) {
        sim::Device d;
        d.index = i;
        d.properties[1000] = "tarmin_sim";
        d.properties[1001] = "Model " + std::to_string(i);
        d.properties[1002] = "SERIAL-" + std::to_string(i);
        d.properties[1003] = "render_model";
        d.properties[2028] = "fw";
        s.devices.push_back(d);
    }
    sim::Camera camera;  // 612 x 460
    // Both grab benchmarks rely on no frame arriving by itself: one expects none during its loop,
    // the other asks for each with AdvanceCameraFrame.
    camera.framesPerSecond = 0;
    s.camera = camera;
    return s;
}

void BM_GrabFrameWithoutNewFrame(benchmark::State& state) {
    sim::SetScenario(FullRoom());
    tarmin::TrackedCamera camera;
    // Grabs once before timing, so that a first frame's pixel copy falls outside the measured
    // loop.
    camera.GrabFrame();
    for (auto _ : state) camera.GrabFrame();
    // A total, not divided by iterations: if it grows with the iteration count, grabs without a
    // new frame are copying pixels.
    state.counters["pixelCopies"] = double(sim::GetStats().cameraFrameCopies);
}
BENCHMARK(BM_GrabFrameWithoutNewFrame);

void BM_GrabFrameWithNewFrame(benchmark::State& state) {
    sim::SetScenario(FullRoom());
    tarmin::TrackedCamera camera;
    for (auto _ : state) {
        // The advance sits inside the timed loop, so its cost is part of the figure.
        sim::AdvanceCameraFrame();
        camera.GrabFrame();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * camera.FrameBufferSize());
}
BENCHMARK(BM_GrabFrameWithNewFrame);

void BM_DevicePoseMatrix(benchmark::State& state) {
    sim::SetScenario(FullRoom());
    tarmin::UserSettings settings(nullptr);
    tarmin::VrOverlay overlay(&settings, nullptr);
    float m[16];
    for (auto _ : state) {
        overlay.GetDevicePoseMatrix(0, m);
        // Nothing else reads the matrix, so this keeps the compiler from dropping the stores into
        // it.
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_DevicePoseMatrix);

void BM_TrackedDevicesJson16Devices(benchmark::State& state) {
    sim::SetScenario(FullRoom());
    tarmin::UserSettings settings(nullptr);
    tarmin::VrOverlay overlay(&settings, nullptr);
    char out[tarmin::kTrackedDevicesJsonCapacity];
    for (auto _ : state) benchmark::DoNotOptimize(overlay.BuildTrackedDevicesJson(out, sizeof out));
}
BENCHMARK(BM_TrackedDevicesJson16Devices);

}  // namespace
