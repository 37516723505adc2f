// Log records: each produces the one-line JSON text that the log file's
// array holds. Keys and machine strings are escaped as JSON strings; ordinary
// values come out byte for byte as given.
//
// Thread rules: a record is built on one thread and then copied into its task;
// copies share nothing.
#pragma once

#include <cstdint>
#include <string>

#include "logging/machine_probes.h"

namespace scribax {

// 100-nanosecond ticks since 1970-01-01 00:00 UTC.
int64_t NowTicks();
// Ticks as whole milliseconds.
inline int64_t TicksToMilliseconds(int64_t ticks) {
    return ticks / 10000;
}

// text when it is one complete JSON value, else text as a JSON string, so
// whatever a caller passes keeps the log file a valid array.
std::string AsJsonValue(std::string text);
void AppendJsonValue(std::string& out, const std::string& text);

// {"timestamp" : <ms>, "<key>" : <value>} in the records' layout.
std::string BuildEventText(const std::string& key, const std::string& value, int64_t ticks);

class LoggingMessage {
  public:
    virtual ~LoggingMessage() = default;
    std::string ToText() const;
    // Appends the record's text to out; the worker reuses one buffer for all.
    virtual void AppendText(std::string& out) const;

    int32_t type = 0;       // 1 machine data, 2 event
    int64_t timestamp = 0;  // NowTicks() at construction

  protected:
    explicit LoggingMessage(int32_t recordType);
    LoggingMessage(const LoggingMessage&) = default;
    LoggingMessage& operator=(const LoggingMessage&) = default;
};

class LoggingMessageEventData : public LoggingMessage {
  public:
    // text must already be a JSON value (see AsJsonValue).
    explicit LoggingMessageEventData(std::string text);
    LoggingMessageEventData(const LoggingMessageEventData&) = default;

    std::string GetText() const { return text_; }
    // The text as given; the record's own timestamp is not part of it.
    void AppendText(std::string& out) const override { out += text_; }

  private:
    std::string text_;
};

class LoggingMessageMachineData : public LoggingMessage {
  public:
    // Stamps now, then runs every probe on sources.
    explicit LoggingMessageMachineData(const ProbeSources& sources = ProbeSources());
    // Fields given directly, for records whose facts are already known.
    LoggingMessageMachineData(const OsInfo& os, const CpuInfo& cpu, const std::string& ramSize,
                              const GpuInfo& gpu);
    LoggingMessageMachineData(const LoggingMessageMachineData&) = default;

    void AppendText(std::string& out) const override;

    std::string GetOsName() const { return os_.osName; }
    std::string GetOsVersion() const { return os_.osVersion; }
    std::string GetOsBit() const { return os_.osBit; }
    std::string GetOsEdition() const { return os_.osEdition; }
    std::string GetCpuNameSpeed() const { return cpu_.cpuNameSpeed; }
    std::string GetCpuArchitecture() const { return cpu_.cpuArchitecture; }
    std::string GetCpuCores() const { return cpu_.cpuCores; }
    std::string GetRamSize() const { return ramSize_; }
    std::string GetGpuName() const { return gpu_.gpuName; }
    std::string GetGpuVersion() const { return gpu_.gpuVersion; }
    std::string GetGpuProcessor() const { return gpu_.gpuProcessor; }
    std::string GetGpuMemory() const { return gpu_.gpuMemory; }
    std::string GetGpuMode() const { return gpu_.gpuMode; }
    std::string GetGpuArchitecture() const { return gpu_.gpuArchitecture; }

  private:
    OsInfo os_;
    CpuInfo cpu_;
    std::string ramSize_;
    GpuInfo gpu_;
};

}  // namespace scribax
