// A host that leaves without StopOverlay a given time after InitOverlay,
// while the rendering thread may still be building its scene: by exit() or by
// returning from main, with an exit code of its own that must come through.
//   early_exit_host <port> <delay ms> exit|return
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "engine/tarmin_overlay.h"

constexpr int kOwnStatus = 42;

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: early_exit_host <port> <delay ms> exit|return\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (InitOverlay(nullptr, std::atoi(argv[1])) != 0) return 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
    std::printf("leaving\n");
    if (std::strcmp(argv[3], "exit") == 0) std::exit(kOwnStatus);
    return kOwnStatus;
}
