/*
 * Runs windows over one shared X display connection, with a message queue for each thread. A
 * window belongs to the thread that created it, and messages posted to it wait in that thread's
 * queue until GetMessage or PeekMessage takes them out; DispatchMessage then calls the window's
 * procedure. Both pump calls first run the calling thread's hooks and then route pending X events,
 * for the windows of all threads. A class must be registered before a window can name it, and the
 * first window or shared display request opens the connection.
 */
#include "platform/window.h"

#include <GL/glx.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "x11_internal.h"

namespace platform {
namespace {

// Reported X errors are printed up to this many; the count goes on.
constexpr int kPrintedXErrors = 20;
// How often a waiting GetMessage looks at its hooks and the X connection.
constexpr auto kPollInterval = std::chrono::milliseconds(10);

struct ThreadQueue {
    std::mutex mutex;
    std::condition_variable posted;
    std::deque<Message> messages;
    // Used by the owner thread only.
    std::vector<std::pair<int, PumpHook>> hooks;
};

struct WindowRecord {
    ::Window xid = 0;
    Colormap colormap = 0;  // made for the GL visual; freed with the window
    // Weak, so a window does not keep the queue of an ended thread alive; posting to it then
    // fails.
    std::weak_ptr<ThreadQueue> owner;
    WindowProcedure procedure = nullptr;
    // Set once by DestroyWindow, so a nested or concurrent second call is turned away.
    bool destroying = false;
};

struct State {
    // Lock order is eventMutex, then this mutex, then a queue's mutex; taking them the other way
    // round could deadlock with RouteXEvents.
    std::mutex mutex;  // classes, windows, the display
    std::map<std::string, WindowProcedure> classes;
    std::unordered_map<WindowHandle, WindowRecord> windows;
    // Starts at 1 because 0 means a failed creation, or a message without a window.
    WindowHandle nextWindow = 1;
    Display* display = nullptr;
    XVisualInfo* glVisual = nullptr;
    Atom wmProtocols = 0;
    Atom wmDeleteWindow = 0;
    std::mutex eventMutex;  // one thread at a time routes X events
};

// Never destroyed: windows and queues may be used while the process exits.
State& S() {
    static State* state = new State;
    return *state;
}

std::atomic<int> g_xErrors{0};
std::atomic<int> g_nextHook{1};

int OnXError(Display* display, XErrorEvent* event) {
    int n = ++g_xErrors;
    // Errors 1 to 20 are printed, the 20th with the closing note; the 21st only raises the count.
    if (n <= kPrintedXErrors) {
        char text[256] = {};
        XGetErrorText(display, event->error_code, text, sizeof text);
        std::fprintf(stderr, "X error: %s (request %d.%d)%s\n", text, event->request_code,
                     event->minor_code, n == kPrintedXErrors ? "; further X errors not shown" : "");
        std::fflush(stderr);
    }
    // Xlib ignores this value. Returning at all is what keeps the process running, since Xlib's
    // default handler exits.
    return 0;  // never fatal
}

void InitXThreadsOnce() {
    static std::once_flag once;
    // Xlib wants this before its other calls when several threads use it, hence the call ahead of
    // every open.
    std::call_once(once, [] { XInitThreads(); });
}

Display* OpenConnection() {
    InitXThreadsOnce();
    Display* display = XOpenDisplay(nullptr);
    if (display) XSetErrorHandler(OnXError);
    return display;
}

// The caller holds s.mutex. A failed open is not remembered, so the next call tries again.
Display* OpenDisplayLocked(State& s) {
    if (s.display) return s.display;
    Display* display = OpenConnection();
    if (!display) return nullptr;
    s.wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
    s.wmDeleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    // The first two entries are plain flags, the rest are name and minimum value pairs, and None
    // ends the list.
    int attributes[] = {
        GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8,   GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE,
        8,        GLX_DEPTH_SIZE,   16,           None};
    int errorBase = 0, eventBase = 0;
    // Without GLX, or without a matching visual, glVisual stays null and windows take the root
    // window's visual.
    if (glXQueryExtension(display, &errorBase, &eventBase)) {
        s.glVisual = glXChooseVisual(display, DefaultScreen(display), attributes);
    }
    // Stored last: RouteXEvents reads the atoms without s.mutex, relying on their being set before
    // it can see a display.
    s.display = display;
    return display;
}

std::shared_ptr<ThreadQueue>& CurrentQueuePtr() {
    thread_local std::shared_ptr<ThreadQueue> queue = std::make_shared<ThreadQueue>();
    return queue;
}
ThreadQueue& CurrentQueue() {
    return *CurrentQueuePtr();
}

void Push(ThreadQueue& queue, const Message& message) {
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        queue.messages.push_back(message);
    }
    // One wake-up is enough, as only the queue's own thread waits on it.
    queue.posted.notify_one();
}

// Turns pending X events into messages of the windows' owner threads. Only
// the window manager's close request becomes a message.
void RouteXEvents() {
    State& s = S();
    Display* display;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        display = s.display;
    }
    if (!display) return;
    std::lock_guard<std::mutex> routing(s.eventMutex);
    // Holding eventMutex keeps another router from taking the event between XPending and
    // XNextEvent, which would leave this thread blocked.
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != ClientMessage || event.xclient.message_type != s.wmProtocols ||
            static_cast<Atom>(event.xclient.data.l[0]) != s.wmDeleteWindow) {
            continue;
        }
        std::lock_guard<std::mutex> lock(s.mutex);
        for (auto& [handle, record] : s.windows) {
            if (record.xid != event.xclient.window) continue;
            // The close request is only queued here; the procedure runs later, when the message is
            // dispatched. If the owner thread has ended, the request is dropped.
            if (auto owner = record.owner.lock()) Push(*owner, Message{handle, kWmClose, 0, 0});
            break;
        }
    }
}

