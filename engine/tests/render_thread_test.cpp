// The rendering thread of a running engine against the simulated runtime:
// frames while updating, nothing while paused, and an idle thread that costs
// next to no processor time. One engine per child process.
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "engine/engine_state.h"
#include "engine/tarmin_overlay.h"
#include "engine_testing/engine_test_support.h"
#include "keyboard/keyboard_manager.h"
#include "platform/vr/sim/sim_runtime.h"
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

double ProcessCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Camera frame queries stand for frame steps: each rendered frame asks once,
// at its start, and submits its image at its end.
uint64_t FrameSteps() {
    return sim::GetStats().cameraHeaderQueries;
}
uint64_t Submissions() {
    auto overlays = sim::Overlays();
    return overlays.empty() ? 0 : overlays[0].submissions;
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000) {
    for (int waited = 0; !done(); waited += 5) {
        if (waited >= timeoutMs) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(RenderThread, PausedTakesNoFramesAndNoProcessorTime) {
    testing_support::TempDir dir;
    auto r = testing_support::RunInChild(
        [&] {
            CHILD_CHECK(::chdir(dir.path().c_str()) == 0);
            sim::SetScenario(vr_test::Headset());
            CHILD_CHECK(InitOverlay(testing_support::TestDirectory().c_str(), testing_support::PickFreeHostPort()) == 0);
            CHILD_CHECK(engine_test::WaitUntilRunning());
            CHILD_CHECK(WaitFor([] { return Submissions() >= 3; }));

            StopUpdate();
            // The frame under way ends with its submission; then nothing runs.
            CHILD_CHECK(WaitFor([] { return Submissions() == FrameSteps(); }));
            const uint64_t paused = FrameSteps();
            double cpu = ProcessCpuSeconds();
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            double used = ProcessCpuSeconds() - cpu;
            std::printf("paused: %.1f ms of processor time in 500 ms\n", used * 1000);
            CHILD_CHECK(FrameSteps() == paused);
            CHILD_CHECK(Submissions() == paused);
            // A thread that spins while paused takes the whole 500 ms.
            CHILD_CHECK(used < 0.15);

            StartUpdate();
            CHILD_CHECK(WaitFor([&] { return Submissions() >= paused + 2; }));
            StopUpdate();
            StopOverlay();  // the paused thread ends at once
            return 0;
        },
        60);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("quit rendering thread\nStop Tarmin Overlay DLL\n"), std::string::npos)
        << r.out;
}

TEST(RenderThread, WithoutADisplayTheHookFailureIsShownAndTheEngineRuns) {
    testing_support::TempDir dir;
    auto r = testing_support::RunInChild([&] {
        CHILD_CHECK(::chdir(dir.path().c_str()) == 0);
        ::unsetenv("DISPLAY");
        CHILD_CHECK(InitOverlay(testing_support::TestDirectory().c_str(), testing_support::PickFreeHostPort()) == 0);
        CHILD_CHECK(engine_test::WaitUntilRunning());
        CHILD_CHECK(tarmin::Engine().keyLogger.load() != nullptr);
        StopOverlay();
        CHILD_CHECK(tarmin::Engine().keyLogger.load() == nullptr);
        CHILD_CHECK(tarmin::Engine().scene.load() == nullptr);
        return 0;
    });
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("Error: Failed to install hook!\n"), std::string::npos) << r.err;
}

// Keys typed while rendering is paused still reach the hook: the thread keeps
// servicing its messages, so the hotkeys act and nothing piles up.
TEST(RenderThread, TheHookIsServicedWhilePaused) {
    ASSERT_FALSE(testing_support::UsePrivateXServer().empty()) << "Xvfb did not start";
    testing_support::TempDir dir;
    auto r = testing_support::RunInChild(
        [&] {
            CHILD_CHECK(::chdir(dir.path().c_str()) == 0);
            sim::SetScenario(vr_test::Headset());
            CHILD_CHECK(InitOverlay(testing_support::TestDirectory().c_str(), testing_support::PickFreeHostPort()) == 0);
            CHILD_CHECK(engine_test::WaitUntilRunning());
            auto manager = tarmin::Engine().keyboardManager.load();
            const float before = manager->Get().videoOffset[0];
            StopUpdate();
            CHILD_CHECK(WaitFor([] { return Submissions() == FrameSteps(); }));
            const uint64_t paused = FrameSteps();

            Display* typist = XOpenDisplay(nullptr);
            CHILD_CHECK(typist != nullptr);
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
            bool moved =
                WaitFor([&] { return manager->Get().videoOffset[0] > before + 0.0005f; }, 3000);
            XCloseDisplay(typist);
            CHILD_CHECK(moved);
            CHILD_CHECK(!tarmin::Engine().updateEnabled);
            CHILD_CHECK(FrameSteps() == paused);
            StopOverlay();
            return 0;
        },
        60);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

// The skin hotkey counts from the skin that settings.json selects at start:
// from skin 1 of three, one Shift + Right Ctrl + Right gives skin 2.
TEST(RenderThread, TheSkinHotkeyStepsFromTheSkinSelectedAtStart) {
    ASSERT_FALSE(testing_support::UsePrivateXServer().empty()) << "Xvfb did not start";
    testing_support::TempDir dir;
    testing_support::CopyTree(testing_support::TestDirectory() + "/Resources", dir / "Resources");
    testing_support::CopyTree(dir / "Resources/TarminBoard/Graphite",
                              dir / "Resources/TarminBoard/Graphite2");
    dir.Write("Resources/settings.json",
              R"({"keyboardIndex":0,"keyboards":[{"model":"TarminBoard.obj",)"
              R"("name":"TarminBoard","skins":[{"name":"Graphite"},{"name":"Sandstone"},)"
              R"({"name":"Graphite2"}]}],"skinIndex":1,"trackerId":""})");
    const int port = testing_support::PickFreeHostPort();
    auto r = testing_support::RunInChild(
        [&] {
            CHILD_CHECK(::chdir(dir.path().c_str()) == 0);
            sim::SetScenario(vr_test::Headset());
            CHILD_CHECK(InitOverlay(dir.path().c_str(), port) == 0);
            CHILD_CHECK(engine_test::WaitUntilRunning());
            auto skin = [] { return tarmin::Engine().settings.load()->skinIndex; };
            CHILD_CHECK(skin() == 1);

            Display* typist = XOpenDisplay(nullptr);
            CHILD_CHECK(typist != nullptr);
            XkbSetAutoRepeatRate(typist, XkbUseCoreKbd, 60000, 1000);
            auto key = [&](KeySym sym, bool press) {
                XTestFakeKeyEvent(typist, XKeysymToKeycode(typist, sym), press ? True : False,
                                  CurrentTime);
                XSync(typist, False);
            };
            key(XK_Shift_L, true);
            key(XK_Control_R, true);
            key(XK_Right, true);
            key(XK_Right, false);
            key(XK_Control_R, false);
            key(XK_Shift_L, false);
            WaitFor([&] { return skin() != 1; }, 3000);
            XCloseDisplay(typist);
            std::printf("skin after the hotkey: %d\n", skin());
            CHILD_CHECK(skin() == 2);
            StopOverlay();
            return 0;
        },
        60);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

}  // namespace
