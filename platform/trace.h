// Trace channel: the diagnostic lines of the whole system.
//
// Trace writes the given bytes exactly as they are (no newline is added, so a
// caller passes its line's own line break) to standard output and flushes, so
// a pipe sees every line in order and at once. Tests can install a sink that
// receives every trace as well.
//
// Thread rules: callable from any thread; a trace is written and handed to the
// sink under one lock, so traces never interleave. The sink runs on the
// caller's thread and must not trace itself.
#pragma once

#include <functional>
#include <string_view>

namespace platform {

void Trace(std::string_view bytes);

// Receives every trace written after it is set; an empty function removes it.
using TraceSink = std::function<void(std::string_view)>;
void SetTraceSink(TraceSink sink);

}  // namespace platform
