// The rendering thread of a running engine against the simulated runtime:
// frames while updating, nothing while paused, and an idle thread that costs
// next to no processor time. One engine per child process.
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "engine/engine_state.h"
#include "engine/tarmin_overlay.h"
#include "keyboard/keyboard_manager.h"
#include "platform/vr/sim_runtime.h"
#include "testing/private_x_server.h"
#include "testing/test_support.h"
#include "testing/vr_test_scenarios.h"

// Xlib's macros must come after gtest's templates.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace sim = platform::vr::sim;

namespace {

void WaitUntilRunning() {
    for (int i = 0; i < 2000 && !tarmin::Engine().overlayRunning.load(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

double ProcessCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Camera frame queries stand for frame steps: each rendered frame asks once.
uint64_t FrameSteps() {
    return sim::GetStats().cameraHeaderQueries;
}

TEST(RenderThread, PausedTakesNoFramesAndNoProcessorTime) {
    testing_support::TempDir dir;
    auto r = testing_support::RunInChild(
        [&] {
            if (::chdir(dir.path().c_str()) != 0) return 100;
            sim::SetScenario(vr_test::Headset());
            if (InitOverlay(testing_support::BinaryDirectory().c_str(), 58992) != 0) return 101;
            WaitUntilRunning();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            uint64_t running = FrameSteps();
            if (running < 5) return 2;

            StopUpdate();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the step under way ends
            uint64_t paused = FrameSteps();
            auto submissions = sim::Overlays().at(0).submissions;
            double cpu = ProcessCpuSeconds();
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            double used = ProcessCpuSeconds() - cpu;
            std::printf("paused: %.1f ms of processor time in 500 ms\n", used * 1000);
            if (FrameSteps() != paused) return 3;
            if (sim::Overlays().at(0).submissions != submissions) return 4;
            // A thread that spins while paused takes the whole 500 ms.
            if (used > 0.15) return 5;

            StartUpdate();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (FrameSteps() < paused + 5) return 6;
            StopUpdate();
            StopOverlay();  // the paused thread ends at once
            return 0;
        },
        20);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("quit rendering thread\nStop Tarmin Overlay DLL\n"), std::string::npos)
        << r.out;
}

TEST(RenderThread, WithoutADisplayTheHookFailureIsShownAndTheEngineRuns) {
    testing_support::TempDir dir;
    auto r = testing_support::RunInChild([&] {
        if (::chdir(dir.path().c_str()) != 0) return 100;
        ::unsetenv("DISPLAY");
        if (InitOverlay(testing_support::BinaryDirectory().c_str(), 58993) != 0) return 101;
        WaitUntilRunning();
        if (!tarmin::Engine().overlayRunning) return 2;
        if (!tarmin::Engine().keyLogger.load()) return 3;
        StopOverlay();
        return tarmin::Engine().keyLogger.load() ? 4 : 0;
    });
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("Error: Failed to install hook!\n"), std::string::npos) << r.err;
}

// Keys typed while rendering is paused still reach the hook: the thread keeps
// servicing its messages, so the hotkeys act and nothing piles up.
TEST(RenderThread, TheHookIsServicedWhilePaused) {
    ASSERT_FALSE(testing_support::UsePrivateXServer().empty()) << "Xvfb did not start";
    testing_support::TempDir dir;
    auto r = testing_support::RunInChild([&] {
        if (::chdir(dir.path().c_str()) != 0) return 100;
        sim::SetScenario(vr_test::Headset());
        if (InitOverlay(testing_support::BinaryDirectory().c_str(), 58994) != 0) return 101;
        WaitUntilRunning();
        auto manager = tarmin::Engine().keyboardManager.load();
        const float before = manager->Get().videoOffset[0];
        StopUpdate();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const uint64_t paused = FrameSteps();

        Display* typist = XOpenDisplay(nullptr);
        if (typist == nullptr) return 2;
        XkbSetAutoRepeatRate(typist, XkbUseCoreKbd, 60000, 1000);
        auto key = [&](KeySym sym, bool press) {
            XTestFakeKeyEvent(typist, XKeysymToKeycode(typist, sym), press ? True : False,
                              CurrentTime);
            XSync(typist, False);
        };
        key(XK_Control_R, true);
        key(XK_Right, true);
        key(XK_Right, false);
        key(XK_Control_R, false);
        bool moved = false;
        for (int i = 0; i < 300 && !moved; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            moved = manager->Get().videoOffset[0] > before + 0.0005f;
        }
        XCloseDisplay(typist);
        if (!moved) return 3;
        if (tarmin::Engine().updateEnabled || FrameSteps() != paused) return 4;
        StopOverlay();
        return 0;
    });
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

}  // namespace
