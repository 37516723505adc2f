#include "logging/logging_worker.h"

#include <cstdlib>
#include <ctime>
#include <utility>

namespace scribax {

// The worker waits only on an empty queue, so only the push that ends the
// emptiness needs to wake it.
template <class Make>
bool TaskQueue::PushWith(Make&& make) {
    bool wasEmpty;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!open) return false;
        wasEmpty = items.empty();
        items.push_back(make());
    }
    if (wasEmpty) notEmpty.notify_one();
    return true;
}

bool TaskQueue::Push(Task task) {
    return PushWith([&task] { return std::move(task); });
}

bool TaskQueue::PushMade(const std::function<Task()>& make) {
    return PushWith(make);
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

void TaskQueue::PopAll(std::deque<Task>& batch) {
    std::unique_lock<std::mutex> lock(mutex);
    notEmpty.wait(lock, [&] { return !items.empty(); });
    batch.swap(items);
}

std::string LogFileName(const std::string& baseName, const std::string& extension,
                        bool appendTimestamp, std::time_t startTime) {
    std::string name = baseName;
    if (appendTimestamp) {
        std::tm local{};
        char stamp[32] = {};
        if (::localtime_r(&startTime, &local) &&
            std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local)) {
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
        machineData = std::make_unique<LoggingMessageMachineData>();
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

void LoggingWorker::EnqueueEvent(std::string text) {
    if (!loggingRunning) return;
    LoggingMessageEventData record(std::move(text));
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
        textBuffer.clear();
        message.AppendText(textBuffer);
        writer.Append(textBuffer);
    } catch (const std::exception&) {
        // Out of memory for one record: that record is lost, logging goes on.
    }
}

void LoggingWorker::Run() {
    // Tasks are taken a batch at a time, in order, so callers and the worker
    // meet on the lock once per batch rather than once per record.
    std::deque<TaskQueue::Task> batch;
    while (!stopRequested) {
        tasks.PopAll(batch);
        for (auto& task : batch) {
            task();
            task = nullptr;  // release the record now
        }
        batch.clear();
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
