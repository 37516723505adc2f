// Pumping the calling thread's message queue in tests, as the rendering
// thread does, for code whose callbacks arrive through the queue (the
// keyboard hook).
#pragma once

#include <chrono>
#include <functional>

namespace testing_support {

// Pumps the calling thread's queue until done() or the time is up; done()'s
// last answer.
bool PumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(5));

}  // namespace testing_support
