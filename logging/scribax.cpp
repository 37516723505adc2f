// The exported facade. Nothing thrown inside logging reaches the caller: a
// record that cannot be built is dropped.
#include "logging/scribax.h"

#include <utility>

#include "logging/logging_message.h"
#include "logging/logging_worker.h"

using scribax::LoggingWorker;

void Scribax::InitLogging(const std::string& folder, const std::string& baseName,
                          const std::string& extension, bool appendTimestamp) {
    try {
        LoggingWorker::Instance().Init(folder, baseName, extension, appendTimestamp);
    } catch (...) {
    }
}

void Scribax::LogEvent(std::string text) {
    try {
        LoggingWorker& worker = LoggingWorker::Instance();
        // Tested before the text is parsed, so a call while logging is off costs little.
        // EnqueueEvent tests again, since a stop can come in between.
        if (!worker.Running()) return;
        worker.EnqueueEvent(scribax::AsJsonValue(std::move(text)));
    } catch (...) {
    }
}

void Scribax::LogEventAsJson(std::string key, std::string value) {
    try {
        LoggingWorker& worker = LoggingWorker::Instance();
        if (!worker.Running()) return;
        // The time is taken on the caller's thread, so waiting in the queue does not change it.
        worker.EnqueueEvent(scribax::BuildEventText(key, value, scribax::NowTicks()));
    } catch (...) {
    }
}

void Scribax::LogMachineData() {
    try {
        // No Running test is needed here: EnqueueMachineData makes it before touching the record.
        LoggingWorker::Instance().EnqueueMachineData();
    } catch (...) {
    }
}

void Scribax::StopLogging() {
    try {
        LoggingWorker::Instance().Stop();
    } catch (...) {
    }
}

// Assignment changes nothing in the target; the logging state used by these functions lives in the
// single LoggingWorker.
Scribax& Scribax::operator=(const Scribax&) {
    return *this;
}
Scribax& Scribax::operator=(Scribax&&) {
    return *this;
}
