// One frame of the scene on the shipped keyboard, keyboard and hands shown,
// into its three 2048 x 1536 targets, beside the floor of this renderer
// measured in the same run: the same three targets with one clear and one
// full-target textured quad each. Every measurement ends with glFinish, so
// the software renderer's work is inside it. Needs a display: run under
// xvfb-run.
//
// The software renderer's thread count is fixed before the context exists:
// LP_NUM_THREADS as given, else 4; the value is printed with the context.
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "config/resource_context.h"
#include "config/settings.h"
#include "config/user_settings.h"
#include "keyboard/keyboard_manager.h"
#include "scene/matrix.h"
#include "scene/scene.h"
#include "scene/tests/scene_test_access.h"
#include "testing/test_support.h"

namespace {

const bool kThreadsFixed = [] {
    setenv("LP_NUM_THREADS", "4", /*overwrite=*/0);
    benchmark::AddCustomContext("LP_NUM_THREADS", std::getenv("LP_NUM_THREADS"));
    return true;
}();

struct Bench {
    tarmin::ResourceContext resources;
    tarmin::SettingsRecord settings;
    std::unique_ptr<tarmin::UserSettings> userSettings;
    std::unique_ptr<tarmin::KeyboardManager> manager;
    std::unique_ptr<tarmin::Scene> scene;
    std::vector<uint8_t> cameraFrame;

    Bench() {
        resources.SetBaseDirectory(testing_support::BinaryDirectory().c_str());
        settings.store(std::make_shared<tarmin::Settings>(resources.LoadSettings()));
        userSettings = std::make_unique<tarmin::UserSettings>(&resources);
        manager = std::make_unique<tarmin::KeyboardManager>(&resources, userSettings.get());
        manager->Update([](tarmin::KeyboardState& s) {
            s.keyboardVisible = true;
            s.handsVisible = true;
            s.handsMode = tarmin::kHandsModeGhost;
        });
        scene = std::make_unique<tarmin::Scene>(
            tarmin::SceneCollaborators{&resources, &settings, manager.get()});
        if (!scene->HasContext()) return;

        // The board 35 cm in front of the camera, seen from above at 60
        // degrees, as a keyboard on a desk is.
        const float k = tarmin::kDegreesToRadians;
        tarmin::Mat4 view =
            tarmin::Multiply(tarmin::Translation(0, 0, -35), tarmin::RotationX(60 * k));
        tarmin::Mat4 hmd = tarmin::Multiply(tarmin::Inverse(view),
                                            tarmin::SceneTestAccess(*scene).CameraExtrinsic());
        tarmin::Mat4 tracker = tarmin::RotationX(90 * k);
        scene->SetPoses(hmd.data(), tracker.data());

        // A camera-sized frame, half skin-coloured so the hands program has
        // both cases to shade.
        const int w = 612, h = 460;
        cameraFrame.resize(size_t{w} * h * 4);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                uint8_t* p = &cameraFrame[(static_cast<size_t>(y) * w + x) * 4];
                bool skin = x < w / 2;
                p[0] = skin ? 230 : 40;
                p[1] = skin ? 140 : 70;
                p[2] = skin ? 110 : 160;
                p[3] = 255;
            }
        }
        scene->UploadVideoFrame(cameraFrame.data(), cameraFrame.size(), w, h);
    }

    // One clear and one full-target textured quad into each target, with
    // nothing else on: no depth test, no blending, no culling (a frame
    // leaves all three enabled).
    void Floor() {
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        tarmin::SceneTestAccess built(*scene);
        for (auto* target : {built.KeyboardTarget(), built.VideoTarget(), built.HandsTarget()}) {
            glBindFramebuffer(GL_FRAMEBUFFER, target->framebuffer);
            glViewport(0, 0, target->width, target->height);
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glUseProgram(built.SimpleProgram());
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, built.VideoTexture());
            glUniform1i(glGetUniformLocation(built.SimpleProgram(), "mainTexture"), 0);
            built.Quad()->Draw(built.SimpleProgram(), tarmin::kIdentityMatrix.data(),
                               tarmin::kIdentityMatrix.data(), tarmin::kIdentityMatrix.data());
        }
        glFinish();
    }

    void Frame() {
        benchmark::DoNotOptimize(scene->RenderFrame());
        glFinish();
    }
};

