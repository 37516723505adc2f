// The window that carries the engine's GL context. The engine renders only
// into off-screen targets, but a GL context needs a window: this one is never
// shown (the legacy build shows its own, smaller, through the options). After
// Create, the context is current on the creating thread and GLEW's entry
// points are loaded; that thread keeps it current for the window's life.
//
// Thread rules: create, use and pump messages on one thread; release on a
// thread that has no other context current (the Scene's teardown).
#pragma once

#include <cstdint>

#include "platform/gl_context.h"
#include "platform/message_box.h"
#include "platform/window.h"

namespace tarmin {

inline constexpr const char* kGlWindowClassName = "PimTarminOverlayWindow";

// What differs between the engine and the legacy build.
struct GlWindowOptions {
    int width = 2048;
    int height = 1536;
    const char* title = "Tarmin";
    bool visible = false;
    platform::MessageIcon errorIcon = platform::MessageIcon::Warning;
    bool traceGlew = false;  // "InitGlew" and its outcome on stdout
    // A close request hides the window instead of destroying it: the drawable
    // of a shown window carries the context that later frames still use.
    bool hideOnClose = false;
};

class GlWindow {
  public:
    GlWindow() = default;
    // Release: no context current, the context deleted. A shown window is
    // destroyed with it; a hidden one and the class stay until the process
    // ends.
    ~GlWindow();
    GlWindow(const GlWindow&) = delete;
    GlWindow& operator=(const GlWindow&) = delete;

    // Registers the class, creates the window and its context. A failed
    // registration or window creation shows "Window Registration Failed!" or
    // "Window Creation Failed!" (title "Error!") and leaves no context.
    GlWindow* Create(const GlWindowOptions& options = {});
    // The context part of Create: made, made current, GLEW started. A context
    // that cannot be made or made current leaves GlContext() 0.
    void CreateGlContext();

    // True when the context exists and was current on the creating thread;
    // GL may be called there only then.
    bool HasContext() const { return glContext_ != 0; }

    platform::WindowHandle Window() const { return window_; }
    platform::GlContext GlContext() const { return glContext_; }
    const platform::WindowClass& WindowClass() const { return windowClass_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    unsigned GlewResult() const { return glewResult_; }

  private:
    GlWindowOptions options_;
    platform::WindowHandle window_ = 0;
    platform::GlContext glContext_ = 0;
    platform::WindowClass windowClass_;
    int32_t width_ = 2048;
    int32_t height_ = 1536;
    unsigned glewResult_ = 0;
};

// WM_CLOSE destroys the window, WM_DESTROY posts the quit message; nothing in
// the engine ends on either.
int64_t GlWindowProc(platform::WindowHandle window, uint32_t message, uint64_t wParam,
                     int64_t lParam);

// The procedure of windows made with hideOnClose: WM_CLOSE hides the window;
// everything else as GlWindowProc.
int64_t HideOnCloseWindowProc(platform::WindowHandle window, uint32_t message, uint64_t wParam,
                              int64_t lParam);

// glewExperimental := true, then glewInit; its result.
unsigned InitGlew();

}  // namespace tarmin
