// One pass of the rendering thread's frame loop: the pacing, the newest
// camera frame, the headset and keyboard poses, rendering, and the
// submission of the image to the VR overlay. The renderer and the clock come
// in as interfaces, so a frame step runs in tests without GL and without
// waiting; the rendering thread gives the scene and the steady clock.
//
// Thread rules: a FrameLoop belongs to one thread (the rendering thread); the
// objects of a step are the engine's current ones, held by the caller for the
// step's duration.
#pragma once

#include <cstdint>
#include <functional>

#include "vr/tracked_camera.h"

namespace tarmin {

class VrOverlay;

// Milliseconds of the steady clock, cut to 32 bits; frame arithmetic on these
// values wraps like the clock does.
uint32_t FrameClockMs();

// How long a frame step must still wait before it may render: 0 when at least
// 10 ms have passed since the previous frame ended.
uint32_t FrameWaitMs(uint32_t now, uint32_t lastFrameEnd);

struct FrameClock {
    std::function<uint32_t()> now;
    std::function<void(uint32_t milliseconds)> sleep;
};
// FrameClockMs and a sleep of the calling thread.
FrameClock SteadyFrameClock();

// What a frame step asks of the renderer, in the order it asks.
class FrameRenderer {
  public:
    virtual ~FrameRenderer() = default;
    // The camera image of the next frames; width and height 0 when there is none.
    virtual void UploadVideoFrame(const VideoFrame& frame) = 0;
    // Column-major poses in centimetres; the identity for a device without one.
    virtual void SetPoses(const float hmd[16], const float tracker[16]) = 0;
    // Renders the frame, servicing at most one window message of this thread
    // (and with it the keyboard hook); the GL texture of the finished image.
    virtual uint32_t RenderFrame() = 0;
    // Waits until the GPU has finished everything sent for this frame.
    virtual void FinishFrame() = 0;
};

// The engine's objects that a frame step uses; a null one is absent and the
// steps that need it are skipped.
struct FrameObjects {
    TrackedCamera* camera = nullptr;
    VrOverlay* overlay = nullptr;
    FrameRenderer* renderer = nullptr;
};

class FrameLoop {
  public:
    // Reads the clock once: the first step compares with that reading.
    explicit FrameLoop(FrameClock clock);

    // Sleeps and returns false while 10 ms have not passed since the previous
    // frame ended; else renders one frame, submits it and returns true.
    bool UpdateStep(const FrameObjects& objects);

    uint32_t LastFrameEnd() const { return lastFrameEnd_; }

  private:
    void Submit(VrOverlay* overlay, FrameRenderer& renderer, uint32_t texture);

    FrameClock clock_;
    uint32_t lastFrameEnd_;
};

}  // namespace tarmin
