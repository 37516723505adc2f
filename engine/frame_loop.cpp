#include "engine/frame_loop.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/trace.h"
#include "platform/vr/vr_runtime.h"
#include "vr/vr_overlay.h"

namespace tarmin {
namespace {

constexpr uint32_t kFrameIntervalMs = 10;

}  // namespace

uint32_t FrameClockMs() {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::steady_clock::now().time_since_epoch())
                  .count();
    return static_cast<uint32_t>(static_cast<uint64_t>(ns) / 1000000u);
}

uint32_t FrameWaitMs(uint32_t now, uint32_t lastFrameEnd) {
    uint32_t elapsed = now - lastFrameEnd;
    return elapsed < kFrameIntervalMs ? kFrameIntervalMs - elapsed : 0;
}

FrameClock SteadyFrameClock() {
    return {FrameClockMs, [](uint32_t milliseconds) {
                std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
            }};
}

FrameLoop::FrameLoop(FrameClock clock) : clock_(std::move(clock)), lastFrameEnd_(clock_.now()) {}

bool FrameLoop::UpdateStep(const FrameObjects& objects) {
    uint32_t wait = FrameWaitMs(clock_.now(), lastFrameEnd_);
    if (wait > 0) {
        clock_.sleep(wait);
        return false;
    }

    FrameRenderer* renderer = objects.renderer;
    if (objects.camera != nullptr) {
        objects.camera->GrabFrame();
        if (renderer != nullptr) renderer->UploadVideoFrame(objects.camera->CurrentFrame());
    } else if (renderer != nullptr) {
        renderer->UploadVideoFrame(VideoFrame{});
    }

    float hmd[16], tracker[16];
    if (objects.overlay != nullptr) {
        objects.overlay->GetDevicePoseMatrix(platform::vr::kHeadsetIndex, hmd);
        // The paired tracker's pose, or the headset's while none is paired.
        objects.overlay->GetKeyboardPoseMatrix(tracker);
    } else {
        for (int i = 0; i < 16; ++i) hmd[i] = tracker[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    }

    if (renderer != nullptr) {
        renderer->SetPoses(hmd, tracker);
        uint32_t texture = renderer->RenderFrame();
        Submit(objects.overlay, *renderer, texture);
    }

    lastFrameEnd_ = clock_.now();
    return true;
}

void FrameLoop::Submit(VrOverlay* overlay, FrameRenderer& renderer, uint32_t texture) {
    platform::vr::OverlayTexture submitted;
    submitted.type = platform::vr::TextureType::OpenGL;
    submitted.handle = texture;
    int32_t error = 0;
    if (overlay == nullptr || !overlay->SubmitFrame(submitted, &error)) {
        platform::Trace("overlay is not present or not visible\n");
        return;
    }
    renderer.FinishFrame();
    if (error != 0) {
        char line[48];
        std::snprintf(line, sizeof line, "vr overlay error: %d\n", error);
        platform::Trace(line);
    }
}

}  // namespace tarmin
