// Windows, message queues and GL contexts under Xvfb (CTest gives every test
// program the suite's private Xvfb when no DISPLAY is set). Every case runs in a process of its own
// (CTest starts each test separately), so the one X connection and the
// registered classes start fresh.
#include "platform/window.h"

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/gl_context.h"
#include "testing/test_support.h"

// Xlib's macros (None, Bool, Status) must come after gtest's templates.
#include <X11/Xlib.h>

namespace {

using platform::Message;

// One call of RecordingProcedure. The lParam is not kept, so a test that cares about it has to
// read it from the Message itself.
struct Seen {
    platform::WindowHandle window;
    uint32_t message;
    uint64_t wParam;
};
// Appended to by RecordingProcedure without a lock, which holds because the tests dispatch only
// from the thread that runs the test body. A test that counts entries clears it first.
std::vector<Seen> g_seen;

// Records the call before handling it. The order matters for a close: the default handling
// destroys the window and calls back in here with kWmDestroy, so recording afterwards would list
// the destroy ahead of the close that caused it.
int64_t RecordingProcedure(platform::WindowHandle window, uint32_t message, uint64_t wParam,
                           int64_t lParam) {
    g_seen.push_back({window, message, wParam});
    // This quit message is what the close test finds in the queue after the window is gone.
    if (message == platform::kWmDestroy) {
        platform::PostQuitMessage(0);
        return 0;
    }
    // Closing depends on this call, since the procedure itself does nothing with kWmClose beyond
    // recording it.
    return platform::DefaultWindowProcedure(window, message, wParam, lParam);
}

// Registers the class and creates one 64 by 48 window of it. The result of the registration is
// ignored, so a name that is already taken keeps its first registration. Creation failure shows up
// as handle 0, which the callers assert on.
platform::WindowHandle MakeWindow(const std::string& cls, bool visible = false) {
    platform::RegisterWindowClass({cls, RecordingProcedure});
    return platform::CreateWindow({cls, "Tarmin", 64, 48, visible});
}

// The second "OneClass" is refused although its procedure is the same one, so the name alone
// decides. An empty name and a null procedure are refused as well.
TEST(WindowClass, RegistersOncePerName) {
    EXPECT_TRUE(platform::RegisterWindowClass({"OneClass", RecordingProcedure}));
    EXPECT_FALSE(platform::RegisterWindowClass({"OneClass", RecordingProcedure}));
    EXPECT_TRUE(platform::RegisterWindowClass({"OtherClass", RecordingProcedure}));
    EXPECT_FALSE(platform::RegisterWindowClass({"", RecordingProcedure}));
    EXPECT_FALSE(platform::RegisterWindowClass({"NoProcedure", nullptr}));
}

TEST(Window, HiddenStaysUnmappedVisibleIsMapped) {
    platform::WindowHandle hidden = MakeWindow("Hidden");
    ASSERT_NE(hidden, 0u);
    EXPECT_TRUE(platform::IsWindow(hidden));
    EXPECT_FALSE(platform::IsWindowVisible(hidden));

    // Uses the class that MakeWindow registered above, which shows that one class serves several
    // windows.
    platform::WindowHandle shown = platform::CreateWindow({"Hidden", "Tarmin", 64, 48, true});
    ASSERT_NE(shown, 0u);
    EXPECT_TRUE(platform::IsWindowVisible(shown));
    // Hiding keeps the window (and the drawable a GL context may use).
    EXPECT_TRUE(platform::ShowWindow(shown, false));
    EXPECT_FALSE(platform::IsWindowVisible(shown));
    EXPECT_TRUE(platform::IsWindow(shown));
    EXPECT_TRUE(platform::ShowWindow(shown, true));
    EXPECT_TRUE(platform::IsWindowVisible(shown));
    // A number well past the last handle given out here, standing for a window that does not
    // exist.
    EXPECT_FALSE(platform::ShowWindow(shown + 100, true));
    EXPECT_EQ(platform::CreateWindow({"NoSuchClass", "Tarmin", 64, 48, false}), 0u);
    // A zero width is refused with handle 0 even though the class is known.
    EXPECT_EQ(platform::CreateWindow({"Hidden", "Tarmin", 0, 48, false}), 0u);
}

TEST(Window, WithoutDisplayCreationFailsAndNothingCrashes) {
    // The child process keeps the missing DISPLAY and the posted quit message away from the test's
    // own process.
    auto r = testing_support::RunInChild([] {
        unsetenv("DISPLAY");
        CHILD_CHECK(platform::RegisterWindowClass({"NoDisplay", RecordingProcedure}));
        platform::WindowHandle w = platform::CreateWindow({"NoDisplay", "Tarmin", 64, 48, false});
        CHILD_CHECK(w == 0);
        // w is 0 at this point, so this also covers asking for a context on no window.
        CHILD_CHECK(platform::CreateGlContext(w) == 0);
        CHILD_CHECK(!platform::HasCurrentGlContext());
        // Releasing the current context counts as success even when there was none to release.
        CHILD_CHECK(platform::MakeGlContextCurrent(0, 0));
        Message m;
        // The queue needs no X connection: an empty one is reported as empty, and the quit message
        // posted next still arrives.
        CHILD_CHECK(!platform::PeekMessage(&m));
        platform::PostQuitMessage(3);
        // GetMessage returns false for the quit message yet still fills m, so the exit code 3 can
        // be read from wParam.
        CHILD_CHECK(!platform::GetMessage(&m) && m.message == platform::kWmQuit && m.wParam == 3);
        return 0;
    });
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

TEST(GlContext, LegacyContextIsCompatibilityProfileWithGlewLoaded) {
    platform::WindowHandle w = MakeWindow("Gl");
    ASSERT_NE(w, 0u);
    EXPECT_FALSE(platform::HasCurrentGlContext());
    platform::GlContext context = platform::CreateGlContext(w);
    ASSERT_NE(context, 0u);
    ASSERT_TRUE(platform::MakeGlContextCurrent(w, context));
    EXPECT_TRUE(platform::HasCurrentGlContext());
    // GLEW loads its function pointers through the current context, so this has to follow
    // MakeGlContextCurrent. The two pointers checked next are null until it has run.
    EXPECT_EQ(platform::InitGlew(), 0u);
    ASSERT_NE(glGenVertexArrays, nullptr);
    ASSERT_NE(glCreateShader, nullptr);

    GLint major = 0, minor = 0, profile = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    // Packs the version into one number: 3.3 gives 33 and 4.6 gives 46. If the queries failed, the
    // zeros set above would fail the check.
    EXPECT_GE(major * 10 + minor, 33) << glGetString(GL_VERSION);
    EXPECT_EQ(profile & GL_CONTEXT_CORE_PROFILE_BIT, 0);
    // The legacy clamp exists only in a compatibility context.
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // A core context would answer GL_CLAMP with GL_INVALID_ENUM, which the glGetError below would
    // pick up.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // A context is current on its own thread only.
    bool otherThreadHasOne = true;
    // The flag starts as true, so only a real answer from the thread can make it false. The join
    // comes before the read, so the two threads never touch it at once.
    std::thread([&] { otherThreadHasOne = platform::HasCurrentGlContext(); }).join();
    EXPECT_FALSE(otherThreadHasOne);

    // The context is released from this thread before it is deleted, so the delete does not act on
    // a current context.
    EXPECT_TRUE(platform::MakeGlContextCurrent(0, 0));
    EXPECT_FALSE(platform::HasCurrentGlContext());
    platform::DeleteGlContext(context);
    platform::DeleteGlContext(context);  // twice is harmless
}

TEST(MessageQueue, PeekRemovesOneInOrderAndDispatchReachesTheProcedure) {
    g_seen.clear();
    platform::WindowHandle w = MakeWindow("Queue");
    ASSERT_NE(w, 0u);
    Message m;
    EXPECT_FALSE(platform::PeekMessage(&m));
    ASSERT_TRUE(platform::PostMessage(w, 0x0400, 1, 0));
    // Posted while the first message still waits, so that the order of removal can be seen: wParam
    // 1 first, then 2.
    ASSERT_TRUE(platform::PostMessage(w, 0x0400, 2, 0));
    ASSERT_TRUE(platform::PeekMessage(&m));
    EXPECT_EQ(m.wParam, 1u);
    platform::DispatchMessage(m);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].window, w);
    EXPECT_EQ(g_seen[0].wParam, 1u);
    ASSERT_TRUE(platform::PeekMessage(&m));
    EXPECT_EQ(m.wParam, 2u);
    EXPECT_FALSE(platform::PeekMessage(&m));
}

