// The engine's rendering thread: marks the engine running, then runs the
// frame loop until StopOverlay clears overlayRunning.
#pragma once

#include <cstdint>

namespace tarmin {

void RenderThreadMain();

// Milliseconds of the steady clock, cut to 32 bits; frame arithmetic on these
// values wraps like the clock does.
uint32_t FrameClockMs();

// How long a frame step must still wait before it may render: 0 when at least
// 10 ms have passed since the previous frame ended.
uint32_t FrameWaitMs(uint32_t now, uint32_t lastFrameEnd);

}  // namespace tarmin
