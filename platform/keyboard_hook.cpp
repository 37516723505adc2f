#include "platform/keyboard_hook.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>

#include <atomic>
#include <bitset>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/key_codes.h"
#include "platform/window.h"
#include "x11_internal.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The server's defaults, used when it cannot tell its own.
constexpr milliseconds kDefaultRepeatDelay{660};
constexpr milliseconds kDefaultRepeatInterval{40};
// Repeats that fell due longer ago than this when the pump runs are dropped:
// a thread that did not pump for a while must not get a burst of them.
constexpr milliseconds kMaxRepeatLag{250};

struct PendingEvent {
    uint64_t wParam;
    KeyboardHookEvent event;
};

struct Hook {
    KeyboardHookProcedure procedure;
    std::thread::id owner;
    int pumpHookId = 0;
    std::atomic<bool> removed{false};
    // Held while the procedure runs, so Remove from another thread can wait
    // for a call under way. Recursive: the procedure may remove its own hook.
    std::recursive_mutex callMutex;

    std::mutex mutex;            // what follows
    Display* display = nullptr;  // the hook's own connection; null once removed
    int xiOpcode = 0;
    std::bitset<256> down;  // X key codes held
    // The key that repeats, 0 for none, and when it repeats next.
    uint32_t repeatKeycode = 0;
    Clock::time_point nextRepeat;
    milliseconds repeatInterval = kDefaultRepeatInterval;
};

struct Registry {
    std::mutex mutex;
    std::unordered_map<KeyboardHookHandle, std::shared_ptr<Hook>> hooks;
    KeyboardHookHandle next = 1;
};

// Never destroyed: hooks may be removed while the process exits.
Registry& R() {
    static Registry* registry = new Registry;
    return *registry;
}

uint32_t TimeMs(Clock::time_point t) {
    auto ms = std::chrono::duration_cast<milliseconds>(t.time_since_epoch()).count();
    return static_cast<uint32_t>(ms);
}

bool AltHeld(const Hook& hook) {
    for (uint32_t keycode = 0; keycode < hook.down.size(); ++keycode) {
        if (!hook.down[keycode]) continue;
        const PhysicalKey* key = FindPhysicalKey(keycode);
        if (key && (key->virtualKey == 0xA4 || key->virtualKey == 0xA5)) return true;
    }
    return false;
}

void Emit(const Hook& hook, uint32_t keycode, bool press, Clock::time_point when,
          std::vector<PendingEvent>* out) {
    const PhysicalKey* key = FindPhysicalKey(keycode);
    if (!key) return;
    bool alt = AltHeld(hook);
    KeyboardHookEvent event;
    event.vkCode = key->virtualKey;
    event.scanCode = key->scanCode;
    event.flags =
        (key->extended ? kLlkhfExtended : 0) | (alt ? kLlkhfAltDown : 0) | (press ? 0 : kLlkhfUp);
    event.time = TimeMs(when);
    uint64_t wParam = press ? (alt ? kWmSysKeyDown : kWmKeyDown) : (alt ? kWmSysKeyUp : kWmKeyUp);
    out->push_back({wParam, event});
}

void EmitRepeatsUntil(Hook& hook, Clock::time_point until, std::vector<PendingEvent>* out) {
    while (hook.repeatKeycode != 0 && hook.nextRepeat <= until) {
        auto behind = until - hook.nextRepeat;
        if (behind > kMaxRepeatLag) {
            auto skipped = (behind - kMaxRepeatLag) / hook.repeatInterval + 1;
            hook.nextRepeat += skipped * hook.repeatInterval;
            continue;
        }
        Emit(hook, hook.repeatKeycode, true, hook.nextRepeat, out);
        hook.nextRepeat += hook.repeatInterval;
    }
}

// Whether the server repeats the key, and at what delay and interval.
bool RepeatsKey(Display* display, uint32_t keycode, milliseconds* delay, milliseconds* interval) {
    XKeyboardState control{};
    XGetKeyboardControl(display, &control);
    if (control.global_auto_repeat != AutoRepeatModeOn) return false;
    if (!(control.auto_repeats[keycode / 8] & (1 << (keycode % 8)))) return false;
    unsigned int timeout = 0, step = 0;
    if (XkbGetAutoRepeatRate(display, XkbUseCoreKbd, &timeout, &step) && step > 0) {
        *delay = milliseconds(timeout);
        *interval = milliseconds(step);
    } else {
        *delay = kDefaultRepeatDelay;
        *interval = kDefaultRepeatInterval;
    }
    return true;
}

