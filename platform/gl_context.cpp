#include "platform/gl_context.h"

// GLEW before any other GL header.
#include <GL/glew.h>
#include <GL/glx.h>

#include <mutex>
#include <unordered_map>

#include "x11_internal.h"

namespace platform {
namespace {

struct Contexts {
    std::mutex mutex;
    std::unordered_map<GlContext, GLXContext> byHandle;
    GlContext next = 1;
};

Contexts& C() {
    static Contexts* contexts = new Contexts;
    return *contexts;
}

GLXContext Find(GlContext context) {
    Contexts& c = C();
    std::lock_guard<std::mutex> lock(c.mutex);
    auto it = c.byHandle.find(context);
    return it == c.byHandle.end() ? nullptr : it->second;
}

}  // namespace

GlContext CreateGlContext(WindowHandle window) {
    x11::NativeWindow native;
    if (!x11::FindNativeWindow(window, &native) || !native.visual) return 0;
    int errorsBefore = XErrorCount();
    GLXContext context = glXCreateContext(native.display, native.visual, nullptr, True);
    XSync(native.display, False);
    if (!context) return 0;
    if (XErrorCount() != errorsBefore) {
        glXDestroyContext(native.display, context);
        return 0;
    }
    Contexts& c = C();
    std::lock_guard<std::mutex> lock(c.mutex);
    GlContext handle = c.next++;
    c.byHandle[handle] = context;
    return handle;
}

bool MakeGlContextCurrent(WindowHandle window, GlContext context) {
    if (window == 0 && context == 0) {
        Display* display = glXGetCurrentDisplay();
        if (!display) return true;  // nothing current on this thread
        return glXMakeCurrent(display, None, nullptr) == True;
    }
    x11::NativeWindow native;
    GLXContext glx = Find(context);
    if (!glx || !x11::FindNativeWindow(window, &native)) return false;
    return glXMakeCurrent(native.display, native.xid, glx) == True;
}

void DeleteGlContext(GlContext context) {
    GLXContext glx;
    {
        Contexts& c = C();
        std::lock_guard<std::mutex> lock(c.mutex);
        auto it = c.byHandle.find(context);
        if (it == c.byHandle.end()) return;
        glx = it->second;
        c.byHandle.erase(it);
    }
    Display* display = x11::SharedDisplay();
    if (!display) return;
    glXDestroyContext(display, glx);
    XFlush(display);
}

bool HasCurrentGlContext() {
    return glXGetCurrentContext() != nullptr;
}

unsigned InitGlew() {
    glewExperimental = GL_TRUE;
    GLenum result = glewInit();
    // glewInit may leave a GL error behind on some drivers; it is not ours.
    if (HasCurrentGlContext()) glGetError();
    return result;
}

bool SwapWindowBuffers(WindowHandle window) {
    x11::NativeWindow native;
    if (!x11::FindNativeWindow(window, &native)) return false;
    glXSwapBuffers(native.display, native.xid);
    return true;
}

}  // namespace platform
