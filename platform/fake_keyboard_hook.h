// A keyboard hook for tests: installs without an X server, lets the test
// send events to the installed procedures as the pump would, and records
// every event a procedure passes on.
//
// Thread rules: one thread, the test's.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "platform/keyboard_hook.h"

namespace platform {

class FakeKeyboardHooks : public KeyboardHooks {
  public:
    struct PassedOn {
        KeyboardHookHandle hook;
        int code;
        uint64_t wParam;
        int64_t lParam;
    };

    KeyboardHookHandle Install(KeyboardHookProcedure procedure) override;
    int64_t CallNext(KeyboardHookHandle hook, int code, uint64_t wParam, int64_t lParam) override;
    bool Remove(KeyboardHookHandle hook) override;

    // Calls every installed procedure, oldest first, with the arguments
    // unchanged; the last one's result, 0 when none is installed.
    int64_t Send(int code, uint64_t wParam, int64_t lParam);
    // A key event of the given message with the virtual-key code, as the
    // X11 hook would build it (flags from the message).
    int64_t SendKey(uint64_t wParam, uint32_t vkCode);

    bool IsInstalled(KeyboardHookHandle hook) const { return procedures_.count(hook) != 0; }
    size_t InstalledCount() const { return procedures_.size(); }

    // Install refuses while set, as the X11 hook does without a display.
    bool failInstall = false;
    // What CallNext answers.
    int64_t nextResult = 0;
    std::vector<PassedOn> passedOn;

  private:
    std::map<KeyboardHookHandle, KeyboardHookProcedure> procedures_;
    KeyboardHookHandle next_ = 1;
};

}  // namespace platform
