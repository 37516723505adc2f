// A websocket client with time limits, on 127.0.0.1 only, for driving a
// running host from C++ (the outside client of the tests is Python's).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace system_testing {

class WsConnection {
  public:
    WsConnection();
    ~WsConnection();
    WsConnection(const WsConnection&) = delete;
    WsConnection& operator=(const WsConnection&) = delete;

    // Connects to 127.0.0.1:port and upgrades with the path as the target.
    bool Open(int port, const std::string& path,
              std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Sends one text message and reads one reply; nothing on failure or
    // time-out (the connection is then unusable).
    std::optional<std::string> Call(const std::string& text,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(5));
    bool IsOpen() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// One request on a fresh connection, the way the developer client exchanges.
std::optional<std::string> Exchange(int port, const std::string& path, const std::string& text,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace system_testing
