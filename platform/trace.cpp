#include "platform/trace.h"

#include <cstdio>
#include <mutex>

namespace platform {
namespace {

struct TraceState {
    std::mutex mutex;
    TraceSink sink;
};

// Never destroyed: engine threads may still trace while the process exits.
TraceState& State() {
    static TraceState* state = new TraceState;
    return *state;
}

}  // namespace

void Trace(std::string_view bytes) {
    TraceState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
    if (s.sink) s.sink(bytes);
}

void SetTraceSink(TraceSink sink) {
    TraceState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.sink = std::move(sink);
}

}  // namespace platform
