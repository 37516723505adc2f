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
// Every line reaches the client whole or not at all; the number of lines a
// client's pipe could not take is said once on stderr when the logger ends.
//
// Thread rules: any thread may call any member; lines never interleave. A
// logger that other threads may drop is shared: callers load it per call.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "platform/process.h"

namespace tarmin {

// Stream buffer with no buffer of its own on the pipe's non-blocking write
// end. Each block (one sputn, i.e. one line) goes into the pipe whole or not
// at all: a block is started only when the pipe has room for all of it
// (a write of up to PIPE_BUF bytes is whole by itself; for a longer one the
// room is reckoned from the pipe's pages, see Fits), otherwise it is dropped
// and counted, so a client that stops reading never holds a torn line. The
// pipe is enlarged where the system allows, so that long blocks fit. Only a
// broken pipe fails, which puts the stream into its bad state. A descriptor
// of -1 (no client) takes everything and drops it uncounted.
class fdoutbuf : public std::streambuf {
  public:
    explicit fdoutbuf(int fd);
    ~fdoutbuf() override;
    fdoutbuf(const fdoutbuf&) = delete;
    fdoutbuf& operator=(const fdoutbuf&) = delete;

    // Writes data as one block, waiting up to timeoutMs for room; false
    // (and the block counted as dropped) when it could not be written. For
    // the last block only.
    bool PutWaiting(const char* data, size_t size, int timeoutMs);

    // Blocks that could not be written whole.
    uint64_t Dropped() const { return dropped_; }

  protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize size) override;

  private:
    bool Put(const char* data, size_t size);  // false: the pipe is broken
    bool Fits(size_t size);
    bool FinishRest();  // false while part of a block is still unwritten
    void Wrote(size_t bytes);

    int fd_;
    size_t pipePages_ = 0;              // the pipe's capacity in pages; 0: unknown
    uint64_t written_ = 0;              // bytes ever written
    std::deque<uint64_t> writeEnds_;    // where each write the client may not have read ends
    std::string rest_;  // what the pipe did not take of a block (only when Fits erred)
    uint64_t dropped_ = 0;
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
    uint64_t droppedLines_ = 0;  // of the streams closed so far
};

std::unique_ptr<AnalyticsLogger> CreateAnalyticsLogger(std::string commandLine);

}  // namespace tarmin
