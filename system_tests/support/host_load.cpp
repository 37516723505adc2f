/*
 * Runs a host in its own installation and measures its frame pace and memory when idle, after a
 * warm-up and around a load. PaceSampler collects the submission counters on a thread of its own
 * while MeasureHostUnderLoad goes through the phases in order. The phases are told apart
 * afterwards by comparing the time in each record with NowMs readings taken around the load. A
 * pace needs two records, so a phase with fewer leaves its figure empty and Describe prints
 * "unknown".
 */
#include "system_testing/host_load.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "system_testing/host_process.h"
#include "system_testing/snapshot.h"
#include "testing/ws_test_client.h"

namespace system_testing {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds of the steady clock, to be comparable with the monotonicMs of the records;
// wall-clock time would not match them.
uint64_t NowMs() {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
            .count());
}

// Frames per second between two records: 90 more submissions from 1000 ms to 2000 ms give 90.
// Records out of order or of the same time give 0 instead of a division by zero.
double Pace(const SubmissionStats& a, const SubmissionStats& b) {
    if (b.monotonicMs <= a.monotonicMs) return 0;
    return double(b.submissions - a.submissions) * 1000.0 / double(b.monotonicMs - a.monotonicMs);
}

// Every distinct counter record the simulator writes while the host runs.
class PaceSampler {
  public:
    explicit PaceSampler(std::string path) : path_(std::move(path)) {
        thread_ = std::thread([this] {
            while (!stop_) {
                if (auto s = ReadSubmissionStats(path_)) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    // The same record is read many times over. Keeping only newer ones makes the
                    // times strictly rising, so back() is the latest.
                    if (records_.empty() || records_.back().monotonicMs < s->monotonicMs) {
                        records_.push_back(*s);
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    // The thread uses the other members, so it has to be joined before they go; that can take one
    // 50 ms sleep.
    ~PaceSampler() {
        stop_ = true;
        thread_.join();
    }
    std::vector<SubmissionStats> Records() {
        std::lock_guard<std::mutex> lock(mutex_);
        return records_;
    }
    // Waits until a record of a submission at or after `ms` is in.
    bool WaitForRecordAfter(uint64_t ms, int timeoutMs) {
        // The limit counts the sleeps, not the clock: 10000 gives 201 checks. The lock is let go
        // before each sleep so the sampler can add records.
        for (int waited = 0; waited <= timeoutMs; waited += 50) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!records_.empty() && records_.back().monotonicMs >= ms) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

  private:
    std::string path_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<SubmissionStats> records_;
    std::thread thread_;
};

}  // namespace

long LeastResidentKiB(BackgroundProgram& program) {
    long least = 0;
    for (int i = 0; i < 20; ++i) {
        long kib = program.ResidentKiB();
        // A reading of 0 means no figure was found and must not pass as the least; 0 comes back
        // only if all 20 had none.
        if (kib > 0 && (least == 0 || kib < least)) least = kib;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return least;
}

HostLoadFigures MeasureHostUnderLoad(LoadOptions options, uint64_t warmUpRequests) {
    HostLoadFigures f;
    Installation installation;
    options.port = PickFreePort();
    // Declared after the installation and before the sampler, so on every return the sampler stops
    // first, then the host, and the installation goes last.
    HostProcess host(installation, options.port);
    if (!WaitForRuntimeReady(options.port, 30000)) {
        f.setupProblem = "the runtime did not get ready\n" + host.Out() + host.Err();
        return f;
    }
    PaceSampler sampler(installation.SnapshotStatsFile());
    // Two records a few seconds apart, with no client.
    uint64_t idleFrom = NowMs();
    sampler.WaitForRecordAfter(idleFrom, 10000);
    sampler.WaitForRecordAfter(idleFrom + 3000, 10000);
    {
        auto idle = sampler.Records();
        if (idle.size() >= 2) f.idleFramesPerSecond = Pace(idle.front(), idle.back());
    }
    f.idleKiB = LeastResidentKiB(host);

    LoadOptions warmUp = options;
    warmUp.requests = warmUpRequests;
    // The warm-up is set by its request count, so the sending time of the main load must not cut
    // it short.
    warmUp.sendFor = std::chrono::milliseconds(0);
    f.warmUp = RunLoad(warmUp);
    f.afterWarmUpKiB = LeastResidentKiB(host);

    const uint64_t loadStart = NowMs();
    f.load = RunLoad(options);
    const uint64_t loadEnd = NowMs();
    // The writer may still be behind with the records of the load.
    sampler.WaitForRecordAfter(loadEnd, 10000);
    std::vector<SubmissionStats> during;
    for (const SubmissionStats& s : sampler.Records()) {
        // Only records strictly inside the load count, so no stretch reaches into the idle time
        // before or after it.
        if (s.monotonicMs > loadStart && s.monotonicMs < loadEnd) during.push_back(s);
    }
    f.recordsDuringLoad = int(during.size());
    if (during.size() >= 2) {
        f.loadFramesPerSecond = Pace(during.front(), during.back());
        // Submissions of 90, 180 and 200 at 0, 1000 and 3000 ms give stretches of 90 and 10 a
        // second, so 10 is kept, while the mean is about 37.
        double slowest = 1e9;
        for (size_t i = 1; i < during.size(); ++i) {
            slowest = std::min(slowest, Pace(during[i - 1], during[i]));
        }
        f.slowestLoadStretch = slowest;
    }
    f.afterLoadKiB = LeastResidentKiB(host);

    testing_support::Exchange(options.port, "/stopOverlay", "null");
    // Stays empty if the host has not ended within ten seconds; its destructor then kills it.
    f.exitCode = host.Wait(10000);
    return f;
}

std::string Describe(const HostLoadFigures& f) {
    std::ostringstream out;
    if (!f.setupProblem.empty()) return "setup: " + f.setupProblem;
    auto fps = [](const std::optional<double>& v) {
        return v ? std::to_string(*v) : std::string("unknown");
    };
    out << "idle: " << fps(f.idleFramesPerSecond) << " frames/s, " << f.idleKiB << " KiB\n"
        << "warm-up: " << Describe(f.warmUp) << "\n  then " << f.afterWarmUpKiB << " KiB\n"
        << "load: " << Describe(f.load) << "\n  frames/s under load " << fps(f.loadFramesPerSecond)
        << " (slowest stretch " << fps(f.slowestLoadStretch) << ", " << f.recordsDuringLoad
        << " counter records), then " << f.afterLoadKiB << " KiB\n"
        << "exit code after /stopOverlay: " << (f.exitCode ? std::to_string(*f.exitCode) : "none");
    return out.str();
}

}  // namespace system_testing
