// The engine's rendering thread: marks the engine running, then runs the
// frame loop until StopOverlay clears overlayRunning.
#pragma once

#include <cstdint>

namespace tarmin {

struct EngineState;

void RenderThreadMain();

// While updating is paused: services this thread's window messages (and with
// them the keyboard hook) so key events do not pile up, then waits up to
// waitMs for updating to resume or the engine to stop. Never spins.
void IdleWhilePaused(EngineState& e, uint32_t waitMs);

}  // namespace tarmin
