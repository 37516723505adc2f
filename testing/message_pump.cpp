/*
 * Drains the queue, then tests the condition, every 2 ms until the limit.
 */
#include "testing/message_pump.h"

#include <thread>

#include "platform/window.h"

namespace testing_support {

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    platform::Message m;
    while (std::chrono::steady_clock::now() < end) {
        while (platform::PeekMessage(&m)) platform::DispatchMessage(m);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Catches a condition met during the last sleep; a zero limit gets just this check, with
    // nothing dispatched.
    return done();
}

}  // namespace testing_support