// Hooks added during a pass wait for the next one, and removed ones are skipped: with ids 1, 2 and
// 3, if hook 1 removes 2, only 3 still runs.
void RunPumpHooks(ThreadQueue& queue) {
    // A hook may remove hooks; iterate over a copy of the ids.
    std::vector<int> ids;
    for (auto& entry : queue.hooks) ids.push_back(entry.first);
    for (int id : ids) {
        auto it = std::find_if(queue.hooks.begin(), queue.hooks.end(),
                               [id](auto& entry) { return entry.first == id; });
        if (it == queue.hooks.end()) continue;
        // Called through a copy, since the hook may remove itself or add others, which would
        // destroy or move the stored entry while it runs.
        PumpHook hook = it->second;
        hook();
    }
}

bool PopMessage(ThreadQueue& queue, Message* out) {
    std::lock_guard<std::mutex> lock(queue.mutex);
    if (queue.messages.empty()) return false;
    *out = queue.messages.front();
    queue.messages.pop_front();
    return true;
}

}  // namespace

namespace x11 {

Display* SharedDisplay() {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return OpenDisplayLocked(s);
}

Display* OpenPrivateDisplay() {
    return OpenConnection();
}

bool FindNativeWindow(WindowHandle window, NativeWindow* out) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.windows.find(window);
    if (it == s.windows.end()) return false;
    out->display = s.display;
    // Null when no GL visual was found; the caller has to allow for that.
    out->xid = it->second.xid;
    out->visual = s.glVisual;
    return true;
}

}  // namespace x11

bool RegisterWindowClass(const WindowClass& windowClass) {
    if (windowClass.name.empty() || !windowClass.procedure) return false;
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    // emplace keeps an existing entry, so registering a name twice returns false and leaves the
    // first procedure in place.
    return s.classes.emplace(windowClass.name, windowClass.procedure).second;
}

