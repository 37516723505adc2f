#include "analytics/analytics_logger.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/json_writer.h"

namespace tarmin {
namespace {

// Bounded so that closing the channel of a client that stopped reading
// cannot hold up StopUpdate.
constexpr int kLastLineWaitMs = 100;

}  // namespace

fdoutbuf::~fdoutbuf() {
    if (fd >= 0) ::close(fd);
}

bool fdoutbuf::Put(const char* data, size_t size) {
    if (fd < 0) return true;
    if (!rest.empty()) {
        platform::WriteResult r = platform::WriteNonBlocking(fd, rest.data(), rest.size());
        if (r.status == platform::WriteStatus::kBroken) return false;
        rest.erase(0, r.written);
        if (!rest.empty()) return true;  // still full: this block is dropped
    }
    platform::WriteResult r = platform::WriteNonBlocking(fd, data, size);
    if (r.status == platform::WriteStatus::kBroken) return false;
    if (r.written > 0 && r.written < size) rest.assign(data + r.written, size - r.written);
    return true;  // written, cut (rest kept) or, while full, dropped
}

bool fdoutbuf::PutWaiting(const char* data, size_t size, int timeoutMs) {
    if (fd < 0) return true;
    std::string pending = rest + std::string(data, size);
    rest.clear();
    size_t done = 0;
    while (done < pending.size()) {
        platform::WriteResult r =
            platform::WriteNonBlocking(fd, pending.data() + done, pending.size() - done);
        if (r.status == platform::WriteStatus::kBroken) return false;
        done += r.written;
        if (done < pending.size() && !platform::WaitWritable(fd, timeoutMs)) return false;
    }
    return true;
}

fdoutbuf::int_type fdoutbuf::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return c;
    char byte = traits_type::to_char_type(c);
    return Put(&byte, 1) ? c : traits_type::eof();
}

std::streamsize fdoutbuf::xsputn(const char* data, std::streamsize size) {
    if (size <= 0) return 0;
    return Put(data, static_cast<size_t>(size)) ? size : 0;
}

AnalyticsLogger::AnalyticsLogger(std::string commandLine) : commandLine(std::move(commandLine)) {
    std::lock_guard<std::mutex> lock(mutex);
    stream = SpawnClient();
}

AnalyticsLogger::~AnalyticsLogger() {
    std::lock_guard<std::mutex> lock(mutex);
    if (stream) {
        std::fputs("destructor\n", stderr);
        std::fflush(stderr);
        stream->buffer().PutWaiting(".EOF\n", 5, kLastLineWaitMs);
        stream.reset();  // closes the pipe: the client sees its end
    }
    // The clients are not waited for, but reaped whenever they end.
    processInfo.ReleaseAndReapLater();
    for (platform::ChildProcess& child : endedChildren) child.ReleaseAndReapLater();
}

std::unique_ptr<fdostream> AnalyticsLogger::SpawnClient() {
    std::vector<std::string> argv = platform::SplitCommandLine(commandLine);
    if (!argv.empty()) std::replace(argv[0].begin(), argv[0].end(), '\\', '/');
    int error = 0;
    platform::PipedChild child = platform::SpawnWithStdinPipe(argv, &error);
    if (!child.process.Started()) {
        // Without a client the stream takes every event and drops it.
        std::fprintf(stderr, "CreateProcess Error: %s: %s\n", argv.empty() ? "" : argv[0].c_str(),
                     std::strerror(error));
        std::fflush(stderr);
    }
    processInfo = std::move(child.process);
    return std::make_unique<fdostream>(child.writeEnd);
}

void AnalyticsLogger::RetireChild() {
    if (processInfo.Started() && !processInfo.TryReap()) {
        endedChildren.push_back(std::move(processInfo));
    }
    processInfo = platform::ChildProcess();
    endedChildren.erase(
        std::remove_if(endedChildren.begin(), endedChildren.end(),
                       [](platform::ChildProcess& child) { return child.TryReap(); }),
        endedChildren.end());
}

void AnalyticsLogger::SetAppInfo(std::string app, std::string major, std::string minor,
                                 std::string build) {
    std::string prefix = "\"app\":";
    platform::AppendJsonString(prefix, app);
    prefix += ", \"major\":";
    platform::AppendJsonString(prefix, major);
    prefix += ", \"minor\":";
    platform::AppendJsonString(prefix, minor);
    prefix += ", \"build\":";
    platform::AppendJsonString(prefix, build);
    prefix += ",";

    std::lock_guard<std::mutex> lock(mutex);
    this->app = std::move(app);
    this->major = std::move(major);
    this->minor = std::move(minor);
    this->build = std::move(build);
    linePrefix = std::move(prefix);
}

void AnalyticsLogger::WriteEvent(std::string evcat, std::string evname, std::string evdata,
                                 std::string evstatus, std::string evgroup, std::string extra) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!stream) return;
    if (stream->fail() || stream->bad() || stream->eof()) {
        RetireChild();
        stream = SpawnClient();
    }
    if (evcat.empty() || evname.empty()) {
        throw std::invalid_argument("missing required analytics event parameters");
    }

    std::string line = "{" + linePrefix + "\"evcat\":";
    platform::AppendJsonString(line, evcat);
    line += ",\"evname\":";
    platform::AppendJsonString(line, evname);
    const std::pair<const char*, const std::string*> optional[] = {
        {",\"evdata\":", &evdata},
        {",\"evstatus\":", &evstatus},
        {",\"evgroup\":", &evgroup},
        {",\"extra\":", &extra},
    };
    for (const auto& [key, value] : optional) {
        if (value->empty()) continue;
        line += key;
        platform::AppendJsonString(line, *value);
    }
    line += "}\n";
    // One write per line, so the pipe takes the line whole or not at all.
    stream->write(line.data(), static_cast<std::streamsize>(line.size()));
    stream->flush();
}

void AnalyticsLogger::SendEvent(std::string evcat, std::string evname, std::string evdata) {
    WriteEvent(std::move(evcat), std::move(evname), std::move(evdata), "", "", "");
}

std::unique_ptr<AnalyticsLogger> CreateAnalyticsLogger(std::string commandLine) {
    return std::make_unique<AnalyticsLogger>(std::move(commandLine));
}

}  // namespace tarmin