TEST(MessageQueue, CloseDestroysTheWindowAndQuitIsJustAMessage) {
    g_seen.clear();
    platform::WindowHandle w = MakeWindow("Close");
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(platform::PostMessage(w, platform::kWmClose, 0, 0));
    Message m;
    ASSERT_TRUE(platform::PeekMessage(&m));
    EXPECT_EQ(m.message, platform::kWmClose);
    // The whole teardown runs inside this one call: the procedure records the close, the default
    // handling destroys the window, and the procedure is entered again for the destroy.
    EXPECT_EQ(platform::DispatchMessage(m), 0);
    EXPECT_FALSE(platform::IsWindow(w));
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].message, platform::kWmClose);
    EXPECT_EQ(g_seen[1].message, platform::kWmDestroy);

    // The destroy posted a quit message; it is removed and dispatched like any
    // other, and the stale handle is refused from then on.
    ASSERT_TRUE(platform::PeekMessage(&m));
    EXPECT_EQ(m.message, platform::kWmQuit);
    EXPECT_EQ(m.window, 0u);
    // The quit message has window 0, so no procedure runs for it and g_seen stays at two entries.
    EXPECT_EQ(platform::DispatchMessage(m), 0);
    EXPECT_FALSE(platform::PostMessage(w, 0x0400, 0, 0));
    EXPECT_FALSE(platform::DestroyWindow(w));
    // A message built by hand skips the check in PostMessage, so DispatchMessage has to refuse the
    // dead handle on its own.
    EXPECT_EQ(platform::DispatchMessage(Message{w, 0x0400, 0, 0}), 0);
    EXPECT_EQ(g_seen.size(), 2u);
}

