// The control API's websocket endpoint.
//
// Needs: Boost.Beast (header-only) and an ApiDispatcher.
//
// What it does: one server thread with its own io_context listens on the
// loopback addresses only, 127.0.0.1 and ::1 on the same port (without IPv6,
// on 127.0.0.1 alone), and serves every connection of both asynchronously
// under one connection cap and one budget. The target of a
// connection's upgrade request (as the client sent it, e.g. "/setHandsColor")
// routes every message on that connection: each text or binary message is
// dispatched as text up to its first NUL byte and answered with one text
// frame, in arrival order. Messages up to 16 MiB; a larger one is refused by
// the websocket layer (close code 1009) while other connections go on being
// served. No compression, no TLS.
//
// Security: an upgrade whose Origin header is present and is not a loopback
// http(s) origin or a file:// one gets 403 (a web page must not drive the
// engine); a request that is not a websocket upgrade gets 426. A browser
// sends "Origin: null" for a page opened from a file, as it does for a
// sandboxed frame of any site, so such a page is refused; a page served from
// http://127.0.0.1 or http://localhost (python3 -m http.server --bind
// 127.0.0.1 8000) gets in. Clients that are not browsers send no Origin. Bytes sent
// after the upgrade request in the same packet are the start of the
// websocket stream. Connections are capped: one over the cap gets 503 with a
// short reason. A client that has not completed its handshake within the
// time-out is dropped; an open connection that sends nothing is pinged, and
// closed when the idle time passes without an answer (a client that answers
// pings stays, however long it is silent). Messages still arriving share one
// budget beyond a small buffer per connection; a message that would take it
// past its end closes its connection with 1013 ("try again later"). A large
// message's buffer goes back to the system once it has been answered or its
// connection is gone.
//
// Trace lines: "\nAPI Websocket Server Listening on port: <port>\n" once
// listening, "API URL request: <url>\n" per opened connection, one line when
// the listen fails (either address held by another program), and one when
// there is no IPv6 loopback to listen on.
//
// Thread rules: construct and destroy on one thread; IsListening and
// WaitForListenAttempt may be called from any thread. The dispatcher is
// called on the server thread only.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

namespace tarmin {

class ApiDispatcher;

struct WebsocketServerLimits {
    // Open and handshaking together. Each developer-client call opens a
    // connection of its own, so a burst from a few applications needs room;
    // an idle connection costs a socket and a few KiB.
    int maxConnections = 256;
    std::chrono::milliseconds handshakeTimeout{10000};
    std::size_t maxMessageBytes = 16u << 20;
    // What all connections together may hold of messages still arriving,
    // beyond the small buffer each connection keeps of its own: room for a
    // few messages of the largest size at once.
    std::size_t unfinishedMessageBudget = 64u << 20;
    // An open connection that sends nothing is pinged after half of this,
    // and closed when the other half passes without an answer.
    std::chrono::milliseconds idleTimeout{30000};
};

class TarminWebsocketServer {
  public:
    // Starts the server thread and returns at once; the thread then listens on
    // 127.0.0.1:port and [::1]:port. A port outside 1..65535 is refused:
    // nothing listens.
    TarminWebsocketServer(int port, std::shared_ptr<ApiDispatcher> dispatcher,
                          WebsocketServerLimits limits = {});
    // Stops the io_context and joins the thread; open connections are dropped.
    // The engine never does this; tests do.
    ~TarminWebsocketServer();
    TarminWebsocketServer(const TarminWebsocketServer&) = delete;
    TarminWebsocketServer& operator=(const TarminWebsocketServer&) = delete;

    // True once the listen succeeded; stays false after a failed one.
    bool IsListening() const { return listening_.load(); }
    // Waits until the server thread has tried to listen; returns IsListening().
    bool WaitForListenAttempt(std::chrono::milliseconds timeout);

    int port() const { return port_; }

  private:
    void Run();

    const int port_;
    const std::shared_ptr<ApiDispatcher> dispatcher_;
    const WebsocketServerLimits limits_;
    std::atomic<bool> listening_{false};

    std::mutex attemptMutex_;
    std::condition_variable attemptDone_;
    bool attempted_ = false;

    struct Loop;  // the io_context, alive as long as the object
    std::unique_ptr<Loop> loop_;
    std::thread thread_;
};

// True when an upgrade request's Origin value may reach the API: a loopback
// http or https origin (localhost, 127.0.0.0/8, [::1], any port) or a file://
// one (which browsers do not send: they send "null" for a file's page).
// "null", remote hosts and anything malformed are refused.
bool IsAllowedOrigin(std::string_view origin);

}  // namespace tarmin
