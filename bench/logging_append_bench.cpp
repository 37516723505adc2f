// Cost of logging one record through Scribax: into an empty log and into one
// that already holds 100,000 records (the ratio should stay near 1, since an
// append never reads the file), against the floor of writing the same bytes
// with one write per record; and the caller's cost of one call.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "logging/scribax.h"
#include "testing/test_support.h"

namespace {

constexpr int kRecordsPerRun = 20000;

const testing_support::TempDir& Folder() {
    static testing_support::TempDir dir;
    return dir;
}

// The bytes one event record adds to the file.
std::string RecordBytes(int i) {
    char buf[96];
    std::snprintf(buf, sizeof buf, ", {\t\"timestamp\" : %lld,\t\"event\" : %d\t}\n]\n",
                  1798601611227LL, i);
    return buf;
}

void LogRun(benchmark::State& state, const std::string& name, bool fresh) {
    const std::string path = Folder() / name;
    for (auto _ : state) {
        state.PauseTiming();
        if (fresh) ::unlink(path.c_str());
        Scribax::InitLogging(Folder().path(), name, "", false);
        state.ResumeTiming();
        for (int i = 0; i < kRecordsPerRun; ++i)
            Scribax::LogEventAsJson("event", std::to_string(i));
        Scribax::StopLogging();  // returns once every record is in the file
    }
    state.SetItemsProcessed(state.iterations() * kRecordsPerRun);
}

void BM_AppendIntoEmptyLog(benchmark::State& state) {
    LogRun(state, "empty.txt", true);
}

void BM_AppendIntoLogOf100000Records(benchmark::State& state) {
    const std::string path = Folder() / "large.txt";
    std::string bytes = "[\n{}\n";
    for (int i = 0; i < 99999; ++i) bytes += RecordBytes(i).substr(0, RecordBytes(i).size() - 2);
    bytes += "]\n";
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    state.counters["file_MB"] = static_cast<double>(bytes.size()) / 1e6;
    LogRun(state, "large.txt", false);
}

// The floor: the same bytes, one positioned write per record, nothing else.
void BM_FloorOneWritePerRecord(benchmark::State& state) {
    const std::string path = Folder() / "floor.txt";
    std::vector<std::string> records;
    for (int i = 0; i < kRecordsPerRun; ++i) records.push_back(RecordBytes(i));
    for (auto _ : state) {
        state.PauseTiming();
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        off_t at = 0;
        state.ResumeTiming();
        for (const auto& r : records) {
            if (::pwrite(fd, r.data(), r.size(), at) != static_cast<ssize_t>(r.size()))
                state.SkipWithError("write");
            at += static_cast<off_t>(r.size()) - 2;
        }
        state.PauseTiming();
        ::close(fd);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRecordsPerRun);
}

// What the caller pays: building the record and one queue push.
void BM_CallerCostOfLogEventAsJson(benchmark::State& state) {
    Scribax::InitLogging(Folder().path(), "caller.txt", "", false);
    int i = 0;
    for (auto _ : state) Scribax::LogEventAsJson("event", std::to_string(i++));
    Scribax::StopLogging();
}

BENCHMARK(BM_AppendIntoEmptyLog)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_AppendIntoLogOf100000Records)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();
BENCHMARK(BM_FloorOneWritePerRecord)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_CallerCostOfLogEventAsJson)->Iterations(200000);

}  // namespace