TEST(MessageQueue, PostFromAnotherThreadWakesGetMessage) {
    platform::WindowHandle w = MakeWindow("Wake");
    ASSERT_NE(w, 0u);
    // The post may land before GetMessage starts or while it waits, and the test passes in both
    // cases. The lParam of -1 checks that the sign survives the trip.
    std::thread poster([w] { platform::PostMessage(w, 0x0400, 7, -1); });
    Message m;
    EXPECT_TRUE(platform::GetMessage(&m));
    poster.join();
    EXPECT_EQ(m.window, w);
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_EQ(m.lParam, -1);
    // Messages go to the owner's queue, not the poster's.
    bool posterSawOne = true;
    // This thread peeks at its own queue right after posting to a window owned by the test's
    // thread. The join ensures that the post is done before the owner peeks.
    std::thread([&] {
        platform::PostMessage(w, 0x0400, 8, 0);
        Message other;
        posterSawOne = platform::PeekMessage(&other);
    }).join();
    EXPECT_FALSE(posterSawOne);
    ASSERT_TRUE(platform::PeekMessage(&m));
    EXPECT_EQ(m.wParam, 8u);
}

TEST(MessageQueue, PumpHooksRunInsideThePeekOnTheirOwnThread) {
    platform::WindowHandle w = MakeWindow("Hooks");
    ASSERT_NE(w, 0u);
    int calls = 0;
    std::thread::id ranOn;
    int id = platform::AddPumpHook([&] {
        ++calls;
        ranOn = std::this_thread::get_id();
        // Posts on the first call only. The message has to be found by the very peek that is
        // running the hook, so the hooks must run before the queue is searched.
        if (calls == 1) platform::PostMessage(w, 0x0400, 42, 0);
    });
    ASSERT_NE(id, 0);
    // Another thread's pump does not run this thread's hooks.
    std::thread([] {
        Message m;
        platform::PeekMessage(&m);
    }).join();
    EXPECT_EQ(calls, 0);

    Message m;
    ASSERT_TRUE(platform::PeekMessage(&m));  // the event the hook delivered
    EXPECT_EQ(m.wParam, 42u);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ranOn, std::this_thread::get_id());

    EXPECT_TRUE(platform::RemovePumpHook(id));
    EXPECT_FALSE(platform::RemovePumpHook(id));
    // With the hook gone nothing refills the queue, and calls stays at 1.
    EXPECT_FALSE(platform::PeekMessage(&m));
    EXPECT_EQ(calls, 1);
}

