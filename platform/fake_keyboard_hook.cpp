/*
 * Keeps installed procedures in a map by handle and calls them directly: SendKey builds an event
 * for Send, which runs the procedures, while CallNext only records what they pass on and returns a
 * preset result.
 */
#include "platform/fake_keyboard_hook.h"

#include <utility>

namespace platform {

KeyboardHookHandle FakeKeyboardHooks::Install(KeyboardHookProcedure procedure) {
    if (failInstall || !procedure) return 0;
    KeyboardHookHandle handle = next_++;
    procedures_.emplace(handle, std::move(procedure));
    return handle;
}

int64_t FakeKeyboardHooks::CallNext(KeyboardHookHandle hook, int code, uint64_t wParam,
                                    int64_t lParam) {
    passedOn.push_back({hook, code, wParam, lParam});
    return nextResult;
}

bool FakeKeyboardHooks::Remove(KeyboardHookHandle hook) {
    return procedures_.erase(hook) != 0;
}

int64_t FakeKeyboardHooks::Send(int code, uint64_t wParam, int64_t lParam) {
    int64_t result = 0;
    // A procedure may remove hooks; walk a copy.
    auto procedures = procedures_;
    for (auto& [handle, procedure] : procedures) {
        // Skips a procedure that an earlier one has just removed; one installed meanwhile waits
        // for the next Send.
        if (procedures_.count(handle)) result = procedure(code, wParam, lParam);
    }
    return result;
}

int64_t FakeKeyboardHooks::SendKey(uint64_t wParam, uint32_t vkCode) {
    KeyboardHookEvent event;
    event.vkCode = vkCode;
    if (wParam == kWmSysKeyDown || wParam == kWmSysKeyUp) event.flags |= kLlkhfAltDown;
    if (wParam == kWmKeyUp || wParam == kWmSysKeyUp) event.flags |= kLlkhfUp;
    // The event is a local, so its address is valid only until Send returns.
    return Send(kHcAction, wParam, reinterpret_cast<int64_t>(&event));
}

}  // namespace platform
