// PNG snapshots of the simulated overlay (private to the simulator).
//
// Thread rules: QueueSnapshot may be called from any thread; it only hands
// the image over. A background thread encodes and writes it; a newer image
// replaces one still waiting, so a slow disk never queues frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::vr::sim_detail {

// RGBA rows, top first, to PNG bytes.
bool EncodePng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba, std::string* png);

// stats (when not empty) goes to "<path>.json" once the picture is written,
// so the picture is always at least as new as the counters beside it.
void QueueSnapshot(std::string path, uint32_t width, uint32_t height, std::vector<uint8_t> rgba,
                   std::string stats = {});
// Only a small text file, written by the same thread, also atomically; a
// newer text replaces one still waiting.
void QueueSnapshotStats(std::string path, std::string text);
void FlushSnapshotWriter();
uint64_t SnapshotsWritten();

}  // namespace platform::vr::sim_detail
