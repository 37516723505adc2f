// Many threads at a running engine at once: API clients, key colours,
// pairing and device listing, pausing and resuming, while the rendering
// thread renders; then a stop while they go on. Run under ThreadSanitizer by the test script, where
// any unguarded access is a failure.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "api/websocket_server.h"
#include "engine/engine_state.h"
#include "engine/tarmin_overlay.h"
#include "engine_testing/engine_test_support.h"
#include "platform/vr/sim/sim_runtime.h"
#include "testing/test_support.h"
#include "testing/ws_test_client.h"
#include "testing/vr_test_scenarios.h"

namespace sim = platform::vr::sim;

namespace {

// One client per route, each sending its request over and over until told to
// stop; a connection the server drops is opened again.
struct RouteCall {
    const char* route;
    const char* request;
};
const RouteCall kCalls[] = {
    {"/setKeyboardVisibility", R"({"visible":true})"},
    {"/getKeyboardStatus", "null"},
    {"/setHandsColor", R"({"color":[10,200,30],"hands_mode":"ghost"})"},
    {"/setKbdTrackerDeviceId", R"({"id":"TRK-3"})"},
    {"/getTrackedDevices", "null"},
    {"/setOverlayParams", R"({"secondsToPhotons":0.01})"},
};

// The inner loop reuses one connection; an exception from connecting or calling lands in the
// catch, and the outer loop builds a new client unless stop is set. The function thus outlives the
// server it talks to and ends only through the flag.
void CallUntil(int port, const RouteCall& call, const std::atomic<bool>& stop,
               std::atomic<int>& replies) {
    while (!stop) {
        try {
            testing_support::WsClient client(port, call.route);
            while (!stop) {
                // Counts a reply that carries an error_code field, whatever its value, so the
                // total shows answered calls, not successful ones.
                if (client.Call(call.request).find("\"error_code\"") != std::string::npos) {
                    ++replies;
                }
            }
        } catch (const std::exception&) {
            // Without this pause a thread whose connections fail at once would spin for the rest
            // of the run.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}

TEST(EngineStress, ExportsPausingAndStoppingWhileRendering) {
    testing_support::TempDir root;
    testing_support::CopyTree(testing_support::TestDirectory() + "/Resources", root / "Resources");
    const int port = testing_support::PickFreeHostPort();
    auto r = testing_support::RunInChild(
        [&] {
            CHILD_CHECK(::chdir(root.path().c_str()) == 0);
            auto scenario = vr_test::Headset();
            scenario.devices.push_back(vr_test::Device(1, "TRK-1"));
            scenario.devices.push_back(vr_test::Device(3, "TRK-3"));
            sim::SetScenario(scenario);
            CHILD_CHECK(InitOverlay(root.path().c_str(), port) == 0);
            auto& e = tarmin::Engine();
            CHILD_CHECK(engine_test::WaitUntilRunning());
            // WaitUntilRunning drops the result of this same wait; here it is checked, so the
            // clients below start only once the listen attempt is known to have happened.
            CHILD_CHECK(e.server.load()->WaitForListenAttempt(std::chrono::seconds(10)));

            std::atomic<bool> stop{false};
            std::atomic<int> replies{0};
            std::vector<std::thread> threads;
            for (const RouteCall& call : kCalls) {
                threads.emplace_back([&, call] { CallUntil(port, call, stop, replies); });
            }
            threads.emplace_back([&] {
                for (int i = 0; !stop; ++i) {
                    // Even i picks Space and odd i picks A. Once i passes 255 the expressions
                    // leave the range 0 to 255: at i = 300 they are 300, -45 and 7.
                    SetKeyColorByName(i % 2 ? "A" : "Space", i, 255 - i, 7);
                    // The first argument runs from 0x41 to 0x5A and starts over, as i % 26 goes
                    // from 0 to 25.
                    SetKeyColorByScanCode(0x41 + i % 26, 0, i, 0);
                    if (i % 16 == 0) SetAllKeysColor(255, 255, 255);
                }
            });
            threads.emplace_back([&] {
                while (!stop) {
                    StopUpdate();
                    std::this_thread::sleep_for(std::chrono::milliseconds(3));
                    StartUpdate();
                    std::this_thread::sleep_for(std::chrono::milliseconds(7));
                }
            });
            threads.emplace_back([&] {
                // One thread runs this lambda, so the static buffer has a single writer.
                static char text[TARMIN_TRACKED_DEVICES_JSON_SIZE];
                char serial[260];
                for (int i = 0; !stop; ++i) {
                    // The periods 3 and 2 give six different index and id pairs before the
                    // sequence repeats.
                    SetKbdTrackerDeviceIndex(i % 3);
                    SetKbdTrackerDeviceId(i % 2 ? "TRK-1" : "TRK-3");
                    GetTrackedDevicesAsJsonString(text);
                    GetSelectedTrackerId(serial);
                    GetTrackerIndex("TRK-3");
                    GetShouldExitFlag();
                    GetWSServerStatus();
                }
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            StopOverlay();  // the others go on against a stopped engine
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // Set before the joins, because each thread's loop ends only when it sees the flag.
            stop = true;
            for (auto& thread : threads) thread.join();
            std::printf("%d replies\n", replies.load());
            CHILD_CHECK(replies > 0);
            // StartUpdate may still have been called after StopOverlay, and it must not have
            // brought the overlay or the scene back.
            CHILD_CHECK(!e.overlayRunning && !e.vrOverlay.load() && !e.scene.load());
            return 0;
        },
        120);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out.substr(0, 2000) << r.err.substr(0, 4000);
    // A report is searched for by name in the child's error output, so it fails the test even if
    // the child exits with 0.
    EXPECT_EQ(r.err.find("ThreadSanitizer"), std::string::npos) << r.err.substr(0, 4000);
}

}  // namespace
