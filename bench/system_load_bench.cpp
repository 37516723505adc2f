// The runtime host under API load, as a deployment would see it: 200
// connections opened together and held, 100,000 requests of mixed routes
// (good ones and bad input) over them, against a host in a fresh copy of the
// deliverables with the simulated headset. One iteration; the figures are
// counters: requests per second, median and 99th-percentile reply time, the
// overlay's frames per second idle and under load (from the simulator's
// submission counters beside its snapshot; slowest_fps is the slowest
// stretch between two of them, about a second each), and the host's resident
// memory idle, after a warm-up of 10,000 requests and after the load (each
// the least over two seconds, past the snapshot's passing buffers).
// Run it under a display: xvfb-run -a build/bench/system_load_bench
#include <benchmark/benchmark.h>

#include <cstdio>

#include "system_testing/host_load.h"

namespace {

void BM_HostUnderApiLoad(benchmark::State& state) {
    system_testing::LoadOptions options;
    options.connections = 200;
    options.requests = 100000;
    options.timeLimit = std::chrono::seconds(240);
    system_testing::HostLoadFigures f;
    for (auto _ : state) {
        f = system_testing::MeasureHostUnderLoad(options, 10000);
        state.SetIterationTime(f.load.seconds);
    }
    std::fprintf(stderr, "%s\n", system_testing::Describe(f).c_str());
    if (!f.setupProblem.empty()) {
        state.SkipWithError(f.setupProblem.c_str());
        return;
    }
    const system_testing::LoadResult& r = f.load;
    state.counters["connections"] = r.connectionsOpened;
    state.counters["replies"] = double(r.replies);
    state.counters["invalid"] = double(r.replies - r.validReplies);
    state.counters["wrong_code"] = double(r.validReplies - r.expectedCodes);
    state.counters["requests_per_s"] = r.RequestsPerSecond();
    state.counters["p50_ms"] = r.p50Ms;
    state.counters["p99_ms"] = r.p99Ms;
    state.counters["max_ms"] = r.maxMs;
    state.counters["idle_fps"] = f.idleFramesPerSecond.value_or(0);
    state.counters["load_fps"] = f.loadFramesPerSecond.value_or(0);
    state.counters["slowest_fps"] = f.slowestLoadStretch.value_or(0);
    state.counters["idle_MiB"] = f.idleKiB / 1024.0;
    state.counters["warm_MiB"] = f.afterWarmUpKiB / 1024.0;
    state.counters["after_MiB"] = f.afterLoadKiB / 1024.0;
}
BENCHMARK(BM_HostUnderApiLoad)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
