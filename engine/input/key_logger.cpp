#include "input/key_logger.h"

#include <cstddef>
#include <memory>
#include <utility>

#include "keyboard/keyboard_manager.h"
#include "platform/message_box.h"

namespace tarmin {
namespace {

constexpr uint32_t kVkPrior = 0x21;  // Page Up
constexpr uint32_t kVkNext = 0x22;   // Page Down
constexpr uint32_t kVkLeft = 0x25;
constexpr uint32_t kVkUp = 0x26;
constexpr uint32_t kVkRight = 0x27;
constexpr uint32_t kVkDown = 0x28;
constexpr uint32_t kVkLShift = 0xA0;
constexpr uint32_t kVkRShift = 0xA1;
constexpr uint32_t kVkRControl = 0xA3;

constexpr float kVideoOffsetStep = 0.001f;
constexpr float kRotationStep = 0.1f;  // degrees

// Skins of the keyboard the settings select; a keyboard index outside the
// list selects none.
size_t SkinCount(const Settings& settings) {
    if (settings.keyboardIndex < 0 ||
        static_cast<size_t>(settings.keyboardIndex) >= settings.keyboards.size()) {
        return 0;
    }
    return settings.keyboards[static_cast<size_t>(settings.keyboardIndex)].skins.size();
}

// |counter| mod n, taken in 64 bits so that |INT_MIN| does not overflow.
int SkinForCounter(int counter, size_t n) {
    int64_t magnitude = counter < 0 ? -static_cast<int64_t>(counter) : counter;
    return static_cast<int>(static_cast<uint64_t>(magnitude) % n);
}

// The counter steps by wrapping, never by overflowing.
int Step(int counter, int by) {
    return static_cast<int>(static_cast<uint32_t>(counter) + static_cast<uint32_t>(by));
}

}  // namespace

KeyLogger::KeyLogger(KeyHighlighter highlight, std::optional<HotkeyTargets> hotkeys,
                     platform::KeyboardHooks& hooks)
    : hooks_(hooks), highlight_(std::move(highlight)), hotkeys_(std::move(hotkeys)) {
    if (hotkeys_) skinCycleCounter_ = hotkeys_->skinCycleCounter;
    hookHandle_ = hooks_.Install([this](int code, uint64_t wParam, int64_t lParam) {
        return LowLevelKeyboardHook(code, wParam, lParam);
    });
    if (!hookHandle_) {
        platform::ShowMessageBox("Error", "Failed to install hook!", platform::MessageIcon::Error);
    }
}

KeyLogger::~KeyLogger() {
    if (hookHandle_) hooks_.Remove(hookHandle_);
}

int64_t KeyLogger::LowLevelKeyboardHook(int code, uint64_t wParam, int64_t lParam) {
    if (code < 0 || lParam == 0) return hooks_.CallNext(hookHandle_, code, wParam, lParam);

    bool pressed;
    switch (wParam) {
        case platform::kWmKeyDown:
        case platform::kWmSysKeyDown:
            pressed = true;
            break;
        case platform::kWmKeyUp:
        case platform::kWmSysKeyUp:
            pressed = false;
            break;
        default:
            return hooks_.CallNext(hookHandle_, code, wParam, lParam);
    }
    const auto* event = reinterpret_cast<const platform::KeyboardHookEvent*>(lParam);
    uint32_t vk = event->vkCode;
    if (vk <= 0xFF && highlight_) highlight_(vk, pressed);

    switch (vk) {
        case kVkPrior:
            pageUp_ = pressed;
            break;
        case kVkNext:
            pageDown_ = pressed;
            break;
        case kVkLeft:
            left_ = pressed;
            break;
        case kVkUp:
            up_ = pressed;
            break;
        case kVkRight:
            right_ = pressed;
            break;
        case kVkDown:
            down_ = pressed;
            break;
        case kVkLShift:
            leftShift_ = pressed;
            break;
        case kVkRShift:
            rightShift_ = pressed;
            break;
        case kVkRControl:
            rightControl_ = pressed;
            break;
        default:
            break;
    }
    if (hotkeys_) EvaluateHotkeys();
    return hooks_.CallNext(hookHandle_, code, wParam, lParam);
}

void KeyLogger::EvaluateHotkeys() {
    bool arrow = left_ || up_ || right_ || down_;
    if (leftShift_ || rightShift_) {
        if (rightControl_ && arrow) CycleSkinHotkey();
        return;
    }
    if (!rightControl_) return;
    if (arrow) NudgeVideoOffsetHotkey();
    if (pageDown_ || pageUp_) {
        TurnKeyboard(pageDown_ ? -kRotationStep : kRotationStep);
        pageUp_ = false;
        pageDown_ = false;
    }
}

void KeyLogger::CycleSkinHotkey() {
    if (right_) {
        skinCycleCounter_ = Step(skinCycleCounter_, 1);
        right_ = false;
    } else if (left_) {
        skinCycleCounter_ = Step(skinCycleCounter_, -1);
        left_ = false;
    }
    SettingsRecord* record = hotkeys_->settings;
    if (!record) return;
    std::shared_ptr<Settings> current = record->load();
    if (!current || SkinCount(*current) == 0) return;
    int counter = skinCycleCounter_;
    ChangeSettings(*record, [counter](Settings& s) {
        // The lists may have been replaced since the test above.
        if (size_t n = SkinCount(s)) s.skinIndex = SkinForCounter(counter, n);
    });
}

void KeyLogger::NudgeVideoOffsetHotkey() {
    int axis = 0;
    float step = 0;
    if (right_) {
        step = kVideoOffsetStep;
    } else if (left_) {
        step = -kVideoOffsetStep;
    } else if (up_) {
        axis = 1;
        step = kVideoOffsetStep;
    } else {
        axis = 1;
        step = -kVideoOffsetStep;
    }
    left_ = up_ = right_ = down_ = false;
    if (KeyboardManager* manager = hotkeys_->keyboardManager) {
        manager->Update([&](KeyboardState& s) { s.videoOffset[axis] += step; });
    }
}

void KeyLogger::TurnKeyboard(float degrees) {
    if (KeyboardManager* manager = hotkeys_->keyboardManager) {
        manager->Update([&](KeyboardState& s) { s.keyboardRotation[1] += degrees; });
    }
}

}  // namespace tarmin
