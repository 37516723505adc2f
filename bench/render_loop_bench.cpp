// The running engine's rendering thread, through its exports, on the
// simulated headset with the keyboard's tracker in view:
//   - KeyToHighlight: a key pressed with XTest on the engine's X server, at
//     a random moment of a frame, to the first submitted frame whose image
//     shows it (the counters "frames" and "worst_frames": frames submitted
//     after the key event up to and including that one); keyboard pass only,
//     so nothing else changes between frames.
//   - ProcessCpu/paused and /rendering: processor time of the whole process
//     per second of wall time (counter "cpu_ms_per_s") while paused with
//     StopUpdate and while rendering with the hands shown ("frames_per_s").
// The engine starts once per process, on an X server of the program's own.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/engine_state.h"
#include "engine/tarmin_overlay.h"
#include "keyboard/keyboard_manager.h"
#include "platform/vr/sim/sim_runtime.h"
#include "testing/private_x_server.h"
#include "testing/test_support.h"

namespace sim = platform::vr::sim;
using namespace std::chrono_literals;

namespace {

// Every submitted frame, counted on the rendering thread inside the
// submission; its image is read back only while a benchmark asks for it, so
// the processor figures do not include the read-back.
struct SubmittedFrames {
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t count = 0;
    bool wantImages = false;
    std::vector<uint8_t> image;  // of frame `count` when wantImages
    // While set: the number of the first frame since whose image differs
    // from it, 0 until one does.
    std::vector<uint8_t> reference;
    uint64_t firstDifferent = 0;
};
SubmittedFrames frames;

bool RecordSubmission(uint64_t texture, uint32_t* width, uint32_t* height,
                      std::vector<uint8_t>* rgba) {
    bool want;
    {
        std::lock_guard<std::mutex> lock(frames.mutex);
        want = frames.wantImages;
    }
    bool read = want && sim::ReadGlTexture(texture, width, height, rgba);
    {
        std::lock_guard<std::mutex> lock(frames.mutex);
        ++frames.count;
        if (read) {
            frames.image = *rgba;
            if (!frames.reference.empty() && frames.firstDifferent == 0 &&
                frames.image != frames.reference) {
                frames.firstDifferent = frames.count;
            }
        }
    }
    frames.changed.notify_all();
    return false;  // nothing for the simulator to keep
}

// Waits for the next submitted frame after `after`; its number and image.
uint64_t NextFrame(uint64_t after, std::vector<uint8_t>* image) {
    std::unique_lock<std::mutex> lock(frames.mutex);
    if (!frames.changed.wait_for(lock, 10s, [&] { return frames.count > after; })) {
        throw std::runtime_error("no frame submitted for 10 s");
    }
    if (image) *image = frames.image;
    return frames.count;
}

uint64_t FrameCount() {
    std::lock_guard<std::mutex> lock(frames.mutex);
    return frames.count;
}

// The image once two frames in a row agree.
std::vector<uint8_t> SteadyImage() {
    std::vector<uint8_t> last, next;
    uint64_t at = NextFrame(FrameCount(), &last);
    for (int i = 0; i < 100; ++i) {
        at = NextFrame(at, &next);
        if (next == last) return next;
        last.swap(next);
    }
    throw std::runtime_error("the image does not settle");
}

double ProcessCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Engine {
    Engine() {
        if (testing_support::UsePrivateXServer("1280x1024x24").empty()) {
            throw std::runtime_error("Xvfb did not start");
        }
        if (::chdir(workDir.path().c_str()) != 0) throw std::runtime_error("chdir");
        sim::Scenario scenario;
        sim::Device hmd;
        hmd.index = 0;
        hmd.properties[platform::vr::prop::kSerialNumber] = "BENCH-HMD";
        hmd.pose = {{{1, 0, 0, 0}, {0, 1, 0, 1.65f}, {0, 0, 1, 0}}};
        sim::Device tracker;
        tracker.index = 1;
        tracker.properties[platform::vr::prop::kSerialNumber] = "BENCH-TRK";
        // Mounted so the keyboard lies flat, below and in front of the headset.
        tracker.pose = {{{1, 0, 0, 0}, {0, 0, -1, 1.2f}, {0, 1, 0, -0.45f}}};
        scenario.devices = {hmd, tracker};
        scenario.camera = sim::Camera{};
        scenario.captureImages = true;
        sim::SetTextureReadback(RecordSubmission);
        sim::SetScenario(scenario);

        if (InitOverlay(testing_support::TestDirectory().c_str(), 58998) != 0) {
            throw std::runtime_error("InitOverlay failed");
        }
        NextFrame(0, nullptr);
        SetKbdTrackerDeviceIndex(1);
        typist = XOpenDisplay(nullptr);
        if (!typist) throw std::runtime_error("no X display for XTest");
        // The key is held for a few frames only; no typematic repeats meanwhile.
        XkbSetAutoRepeatRate(typist, XkbUseCoreKbd, 60000, 1000);
        key = XKeysymToKeycode(typist, XK_a);
    }

    void Key(bool press) {
        XTestFakeKeyEvent(typist, key, press ? True : False, CurrentTime);
        XSync(typist, False);
    }

    void ShowHands(bool shown) {
        tarmin::Engine().keyboardManager.load()->Update(
            [&](tarmin::KeyboardState& k) { k.handsVisible = shown; });
    }

    testing_support::TempDir workDir;  // the engine's "logs" go here
    Display* typist = nullptr;
    KeyCode key = 0;
};

Engine& TheEngine() {
    static Engine* engine = new Engine;  // lives until the process ends
    return *engine;
}

void BM_ProcessCpu(benchmark::State& state, bool paused) {
    Engine& engine = TheEngine();
    engine.ShowHands(true);
    if (paused) {
        StopUpdate();
    } else {
        StartUpdate();
    }
    std::this_thread::sleep_for(500ms);  // the frame under way ends
    double cpuMs = 0, wallS = 0;
    uint64_t rendered = 0;
    for (auto _ : state) {
        uint64_t before = FrameCount();
        double cpu = ProcessCpuSeconds();
        auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(1s);
        double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpuMs += (ProcessCpuSeconds() - cpu) * 1000;
        wallS += wall;
        rendered += FrameCount() - before;
        state.SetIterationTime(wall);
    }
    state.counters["cpu_ms_per_s"] = cpuMs / wallS;
    state.counters["frames_per_s"] = double(rendered) / wallS;
    StartUpdate();
}
BENCHMARK_CAPTURE(BM_ProcessCpu, paused, true)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProcessCpu, rendering, false)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_KeyToHighlight(benchmark::State& state) {
    Engine& engine = TheEngine();
    engine.ShowHands(false);
    StartUpdate();
    {
        std::lock_guard<std::mutex> lock(frames.mutex);
        frames.wantImages = true;
    }
    uint64_t total = 0, worst = 0, presses = 0;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> phase(0, 60000);
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<uint8_t> released = SteadyImage();
        // Keys come at any moment of a frame, not just as one is submitted.
        std::this_thread::sleep_for(std::chrono::microseconds(phase(random)));
        state.ResumeTiming();

        uint64_t before;
        {
            std::lock_guard<std::mutex> lock(frames.mutex);
            frames.reference = released;
            frames.firstDifferent = 0;
            before = frames.count;
        }
        engine.Key(true);
        uint64_t latency;
        {
            std::unique_lock<std::mutex> lock(frames.mutex);
            if (!frames.changed.wait_for(lock, 10s, [] { return frames.firstDifferent != 0; })) {
                throw std::runtime_error("the pressed key never showed");
            }
            latency = frames.firstDifferent - before;
            frames.reference.clear();
        }

        state.PauseTiming();
        total += latency;
        worst = std::max(worst, latency);
        ++presses;
        engine.Key(false);
        SteadyImage();  // the key has risen again
        state.ResumeTiming();
    }
    {
        std::lock_guard<std::mutex> lock(frames.mutex);
        frames.wantImages = false;
    }
    engine.ShowHands(true);
    state.counters["frames"] = double(total) / double(presses);
    state.counters["worst_frames"] = double(worst);
}
BENCHMARK(BM_KeyToHighlight)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
