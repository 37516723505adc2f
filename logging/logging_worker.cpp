#include "logging/logging_worker.h"

#include <algorithm>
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
        std::lock_guard<std::mutex> lock(mutex_);
        if (!open_) return false;
        wasEmpty = items_.empty();
        items_.push_back(make());
    }
    if (wasEmpty) notEmpty_.notify_one();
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
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = false;
        items_.push_back(std::move(last));
    }
    notEmpty_.notify_one();
}

void TaskQueue::Reopen() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
}

void TaskQueue::PopAll(std::deque<Task>& batch) {
    std::unique_lock<std::mutex> lock(mutex_);
    notEmpty_.wait(lock, [&] { return !items_.empty(); });
    batch.swap(items_);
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
    std::lock_guard<std::mutex> lock(initStopLock_);
    if (loggingRunning_ || exiting_) return;
    const std::time_t startTime = std::time(nullptr);

    stopRequested_ = false;
    try {
        workerThread_ = std::thread([this] { Run(); });
    } catch (const std::exception&) {
        return;  // no thread: logging stays off, records are dropped
    }
    try {
        const std::string fileName = LogFileName(baseName, extension, appendTimestamp, startTime);
        // The probes run here, on the caller's thread, once per start.
        machineData_ = std::make_unique<LoggingMessageMachineData>();
        writer_.Open(folder, fileName);
    } catch (const std::exception&) {
        tasks_.CloseWith([this] { StopTask(); });
        workerThread_.join();
        return;
    }
    tasks_.Reopen();
    loggingRunning_ = true;
    loggingStopped_ = false;
}

void LoggingWorker::EnqueueEvent(std::string text) {
    if (!loggingRunning_) return;
    LoggingMessageEventData record(std::move(text));
    tasks_.Push([this, record = std::move(record)] { WriteMessage(record); });
}

void LoggingWorker::EnqueueMachineData() {
    if (!loggingRunning_) return;
    // Copied under the queue's lock: Init replaces the record only while the
    // queue is closed. Each copy carries the time of this call.
    tasks_.PushMade([this]() -> TaskQueue::Task {
        LoggingMessageMachineData record(*machineData_);
        record.timestamp = NowTicks();
        return [this, record = std::move(record)] { WriteMessage(record); };
    });
}

void LoggingWorker::WriteMessage(const LoggingMessage& message) {
    try {
        textBuffer_.clear();
        message.AppendText(textBuffer_);
        writer_.Append(textBuffer_);
    } catch (const std::exception&) {
        // Out of memory for one record: that record is lost, logging goes on.
    }
}

void LoggingWorker::Run() {
    // Tasks are taken a batch at a time, in order, so callers and the worker
    // meet on the lock once per batch rather than once per record.
    std::deque<TaskQueue::Task> batch;
    while (!stopRequested_) {
        tasks_.PopAll(batch);
        // The file's lock is taken once per run of records, short enough that
        // another process logging into the same file is not held up long.
        constexpr size_t kRecordsPerLock = 256;
        for (size_t i = 0; i < batch.size();) {
            LogFileWriter::Batch hold(writer_);
            for (const size_t end = std::min(batch.size(), i + kRecordsPerLock); i < end; ++i) {
                batch[i]();
                batch[i] = nullptr;  // release the record now
            }
        }
        batch.clear();
    }
}

void LoggingWorker::StopLocked() {
    if (!loggingRunning_) return;
    loggingRunning_ = false;
    tasks_.CloseWith([this] { StopTask(); });
    if (workerThread_.get_id() == std::this_thread::get_id()) {
        workerThread_.detach();  // exit() from inside a task: the loop ends after it
    } else if (workerThread_.joinable()) {
        workerThread_.join();
    }
    loggingStopped_ = true;
}

void LoggingWorker::Stop() {
    std::lock_guard<std::mutex> lock(initStopLock_);
    StopLocked();
}

// At exit the worker thread is still alive (unlike on a system that ends
// threads before unloading), so it writes everything queued so far and is
// joined here; records queued later are dropped, and no later start happens.
void LoggingWorker::DrainAtExit() {
    LoggingWorker& w = Instance();
    std::lock_guard<std::mutex> lock(w.initStopLock_);
    w.exiting_ = true;
    w.StopLocked();
}

}  // namespace scribax
