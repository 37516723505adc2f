// A websocket server on 127.0.0.1 that plays a script for every connection
// and records what each client sent, for the developer client's tests.
// Connections are served one after another on the server's own thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dev_client_testing {

enum class ServerAction {
    Reply,              // reads the request, answers with the script's text
    CloseWithoutReply,  // reads the request, then closes the websocket (1000)
    DropWithoutReply,   // reads the request, then drops the TCP connection
    NeverReply,         // reads the request, then waits until the client leaves
    NeverUpgrade,       // accepts the TCP connection and never answers it
    TrickleReply,       // starts a 100-byte reply and sends one byte of it every 50 ms
    EndlessReply,       // sends fragments of one text message until the client leaves
    IgnoreClose,        // answers, then reads the bytes that come without answering the close
};

struct Script {
    ServerAction action = ServerAction::Reply;
    std::string reply;
    bool binaryReply = false;
    int replyDelayMs = 0;      // before the reply
    size_t fragmentBytes = 0;  // the reply in frames of this many bytes; 0: one frame
};

inline Script Reply(std::string text) {
    return {ServerAction::Reply, std::move(text), false};
}

struct Connection {
    std::string target;   // URL of the upgrade request; "" when none was read
    std::string request;  // the first message; "" when none came
    bool requestWasText = false;
    int closeCode = -1;         // status code of the client's close frame; -1 when none came
    size_t replyBytesSent = 0;  // of an endless reply, until the client left
};

class ScriptedServer {
  public:
    // port 0 picks a free one. Throws when the port cannot be bound.
    explicit ScriptedServer(Script script = Reply(R"({"error_code":0})"), uint16_t port = 0);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    uint16_t port() const { return port_; }
    // Applies to connections accepted from now on.
    void SetScript(Script script);
    // The connections that have ended, once there are at least n of them (or
    // after 10 s, with what there is).
    std::vector<Connection> WaitForConnections(size_t n);
    // Connections ended so far, not waiting.
    size_t EndedCount();

  private:
    struct Impl;
    Impl* impl_;
    uint16_t port_ = 0;
};

// A port on 127.0.0.1 on which nothing listens (it was free a moment ago).
uint16_t UnusedPort();

}  // namespace dev_client_testing
