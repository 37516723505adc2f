// The data-logging directory of a recording run: "<root>/vudaVideo/<name>".
#include <sys/stat.h>

#include <chrono>
#include <string_view>

#include "config/resource_context.h"

namespace tarmin {
namespace {

// The run's name must stay inside "vudaVideo": one path component, never "."
// or "..". The empty name stands for "vudaVideo" itself.
bool IsRunName(std::string_view name) {
    if (name == "." || name == "..") return false;
    return name.find_first_of("/\\") == std::string_view::npos;
}

}  // namespace

bool ResourceContext::StartDataLogging(const char* name) {
    DataLoggingState state;
    state.startMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    state.counter = 0;

    std::string runName;
    bool nameOk = true;
    if (name == nullptr) {
        // The low 32 bits of the start time, read as a signed number.
        runName =
            std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(state.startMs)));
    } else {
        runName = name;
        nameOk = IsRunName(runName);
    }

    std::string root = GetBaseDirectory();
    if (nameOk && !root.empty()) {
        std::string directory = root + "/vudaVideo/" + runName;
        std::string posesPath = directory + "/trackerPoses.txt";
        if (PathFits(directory, "vudaVideo\\" + runName) &&
            PathFits(posesPath, "vudaVideo\\" + runName + "\\trackerPoses.txt")) {
            state.directory = directory;
            state.trackerPosesPath = posesPath;
            // Only the last component is made: a missing "vudaVideo" means no run.
            state.active = ::mkdir(directory.c_str(), 0777) == 0;
        }
    }

    std::lock_guard<std::mutex> lock(dataLoggingMutex_);
    dataLogging_ = state;
    return state.active;
}

void ResourceContext::StopDataLogging() {
    std::lock_guard<std::mutex> lock(dataLoggingMutex_);
    dataLogging_.active = false;
}

DataLoggingState ResourceContext::GetDataLoggingState() const {
    std::lock_guard<std::mutex> lock(dataLoggingMutex_);
    return dataLogging_;
}

}  // namespace tarmin
