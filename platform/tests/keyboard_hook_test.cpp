// The X11 keyboard hook on an X server of this process's own (keys typed on a
// shared server would reach the hooks of tests running beside this one).
// Keys are typed with XTest from a second connection, as another client.
#include "platform/keyboard_hook.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/window.h"
#include "testing/message_pump.h"
#include "testing/private_x_server.h"
#include "testing/test_support.h"

// Xlib's macros must come after gtest's templates.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace std::chrono_literals;
using platform::KeyboardHookEvent;

struct Seen {
    uint64_t wParam;
    KeyboardHookEvent event;
    std::thread::id thread;
};

// Collects what a hook procedure receives; safe to read from another thread.
struct Recorder {
    std::mutex mutex;
    std::vector<Seen> seen;

    platform::KeyboardHookProcedure Procedure() {
        return [this](int code, uint64_t wParam, int64_t lParam) -> int64_t {
            EXPECT_EQ(code, platform::kHcAction);
            std::lock_guard<std::mutex> lock(mutex);
            seen.push_back({wParam, *reinterpret_cast<KeyboardHookEvent*>(lParam),
                            std::this_thread::get_id()});
            return 0;
        };
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(mutex);
        return seen.size();
    }
    std::vector<Seen> Take() {
        std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }
};

// Types keys on the private server as a separate client.
class Typist {
  public:
    Typist() : display_(XOpenDisplay(nullptr)) {}
    ~Typist() {
        if (display_) XCloseDisplay(display_);
    }
    bool Ok() const { return display_ != nullptr; }

    void Key(KeySym sym, bool press) {
        KeyCode code = XKeysymToKeycode(display_, sym);
        ASSERT_NE(code, 0) << "no key for keysym " << sym;
        XTestFakeKeyEvent(display_, code, press ? True : False, CurrentTime);
        XSync(display_, False);
    }
    void Tap(KeySym sym) {
        Key(sym, true);
        Key(sym, false);
    }
    void SetRepeat(unsigned delayMs, unsigned intervalMs) {
        XkbSetAutoRepeatRate(display_, XkbUseCoreKbd, delayMs, intervalMs);
        XSync(display_, False);
    }

  private:
    Display* display_;
};

using testing_support::PumpUntil;

void PumpFor(std::chrono::milliseconds time) {
    PumpUntil([] { return false; }, time);
}

class KeyboardHook : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(testing_support::UsePrivateXServer().empty()) << "Xvfb did not start";
        typistPtr = std::make_unique<Typist>();
        ASSERT_TRUE(typistPtr->Ok());
    }
    void TearDown() override {
        if (handle) platform::SystemKeyboardHooks().Remove(handle);
    }
    void Install() {
        handle = platform::SystemKeyboardHooks().Install(recorder.Procedure());
        ASSERT_NE(handle, 0u);
    }

    Typist& typist() { return *typistPtr; }

    std::unique_ptr<Typist> typistPtr;  // made once the private server runs
    Recorder recorder;
    platform::KeyboardHookHandle handle = 0;
};

TEST_F(KeyboardHook, KeysArriveAsVirtualKeyCodesDownThenUp) {
    struct Case {
        KeySym sym;
        uint32_t vk;
        uint32_t scan;
        bool extended;
    };
    const Case cases[] = {
        {XK_a, 0x41, 0x1E, false},           {XK_Right, 0x27, 0x4D, true},
        {XK_Shift_L, 0xA0, 0x2A, false},     {XK_Shift_R, 0xA1, 0x36, false},
        {XK_Control_R, 0xA3, 0x1D, true},    {XK_KP_Enter, 0x0D, 0x1C, true},
        {XK_KP_Divide, 0x6F, 0x35, true},    {XK_Num_Lock, 0x90, 0x45, true},
        {XK_bracketleft, 0xDB, 0x1A, false}, {XK_Print, 0x2C, 0x37, true},
    };
    Install();
    for (const Case& c : cases) {
        SCOPED_TRACE(XKeysymToString(c.sym));
        size_t before = recorder.Count();
        typist().Tap(c.sym);
        ASSERT_TRUE(PumpUntil([&] { return recorder.Count() >= before + 2; }));
        std::vector<Seen> seen = recorder.Take();
        ASSERT_EQ(seen.size(), before + 2);
        const Seen& down = seen[before];
        const Seen& up = seen[before + 1];
        uint32_t ext = c.extended ? platform::kLlkhfExtended : 0;
        EXPECT_EQ(down.wParam, platform::kWmKeyDown);
        EXPECT_EQ(down.event.vkCode, c.vk);
        EXPECT_EQ(down.event.scanCode, c.scan);
        EXPECT_EQ(down.event.flags, ext);
        EXPECT_EQ(up.wParam, platform::kWmKeyUp);
        EXPECT_EQ(up.event.vkCode, c.vk);
        EXPECT_EQ(up.event.scanCode, c.scan);
        EXPECT_EQ(up.event.flags, ext | platform::kLlkhfUp);
    }
}

