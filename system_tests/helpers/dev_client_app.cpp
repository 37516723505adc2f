// An application of another developer, built against the client library's
// public header and linked with it: it waits for the runtime, then sets and
// reads back the hands and the keyboard, and prints every call with its
// result, one per line, for the test to compare.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "dev_client/tarmin_overlay_dev.h"

namespace {

void Print(const char* call, int32_t result) {
    std::printf("%s -> %d\n", call, result);
}

void PrintHands(int32_t result, const HandsStatus& s) {
    std::printf("GetHandsStatus -> %d visible=%d mode=%d color=%d,%d,%d\n", result,
                s.visible ? 1 : 0, s.mode, s.color[0], s.color[1], s.color[2]);
}

}  // namespace

int main() {
    // Before Init nothing connects.
    Print("SetHandsColor(0, 300, 0, 0)", SetHandsColor(0, 300, 0, 0));

    // The runtime may still be starting: Init gives 2 until its server answers.
    int32_t init = 2;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((init = Init()) == 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    Print("Init", init);

    HandsStatus hands{};
    Print("SetHandsRepresentationMode(BLUE)",
          SetHandsRepresentationMode(HANDS_REPRESENTATION_BLUE));
    PrintHands(GetHandsStatus(&hands), hands);
    Print("SetHandsColor(SEETHRU, 255, 0, 0)",
          SetHandsColor(HANDS_REPRESENTATION_SEETHRU, 255, 0, 0));
    Print("SetHandsRepresentationMode(SEETHRU)",
          SetHandsRepresentationMode(HANDS_REPRESENTATION_SEETHRU));
    PrintHands(GetHandsStatus(&hands), hands);
    Print("SetHandsColor(SEETHRU, 256, 0, 0)",
          SetHandsColor(HANDS_REPRESENTATION_SEETHRU, 256, 0, 0));
    Print("SetHandsVisibility(false)", SetHandsVisibility(false));
    PrintHands(GetHandsStatus(&hands), hands);

    KeyboardStatus keyboard{true, "left over"};
    Print("SetKeyboardVisibility(false)", SetKeyboardVisibility(false));
    int32_t result = GetKeyboardStatus(&keyboard);
    std::printf("GetKeyboardStatus -> %d visible=%d paired=\"%s\"\n", result,
                keyboard.visible ? 1 : 0, keyboard.paired_tracker_id.c_str());
    Print("GetKeyboardStatus(nullptr)", GetKeyboardStatus(nullptr));

    Print("Shutdown", Shutdown());
    Print("SetKeyboardVisibility(true) after Shutdown", SetKeyboardVisibility(true));
    return 0;
}
