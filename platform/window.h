// Windows and message queues: stands in for the desktop's window classes,
// top-level windows and per-thread message queues.
//
// Needs: an X11 display (DISPLAY); Xlib is put into thread-safe mode
// (XInitThreads) before this layer makes any other X call, and a non-fatal X
// error handler is installed, so a failing X request is reported on stderr
// instead of ending the process. Without a display, registering a class still
// works and creating a window fails (null handle), which callers treat as the
// window-creation failure of the original system.
//
// Does not: draw anything (windows exist to carry a GL context, see
// gl_context.h), translate keyboard input into window messages, or resize.
// Of the window manager's messages only the close request of a visible window
// arrives, as kWmClose.
//
// Thread rules: a window belongs to the thread that created it; its messages
// go to that thread's queue and are removed only there. PostMessage works from
// any thread. PeekMessage and GetMessage first run the message-pump hooks that
// were added on the calling thread (a keyboard hook delivers its events from
// there, so its callbacks run inside the pump, on the installing thread), then
// route pending X events, then remove one message. Handles are numbers, never
// reused, so a stale handle is simply unknown.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

using WindowHandle = uint64_t;  // 0: no window

// Message numbers as the original system's, so its code reads the same.
inline constexpr uint32_t kWmDestroy = 0x0002;
inline constexpr uint32_t kWmClose = 0x0010;
inline constexpr uint32_t kWmQuit = 0x0012;

struct Message {
    WindowHandle window = 0;  // 0 for thread messages such as kWmQuit
    uint32_t message = 0;
    uint64_t wParam = 0;
    int64_t lParam = 0;
};

using WindowProcedure = int64_t (*)(WindowHandle window, uint32_t message, uint64_t wParam,
                                    int64_t lParam);

struct WindowClass {
    std::string name;
    WindowProcedure procedure = nullptr;
};

// Process-wide. False when the name is empty, already registered, or the
// procedure is null; classes stay registered until the process ends.
bool RegisterWindowClass(const WindowClass& windowClass);

struct WindowOptions {
    std::string className;
    std::string title;
    int width = 0;
    int height = 0;
    bool visible = false;  // mapped at once; hidden windows are never mapped
};

// A top-level window with a visual that GL contexts can use. 0 when the class
// is unknown, the size is not positive, there is no display or X refuses.
WindowHandle CreateWindow(const WindowOptions& options);

// Sends kWmDestroy to the window's procedure on the calling thread, then
// destroys the X window. False for an unknown handle.
bool DestroyWindow(WindowHandle window);

bool IsWindow(WindowHandle window);
// True while the window is mapped and viewable on the display.
bool IsWindowVisible(WindowHandle window);
// Maps (shows) or unmaps (hides) the window. The window, its drawable and any
// GL context made on it stay. False for an unknown handle.
bool ShowWindow(WindowHandle window, bool visible);

// What a procedure returns for messages it does not handle itself: kWmClose
// destroys the window, everything else is ignored with result 0.
int64_t DefaultWindowProcedure(WindowHandle window, uint32_t message, uint64_t wParam,
                               int64_t lParam);

// Queues the message for the window's owner thread. False for an unknown
// window or when the owner thread has ended.
bool PostMessage(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);

// Queues kWmQuit with the exit code for the calling thread.
void PostQuitMessage(int exitCode);

// Removes the first message of the calling thread's queue into *out; false
// when there is none. Never blocks.
bool PeekMessage(Message* out);

// Waits until the calling thread has a message and removes it into *out.
// False when it is kWmQuit, else true.
bool GetMessage(Message* out);

// Calls the procedure of the message's window; 0 for thread messages and
// unknown windows.
int64_t DispatchMessage(const Message& message);

// Runs at the start of every PeekMessage and GetMessage poll on the calling
// thread. A hook may call its own callbacks and post messages; it must not
// block. Returns an id for RemovePumpHook (never 0).
using PumpHook = std::function<void()>;
int AddPumpHook(PumpHook hook);
// Removes a hook of the calling thread; false when it is unknown there.
bool RemovePumpHook(int id);
// Runs the calling thread's pump hooks as PeekMessage does first, and removes
// no message: a keyboard hook delivers its pending events now.
void RunPumpHooks();

// Number of X errors reported by the error handler so far. Compare it before
// and after a synced request to learn whether the request failed.
int XErrorCount();

}  // namespace platform