TEST_F(KeyboardHook, WhileAltIsHeldKeysComeInTheirSysForms) {
    Install();
    typist().Key(XK_Alt_L, true);
    typist().Key(XK_a, true);
    typist().Key(XK_a, false);
    typist().Key(XK_Alt_L, false);
    typist().Tap(XK_a);
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count() >= 6; }));
    PumpFor(50ms);
    std::vector<Seen> seen = recorder.Take();
    ASSERT_EQ(seen.size(), 6u);
    const uint32_t alt = platform::kLlkhfAltDown, up = platform::kLlkhfUp;
    struct Expected {
        uint64_t wParam;
        uint32_t vk;
        uint32_t flags;
    };
    const Expected expected[] = {
        {platform::kWmSysKeyDown, 0xA4, alt},    {platform::kWmSysKeyDown, 0x41, alt},
        {platform::kWmSysKeyUp, 0x41, alt | up}, {platform::kWmKeyUp, 0xA4, up},
        {platform::kWmKeyDown, 0x41, 0},         {platform::kWmKeyUp, 0x41, up},
    };
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].wParam, expected[i].wParam);
        EXPECT_EQ(seen[i].event.vkCode, expected[i].vk);
        EXPECT_EQ(seen[i].event.flags, expected[i].flags);
    }
}

TEST_F(KeyboardHook, RightAltCountsAsAlt) {
    Install();
    typist().Key(XK_Alt_R, true);
    typist().Tap(XK_Left);
    typist().Key(XK_Alt_R, false);
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count() >= 4; }));
    std::vector<Seen> seen = recorder.Take();
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen[0].event.vkCode, 0xA5u);
    EXPECT_EQ(seen[0].event.flags, platform::kLlkhfExtended | platform::kLlkhfAltDown);
    EXPECT_EQ(seen[1].wParam, platform::kWmSysKeyDown);
    EXPECT_EQ(seen[2].wParam, platform::kWmSysKeyUp);
    EXPECT_EQ(seen[2].event.vkCode, 0x25u);
    EXPECT_EQ(seen[3].wParam, platform::kWmKeyUp);
}

TEST_F(KeyboardHook, EventsComeOnlyInsideTheInstallingThreadsPump) {
    std::atomic<bool> installed{false}, pump{false}, stop{false};
    std::thread::id owner;
    std::thread worker([&] {
        owner = std::this_thread::get_id();
        handle = platform::SystemKeyboardHooks().Install(recorder.Procedure());
        installed = true;
        while (!pump) std::this_thread::sleep_for(1ms);
        PumpUntil([&] { return stop.load(); }, 10s);
    });
    while (!installed) std::this_thread::sleep_for(1ms);
    ASSERT_NE(handle, 0u);

    typist().Tap(XK_b);
    // Another thread's pump does not deliver them, nor does time alone.
    PumpFor(200ms);
    EXPECT_EQ(recorder.Count(), 0u);

    pump = true;
    bool arrived = false;
    for (int i = 0; i < 500 && !arrived; ++i) {
        arrived = recorder.Count() >= 2;
        std::this_thread::sleep_for(10ms);
    }
    stop = true;
    worker.join();
    ASSERT_TRUE(arrived);
    for (const Seen& s : recorder.Take()) EXPECT_EQ(s.thread, owner);
}

TEST_F(KeyboardHook, TheKeyPressedLastRepeatsAtTheServersRate) {
    typist().SetRepeat(100, 20);
    Install();
    typist().Key(XK_Right, true);
    PumpFor(300ms);
    typist().Key(XK_Down, true);  // takes the repeat over
    PumpFor(300ms);
    typist().Key(XK_Down, false);
    typist().Key(XK_Right, false);
    PumpFor(200ms);  // the held Right does not start repeating again

    std::vector<Seen> seen = recorder.Take();
    ASSERT_GE(seen.size(), 4u);
    size_t firstDown = 0;
    while (firstDown < seen.size() && seen[firstDown].event.vkCode != 0x28) ++firstDown;
    ASSERT_LT(firstDown, seen.size());
    // Up to Down's press: Right's press and its repeats, every one a key-down
    // of the same key.
    ASSERT_GE(firstDown, 3u) << "Right did not repeat";
    for (size_t i = 0; i < firstDown; ++i) {
        EXPECT_EQ(seen[i].wParam, platform::kWmKeyDown);
        EXPECT_EQ(seen[i].event.vkCode, 0x27u);
        EXPECT_EQ(seen[i].event.flags, platform::kLlkhfExtended);
    }
    // About 10 repeats in 300 ms with a 100 ms delay and 20 ms interval; the
    // bounds only guard against none and against a burst.
    EXPECT_LE(firstDown, 20u);
    // Then Down and its repeats, then both releases.
    size_t downs = 0;
    size_t i = firstDown;
    for (; i < seen.size() && seen[i].wParam == platform::kWmKeyDown; ++i) {
        EXPECT_EQ(seen[i].event.vkCode, 0x28u);
        ++downs;
    }
    EXPECT_GE(downs, 3u);
    ASSERT_EQ(seen.size(), i + 2);
    EXPECT_EQ(seen[i].wParam, platform::kWmKeyUp);
    EXPECT_EQ(seen[i].event.vkCode, 0x28u);
    EXPECT_EQ(seen[i + 1].wParam, platform::kWmKeyUp);
    EXPECT_EQ(seen[i + 1].event.vkCode, 0x27u);
}

