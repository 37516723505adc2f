// Low-level keyboard hook: stands in for the desktop's system-wide low-level
// keyboard hook, which calls a procedure for every key press and release on
// the machine, whatever window has the focus.
//
// Needs: an X server with the X Input extension 2 (raw key events), reached
// through DISPLAY. Each hook opens an X connection of its own and listens on
// the root window: the window layer's pump reads and drops every event of the
// shared connection that it does not route. Key codes come from key_codes.h.
//
// What a procedure sees: code kHcAction, wParam one of kWmKeyDown, kWmKeyUp,
// kWmSysKeyDown and kWmSysKeyUp (the SYS forms while a left or right Alt key
// is held, the Alt key's own press included), lParam the address of a
// KeyboardHookEvent that stays valid for the call. Raw events carry no
// auto-repeat, so the hook repeats the key pressed last while it is held, at
// the X server's repeat delay and rate and only for keys the server repeats;
// as with a hardware keyboard, pressing another key ends the repeat.
//
// Does not: consume, change or delay keys for other applications (the X
// server gives every key to its clients whatever a hook does, so passing an
// event on is all CallNext can do, and it reports 0), report keys that have
// no virtual-key code, or tell injected keys apart.
//
// Thread rules: Install on the thread that is to receive the events. The
// procedure is called only on that thread, inside its PeekMessage and
// GetMessage (window.h), in event order; keys that arrive while the thread
// does not pump wait in the X connection. Repeats that fell due much earlier
// than the pump ran are dropped, so a thread that resumes pumping gets no
// burst of them. Remove from any thread: once it returns the procedure is not
// called again, and a call under way on the installing thread has finished
// (unless Remove runs inside the procedure itself). A hook whose thread ended
// is never called; Remove still frees it.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

// Window messages of key events, as the original system numbers them.
inline constexpr uint32_t kWmKeyDown = 0x0100;
inline constexpr uint32_t kWmKeyUp = 0x0101;
inline constexpr uint32_t kWmSysKeyDown = 0x0104;
inline constexpr uint32_t kWmSysKeyUp = 0x0105;

// The hook code of an event the procedure is to act on. Negative codes are
// to be passed on untouched.
inline constexpr int kHcAction = 0;

// KeyboardHookEvent::flags.
inline constexpr uint32_t kLlkhfExtended = 0x01;  // scan code sent with the 0xE0 prefix
inline constexpr uint32_t kLlkhfAltDown = 0x20;   // an Alt key is held
inline constexpr uint32_t kLlkhfUp = 0x80;        // the key is being released

struct KeyboardHookEvent {
    uint32_t vkCode = 0;  // Windows virtual-key code, 1..254
    uint32_t scanCode = 0;
    uint32_t flags = 0;
    uint32_t time = 0;  // milliseconds of the steady clock, cut to 32 bits
    uint64_t extraInfo = 0;
};

using KeyboardHookHandle = uint64_t;  // 0: no hook
using KeyboardHookProcedure = std::function<int64_t(int code, uint64_t wParam, int64_t lParam)>;

// The hook calls, as an interface so tests can drive a hook owner without an
// X server (see fake_keyboard_hook.h).
class KeyboardHooks {
  public:
    virtual ~KeyboardHooks() = default;

    // Installs the procedure for the calling thread. 0 when there is no
    // display, the server lacks the X Input extension 2, or it refuses.
    virtual KeyboardHookHandle Install(KeyboardHookProcedure procedure) = 0;
    // Passes an event on to the next hook; its result, 0 when there is none.
    virtual int64_t CallNext(KeyboardHookHandle hook, int code, uint64_t wParam,
                             int64_t lParam) = 0;
    // False for an unknown or already removed handle.
    virtual bool Remove(KeyboardHookHandle hook) = 0;
};

// The X11 hooks of this process (in platform_gl, beside the message pump).
KeyboardHooks& SystemKeyboardHooks();

}  // namespace platform
