#include "gl/gl_window.h"

#include <cstdio>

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
    windowClass = platform::WindowClass{kGlWindowClassName,
                                        options.hideOnClose ? HideOnCloseWindowProc : GlWindowProc};
    width = options.width;
    height = options.height;

    if (!platform::RegisterWindowClass(windowClass)) {
        platform::ShowMessageBox("Error!", "Window Registration Failed!", options.errorIcon);
        return this;
    }
    window = platform::CreateWindow({kGlWindowClassName, "Tarmin", width, height, options.visible});
    if (window == 0) {
        platform::ShowMessageBox("Error!", "Window Creation Failed!", options.errorIcon);
        return this;
    }
    CreateGlContext();
    return this;
}

void GlWindow::CreateGlContext() {
    platform::GlContext context = platform::CreateGlContext(window);
    if (context == 0) return;
    if (!platform::MakeGlContextCurrent(window, context)) {
        platform::DeleteGlContext(context);
        return;
    }
    glContext = context;
    if (options_.traceGlew) {
        std::printf("InitGlew\n");
        std::fflush(stdout);
    }
    glewResult = InitGlew();
    if (options_.traceGlew) {
        std::printf(glewResult == 0 ? "glew initialized\n" : "error initializing glew\n");
        std::fflush(stdout);
    }
}

GlWindow::~GlWindow() {
    platform::MakeGlContextCurrent(0, 0);
    if (glContext != 0) platform::DeleteGlContext(glContext);
    if (options_.visible && window != 0) platform::DestroyWindow(window);
}

}  // namespace tarmin
