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
    if (fd_ >= 0) ::close(fd_);
}

bool fdoutbuf::Put(const char* data, size_t size) {
    if (fd_ < 0) return true;
    if (!rest_.empty()) {
        platform::WriteResult r = platform::WriteNonBlocking(fd_, rest_.data(), rest_.size());
        if (r.status == platform::WriteStatus::kBroken) return false;
        rest_.erase(0, r.written);
        if (!rest_.empty()) return true;  // still full: this block is dropped
    }
    platform::WriteResult r = platform::WriteNonBlocking(fd_, data, size);
    if (r.status == platform::WriteStatus::kBroken) return false;
    if (r.written > 0 && r.written < size) rest_.assign(data + r.written, size - r.written);
    return true;  // written, cut (rest_ kept) or, while full, dropped
}

bool fdoutbuf::PutWaiting(const char* data, size_t size, int timeoutMs) {
    if (fd_ < 0) return true;
    std::string pending = rest_ + std::string(data, size);
    rest_.clear();
    size_t done = 0;
    while (done < pending.size()) {
        platform::WriteResult r =
            platform::WriteNonBlocking(fd_, pending.data() + done, pending.size() - done);
        if (r.status == platform::WriteStatus::kBroken) return false;
        done += r.written;
        if (done < pending.size() && !platform::WaitWritable(fd_, timeoutMs)) return false;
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

AnalyticsLogger::AnalyticsLogger(std::string commandLine) : commandLine_(std::move(commandLine)) {
    std::lock_guard<std::mutex> lock(mutex_);
    stream_ = SpawnClient();
}

AnalyticsLogger::~AnalyticsLogger() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stream_) {
        std::fputs("destructor\n", stderr);
        std::fflush(stderr);
        stream_->Buffer().PutWaiting(".EOF\n", 5, kLastLineWaitMs);
        stream_.reset();  // closes the pipe: the client sees its end
    }
    // The clients are not waited for, but reaped whenever they end.
    processInfo_.ReleaseAndReapLater();
    for (platform::ChildProcess& child : endedChildren_) child.ReleaseAndReapLater();
}

std::unique_ptr<fdostream> AnalyticsLogger::SpawnClient() {
    std::vector<std::string> argv = platform::SplitCommandLine(commandLine_);
    if (!argv.empty()) std::replace(argv[0].begin(), argv[0].end(), '\\', '/');
    int error = 0;
    platform::PipedChild child = platform::SpawnWithStdinPipe(argv, &error);
    if (!child.process.Started()) {
        // Without a client the stream takes every event and drops it.
        std::fprintf(stderr, "CreateProcess Error: %s: %s\n", argv.empty() ? "" : argv[0].c_str(),
                     std::strerror(error));
        std::fflush(stderr);
    }
    processInfo_ = std::move(child.process);
    return std::make_unique<fdostream>(child.writeEnd);
}

void AnalyticsLogger::RetireChild() {
    if (processInfo_.Started() && !processInfo_.TryReap()) {
        endedChildren_.push_back(std::move(processInfo_));
    }
    processInfo_ = platform::ChildProcess();
    endedChildren_.erase(
        std::remove_if(endedChildren_.begin(), endedChildren_.end(),
                       [](platform::ChildProcess& child) { return child.TryReap(); }),
        endedChildren_.end());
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

    std::lock_guard<std::mutex> lock(mutex_);
    app_ = std::move(app);
    major_ = std::move(major);
    minor_ = std::move(minor);
    build_ = std::move(build);
    linePrefix_ = std::move(prefix);
}

void AnalyticsLogger::WriteEvent(std::string evcat, std::string evname, std::string evdata,
                                 std::string evstatus, std::string evgroup, std::string extra) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stream_) return;
    if (stream_->fail() || stream_->bad() || stream_->eof()) {
        RetireChild();
        stream_ = SpawnClient();
    }
    if (evcat.empty() || evname.empty()) {
        throw std::invalid_argument("missing required analytics event parameters");
    }

    std::string line = "{" + linePrefix_ + "\"evcat\":";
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
    stream_->write(line.data(), static_cast<std::streamsize>(line.size()));
    stream_->flush();
}

void AnalyticsLogger::SendEvent(std::string evcat, std::string evname, std::string evdata) {
    WriteEvent(std::move(evcat), std::move(evname), std::move(evdata), "", "", "");
}

std::unique_ptr<AnalyticsLogger> CreateAnalyticsLogger(std::string commandLine) {
    return std::make_unique<AnalyticsLogger>(std::move(commandLine));
}

}  // namespace tarmin