WindowHandle CreateWindow(const WindowOptions& options) {
    if (options.width <= 0 || options.height <= 0) return 0;
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto cls = s.classes.find(options.className);
    if (cls == s.classes.end()) return 0;
    Display* display = OpenDisplayLocked(s);
    if (!display) return 0;

    int errorsBefore = g_xErrors.load();
    int screen = DefaultScreen(display);
    ::Window root = RootWindow(display, screen);
    XSetWindowAttributes attributes{};
    unsigned long mask = CWBorderPixel | CWEventMask;
    // A window whose depth differs from its parent's needs its own border pixel and colormap, or
    // the server refuses it with BadMatch.
    attributes.border_pixel = 0;
    attributes.event_mask = StructureNotifyMask;
    Visual* visual = CopyFromParent;
    int depth = CopyFromParent;
    if (s.glVisual) {
        visual = s.glVisual->visual;
        depth = s.glVisual->depth;
        attributes.colormap = XCreateColormap(display, root, visual, AllocNone);
        mask |= CWColormap;
    }
    ::Window xid = XCreateWindow(display, root, 0, 0, static_cast<unsigned>(options.width),
                                 static_cast<unsigned>(options.height), 0, depth, InputOutput,
                                 visual, mask, &attributes);
    if (xid) {
        XStoreName(display, xid, options.title.c_str());
        Atom protocols[] = {s.wmDeleteWindow};
        XSetWMProtocols(display, xid, protocols, 1);
        if (options.visible) XMapWindow(display, xid);
    }
    // X requests fail asynchronously. The sync waits until the server has handled them all, so
    // that their errors are counted before the comparison below.
    XSync(display, False);
    if (!xid || g_xErrors.load() != errorsBefore) {
        if (xid) XDestroyWindow(display, xid);
        if (mask & CWColormap) XFreeColormap(display, attributes.colormap);
        XFlush(display);
        return 0;
    }

    WindowHandle handle = s.nextWindow++;
    // The calling thread becomes the owner, and the procedure is copied from the class into the
    // record.
    s.windows[handle] = WindowRecord{xid, (mask & CWColormap) ? attributes.colormap : 0,
                                     CurrentQueuePtr(), cls->second, false};
    return handle;
}

bool DestroyWindow(WindowHandle window) {
    State& s = S();
    WindowProcedure procedure;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        auto it = s.windows.find(window);
        if (it == s.windows.end() || it->second.destroying) return false;
        it->second.destroying = true;
        procedure = it->second.procedure;
    }
    // The procedure runs without the lock: it may post, quit or ask about the
    // window, which still exists until it returns.
    procedure(window, kWmDestroy, 0, 0);
    std::lock_guard<std::mutex> lock(s.mutex);
    // Looked up again because the lock was released during the call, so the earlier iterator may
    // no longer be valid.
    auto it = s.windows.find(window);
    if (it == s.windows.end()) return true;
    XDestroyWindow(s.display, it->second.xid);
    if (it->second.colormap) XFreeColormap(s.display, it->second.colormap);
    XFlush(s.display);
    s.windows.erase(it);
    return true;
}

bool IsWindow(WindowHandle window) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.windows.count(window) != 0;
}

bool IsWindowVisible(WindowHandle window) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.windows.find(window);
    if (it == s.windows.end()) return false;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(s.display, it->second.xid, &attributes)) return false;
    // IsViewable also requires the ancestors to be mapped, so a window shown inside an unmapped
    // parent counts as not visible.
    return attributes.map_state == IsViewable;
}

bool ShowWindow(WindowHandle window, bool visible) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.windows.find(window);
    if (it == s.windows.end()) return false;
    if (visible) {
        XMapWindow(s.display, it->second.xid);
    } else {
        XUnmapWindow(s.display, it->second.xid);
    }
    // Synced, so IsWindowVisible and other clients see the new state at once.
    XSync(s.display, False);
    return true;
}

