#include "system_testing/host_load.h"

#include <atomic>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "system_testing/host_process.h"
#include "system_testing/snapshot.h"
#include "system_testing/ws_exchange.h"

namespace system_testing {
namespace {

// Every distinct counter record the simulator writes while it runs.
class PaceSampler {
  public:
    explicit PaceSampler(std::string path) : path_(std::move(path)) {
        thread_ = std::thread([this] {
            while (!stop_) {
                if (auto s = ReadSubmissionStats(path_)) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    if (records_.empty() || records_.back().uptimeMs != s->uptimeMs) {
                        records_.push_back(*s);
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    ~PaceSampler() {
        stop_ = true;
        thread_.join();
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return records_.size();
    }
    // Mean pace over the records from index `from` on, and the slowest
    // stretch between two neighbours.
    std::optional<double> MeanSince(size_t from, double* slowest = nullptr) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (records_.size() < from + 2) return std::nullopt;
        const SubmissionStats& a = records_[from];
        const SubmissionStats& b = records_.back();
        if (slowest) {
            *slowest = 1e9;
            for (size_t i = from + 1; i < records_.size(); ++i) {
                *slowest = std::min(*slowest, Pace(records_[i - 1], records_[i]));
            }
        }
        return Pace(a, b);
    }

  private:
    static double Pace(const SubmissionStats& a, const SubmissionStats& b) {
        if (b.uptimeMs <= a.uptimeMs) return 0;
        return double(b.submissions - a.submissions) * 1000.0 / double(b.uptimeMs - a.uptimeMs);
    }

    std::string path_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<SubmissionStats> records_;
    std::thread thread_;
};

void WaitForRecords(PaceSampler& sampler, size_t count, int timeoutMs) {
    for (int waited = 0; sampler.Count() < count && waited < timeoutMs; waited += 50) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace

HostLoadFigures MeasureHostUnderLoad(LoadOptions options, uint64_t warmUpRequests) {
    HostLoadFigures f;
    Installation installation;
    options.port = PickFreePort();
    HostProcess host(installation, options.port);
    if (!WaitForRuntimeReady(options.port, 30000)) {
        f.setupProblem = "the runtime did not get ready\n" + host.Out() + host.Err();
        return f;
    }
    PaceSampler sampler(installation.SnapshotStatsFile());
    // Three records, two whole seconds of frames with no client.
    WaitForRecords(sampler, 3, 10000);
    f.idleFramesPerSecond = sampler.MeanSince(0);
    f.idleKiB = host.ResidentKiB();

    LoadOptions warmUp = options;
    warmUp.requests = warmUpRequests;
    f.warmUp = RunLoad(warmUp);
    f.afterWarmUpKiB = host.ResidentKiB();

    size_t before = sampler.Count();
    f.load = RunLoad(options);
    size_t during = sampler.Count();
    f.afterLoadKiB = host.ResidentKiB();
    // The first record of the load may predate it by up to a second; the
    // records written during the load count from the one after it.
    if (during >= before + 3) {
        double slowest = 0;
        f.loadFramesPerSecond = sampler.MeanSince(before, &slowest);
        f.slowestLoadSecond = slowest;
    }

    Exchange(options.port, "/stopOverlay", "null");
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
        << " (slowest second " << fps(f.slowestLoadSecond) << "), then " << f.afterLoadKiB
        << " KiB\n"
        << "exit code after /stopOverlay: " << (f.exitCode ? std::to_string(*f.exitCode) : "none");
    return out.str();
}

}  // namespace system_testing