TEST(MessageQueue, RunningThePumpHooksAloneRemovesNoMessage) {
    platform::WindowHandle w = MakeWindow("HooksAlone");
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(platform::PostMessage(w, 0x0400, 5, 0));
    int calls = 0;
    int id = platform::AddPumpHook([&] { ++calls; });
    // This run brings calls to 1 and the peek below brings it to 2, while the posted message stays
    // queued until that peek.
    platform::RunPumpHooks();
    EXPECT_EQ(calls, 1);
    Message m;
    ASSERT_TRUE(platform::PeekMessage(&m));  // still queued, and the hooks ran again
    EXPECT_EQ(m.wParam, 5u);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(platform::RemovePumpHook(id));
    platform::RunPumpHooks();
    EXPECT_EQ(calls, 2);
}

TEST(MessageQueue, WindowManagerCloseRequestArrivesAsClose) {
    g_seen.clear();
    // Other test programs share the X server: the title names this process.
    const std::string title = "Tarmin close " + std::to_string(::getpid());
    platform::RegisterWindowClass({"WmClose", RecordingProcedure});
    platform::WindowHandle w = platform::CreateWindow({"WmClose", title, 64, 48, true});
    ASSERT_NE(w, 0u);
    // Find the X window by its title from a connection of our own, then send
    // the close request a window manager would.
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    Window root, parent, *children = nullptr;
    // Only direct children of the root are searched, which finds the window as long as no window
    // manager has put it inside a frame of its own.
    unsigned count = 0;
    XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count);
    Window target = 0;
    for (unsigned i = 0; i < count; ++i) {
        char* name = nullptr;
        if (XFetchName(d, children[i], &name) && name) {
            if (name == title) target = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    ASSERT_NE(target, 0u);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = target;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    // With an empty event mask the X server delivers the event to the client that created the
    // target window, which is the connection the platform layer holds.
    XSendEvent(d, target, False, NoEventMask, &e);
    // Waits until the server has processed the request, so closing the connection cannot lose it.
    XSync(d, False);
    XCloseDisplay(d);

    Message m{};
    // The event arrives through another connection at an unknown moment, so the loop polls: 200
    // tries of 5 ms allow about one second before the checks below fail.
    for (int i = 0; i < 200 && !platform::PeekMessage(&m); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(m.window, w);
    EXPECT_EQ(m.message, platform::kWmClose);
}

TEST(XErrors, AreReportedAndNotFatal) {
    ASSERT_NE(MakeWindow("Errors"), 0u);  // opens the connection, installs the handler
    int before = platform::XErrorCount();
    // Xlib's error handler belongs to the process and not to a connection, so an error on this
    // second connection reaches the handler installed through the first.
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    ::testing::internal::CaptureStderr();
    XMapWindow(d, 0x7fffff0);  // no such window: BadWindow
    // XMapWindow only queues the request. The error comes back during this round trip, so it must
    // happen while stderr is still captured.
    XSync(d, False);
    std::string err = ::testing::internal::GetCapturedStderr();
    XCloseDisplay(d);
    EXPECT_EQ(platform::XErrorCount(), before + 1);
    EXPECT_NE(err.find("X error: "), std::string::npos) << err;
}

}  // namespace