int64_t DefaultWindowProcedure(WindowHandle window, uint32_t message, uint64_t, int64_t) {
    // DestroyWindow calls the window's own procedure again with kWmDestroy, which falls through to
    // 0 if it is passed on to here.
    if (message == kWmClose) DestroyWindow(window);
    return 0;
}

bool PostMessage(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
    std::shared_ptr<ThreadQueue> owner;
    {
        State& s = S();
        std::lock_guard<std::mutex> lock(s.mutex);
        auto it = s.windows.find(window);
        if (it == s.windows.end()) return false;
        owner = it->second.owner.lock();
    }
    if (!owner) return false;
    Push(*owner, Message{window, message, wParam, lParam});
    return true;
}

void PostQuitMessage(int exitCode) {
    // Widening through int64_t keeps the sign: -1 is stored as 64 set bits and casts back to -1.
    // The message goes to the calling thread's own queue.
    Push(CurrentQueue(),
         Message{0, kWmQuit, static_cast<uint64_t>(static_cast<int64_t>(exitCode)), 0});
}

// Does not wait for a message. Unlike GetMessage, it returns true for kWmQuit too, so the caller
// must check for it.
bool PeekMessage(Message* out) {
    ThreadQueue& queue = CurrentQueue();
    RunPumpHooks(queue);
    RouteXEvents();
    return PopMessage(queue, out);
}

bool GetMessage(Message* out) {
    ThreadQueue& queue = CurrentQueue();
    for (;;) {
        RunPumpHooks(queue);
        RouteXEvents();
        bool poll;
        {
            State& s = S();
            std::lock_guard<std::mutex> lock(s.mutex);
            // Without a display this thread owns no window, and only this thread can create one
            // for itself, so no X event can concern it while it waits.
            poll = s.display != nullptr || !queue.hooks.empty();
        }
        std::unique_lock<std::mutex> lock(queue.mutex);
        if (queue.messages.empty()) {
            // Hooks and X events have no way to wake the wait, so it polls
            // while either could bring something; otherwise only a post can.
            if (poll) {
                queue.posted.wait_for(lock, kPollInterval);
            } else {
                queue.posted.wait(lock, [&] { return !queue.messages.empty(); });
            }
        }
        // A timed-out poll ends up here and goes round again, running the hooks and routing X
        // events before the next wait.
        if (queue.messages.empty()) continue;
        *out = queue.messages.front();
        queue.messages.pop_front();
        // The quit message is still copied to out, so the caller can read the exit code from
        // wParam after false.
        return out->message != kWmQuit;
    }
}

int64_t DispatchMessage(const Message& message) {
    if (message.window == 0) return 0;
    WindowProcedure procedure;
    {
        State& s = S();
        std::lock_guard<std::mutex> lock(s.mutex);
        auto it = s.windows.find(message.window);
        // Messages may outlive their window in the queue; they are dropped here.
        if (it == s.windows.end()) return 0;
        procedure = it->second.procedure;
    }
    // Called with no lock held, so the procedure may create, destroy or post to windows.
    return procedure(message.window, message.message, message.wParam, message.lParam);
}

int AddPumpHook(PumpHook hook) {
    // Ids are unique across threads, but hooks are kept per thread.
    int id = g_nextHook++;
    CurrentQueue().hooks.emplace_back(id, std::move(hook));
    return id;
}

void RunPumpHooks() {
    RunPumpHooks(CurrentQueue());
}

bool RemovePumpHook(int id) {
    // Searches the calling thread's hooks only, so an id added on another thread gives false.
    auto& hooks = CurrentQueue().hooks;
    auto it = std::find_if(hooks.begin(), hooks.end(), [id](auto& e) { return e.first == id; });
    if (it == hooks.end()) return false;
    hooks.erase(it);
    return true;
}

int XErrorCount() {
    return g_xErrors.load();
}

}  // namespace platform
