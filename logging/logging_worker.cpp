#include "logging/logging_worker.h"

#include <cstdlib>
#include <ctime>
#include <utility>

namespace scribax {

bool TaskQueue::Push(Task task) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!open) return false;
        items.push_back(std::move(task));
    }
    notEmpty.notify_one();
    return true;
}

bool TaskQueue::PushMade(const std::function<Task()>& make) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!open) return false;
        items.push_back(make());
    }
    notEmpty.notify_one();
    return true;
}

void TaskQueue::CloseWith(Task last) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = false;
        items.push_back(std::move(last));
    }
    notEmpty.notify_one();
}

void TaskQueue::Reopen() {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
}

void TaskQueue::Pop(Task& task) {
    std::unique_lock<std::mutex> lock(mutex);
    notEmpty.wait(lock, [&] { return !items.empty(); });
    task = std::move(items.front());
    items.pop_front();
}

bool TaskQueue::TryPop(Task& task) {
    std::lock_guard<std::mutex> lock(mutex);
    if (items.empty()) return false;
    task = std::move(items.front());
    items.pop_front();
    return true;
}

std::string LogFileName(const std::string& baseName, const std::string& extension,
                        bool appendTimestamp, std::time_t startTime) {
    std::string name = baseName;
    if (appendTimestamp) {
        std::tm local {};
        char stamp[32] = {};
        if (::localtime_r(&startTime, &local) && std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local)) {
            name += stamp;
        }
    }
    if (!extension.empty()) name += "." + extension;
    return name;
}

LoggingWorker& LoggingWorker::Instance() {
    // Never destroyed: engine threads that outlive exit() may still log, and
    // find a closed queue rather than a destroyed object.
    static LoggingWorker* instance = [] {
        auto* w = new LoggingWorker();
        std::atexit(DrainAtExit);
        return w;
    }();
    return *instance;
}

LoggingWorker::LoggingWorker() = default;

void LoggingWorker::SetProbeSources(const ProbeSources& sources) {
    std::lock_guard<std::mutex> lock(initStopLock);
    probeSources = sources;
}

std::string LoggingWorker::CurrentPath() {
    std::lock_guard<std::mutex> lock(initStopLock);
    return writer.Path();
}

void LoggingWorker::Init(const std::string& folder, const std::string& baseName,
                         const std::string& extension, bool appendTimestamp) {
    std::lock_guard<std::mutex> lock(initStopLock);
    if (loggingRunning || exiting) return;
    const std::time_t startTime = std::time(nullptr);

    stopRequested = false;
    try {
        workerThread = std::thread([this] { Run(); });
    } catch (const std::exception&) {
        return;  // no thread: logging stays off, records are dropped
    }
    try {
        const std::string fileName = LogFileName(baseName, extension, appendTimestamp, startTime);
        // The probes run here, on the caller's thread, once per start.
        machineData = std::make_unique<LoggingMessageMachineData>(probeSources);
        writer.Open(folder, fileName);
    } catch (const std::exception&) {
        tasks.CloseWith([this] { StopTask(); });
        workerThread.join();
        return;
    }
    tasks.Reopen();
    loggingRunning = true;
    loggingStopped = false;
}

void LoggingWorker::EnqueueEvent(const std::string& text) {
    if (!loggingRunning) return;
    LoggingMessageEventData record(text);
    tasks.Push([this, record = std::move(record)] { WriteMessage(record); });
}

void LoggingWorker::EnqueueMachineData() {
    if (!loggingRunning) return;
    // Copied under the queue's lock: Init replaces the record only while the
    // queue is closed. Each copy carries the time of this call.
    tasks.PushMade([this]() -> TaskQueue::Task {
        LoggingMessageMachineData record(*machineData);
        record.timestamp = NowTicks();
        return [this, record = std::move(record)] { WriteMessage(record); };
    });
}

void LoggingWorker::WriteMessage(const LoggingMessage& message) {
    try {
        writer.Append(message.ToText());
    } catch (const std::exception&) {
        // Out of memory for one record: that record is lost, logging goes on.
    }
}

void LoggingWorker::Run() {
    TaskQueue::Task task;
    while (!stopRequested) {
        tasks.Pop(task);
        task();
        task = nullptr;  // release the record now, not at the next pop
    }
}

void LoggingWorker::StopLocked() {
    if (!loggingRunning) return;
    loggingRunning = false;
    tasks.CloseWith([this] { StopTask(); });
    if (workerThread.get_id() == std::this_thread::get_id()) {
        workerThread.detach();  // exit() from inside a task: the loop ends after it
    } else if (workerThread.joinable()) {
        workerThread.join();
    }
    loggingStopped = true;
}

void LoggingWorker::Stop() {
    std::lock_guard<std::mutex> lock(initStopLock);
    StopLocked();
}

// At exit the worker thread is still alive (unlike on a system that ends
// threads before unloading), so it writes everything queued so far and is
// joined here; records queued later are dropped, and no later start happens.
void LoggingWorker::DrainAtExit() {
    LoggingWorker& w = Instance();
    std::lock_guard<std::mutex> lock(w.initStopLock);
    w.exiting = true;
    w.StopLocked();
}

}  // namespace scribax
