// The key logger on the X11 hook, end to end: keys typed on an X server of
// this process's own (with XTest, as another client) reach the highlighting
// and the hotkeys while the thread pumps its messages.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "config/resource_context.h"
#include "config/settings.h"
#include "config/user_settings.h"
#include "input/key_logger.h"
#include "keyboard/keyboard_manager.h"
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
using Highlight = std::pair<uint32_t, bool>;

using testing_support::PumpUntil;

class KeyLoggerX11 : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(testing_support::UsePrivateXServer().empty()) << "Xvfb did not start";
        typist_ = XOpenDisplay(nullptr);
        ASSERT_NE(typist_, nullptr);
        // No typematic repeats while a test holds a key.
        XkbSetAutoRepeatRate(typist_, XkbUseCoreKbd, 60000, 1000);
        XSync(typist_, False);

        testing_support::MakeDirs(dir_ / "Resources");
        rc_.SetBaseDirectory(dir_.path().c_str());
        testing::internal::CaptureStdout();
        manager_ = std::make_unique<tarmin::KeyboardManager>(&rc_, &user_);
        testing::internal::GetCapturedStdout();
        auto settings = std::make_shared<tarmin::Settings>();
        settings->keyboards.emplace_back();
        settings->keyboards[0].skins.resize(3);
        record_.store(settings);
        start_ = manager_->Get();

        logger_ = std::make_unique<tarmin::KeyLogger>(
            [this](uint32_t code, bool pressed) {
                seen_.push_back({code, pressed});
            },
            tarmin::HotkeyTargets{manager_.get(), &record_, 0});
        ASSERT_NE(logger_->KeyboardHookHandle(), 0u);
    }
    void TearDown() override {
        logger_.reset();
        if (typist_) XCloseDisplay(typist_);
    }

    void Key(KeySym sym, bool press) {
        KeyCode code = XKeysymToKeycode(typist_, sym);
        ASSERT_NE(code, 0);
        XTestFakeKeyEvent(typist_, code, press ? True : False, CurrentTime);
        XSync(typist_, False);
    }
    void Tap(KeySym sym) {
        Key(sym, true);
        Key(sym, false);
    }
    bool PumpFor(size_t highlights) {
        return PumpUntil([&] { return seen_.size() >= highlights; });
    }

    Display* typist_ = nullptr;
    testing_support::TempDir dir_;
    tarmin::ResourceContext rc_;
    tarmin::UserSettings user_{&rc_};
    std::unique_ptr<tarmin::KeyboardManager> manager_;
    tarmin::SettingsRecord record_;
    tarmin::KeyboardState start_;
    std::vector<Highlight> seen_;
    std::unique_ptr<tarmin::KeyLogger> logger_;
};

TEST_F(KeyLoggerX11, APressedKeyIsLitThenReleased) {
    Tap(XK_q);
    ASSERT_TRUE(PumpFor(2));
    EXPECT_EQ(seen_, (std::vector<Highlight>{{0x51, true}, {0x51, false}}));
}

TEST_F(KeyLoggerX11, AKeyReleasedWhileAltIsHeldIsReleased) {
    Key(XK_Alt_L, true);
    Tap(XK_z);
    Key(XK_Alt_L, false);
    ASSERT_TRUE(PumpFor(4));
    EXPECT_EQ(seen_,
              (std::vector<Highlight>{{0xA4, true}, {0x5A, true}, {0x5A, false}, {0xA4, false}}));
}

TEST_F(KeyLoggerX11, RightCtrlAndRightThreeTimesMoveTheVideo) {
    Key(XK_Control_R, true);
    for (int i = 0; i < 3; ++i) Tap(XK_Right);
    Key(XK_Control_R, false);
    ASSERT_TRUE(PumpFor(8));
    EXPECT_NEAR(manager_->Get().videoOffset[0] - start_.videoOffset[0], 0.003f, 1e-5);
    EXPECT_EQ(manager_->Get().videoOffset[1], start_.videoOffset[1]);
    EXPECT_EQ(seen_.front(), Highlight(0xA3, true));
    EXPECT_EQ(seen_.back(), Highlight(0xA3, false));
}

TEST_F(KeyLoggerX11, ShiftRightCtrlRightCyclesTheSkin) {
    Key(XK_Shift_R, true);
    Key(XK_Control_R, true);
    Tap(XK_Right);
    Tap(XK_Right);
    Key(XK_Control_R, false);
    Key(XK_Shift_R, false);
    ASSERT_TRUE(PumpFor(8));
    EXPECT_EQ(record_.load()->skinIndex, 2);
    EXPECT_EQ(manager_->Get().videoOffset[0], start_.videoOffset[0]);
}

TEST(KeyLoggerWithoutDisplay, ShowsTheFailureAndGoesOn) {
    auto r = testing_support::RunInChild([] {
        unsetenv("DISPLAY");
        int lit = 0;
        tarmin::KeyLogger logger([&](uint32_t, bool) { ++lit; }, std::nullopt);
        platform::Message m;
        platform::PeekMessage(&m);
        CHILD_CHECK(logger.KeyboardHookHandle() == 0);
        CHILD_CHECK(lit == 0);
        return 0;
    });
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "Error: Failed to install hook!\n");
}

}  // namespace
