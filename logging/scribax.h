// Scribax: the logging library's whole interface, a class of static members.
//
// Every call returns at once: the record is built on the caller's thread and
// queued; one worker thread appends it to the log file, a JSON array under the
// folder given to InitLogging that stays valid after every record. Records
// given before InitLogging or after StopLogging are dropped without a report.
// Records still queued when the process ends are written before it ends.
//
// Standard strings cross this boundary, so the caller and the library must be
// built with the same compiler and standard library.
//
// Thread rules: any thread may call any member at any time.
#pragma once

#include <string>

#define SCRIBAX_EXPORT __attribute__((visibility("default")))

class SCRIBAX_EXPORT Scribax {
  public:
    // Starts logging into folder/baseName[%Y%m%d_%H%M%S][.extension] and probes
    // the machine once. Does nothing while logging runs.
    static void InitLogging(const std::string& folder, const std::string& baseName,
                            const std::string& extension, bool appendTimestamp);
    // Logs text as one record; text should be a complete JSON value, and is
    // written as a JSON string when it is not one.
    static void LogEvent(std::string text);
    // Logs {"timestamp" : <ms>, "<key>" : <value>}; value should be a JSON text
    // (1, "\"text\""), and is written as a JSON string when it is not one.
    static void LogEventAsJson(std::string key, std::string value);
    // Logs the machine data probed by InitLogging, stamped with this call's time.
    static void LogMachineData();
    // Writes every record queued so far, then ends the worker.
    static void StopLogging();

    Scribax& operator=(const Scribax& other);
    Scribax& operator=(Scribax&& other);
};
