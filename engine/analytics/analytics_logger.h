// The analytics channel: usage events as JSON lines on the stdin of the
// analytics client program, which the logger starts as a child process.
//
// Line format, one event per line, keys in this order:
//   {"app":"SoltraSDK", "major":"1", "minor":"0", "build":"1","evcat":"Base","evname":"StopUpdate"}
// "evdata", "evstatus", "evgroup" and "extra" follow "evname" only when not
// empty. Every value is escaped as a JSON string, so no value can end a line
// or forge one. Destroying the logger writes ".EOF\n" and closes the pipe.
//
// Writing never blocks: while the client is missing or does not read, events
// are dropped; a client that went away is started again at the next event.
//
// Thread rules: any thread may call any member; lines never interleave. A
// logger that other threads may drop is shared: callers load it per call.
#pragma once

#include <memory>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "platform/process.h"

namespace tarmin {

// Stream buffer with no buffer of its own on the pipe's non-blocking write
// end. Each block (one sputn, i.e. one line) goes out whole, or is dropped
// whole while the pipe is full; when the pipe takes only part of a long block,
// the rest goes out before the next block so the stream stays in lines. Only a
// broken pipe fails, which puts the stream into its bad state. A descriptor
// of -1 (no client) takes everything and drops it.
class fdoutbuf : public std::streambuf {
  public:
    explicit fdoutbuf(int fd) : fd_(fd) {}
    ~fdoutbuf() override;
    fdoutbuf(const fdoutbuf&) = delete;
    fdoutbuf& operator=(const fdoutbuf&) = delete;

    // Writes the rest of a cut block and then all of data, waiting up to
    // timeoutMs for room. For the last block only.
    bool PutWaiting(const char* data, size_t size, int timeoutMs);

  protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize size) override;

  private:
    bool Put(const char* data, size_t size);  // false: the pipe is broken

    int fd_;
    std::string rest_;  // what the pipe did not take of the last block
};

// Output stream on one descriptor, which it closes when destroyed.
class fdostream : public std::ostream {
  public:
    explicit fdostream(int fd) : std::ostream(nullptr), buf_(fd) { rdbuf(&buf_); }
    fdoutbuf& Buffer() { return buf_; }

  private:
    fdoutbuf buf_;
};

class AnalyticsLogger {
  public:
    // Starts the client; commandLine is split by the Windows rules, and '\'
    // in the program's path stands for '/'.
    explicit AnalyticsLogger(std::string commandLine);
    ~AnalyticsLogger();
    AnalyticsLogger(const AnalyticsLogger&) = delete;
    AnalyticsLogger& operator=(const AnalyticsLogger&) = delete;

    void SetAppInfo(std::string app, std::string major, std::string minor, std::string build);

    // Throws std::invalid_argument "missing required analytics event
    // parameters" when evcat or evname is empty; nothing is written then.
    void WriteEvent(std::string evcat, std::string evname, std::string evdata, std::string evstatus,
                    std::string evgroup, std::string extra);
    void SendEvent(std::string evcat, std::string evname, std::string evdata);

  private:
    std::unique_ptr<fdostream> SpawnClient();  // sets processInfo_
    void RetireChild();

    std::mutex mutex_;  // one line at a time; guards every field below
    std::string major_;
    std::string minor_;
    std::string app_;
    std::string build_;
    std::unique_ptr<fdostream> stream_;
    std::string linePrefix_;
    std::string commandLine_;
    platform::ChildProcess processInfo_;
    std::vector<platform::ChildProcess> endedChildren_;  // replaced clients not reaped yet
};

std::unique_ptr<AnalyticsLogger> CreateAnalyticsLogger(std::string commandLine);

}  // namespace tarmin
