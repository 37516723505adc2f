// GL contexts: stands in for the desktop's legacy GL context calls on a
// window's device context.
//
// Needs: a window of window.h (its visual was chosen for GL: RGBA, 8 bits per
// colour, no alpha, 16 bits of depth, double buffered) and GLX on its display.
// The context is a legacy one (glXCreateContext), so it is the compatibility
// profile; Mesa's llvmpipe gives GL 4.5 with it. GLEW's entry points are
// loaded by InitGlew once a context is current.
//
// Does not: request core or versioned contexts, share contexts, or choose a
// pixel format after the window exists (X fixes the visual at creation).
//
// Thread rules: a context is current on at most one thread; make it current,
// use it and release it on the same thread. Deleting a context that is still
// current on another thread only marks it for deletion (GLX rules).
#pragma once

#include <cstdint>

#include "platform/window.h"

namespace platform {

using GlContext = uint64_t;  // 0: no context

// 0 when the window is unknown or GLX cannot make a context for it.
GlContext CreateGlContext(WindowHandle window);

// Makes the context current on the calling thread with the window as its
// drawable; (0, 0) releases the calling thread's current context.
bool MakeGlContextCurrent(WindowHandle window, GlContext context);

// Releases the context; unknown or 0 is ignored.
void DeleteGlContext(GlContext context);

// True when the calling thread has a GL context current. GL entry points may
// be called only then.
bool HasCurrentGlContext();

// glewExperimental := true, then glewInit on the current context; returns
// glewInit's result (0 is success).
unsigned InitGlew();

// Presents the back buffer of a double-buffered window.
bool SwapWindowBuffers(WindowHandle window);

}  // namespace platform
