// Shared between window.cpp and gl_context.cpp only: the process's one X
// connection and the native side of a window. Not part of the platform
// interface.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/window.h"

namespace platform::x11 {

// The process-wide connection, opened on first use after XInitThreads and
// with the error handler installed; null while there is no display. Never
// closed: GL contexts made on it may outlive every window. The message pump
// reads and drops every event of this connection but the close request, so
// anything that needs other events (the keyboard hook) opens its own.
Display* SharedDisplay();

// A connection of the caller's own, opened after XInitThreads and with the
// non-fatal error handler installed; null without a display. The caller
// closes it with XCloseDisplay.
Display* OpenPrivateDisplay();

struct NativeWindow {
    Display* display = nullptr;
    ::Window xid = 0;
    XVisualInfo* visual = nullptr;  // the GL visual, null when GLX offered none
};

// False for an unknown window.
bool FindNativeWindow(WindowHandle window, NativeWindow* out);

}  // namespace platform::x11
