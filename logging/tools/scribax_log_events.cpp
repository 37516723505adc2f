// Test helper: starts logging in the current directory, then either logs N
// events ("event" : i) and returns from main without StopLogging, or, with
// "forever", logs events without end until it is killed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "logging/scribax.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: scribax_log_events N | forever\n");
        return 2;
    }
    const bool forever = std::strcmp(argv[1], "forever") == 0;
    const long count = forever ? -1 : std::strtol(argv[1], nullptr, 10);
    Scribax::InitLogging("logs", "Log", "txt", true);
    Scribax::LogMachineData();
    std::printf("started\n");
    std::fflush(stdout);
    for (long i = 0; forever || i < count; ++i) {
        Scribax::LogEventAsJson("event", std::to_string(i));
        // Paced so the queue stays short while the test waits to kill it.
        if (forever && i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}
