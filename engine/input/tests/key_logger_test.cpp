// The hook procedure and the hotkeys, driven through the fake hook: key
// sequences in, highlighted keys, skin, video offset and keyboard rotation
// out, and every event passed on exactly as it came.
#include "input/key_logger.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/resource_context.h"
#include "config/settings.h"
#include "config/user_settings.h"
#include "keyboard/keyboard_manager.h"
#include "platform/fake_keyboard_hook.h"
#include "platform/message_box.h"
#include "testing/test_support.h"

namespace {

using platform::KeyboardHookEvent;
using tarmin::KeyLogger;
using tarmin::Settings;

constexpr uint32_t kPageUp = 0x21, kPageDown = 0x22, kLeft = 0x25, kUp = 0x26, kRight = 0x27,
                   kDown = 0x28, kLShift = 0xA0, kRShift = 0xA1, kLControl = 0xA2, kRControl = 0xA3,
                   kControl = 0x11;

struct Key {
    uint64_t message;
    uint32_t vk;
};
Key Down(uint32_t vk) {
    return {platform::kWmKeyDown, vk};
}
Key Up(uint32_t vk) {
    return {platform::kWmKeyUp, vk};
}
Key SysDown(uint32_t vk) {
    return {platform::kWmSysKeyDown, vk};
}
Key SysUp(uint32_t vk) {
    return {platform::kWmSysKeyUp, vk};
}

// Joins key lists: Keys({Down(a)}, Tap(b), ...).
using Keys = std::vector<Key>;
Keys Tap(uint32_t vk, int times = 1) {
    Keys keys;
    for (int i = 0; i < times; ++i) {
        keys.push_back(Down(vk));
        keys.push_back(Up(vk));
    }
    return keys;
}
Keys Join(std::initializer_list<Keys> parts) {
    Keys all;
    for (const Keys& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A resource tree without user settings, the manager on it, a settings
// record with one keyboard of the given skins, and the key logger on the
// fake hook with its highlighting recorded.
struct Fixture {
    Fixture(size_t skins, int skinIndex, int counter, bool hotkeys, int keyboardIndex = 0) {
        testing_support::MakeDirs(dir / "Resources");
        rc.SetBaseDirectory(dir.path().c_str());
        testing::internal::CaptureStdout();
        manager = std::make_unique<tarmin::KeyboardManager>(&rc, &user);
        testing::internal::GetCapturedStdout();

        auto s = std::make_shared<Settings>();
        s->keyboardIndex = keyboardIndex;
        s->skinIndex = skinIndex;
        tarmin::KeyboardEntry keyboard;
        tarmin::StoreNameField(keyboard.name, "board");
        for (size_t i = 0; i < skins; ++i) {
            keyboard.skins.emplace_back();
            tarmin::StoreNameField(keyboard.skins.back(), "skin" + std::to_string(i));
        }
        s->keyboards.push_back(std::move(keyboard));
        record.store(s);

        start = manager->Get();
        std::optional<tarmin::HotkeyTargets> targets;
        if (hotkeys) targets = tarmin::HotkeyTargets{manager.get(), &record, counter};
        logger = std::make_unique<KeyLogger>(
            [this](uint32_t code, bool pressed) {
                highlighted.push_back({code, pressed});
            },
            targets, hooks);
    }

    // Sends each key as the hook would and checks it was passed on once,
    // unchanged, and its result returned.
    void Send(const Keys& keys) {
        std::vector<KeyboardHookEvent> events(keys.size());
        for (size_t i = 0; i < keys.size(); ++i) {
            events[i].vkCode = keys[i].vk;
            events[i].scanCode = 0x40 + static_cast<uint32_t>(i);
            auto lParam = reinterpret_cast<int64_t>(&events[i]);
            size_t before = hooks.passedOn.size();
            hooks.nextResult = 1000 + static_cast<int64_t>(i);
            EXPECT_EQ(hooks.Send(platform::kHcAction, keys[i].message, lParam), hooks.nextResult);
            ASSERT_EQ(hooks.passedOn.size(), before + 1) << "key " << i;
            const auto& passed = hooks.passedOn.back();
            EXPECT_EQ(passed.hook, logger->KeyboardHookHandle());
            EXPECT_EQ(passed.code, platform::kHcAction);
            EXPECT_EQ(passed.wParam, keys[i].message);
            EXPECT_EQ(passed.lParam, lParam);
            EXPECT_EQ(events[i].vkCode, keys[i].vk);
        }
    }

    int SkinIndex() const { return record.load()->skinIndex; }
    float VideoDx() const { return manager->Get().videoOffset[0] - start.videoOffset[0]; }
    float VideoDy() const { return manager->Get().videoOffset[1] - start.videoOffset[1]; }
    float RotationDy() const {
        return manager->Get().keyboardRotation[1] - start.keyboardRotation[1];
    }

    testing_support::TempDir dir;
    tarmin::ResourceContext rc;
    tarmin::UserSettings user{&rc};
    std::unique_ptr<tarmin::KeyboardManager> manager;
    tarmin::SettingsRecord record;
    tarmin::KeyboardState start;
    platform::FakeKeyboardHooks hooks;
    std::vector<std::pair<uint32_t, bool>> highlighted;
    std::unique_ptr<KeyLogger> logger;
};

struct Case {
    const char* name;
    Keys keys;
    int skin = 0;     // expected skin index
    int counter = 0;  // expected skin counter
    float dx = 0, dy = 0, rotation = 0;
    size_t skins = 3;  // of the current keyboard
    int startSkin = 0;
    int startCounter = 0;
    int keyboardIndex = 0;
};

std::vector<Case> Cases() {
    const Keys shiftCtrl = {Down(kLShift), Down(kRControl)};
    const Keys ctrl = {Down(kRControl)};
    return {
        {.name = "skin: Shift+RCtrl+Right",
         .keys = Join({shiftCtrl, Tap(kRight)}),
         .skin = 1,
         .counter = 1},
        {.name = "skin: Right twice",
         .keys = Join({shiftCtrl, Tap(kRight, 2)}),
         .skin = 2,
         .counter = 2},
        {.name = "skin: Right three times wraps",
         .keys = Join({shiftCtrl, Tap(kRight, 3)}),
         .skin = 0,
         .counter = 3},
        {.name = "skin: Left", .keys = Join({shiftCtrl, Tap(kLeft)}), .skin = 1, .counter = -1},
        {.name = "skin: Left twice",
         .keys = Join({shiftCtrl, Tap(kLeft, 2)}),
         .skin = 2,
         .counter = -2},
        {.name = "skin: Left three times",
         .keys = Join({shiftCtrl, Tap(kLeft, 3)}),
         .skin = 0,
         .counter = -3},
        {.name = "skin: Right Shift counts too",
         .keys = Join({{Down(kRShift), Down(kRControl)}, Tap(kRight)}),
         .skin = 1,
         .counter = 1},
        {.name = "skin: Up keeps the counter and sets the skin from it",
         .keys = Join({shiftCtrl, Tap(kUp)}),
         .skin = 1,
         .counter = 4,
         .startCounter = 4},
        {.name = "skin: a keyboard without skins only counts",
         .keys = Join({shiftCtrl, Tap(kRight)}),
         .skin = 0,
         .counter = 1,
         .skins = 0},
        {.name = "skin: a keyboard index outside the list counts as no skins",
         .keys = Join({shiftCtrl, Tap(kRight)}),
         .skin = 0,
         .counter = 1,
         .keyboardIndex = 5},
        // |INT_MIN| is 2^31, which is 2 mod 7.
        {.name = "skin: counter reaching INT_MIN",
         .keys = Join({shiftCtrl, Tap(kLeft)}),
         .skin = 2,
         .counter = INT_MIN,
         .skins = 7,
         .startCounter = INT_MIN + 1},
        {.name = "skin: counter past INT_MAX wraps",
         .keys = Join({shiftCtrl, Tap(kRight)}),
         .skin = 2,
         .counter = INT_MIN,
         .skins = 7,
         .startCounter = INT_MAX},
        {.name = "skin: a held Right steps once, whatever keys follow",
         .keys = Join({shiftCtrl, {Down(kRight)}, Tap(0x41), {Up(kLShift), Down(kLShift)}}),
         .skin = 1,
         .counter = 1},
        {.name = "skin: Shift+RCtrl+PageUp does nothing", .keys = Join({shiftCtrl, Tap(kPageUp)})},
        {.name = "skin: Shift without RCtrl does nothing",
         .keys = Join({{Down(kLShift)}, Tap(kRight)})},
        {.name = "video: RCtrl+Right", .keys = Join({ctrl, Tap(kRight)}), .dx = 0.001f},
        {.name = "video: RCtrl+Right three times",
         .keys = Join({ctrl, Tap(kRight, 3)}),
         .dx = 0.003f},
        {.name = "video: RCtrl+Left", .keys = Join({ctrl, Tap(kLeft)}), .dx = -0.001f},
        {.name = "video: RCtrl+Up", .keys = Join({ctrl, Tap(kUp)}), .dy = 0.001f},
        {.name = "video: RCtrl+Down", .keys = Join({ctrl, Tap(kDown)}), .dy = -0.001f},
        {.name = "video: Right held through ten repeats makes eleven steps",
         .keys = Join({ctrl, Keys(11, Down(kRight)), {Up(kRight)}}),
         .dx = 0.011f},
        {.name = "video: Left wins over Up, and one step clears both",
         .keys = {Down(kLeft), Down(kUp), Down(kRControl), Up(kRControl), Down(kRControl)},
         .dx = -0.001f},
        {.name = "video: a held arrow steps once, whatever keys follow",
         .keys = Join({ctrl, {Down(kUp)}, Tap(0x41), {Up(kRControl), Down(kRControl)}}),
         .dy = 0.001f},
        {.name = "video: an arrow held before RCtrl steps at once",
         .keys = {Down(kRight), Down(kRControl)},
         .dx = 0.001f},
        {.name = "video: Shift released before the arrow nudges instead",
         .keys = Join({{Down(kLShift), Down(kRControl), Up(kLShift)}, Tap(kRight)}),
         .dx = 0.001f},
        {.name = "video: while Alt is held (SYS forms)",
         .keys = {SysDown(kRControl), SysDown(kRight), SysUp(kRight)},
         .dx = 0.001f},
        {.name = "video: Left Ctrl does nothing",
         .keys = Join({{Down(kLControl)}, Tap(kRight), Tap(kUp)})},
        {.name = "video: generic Ctrl does nothing",
         .keys = Join({{Down(kControl)}, Tap(kRight), Tap(kUp)})},
        {.name = "video: RCtrl released first does nothing",
         .keys = Join({{Down(kRControl), Up(kRControl)}, Tap(kRight)})},
        {.name = "rotation: RCtrl+PageUp", .keys = Join({ctrl, Tap(kPageUp)}), .rotation = 0.1f},
        {.name = "rotation: RCtrl+PageDown",
         .keys = Join({ctrl, Tap(kPageDown)}),
         .rotation = -0.1f},
        {.name = "rotation: PageUp held through four repeats",
         .keys = Join({ctrl, Keys(5, Down(kPageUp)), {Up(kPageUp)}}),
         .rotation = 0.5f},
        {.name = "rotation: a held PageDown steps once, whatever keys follow",
         .keys = Join({ctrl, {Down(kPageDown)}, Tap(0x41), {Up(kRControl), Down(kRControl)}}),
         .rotation = -0.1f},
        {.name = "rotation: PageUp and PageDown held together",
         .keys = {Down(kPageUp), Down(kPageDown), Down(kRControl), Up(kPageUp), Up(kPageDown)},
         .rotation = -0.1f},
        {.name = "rotation and video from one event",
         .keys = {Down(kRight), Down(kPageUp), Down(kRControl)},
         .dx = 0.001f,
         .rotation = 0.1f},
    };
}

TEST(KeyLogger, HotkeySequences) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        Fixture f(c.skins, c.startSkin, c.startCounter, true, c.keyboardIndex);
        f.Send(c.keys);
        EXPECT_EQ(f.SkinIndex(), c.skin);
        EXPECT_EQ(f.logger->SkinCycleCounter(), c.counter);
        EXPECT_NEAR(f.VideoDx(), c.dx, 1e-5);
        EXPECT_NEAR(f.VideoDy(), c.dy, 1e-5);
        EXPECT_NEAR(f.RotationDy(), c.rotation, 1e-5);
    }
}

TEST(KeyLogger, EveryEventHighlightsItsKeyWithOrWithoutHotkeys) {
    for (bool hotkeys : {true, false}) {
        for (const Case& c : Cases()) {
            SCOPED_TRACE(std::string(c.name) + (hotkeys ? "" : " (no hotkeys)"));
            Fixture f(c.skins, c.startSkin, c.startCounter, hotkeys, c.keyboardIndex);
            f.Send(c.keys);
            ASSERT_EQ(f.highlighted.size(), c.keys.size());
            for (size_t i = 0; i < c.keys.size(); ++i) {
                bool pressed = c.keys[i].message == platform::kWmKeyDown ||
                               c.keys[i].message == platform::kWmSysKeyDown;
                EXPECT_EQ(f.highlighted[i], std::make_pair(c.keys[i].vk, pressed)) << i;
            }
            if (!hotkeys) {
                EXPECT_EQ(f.SkinIndex(), c.startSkin);
                EXPECT_EQ(f.logger->SkinCycleCounter(), 0);  // no counter at all
                EXPECT_EQ(f.VideoDx(), 0.0f);
                EXPECT_EQ(f.VideoDy(), 0.0f);
                EXPECT_EQ(f.RotationDy(), 0.0f);
            }
        }
    }
}

TEST(KeyLogger, NegativeCodesAndUnusableEventsArePassedStraightOn) {
    Fixture f(3, 0, 0, true);
    KeyboardHookEvent rightControl;
    rightControl.vkCode = kRControl;
    // Not an event: a negative code's lParam is never looked at.
    const int64_t bogus = 0x10;
    struct Call {
        int code;
        uint64_t wParam;
        int64_t lParam;
    };
    const Call calls[] = {
        {-1, platform::kWmKeyDown, reinterpret_cast<int64_t>(&rightControl)},
        {-3, platform::kWmKeyUp, bogus},
        {INT_MIN, 0, bogus},
        {platform::kHcAction, platform::kWmKeyDown, 0},  // no event
        {platform::kHcAction, 0x0102,
         reinterpret_cast<int64_t>(&rightControl)},  // not a key message
    };
    f.hooks.nextResult = -7;
    for (const Call& call : calls) {
        size_t before = f.hooks.passedOn.size();
        EXPECT_EQ(f.hooks.Send(call.code, call.wParam, call.lParam), -7);
        ASSERT_EQ(f.hooks.passedOn.size(), before + 1);
        EXPECT_EQ(f.hooks.passedOn.back().code, call.code);
        EXPECT_EQ(f.hooks.passedOn.back().wParam, call.wParam);
        EXPECT_EQ(f.hooks.passedOn.back().lParam, call.lParam);
    }
    EXPECT_TRUE(f.highlighted.empty());
    // Right Ctrl was never taken as held.
    f.Send(Tap(kRight));
    EXPECT_EQ(f.VideoDx(), 0.0f);
}

TEST(KeyLogger, CodesOutsideTheTableAreNotHighlighted) {
    Fixture f(3, 0, 0, true);
    f.Send({Down(0), Down(0xFF), Down(0x100), Down(300), Up(0xFFFFFFFFu), Down(0x80000027u)});
    EXPECT_EQ(f.highlighted, (std::vector<std::pair<uint32_t, bool>>{{0, true}, {0xFF, true}}));
    // A code that only looks like Right in its low bits is not Right.
    f.Send({Down(kRControl)});
    EXPECT_EQ(f.VideoDx(), 0.0f);
}

TEST(KeyLogger, SkinChangeKeepsTheRestOfTheSettings) {
    Fixture f(3, 0, 0, true);
    tarmin::ChangeSettings(f.record,
                           [](Settings& s) { tarmin::StoreNameField(s.trackerId, "LHR-1"); });
    std::shared_ptr<Settings> before = f.record.load();
    f.Send(Join({{Down(kLShift), Down(kRControl)}, Tap(kRight)}));
    std::shared_ptr<Settings> after = f.record.load();
    EXPECT_EQ(before->skinIndex, 0);  // published anew, never changed in place
    EXPECT_EQ(after->skinIndex, 1);
    EXPECT_STREQ(after->trackerId, "LHR-1");
    ASSERT_EQ(after->keyboards.size(), 1u);
    EXPECT_EQ(after->keyboards[0].skins.size(), 3u);
}

TEST(KeyLogger, InstallsOnConstructionAndRemovesOnDestruction) {
    platform::FakeKeyboardHooks hooks;
    {
        KeyLogger logger({}, std::nullopt, hooks);
        EXPECT_NE(logger.KeyboardHookHandle(), 0u);
        EXPECT_TRUE(hooks.IsInstalled(logger.KeyboardHookHandle()));
        // Without a highlighter events still pass.
        EXPECT_EQ(hooks.SendKey(platform::kWmKeyDown, 0x41), 0);
        EXPECT_EQ(hooks.passedOn.size(), 1u);
    }
    EXPECT_EQ(hooks.InstalledCount(), 0u);
}

TEST(KeyLogger, FailedInstallShowsTheMessageAndGoesOn) {
    std::vector<std::string> shown;
    platform::SetMessageBoxSink(
        [&](std::string_view title, std::string_view text, platform::MessageIcon icon) {
            shown.push_back(std::string(title) + "|" + std::string(text) + "|" +
                            std::to_string(icon == platform::MessageIcon::Error));
        });
    platform::FakeKeyboardHooks hooks;
    hooks.failInstall = true;
    testing::internal::CaptureStderr();
    {
        KeyLogger logger([](uint32_t, bool) {}, tarmin::HotkeyTargets{}, hooks);
        EXPECT_EQ(logger.KeyboardHookHandle(), 0u);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Failed to install hook!\n");
    platform::SetMessageBoxSink({});
    EXPECT_EQ(shown, std::vector<std::string>{"Error|Failed to install hook!|1"});
}

}  // namespace
