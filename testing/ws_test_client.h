// The one websocket client of the tests, system tests and benchmarks, on
// 127.0.0.1 (or another loopback address where one is named): connect, upgrade with a path as the target, then messages
// each way. Frames made by hand are raw_websocket.h's.
//
// WsClient is the blocking client; AsyncWsClient, which WsClient's timed
// calls run on, holds many connections on one thread. Two ways to call
// WsClient: without a time limit the calls block and throw on
// failure (tests of the server itself, where a failure is the test's); with
// one they return nothing on failure or time-out and the connection is then
// closed (driving a host that may be slow or gone). One object is one
// connection and is used from one thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace testing_support {

inline const std::string kIpv4Loopback = "127.0.0.1";

class WsClient;

// The loop that asynchronous clients share: many connections open at once on
// the thread that runs it (load drivers).
class WsLoop {
  public:
    WsLoop();
    ~WsLoop();
    WsLoop(const WsLoop&) = delete;
    WsLoop& operator=(const WsLoop&) = delete;
    // Runs handlers until no work is left (true) or the deadline (false, and
    // the loop is stopped).
    bool RunUntil(std::chrono::steady_clock::time_point deadline);
    // Calls done on the loop's thread after the pause.
    void After(std::chrono::milliseconds pause, std::function<void()> done);

  private:
    friend class AsyncWsClient;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// One connection on a WsLoop. Each call's done runs on the loop's thread with
// "" or what failed; after a failure or time-out the connection is closed.
// One call at a time; the object must outlive its calls' done.
class AsyncWsClient {
  public:
    explicit AsyncWsClient(WsLoop& loop);
    ~AsyncWsClient();
    AsyncWsClient(const AsyncWsClient&) = delete;
    AsyncWsClient& operator=(const AsyncWsClient&) = delete;

    void Open(int port, const std::string& target, std::chrono::milliseconds timeout,
              std::function<void(const std::string& error)> done);
    // Sends one message (text, or binary when asked) and reads one reply.
    void Call(std::string text, bool binary, std::chrono::milliseconds timeout,
              std::function<void(const std::string& error, std::string reply)> done);
    // Closes with the normal code, waiting at most timeout for the server's.
    void Close(std::chrono::milliseconds timeout);

  private:
    friend class WsClient;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class WsClient {
  public:
    // Not connected; Open connects.
    WsClient();
    // Connects and upgrades; throws when either fails. origin, when given, is
    // sent as the upgrade's Origin header.
    WsClient(int port, const std::string& target, const char* origin = nullptr);
    // The same on another loopback address ("::1").
    WsClient(const std::string& address, int port, const std::string& target,
             const char* origin = nullptr);
    ~WsClient();
    WsClient(const WsClient&) = delete;
    WsClient& operator=(const WsClient&) = delete;

    // Connects and upgrades within timeout; false on failure.
    bool Open(int port, const std::string& target,
              std::chrono::milliseconds timeout = std::chrono::seconds(5));
    bool IsOpen() const;

    // Turns off Nagle's delay, for measuring round trips.
    void SetNoDelay();

    void Send(const std::string& text, bool binary = false);
    std::string Receive();
    // Sends one text message and reads one reply.
    std::string Call(const std::string& text);
    // The same within timeout; nothing on failure or time-out.
    std::optional<std::string> Call(const std::string& text, std::chrono::milliseconds timeout);
    bool LastWasText() const;
    // Reads until the server closes; its close code, or -1 when none came.
    int ReceiveCloseCode();
    // Closes with the normal code and waits for the server's close.
    void Close();

    // The HTTP status of an upgrade attempt (101 when accepted), or -1 when
    // the connection was dropped without an answer. Written out by hand, so
    // the request is exactly what is listed here.
    static int HandshakeStatus(int port, const std::string& target, const char* origin);
    static int HandshakeStatus(const std::string& address, int port, const std::string& target,
                               const char* origin);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// One request on a fresh connection, the way the developer client exchanges;
// nothing on failure or time-out (each of the upgrade and the call has the
// whole timeout).
std::optional<std::string> Exchange(int port, const std::string& path, const std::string& text,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace testing_support
