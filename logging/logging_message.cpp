/*
 * Turns events and probed machine facts into the JSON text of log records. The objects composed
 * here start with AppendHead, which writes the timestamp and leaves the brace open; the caller
 * adds its members, each led by a comma, and closes the object. Event values pass through
 * unchanged when they parse as JSON and are quoted otherwise, while machine facts are always
 * quoted. A record is stamped when constructed, so formatting it later on another thread does not
 * shift its time.
 */
#include "logging/logging_message.h"

#include <chrono>
#include <nlohmann/json.hpp>
#include <utility>

#include "platform/json_writer.h"

namespace scribax {

// One tick is 1/10,000,000 s, so 1.5 s after the epoch gives 15,000,000. This is the wall clock:
// if it is set back, later records can carry smaller stamps.
int64_t NowTicks() {
    using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;
    return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// accept() also refuses invalid UTF-8, which quoting then replaces.
std::string AsJsonValue(std::string text) {
    // For example 12 and {"a":1} come back unchanged, while hello and the empty text are not JSON
    // values and get quoted.
    if (nlohmann::json::accept(text)) return text;
    return platform::QuoteJsonString(text);
}

void AppendJsonValue(std::string& out, const std::string& text) {
    if (nlohmann::json::accept(text)) {
        out += text;
    } else {
        platform::AppendJsonString(out, text);
    }
}

namespace {

void AppendHead(std::string& out, int64_t ticks) {
    out += "{\t\"timestamp\" : ";
    out += std::to_string(TicksToMilliseconds(ticks));
}

}  // namespace

std::string BuildEventText(const std::string& key, const std::string& value, int64_t ticks) {
    std::string out;
    // With a 13-digit timestamp the fixed parts take 38 bytes, so 48 also covers the quotes around
    // a plain value. Escapes can exceed this; the string then simply grows.
    out.reserve(key.size() + value.size() + 48);
    AppendHead(out, ticks);
    out += ",\t";
    platform::AppendJsonString(out, key);
    out += " : ";
    AppendJsonValue(out, value);
    out += "\t}";
    return out;
}

LoggingMessage::LoggingMessage(int32_t recordType) : type(recordType), timestamp(NowTicks()) {}

std::string LoggingMessage::ToText() const {
    std::string out;
    AppendText(out);
    return out;
}

void LoggingMessage::AppendText(std::string& out) const {
    AppendHead(out, timestamp);
    out += "\t}";
}

LoggingMessageEventData::LoggingMessageEventData(std::string text)
    : LoggingMessage(2), text_(std::move(text)) {}

LoggingMessageMachineData::LoggingMessageMachineData(const ProbeSources& sources)
    : LoggingMessage(1) {
    // Each probe fills results of its own; the fields take them at the end.
    OsInfo os = CollectOsInfo(sources);
    CpuInfo cpu = CollectCpuInfo(sources);
    std::string ram = CollectRamSize(sources);
    GpuInfo gpu = CollectGpuInfo(sources);
    os_ = std::move(os);
    cpu_ = std::move(cpu);
    ramSize_ = std::move(ram);
    gpu_ = std::move(gpu);
}

LoggingMessageMachineData::LoggingMessageMachineData(const OsInfo& os, const CpuInfo& cpu,
                                                     const std::string& ramSize, const GpuInfo& gpu)
    : LoggingMessage(1), os_(os), cpu_(cpu), ramSize_(ramSize), gpu_(gpu) {}

void LoggingMessageMachineData::AppendText(std::string& out) const {
    // The pointers refer to this record's own fields, so the table must not outlive the call. Its
    // order is the order of the keys in the output.
    const std::pair<const char*, const std::string*> members[] = {
        {"osName", &os_.osName},
        {"osVersion", &os_.osVersion},
        {"osBit", &os_.osBit},
        {"osEdition", &os_.osEdition},
        {"cpuNameSpeed", &cpu_.cpuNameSpeed},
        {"cpuArchitecture", &cpu_.cpuArchitecture},
        {"cpuCores", &cpu_.cpuCores},
        {"ramSize", &ramSize_},
        {"gpuName", &gpu_.gpuName},
        {"gpuVersion", &gpu_.gpuVersion},
        {"gpuProcessor", &gpu_.gpuProcessor},
        {"gpuMemory", &gpu_.gpuMemory},
        {"gpuMode", &gpu_.gpuMode},
        {"gpuArchitecture", &gpu_.gpuArchitecture},
    };
    AppendHead(out, timestamp);
    for (const auto& [key, value] : members) {
        out += ",\t\"";
        out += key;
        out += "\" : ";
        // Quoted without a JSON check, so a core count of 8 is written as "8", and a probe that
        // learned nothing still yields its key with an empty string.
        platform::AppendJsonString(out, *value);
    }
    out += "\t}";
}

}  // namespace scribax