Bench* Shared() {
    static Bench* bench = new Bench;
    return bench;
}

bool Ready(benchmark::State& state) {
    if (Shared()->scene->HasContext()) return true;
    state.SkipWithError("no GL context (run under xvfb-run)");
    return false;
}

void BM_Floor(benchmark::State& state) {
    if (!Ready(state)) return;
    for (auto _ : state) Shared()->Floor();
}
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

void BM_RenderFrame(benchmark::State& state) {
    if (!Ready(state)) return;
    for (auto _ : state) Shared()->Frame();
}
BENCHMARK(BM_RenderFrame)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

// Floor and frame alternately, so both see the same machine load; the ratio
// is the frame's time over the floor's.
void BM_FrameOverFloor(benchmark::State& state) {
    if (!Ready(state)) return;
    using Clock = std::chrono::steady_clock;
    double floorSeconds = 0, frameSeconds = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        Shared()->Floor();
        auto t1 = Clock::now();
        Shared()->Frame();
        auto t2 = Clock::now();
        floorSeconds += std::chrono::duration<double>(t1 - t0).count();
        frameSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    double n = static_cast<double>(state.iterations());
    state.counters["floor_ms"] = floorSeconds / n * 1e3;
    state.counters["frame_ms"] = frameSeconds / n * 1e3;
    state.counters["ratio"] = frameSeconds / floorSeconds;
}
BENCHMARK(BM_FrameOverFloor)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

// Where a frame's time goes: every pass, and every target of the floor,
// starts by binding its framebuffer, so a wrapper around that bind finishes
// the work before it and notes the time. The finish between passes costs a
// little overlap, so the sums run above the plain figures; compare pass with
// pass, not with BM_FrameOverFloor.
struct PassClock {
    using Clock = std::chrono::steady_clock;
    static inline PFNGLBINDFRAMEBUFFERPROC bind = nullptr;
    static inline std::vector<Clock::time_point> marks;
    static void GLAPIENTRY Bind(GLenum target, GLuint framebuffer) {
        glFinish();
        marks.push_back(Clock::now());
        bind(target, framebuffer);
    }
    // Runs work with the wrapper in place; adds the time from each bind to
    // the next (the last to the end of work) into seconds.
    template <typename Work>
    static void Measure(Work work, std::vector<double>& seconds) {
        bind = glBindFramebuffer;
        glBindFramebuffer = &PassClock::Bind;
        marks.clear();
        glFinish();
        work();
        marks.push_back(Clock::now());
        glBindFramebuffer = bind;
        if (seconds.size() < marks.size() - 1) seconds.resize(marks.size() - 1);
        for (size_t i = 0; i + 1 < marks.size(); ++i) {
            seconds[i] += std::chrono::duration<double>(marks[i + 1] - marks[i]).count();
        }
    }
};

void BM_PassBreakdown(benchmark::State& state) {
    if (!Ready(state)) return;
    std::vector<double> floorSeconds, frameSeconds;
    for (auto _ : state) {
        PassClock::Measure([] { Shared()->Floor(); }, floorSeconds);
        PassClock::Measure([] { Shared()->Frame(); }, frameSeconds);
    }
    double n = static_cast<double>(state.iterations());
    const char* passes[] = {"keyboard", "video", "hands"};
    for (size_t i = 0; i < 3 && i < floorSeconds.size(); ++i) {
        state.counters[std::string("floor_") + passes[i] + "_ms"] = floorSeconds[i] / n * 1e3;
    }
    for (size_t i = 0; i < 3 && i < frameSeconds.size(); ++i) {
        state.counters[std::string("frame_") + passes[i] + "_ms"] = frameSeconds[i] / n * 1e3;
    }
}
BENCHMARK(BM_PassBreakdown)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

}  // namespace
