// Cost of one analytics event on the caller's thread: with no client program
// (the usual case on a developer's machine), and with a client that reads.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "analytics/analytics_logger.h"

namespace {

void SendEvents(benchmark::State& state, const char* commandLine) {
    auto logger = tarmin::CreateAnalyticsLogger(commandLine);
    logger->SetAppInfo("SoltraSDK", "1", "0", "1");
    for (auto _ : state) logger->SendEvent("Base", "SetKbdTrackerDeviceIndex", "3");
    state.SetItemsProcessed(state.iterations());
}

void BM_EventWithoutClient(benchmark::State& state) {
    SendEvents(state, "no_such_folder\\telemx.exe");
}
BENCHMARK(BM_EventWithoutClient);

// cat reads the pipe and writes to /dev/null.
void BM_EventToReadingClient(benchmark::State& state) {
    SendEvents(state, "/bin/cat");
}
BENCHMARK(BM_EventToReadingClient);

}  // namespace
