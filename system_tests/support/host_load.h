// A runtime host under bounded API load, with what a person would watch:
// the overlay's frame pace (from the simulator's submission counters beside
// its snapshot) and the host's resident memory, before, during and after.
#pragma once

#include <optional>
#include <string>

#include "system_testing/api_load.h"

namespace system_testing {

struct HostLoadFigures {
    std::string setupProblem;  // empty when the host ran and answered
    LoadResult warmUp, load;
    // Frames submitted per second with no client, and while the load ran;
    // the slowest stretch between two counter records under load shows a
    // stall that the mean hides.
    std::optional<double> idleFramesPerSecond, loadFramesPerSecond, slowestLoadStretch;
    // Counter records whose submission fell inside the load: frames went on.
    int recordsDuringLoad = 0;
    // Resident memory, the least over two seconds, so the snapshot's buffers
    // that come and go every second do not count.
    long idleKiB = 0, afterWarmUpKiB = 0, afterLoadKiB = 0;
    std::optional<int> exitCode;  // after "/stopOverlay"
};

// Starts a host in a fresh installation, measures the idle pace, runs a
// warm-up of warmUpRequests over options.connections, then the load, then
// asks the host to stop. options.port is picked here.
HostLoadFigures MeasureHostUnderLoad(LoadOptions options, uint64_t warmUpRequests);

std::string Describe(const HostLoadFigures& figures);

class BackgroundProgram;
// A program's resident memory in KiB, the least of samples over two seconds.
long LeastResidentKiB(BackgroundProgram& program);

}  // namespace system_testing
