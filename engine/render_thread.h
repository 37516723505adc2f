// The engine's rendering thread: marks the engine running, then runs the
// frame loop until StopOverlay clears overlayRunning.
#pragma once

#include <cstdint>

namespace tarmin {

struct EngineState;

void RenderThreadMain();

// Exit handler: ends and joins a rendering thread that is still running.
// Does nothing when there is none, or on the rendering thread itself.
void JoinRenderThreadAtExit();

// While updating is paused: services this thread's window messages (and with
// them the keyboard hook) so key events do not pile up, then waits up to
// waitMs for updating to resume or the engine to stop. Never spins.
void IdleWhilePaused(EngineState& e, uint32_t waitMs);

}  // namespace tarmin
