// A GL context of the test's own, for tests that hand textures to a VR
// runtime without a window. Include after gtest: X11's macros (None, Bool)
// would break its templates. The program links GL and X11.
#pragma once

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

namespace testing_support {

// A 1x1 pbuffer context current on this thread for the test's life.
class PbufferContext {
  public:
    PbufferContext() {
        display_ = XOpenDisplay(nullptr);
        if (!display_) return;
        const int attributes[] = {GLX_DRAWABLE_TYPE,
                                  GLX_PBUFFER_BIT,
                                  GLX_RENDER_TYPE,
                                  GLX_RGBA_BIT,
                                  GLX_RED_SIZE,
                                  8,
                                  None};
        int count = 0;
        GLXFBConfig* configs =
            glXChooseFBConfig(display_, DefaultScreen(display_), attributes, &count);
        if (!configs || count == 0) return;
        const int size[] = {GLX_PBUFFER_WIDTH, 1, GLX_PBUFFER_HEIGHT, 1, None};
        pbuffer_ = glXCreatePbuffer(display_, configs[0], size);
        context_ = glXCreateNewContext(display_, configs[0], GLX_RGBA_TYPE, nullptr, True);
        XFree(configs);
        ok_ = context_ && glXMakeContextCurrent(display_, pbuffer_, pbuffer_, context_);
    }
    ~PbufferContext() {
        if (!display_) return;
        glXMakeContextCurrent(display_, None, None, nullptr);
        if (context_) glXDestroyContext(display_, context_);
        if (pbuffer_) glXDestroyPbuffer(display_, pbuffer_);
        XCloseDisplay(display_);
    }
    bool ok() const { return ok_; }

  private:
    Display* display_ = nullptr;
    GLXPbuffer pbuffer_ = 0;
    GLXContext context_ = nullptr;
    bool ok_ = false;
};

}  // namespace testing_support
