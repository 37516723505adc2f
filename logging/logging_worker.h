// The logging worker: the task queue, the thread that appends records to the
// log file, and the machine-data record probed at each start.
//
// Lifecycle: idle -> Init -> running -> Stop -> stopped -> Init ... The worker
// is never destroyed; at process exit (or unload) every task queued by then is
// written before the worker thread ends, and later records are dropped.
//
// Thread rules: every public operation may be called from any thread.
// initStopLock serialises Init, Stop and the exit drain; lock order is
// initStopLock, then the queue's mutex. The worker thread never takes
// initStopLock and is the only thread that writes the log file while it runs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "logging/log_file_writer.h"
#include "logging/logging_message.h"

namespace scribax {

// Tasks in first-in first-out order. A closed queue refuses pushes, so a
// record is either queued ahead of the stop task or dropped, never stranded
// behind it.
class TaskQueue {
  public:
    using Task = std::function<void()>;

    // False (and task dropped) while the queue is closed.
    bool Push(Task task);
    // Builds the task under the queue's lock, only while the queue is open.
    bool PushMade(const std::function<Task()>& make);
    // Closes the queue and queues last as its final task.
    void CloseWith(Task last);
    void Reopen();
    // Blocks until a task is there, then moves every queued task, oldest
    // first, into batch (which must be empty).
    void PopAll(std::deque<Task>& batch);

  private:
    template <class Make>
    bool PushWith(Make&& make);

    std::deque<Task> items_;
    std::mutex mutex_;
    std::condition_variable notEmpty_;
    bool open_ = false;
};

class LoggingWorker {
  public:
    static LoggingWorker& Instance();

    void Init(const std::string& folder, const std::string& baseName, const std::string& extension,
              bool appendTimestamp);
    void EnqueueEvent(std::string text);
    void EnqueueMachineData();
    void Stop();

    bool Running() const { return loggingRunning_.load(); }
    bool Stopped() const { return loggingStopped_.load(); }

    // Body of every record task, on the worker thread.
    void WriteMessage(const LoggingMessage& message);

  private:
    LoggingWorker();
    void Run();
    void StopTask() { stopRequested_ = true; }
    // Under initStopLock_: queue the stop task behind everything and join.
    void StopLocked();
    static void DrainAtExit();

    TaskQueue tasks_;
    std::thread workerThread_;
    bool stopRequested_ = false;  // written before the thread starts, then only by it
    std::mutex initStopLock_;
    std::unique_ptr<LoggingMessageMachineData> machineData_;
    LogFileWriter writer_;
    std::string textBuffer_;  // worker thread only
    std::atomic<bool> loggingRunning_{false};
    std::atomic<bool> loggingStopped_{false};
    std::atomic<bool> exiting_{false};
};

// The log file name of a start: base, then the local time as %Y%m%d_%H%M%S
// when asked, then "." and the extension when there is one.
std::string LogFileName(const std::string& baseName, const std::string& extension,
                        bool appendTimestamp, std::time_t startTime);

}  // namespace scribax