void OnRawKey(Hook& hook, uint32_t keycode, bool press, Clock::time_point now,
              std::vector<PendingEvent>* out) {
    if (keycode >= hook.down.size()) return;
    EmitRepeatsUntil(hook, now, out);
    hook.down[keycode] = press;
    if (press) {
        milliseconds delay{};
        if (RepeatsKey(hook.display, keycode, &delay, &hook.repeatInterval)) {
            hook.repeatKeycode = keycode;
            hook.nextRepeat = now + delay;
        } else {
            hook.repeatKeycode = 0;
        }
    } else if (hook.repeatKeycode == keycode) {
        hook.repeatKeycode = 0;
    }
    Emit(hook, keycode, press, now, out);
}

// Reads what the hook's connection holds and turns it into events.
std::vector<PendingEvent> TakeEvents(Hook& hook) {
    std::vector<PendingEvent> events;
    std::lock_guard<std::mutex> lock(hook.mutex);
    if (!hook.display) return events;
    while (XPending(hook.display) > 0) {
        XEvent event;
        XNextEvent(hook.display, &event);
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != hook.xiOpcode) continue;
        if (!XGetEventData(hook.display, cookie)) continue;
        if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
            auto* raw = static_cast<XIRawEvent*>(cookie->data);
            OnRawKey(hook, static_cast<uint32_t>(raw->detail), cookie->evtype == XI_RawKeyPress,
                     Clock::now(), &events);
        }
        XFreeEventData(hook.display, cookie);
    }
    EmitRepeatsUntil(hook, Clock::now(), &events);
    return events;
}

// The pump hook of the installing thread.
void Pump(const std::shared_ptr<Hook>& hook) {
    if (hook->removed) {
        RemovePumpHook(hook->pumpHookId);
        return;
    }
    std::vector<PendingEvent> events = TakeEvents(*hook);
    for (PendingEvent& pending : events) {
        std::lock_guard<std::recursive_mutex> calling(hook->callMutex);
        if (hook->removed) break;
        hook->procedure(kHcAction, pending.wParam, reinterpret_cast<int64_t>(&pending.event));
    }
}

bool ListenForRawKeys(Display* display, int* xiOpcode) {
    int event = 0, error = 0;
    if (!XQueryExtension(display, "XInputExtension", xiOpcode, &event, &error)) return false;
    // Announcing 2.2 asks for raw events whatever grabs other clients hold.
    int major = 2, minor = 2;
    if (XIQueryVersion(display, &major, &minor) != Success || major < 2) return false;

    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask;
    mask.deviceid = XIAllMasterDevices;  // one event per key, not one per device
    mask.mask_len = sizeof bits;
    mask.mask = bits;
    int errorsBefore = XErrorCount();
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XSync(display, False);
    return XErrorCount() == errorsBefore;
}

class X11KeyboardHooks : public KeyboardHooks {
  public:
    KeyboardHookHandle Install(KeyboardHookProcedure procedure) override {
        if (!procedure) return 0;
        Display* display = x11::OpenPrivateDisplay();
        if (!display) return 0;
        auto hook = std::make_shared<Hook>();
        if (!ListenForRawKeys(display, &hook->xiOpcode)) {
            XCloseDisplay(display);
            return 0;
        }
        // Keys already held count, so an Alt held at install time is known.
        char keys[32] = {};
        XQueryKeymap(display, keys);
        for (uint32_t keycode = 0; keycode < hook->down.size(); ++keycode) {
            hook->down[keycode] = (keys[keycode / 8] >> (keycode % 8)) & 1;
        }
        hook->display = display;
        hook->procedure = std::move(procedure);
        hook->owner = std::this_thread::get_id();
        hook->pumpHookId = AddPumpHook([hook] { Pump(hook); });

        Registry& r = R();
        std::lock_guard<std::mutex> lock(r.mutex);
        KeyboardHookHandle handle = r.next++;
        r.hooks.emplace(handle, std::move(hook));
        return handle;
    }

    int64_t CallNext(KeyboardHookHandle, int, uint64_t, int64_t) override { return 0; }

    bool Remove(KeyboardHookHandle handle) override {
        std::shared_ptr<Hook> hook;
        {
            Registry& r = R();
            std::lock_guard<std::mutex> lock(r.mutex);
            auto it = r.hooks.find(handle);
            if (it == r.hooks.end()) return false;
            hook = std::move(it->second);
            r.hooks.erase(it);
        }
        hook->removed = true;
        if (hook->owner == std::this_thread::get_id()) {
            RemovePumpHook(hook->pumpHookId);
        } else {
            // Waits for a call under way; the installing thread's pump drops
            // its hook entry the next time it runs.
            std::lock_guard<std::recursive_mutex> calling(hook->callMutex);
            hook->procedure = nullptr;
        }
        std::lock_guard<std::mutex> lock(hook->mutex);
        XCloseDisplay(hook->display);
        hook->display = nullptr;
        return true;
    }
};

}  // namespace

KeyboardHooks& SystemKeyboardHooks() {
    static X11KeyboardHooks* hooks = new X11KeyboardHooks;
    return *hooks;
}

}  // namespace platform
