/*
 * Encodes RGBA images as PNG and writes them on one background thread, which the first queued item
 * starts. Callers leave work in two places that hold one item each, a picture with its counters
 * and a text of counters alone, both guarded by one mutex. The thread empties both places at once,
 * marks itself busy and does the slow work with the mutex released. One condition variable serves
 * both directions: it wakes the thread when work arrives and the flushing callers when a round is
 * done.
 */
#include "sim_snapshot.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/files.h"

// Our own static copy of the writer, so no other stb user in the process can
// clash with it.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace platform::vr::sim_detail {
namespace {

// An empty path means that no picture is due, which is how WriterMain's default Job stands when
// only counters were waiting. Empty stats means that no counters file goes with the picture.
struct Job {
    std::string path;
    uint32_t width, height;
    std::vector<uint8_t> rgba;
    std::string stats;
};

// Never destroyed: the writer thread may still be waiting when the process
// exits, and no destructor must run under it.
struct Writer {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Job> pending;
    std::optional<std::pair<std::string, std::string>> pendingStats;  // path, text
    // Set under the same lock that empties the two places and cleared only after the files are
    // written, so a flush never takes work in progress for work done.
    bool busy = false;
    bool started = false;
    uint64_t written = 0;
    bool failureReported = false;
};

Writer& TheWriter() {
    static Writer* writer = new Writer;
    return *writer;
}

void AppendBytes(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), size);
}

void WriterMain() {
    Writer& w = TheWriter();
    for (;;) {
        Job job;
        std::optional<std::pair<std::string, std::string>> stats;
        {
            std::unique_lock<std::mutex> lock(w.mutex);
            w.changed.wait(lock, [&] { return w.pending || w.pendingStats; });
            if (w.pending) {
                job = std::move(*w.pending);
                w.pending.reset();
            }
            stats = std::move(w.pendingStats);
            w.pendingStats.reset();
            w.busy = true;
        }
        std::string png, error;
        if (stats) WriteFileAtomically(stats->first, stats->second, nullptr);
        // An empty path counts as success without encoding anything. If encoding fails, nothing is
        // written and error stays empty, which the message below turns into "encoding failed".
        bool ok = job.path.empty() || (EncodePng(job.width, job.height, job.rgba, &png) &&
                                       WriteFileAtomically(job.path, png, &error));
        if (ok && !job.stats.empty()) WriteFileAtomically(job.path + ".json", job.stats, nullptr);
        {
            std::lock_guard<std::mutex> lock(w.mutex);
            w.busy = false;
            // Must be tested before ok, which is true here as well; otherwise a round with
            // counters only would be counted as a written picture.
            if (job.path.empty()) {
                // Only the counters were due.
            } else if (ok) {
                ++w.written;
            } else if (!w.failureReported) {
                // Once: a snapshot that cannot be written must not flood stderr.
                w.failureReported = true;
                std::fprintf(stderr, "vr simulator: cannot write snapshot %s: %s\n",
                             job.path.c_str(), error.empty() ? "encoding failed" : error.c_str());
            }
        }
        w.changed.notify_all();
    }
}

}  // namespace

bool EncodePng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba,
               std::string* png) {
    // The product is formed in size_t: in 32 bits, 65536 x 65536 x 4 would wrap to 0 and any
    // buffer would seem large enough.
    if (width == 0 || height == 0 || rgba.size() < size_t{width} * height * 4) return false;
    png->clear();
    // Fast compression: a snapshot a second of a 2048x1536 image. Set once,
    // under the static-initialisation guard, since the level is a global.
    static const bool levelSet = (stbi_write_png_compression_level = 1, true);
    (void)levelSet;
    return stbi_write_png_to_func(AppendBytes, png, static_cast<int>(width),
                                  static_cast<int>(height), 4, rgba.data(),
                                  static_cast<int>(width * 4)) != 0;
}

void QueueSnapshot(std::string path, uint32_t width, uint32_t height, std::vector<uint8_t> rgba,
                   std::string stats) {
    Writer& w = TheWriter();
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        w.pending = Job{std::move(path), width, height, std::move(rgba), std::move(stats)};
        // Tested and set under the mutex, here and in QueueSnapshotStats, so two first callers
        // start one thread between them. The thread is detached and nobody joins it: whoever needs
        // the file on disk before the process ends must flush first.
        if (!w.started) {
            w.started = true;
            std::thread(WriterMain).detach();
        }
    }
    w.changed.notify_all();
}

void QueueSnapshotStats(std::string path, std::string text) {
    Writer& w = TheWriter();
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        w.pendingStats.emplace(std::move(path), std::move(text));
        if (!w.started) {
            w.started = true;
            std::thread(WriterMain).detach();
        }
    }
    w.changed.notify_all();
}

void FlushSnapshotWriter() {
    Writer& w = TheWriter();
    std::unique_lock<std::mutex> lock(w.mutex);
    w.changed.wait(lock, [&] { return !w.pending && !w.pendingStats && !w.busy; });
}

// Counts pictures that reached the disk; counters files and failed pictures are not included.
uint64_t SnapshotsWritten() {
    Writer& w = TheWriter();
    std::lock_guard<std::mutex> lock(w.mutex);
    return w.written;
}

}  // namespace platform::vr::sim_detail
