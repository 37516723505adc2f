// The owner of the low-level keyboard hook: every key press and release
// lights or unlights the matching key of the model, and a few Right Ctrl
// combinations act as hotkeys:
//   Shift + Right Ctrl + Left/Right   previous/next skin of the keyboard
//   Right Ctrl + arrows               video offset x/y by 0.001
//   Right Ctrl + Page Up/Page Down    keyboard rotation about y by +/-0.1 degrees
// No key is ever consumed: every event is passed on unchanged.
//
// Needs: the thread that constructs it to pump its messages (platform/window.h
// PeekMessage); the hook is called only there. It gets what it changes as
// arguments and never reaches the engine state itself, so a build without
// hotkeys can use it for highlighting alone.
//
// Thread rules: the hook procedure, the key-state flags and the skin counter
// belong to the constructing thread. The keyboard manager and the settings
// record are changed through their own guarded calls, so other threads may
// use them meanwhile. The destructor may run on any thread: once it has
// removed the hook, the procedure is not called again.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "config/settings.h"
#include "platform/keyboard_hook.h"

namespace tarmin {

class KeyboardManager;

// Marks every key shape named for the virtual-key code pressed or released:
// the scene's HighlightKeyByVk. Called only with codes 0..255.
using KeyHighlighter = std::function<void(uint32_t code, bool pressed)>;

// What the hotkeys change; both outlive the KeyLogger.
struct HotkeyTargets {
    // Video offset and keyboard rotation; null: those hotkeys change nothing.
    KeyboardManager* keyboardManager = nullptr;
    // Skin index of the current keyboard; null: the skin hotkey only counts.
    SettingsRecord* settings = nullptr;
    // Where the skin counter starts: the skin index in use.
    int skinCycleCounter = 0;
};

class KeyLogger {
  public:
    // Installs the hook for the calling thread. Without hotkeys only the
    // highlighting runs. When installing fails, shows the message box
    // "Failed to install hook!" (title "Error") and goes on without the hook.
    KeyLogger(KeyHighlighter highlight, std::optional<HotkeyTargets> hotkeys,
              platform::KeyboardHooks& hooks = platform::SystemKeyboardHooks());
    // Removes the hook.
    ~KeyLogger();
    KeyLogger(const KeyLogger&) = delete;
    KeyLogger& operator=(const KeyLogger&) = delete;

    // 0 when installing failed.
    platform::KeyboardHookHandle KeyboardHookHandle() const { return hookHandle_; }

    // The hook procedure: highlights the key, tracks the hotkey keys,
    // evaluates the hotkeys after every event, and passes the event on with
    // its arguments unchanged. lParam is the address of a
    // platform::KeyboardHookEvent; negative codes are passed on untouched.
    int64_t LowLevelKeyboardHook(int code, uint64_t wParam, int64_t lParam);

    int SkinCycleCounter() const { return skinCycleCounter_; }

  private:
    void EvaluateHotkeys();
    void CycleSkinHotkey();
    void NudgeVideoOffsetHotkey();
    void TurnKeyboard(float degrees);

    platform::KeyboardHooks& hooks_;
    KeyHighlighter highlight_;
    std::optional<HotkeyTargets> hotkeys_;
    platform::KeyboardHookHandle hookHandle_ = 0;

    // Held from a key's down event until its up event, or until a hotkey
    // that used it clears it. Either Shift counts; only Right Ctrl serves.
    bool pageUp_ = false;
    bool pageDown_ = false;
    bool left_ = false;
    bool up_ = false;
    bool right_ = false;
    bool down_ = false;
    bool leftShift_ = false;
    bool rightShift_ = false;
    bool rightControl_ = false;
    int skinCycleCounter_ = 0;
};

}  // namespace tarmin