TEST_F(KeyboardHook, ResumingThePumpBringsNoBurstOfRepeats) {
    typist().SetRepeat(100, 10);
    Install();
    typist().Key(XK_Left, true);
    PumpFor(20ms);
    // A second without pumping: about 90 repeats fell due meanwhile.
    std::this_thread::sleep_for(1s);
    PumpFor(20ms);
    typist().Key(XK_Left, false);
    PumpFor(50ms);
    std::vector<Seen> seen = recorder.Take();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.back().wParam, platform::kWmKeyUp);
    EXPECT_LT(seen.size(), 50u);
}

TEST_F(KeyboardHook, RemovedHookIsNotCalledAgain) {
    std::atomic<bool> stop{false};
    std::atomic<bool> installed{false};
    std::thread worker([&] {
        handle = platform::SystemKeyboardHooks().Install(recorder.Procedure());
        installed = true;
        PumpUntil([&] { return stop.load(); }, 10s);
    });
    while (!installed) std::this_thread::sleep_for(1ms);
    ASSERT_NE(handle, 0u);
    typist().Tap(XK_c);
    for (int i = 0; i < 500 && recorder.Count() < 2; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(recorder.Count(), 2u);

    // From a thread other than the installing one, while that one pumps.
    EXPECT_TRUE(platform::SystemKeyboardHooks().Remove(handle));
    EXPECT_FALSE(platform::SystemKeyboardHooks().Remove(handle));
    typist().Tap(XK_c);
    std::this_thread::sleep_for(200ms);
    stop = true;
    worker.join();
    EXPECT_EQ(recorder.Count(), 2u);
    handle = 0;
}

TEST_F(KeyboardHook, AProcedureMayRemoveItsOwnHook) {
    int calls = 0;
    handle = platform::SystemKeyboardHooks().Install([&](int, uint64_t, int64_t) -> int64_t {
        ++calls;
        EXPECT_TRUE(platform::SystemKeyboardHooks().Remove(handle));
        return 0;
    });
    ASSERT_NE(handle, 0u);
    typist().Tap(XK_d);
    typist().Tap(XK_d);
    PumpUntil([&] { return calls > 0; });
    PumpFor(100ms);
    EXPECT_EQ(calls, 1);
    handle = 0;
}

TEST_F(KeyboardHook, TwoHooksEachGetEveryKey) {
    Recorder second;
    Install();
    platform::KeyboardHookHandle other =
        platform::SystemKeyboardHooks().Install(second.Procedure());
    ASSERT_NE(other, 0u);
    EXPECT_NE(other, handle);
    typist().Tap(XK_e);
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count() >= 2 && second.Count() >= 2; }));
    EXPECT_EQ(platform::SystemKeyboardHooks().CallNext(handle, 0, platform::kWmKeyDown, 0), 0);
    EXPECT_TRUE(platform::SystemKeyboardHooks().Remove(other));
}

TEST(KeyboardHookWithoutServer, InstallingFails) {
    for (const char* display : {static_cast<const char*>(nullptr), ":4711"}) {
        auto r = testing_support::RunInChild([display] {
            if (display) {
                setenv("DISPLAY", display, 1);
            } else {
                unsetenv("DISPLAY");
            }
            int called = 0;
            platform::KeyboardHookHandle h = platform::SystemKeyboardHooks().Install(
                [&](int, uint64_t, int64_t) -> int64_t { return ++called; });
            platform::Message m;
            platform::PeekMessage(&m);
            CHILD_CHECK(h == 0);
            CHILD_CHECK(called == 0);
            CHILD_CHECK(!platform::SystemKeyboardHooks().Remove(h));
            return 0;
        });
        EXPECT_EQ(r.exitCode, 0) << (display ? display : "unset") << r.err;
    }
}

}  // namespace
