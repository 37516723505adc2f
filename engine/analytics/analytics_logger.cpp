#include "analytics/analytics_logger.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/json_writer.h"

namespace tarmin {
namespace {

// Bounded so that closing the channel of a client that stopped reading
// cannot hold up StopUpdate.
constexpr int kLastLineWaitMs = 100;

// Room asked for the pipe: the longest event that can go whole.
constexpr int kPipeBytes = 1 << 20;

}  // namespace

fdoutbuf::fdoutbuf(int fd) : fd_(fd) {
    if (fd_ < 0) return;
    // Room for long events; the system may refuse more than its default.
    ::fcntl(fd_, F_SETPIPE_SZ, kPipeBytes);
    int bytes = ::fcntl(fd_, F_GETPIPE_SZ);
    long page = ::sysconf(_SC_PAGESIZE);
    if (bytes > 0 && page > 0) pipePages_ = static_cast<size_t>(bytes) / static_cast<size_t>(page);
}

fdoutbuf::~fdoutbuf() {
    if (fd_ >= 0) ::close(fd_);
}

// A write of up to PIPE_BUF bytes is all or nothing by itself. A longer one
// takes whole pages: one page for a part smaller than a page, which may go
// into the last page in use, and one per whole page it holds. The pages in
// use are at most the whole pages of the unread bytes, one partly read, and
// one partly filled per write that still has unread bytes.
bool fdoutbuf::Fits(size_t size) {
    if (size <= PIPE_BUF) return true;
    if (pipePages_ == 0) return false;
    int unread = 0;
    if (::ioctl(fd_, FIONREAD, &unread) != 0 || unread < 0) return false;
    const uint64_t consumed = written_ - std::min<uint64_t>(written_, unread);
    while (!writeEnds_.empty() && writeEnds_.front() <= consumed) writeEnds_.pop_front();
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const size_t used = static_cast<size_t>(unread) / page + 1 + writeEnds_.size();
    const size_t needed = size / page + 1;
    return used + needed <= pipePages_;
}

void fdoutbuf::Wrote(size_t bytes) {
    if (bytes == 0) return;
    written_ += bytes;
    writeEnds_.push_back(written_);
}

bool fdoutbuf::FinishRest() {
    if (rest_.empty()) return true;
    platform::WriteResult r = platform::WriteNonBlocking(fd_, rest_.data(), rest_.size());
    Wrote(r.written);
    rest_.erase(0, r.written);
    return rest_.empty();
}

bool fdoutbuf::Put(const char* data, size_t size) {
    if (fd_ < 0) return true;
    // A block the pipe took only in part is finished before another starts.
    if (!FinishRest() || !Fits(size)) {
        ++dropped_;
        return true;
    }
    platform::WriteResult r = platform::WriteNonBlocking(fd_, data, size);
    if (r.status == platform::WriteStatus::kBroken) {
        ++dropped_;
        return false;
    }
    Wrote(r.written);
    if (r.written == 0) ++dropped_;
    if (r.written > 0 && r.written < size) rest_.assign(data + r.written, size - r.written);
    return true;
}

bool fdoutbuf::PutWaiting(const char* data, size_t size, int timeoutMs) {
    if (fd_ < 0) return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const auto wait = [&] {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) return false;
        // Room for one page is not yet room for a long block: look again soon.
        platform::WaitWritable(fd_, static_cast<int>(std::min<long long>(left, 5)));
        return true;
    };
    bool started = false;
    size_t done = 0;
    for (;;) {
        if (FinishRest() && (started || Fits(size))) {
            platform::WriteResult r =
                platform::WriteNonBlocking(fd_, data + done, size - done);
            if (r.status == platform::WriteStatus::kBroken) break;
            Wrote(r.written);
            done += r.written;
            started = started || r.written > 0;
            if (done == size) return true;
        }
        if (!wait()) break;
    }
    if (!started) ++dropped_;
    return false;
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
        droppedLines_ += stream_->Buffer().Dropped();
        stream_.reset();  // closes the pipe: the client sees its end
    }
    if (droppedLines_ > 0) {
        std::fprintf(stderr,
                     "Analytics: %llu lines could not be written whole to the analytics client "
                     "and were dropped\n",
                     static_cast<unsigned long long>(droppedLines_));
        std::fflush(stderr);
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
        droppedLines_ += stream_->Buffer().Dropped();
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
