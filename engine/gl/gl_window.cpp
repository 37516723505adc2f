#include "gl/gl_window.h"

#include "platform/trace.h"

namespace tarmin {

int64_t GlWindowProc(platform::WindowHandle window, uint32_t message, uint64_t wParam,
                     int64_t lParam) {
    switch (message) {
        case platform::kWmClose:
            platform::DestroyWindow(window);
            return 0;
        case platform::kWmDestroy:
            platform::PostQuitMessage(0);
            return 0;
        default:
            return platform::DefaultWindowProcedure(window, message, wParam, lParam);
    }
}

int64_t HideOnCloseWindowProc(platform::WindowHandle window, uint32_t message, uint64_t wParam,
                              int64_t lParam) {
    if (message == platform::kWmClose) {
        platform::ShowWindow(window, false);
        return 0;
    }
    return GlWindowProc(window, message, wParam, lParam);
}

unsigned InitGlew() {
    return platform::InitGlew();
}

GlWindow* GlWindow::Create(const GlWindowOptions& options) {
    options_ = options;
    windowClass_ = platform::WindowClass{
        kGlWindowClassName, options.hideOnClose ? HideOnCloseWindowProc : GlWindowProc};
    width_ = options.width;
    height_ = options.height;

    if (!platform::RegisterWindowClass(windowClass_)) {
        platform::ShowMessageBox("Error!", "Window Registration Failed!", options.errorIcon);
        return this;
    }
    window_ = platform::CreateWindow(
        {kGlWindowClassName, options.title, width_, height_, options.visible});
    if (window_ == 0) {
        platform::ShowMessageBox("Error!", "Window Creation Failed!", options.errorIcon);
        return this;
    }
    CreateGlContext();
    return this;
}

void GlWindow::CreateGlContext() {
    platform::GlContext context = platform::CreateGlContext(window_);
    if (context == 0) return;
    if (!platform::MakeGlContextCurrent(window_, context)) {
        platform::DeleteGlContext(context);
        return;
    }
    glContext_ = context;
    if (options_.traceGlew) {
        platform::Trace("InitGlew\n");
    }
    glewResult_ = InitGlew();
    if (options_.traceGlew) {
        platform::Trace(glewResult_ == 0 ? "glew initialized\n" : "error initializing glew\n");
    }
}

GlWindow::~GlWindow() {
    platform::MakeGlContextCurrent(0, 0);
    if (glContext_ != 0) platform::DeleteGlContext(glContext_);
    if (options_.visible && window_ != 0) platform::DestroyWindow(window_);
}

}  // namespace tarmin
