#include "api/websocket_server.h"

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "api/api_dispatcher.h"
#include "platform/trace.h"

namespace tarmin {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

using platform::Trace;

// Buffers grown past this by a large message are released after it.
constexpr std::size_t kKeptBufferBytes = 64 * 1024;

std::string_view View(beast::string_view s) {
    return {s.data(), s.size()};
}

// What the listener and its sessions share. Server thread only.
struct ServerShared {
    std::shared_ptr<ApiDispatcher> dispatcher;
    WebsocketServerLimits limits;
    int connections = 0;  // sessions alive, handshaking or open
};

// One connection: the upgrade request, then one read, dispatch and write per
// message. Each step keeps the session alive through shared_from_this, so it
// lives exactly as long as an operation is pending.
class ApiSession : public std::enable_shared_from_this<ApiSession> {
  public:
    ApiSession(tcp::socket socket, std::shared_ptr<ServerShared> shared)
        : ws_(std::move(socket)), shared_(std::move(shared)) {
        ++shared_->connections;
    }
    ~ApiSession() { --shared_->connections; }

    void Run() { DoReadRequest(); }

  private:
    tcp::socket& Socket() { return beast::get_lowest_layer(ws_).socket(); }

    void DoReadRequest() {
        parser_.emplace();
        parser_->header_limit(16 * 1024);
        parser_->body_limit(16 * 1024);
        beast::get_lowest_layer(ws_).expires_after(shared_->limits.handshakeTimeout);
        http::async_read(beast::get_lowest_layer(ws_), httpBuffer_, *parser_,
                         beast::bind_front_handler(&ApiSession::OnReadRequest, shared_from_this()));
    }

    void OnReadRequest(beast::error_code ec, std::size_t) {
        // Timed out, malformed or gone: the socket closes with the session.
        if (ec) return;
        http::request<http::string_body>& req = parser_->get();
        if (!websocket::is_upgrade(req)) {
            return Refuse(http::status::upgrade_required, req.version(),
                          "This is a websocket endpoint.\n");
        }
        auto origins = req.equal_range(http::field::origin);
        for (auto it = origins.first; it != origins.second; ++it) {
            if (!IsAllowedOrigin(View(it->value()))) {
                return Refuse(http::status::forbidden, req.version(), "Origin not allowed.\n");
            }
        }
        url_ = std::string(View(req.target()));

        beast::get_lowest_layer(ws_).expires_never();
        websocket::stream_base::timeout timeouts{};
        timeouts.handshake_timeout = shared_->limits.handshakeTimeout;
        timeouts.idle_timeout = websocket::stream_base::none();  // open connections stay open
        timeouts.keep_alive_pings = false;
        ws_.set_option(timeouts);
        ws_.read_message_max(shared_->limits.maxMessageBytes);
        ws_.async_accept(req, beast::bind_front_handler(&ApiSession::OnAccept, shared_from_this()));
    }

    void Refuse(http::status status, unsigned version, const char* body) {
        refusal_.emplace(status, version);
        refusal_->set(http::field::content_type, "text/plain");
        if (status == http::status::upgrade_required)
            refusal_->set(http::field::upgrade, "websocket");
        refusal_->keep_alive(false);
        refusal_->body() = body;
        refusal_->prepare_payload();
        http::async_write(beast::get_lowest_layer(ws_), *refusal_,
                          beast::bind_front_handler(&ApiSession::OnRefused, shared_from_this()));
    }

    void OnRefused(beast::error_code, std::size_t) {
        beast::error_code ignored;
        Socket().shutdown(tcp::socket::shutdown_send, ignored);
    }

    void OnAccept(beast::error_code ec) {
        if (ec) return;
        Trace("API URL request: " + url_ + "\n");
        DoRead();
    }

    void DoRead() {
        ws_.async_read(message_,
                       beast::bind_front_handler(&ApiSession::OnRead, shared_from_this()));
    }

    void OnRead(beast::error_code ec, std::size_t) {
        // Closed by the client, or refused by the websocket layer (a message
        // over the limit is answered with close code 1009 there).
        if (ec) return;
        const char* data = static_cast<const char*>(message_.cdata().data());
        // Text and binary frames alike; the request ends at its first NUL.
        request_.assign(data, strnlen(data, message_.size()));
        message_.consume(message_.size());
        if (message_.capacity() > kKeptBufferBytes) message_.shrink_to_fit();

        // One reply buffer per connection: the next dispatch comes only after
        // this reply's write has completed.
        std::size_t size = std::max<std::size_t>(shared_->dispatcher->ReplySize(), 1);
        if (replyBuffer_.size() != size) replyBuffer_.assign(size, '\0');
        try {
            shared_->dispatcher->Dispatch(url_, request_.c_str(), replyBuffer_.data());
        } catch (...) {
            // The dispatcher promises not to throw; the client still gets its frame.
            replyBuffer_[0] = '\0';
            Trace("API dispatch failed\n");
        }
        if (request_.capacity() > kKeptBufferBytes) std::string().swap(request_);
        std::size_t length = strnlen(replyBuffer_.data(), size - 1);

        ws_.text(true);
        ws_.async_write(asio::buffer(replyBuffer_.data(), length),
                        beast::bind_front_handler(&ApiSession::OnWrite, shared_from_this()));
        // The write has been started (on an idle socket the frame is already
        // sent), so the dispatcher's deferred work no longer delays the reply.
        try {
            shared_->dispatcher->AfterReply();
        } catch (...) {
        }
    }

    void OnWrite(beast::error_code ec, std::size_t) {
        if (ec) return;
        DoRead();
    }

    websocket::stream<beast::tcp_stream> ws_;
    std::shared_ptr<ServerShared> shared_;
    beast::flat_buffer httpBuffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::optional<http::response<http::string_body>> refusal_;
    std::string url_;
    beast::flat_buffer message_;
    std::string request_;
    std::vector<char> replyBuffer_;
};

class Listener : public std::enable_shared_from_this<Listener> {
  public:
    Listener(asio::io_context& ioc, std::shared_ptr<ServerShared> shared)
        : ioc_(ioc), acceptor_(ioc), retry_(ioc), shared_(std::move(shared)) {}

    bool Listen(int port, std::string* error) {
        beast::error_code ec;
        tcp::endpoint endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port));
        acceptor_.open(endpoint.protocol(), ec);
        if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec) acceptor_.bind(endpoint, ec);
        if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) {
            *error = ec.message();
            beast::error_code ignored;
            acceptor_.close(ignored);
            return false;
        }
        return true;
    }

    void DoAccept() {
        acceptor_.async_accept(ioc_,
                               beast::bind_front_handler(&Listener::OnAccept, shared_from_this()));
    }

  private:
    void OnAccept(beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted) return;
        if (ec) {
            // Out of descriptors or similar: try again shortly instead of spinning.
            retry_.expires_after(std::chrono::milliseconds(100));
            retry_.async_wait([self = shared_from_this()](beast::error_code waitEc) {
                if (!waitEc) self->DoAccept();
            });
            return;
        }
        if (shared_->connections >= shared_->limits.maxConnections) {
            beast::error_code ignored;
            socket.close(ignored);
        } else {
            beast::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            std::make_shared<ApiSession>(std::move(socket), shared_)->Run();
        }
        DoAccept();
    }

    asio::io_context& ioc_;
    tcp::acceptor acceptor_;
    asio::steady_timer retry_;
    std::shared_ptr<ServerShared> shared_;
};

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool AllDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// 127.a.b.c with each part a decimal byte.
bool IsLoopbackIpv4(std::string_view host) {
    int parts = 0;
    size_t start = 0;
    while (true) {
        size_t dot = host.find('.', start);
        std::string_view part =
            host.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (!AllDigits(part) || part.size() > 3 || std::stoi(std::string(part)) > 255) return false;
        if (parts == 0 && part != "127") return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts == 4;
}

}  // namespace

bool IsAllowedOrigin(std::string_view origin) {
    if (StartsWithNoCase(origin, "file://")) return true;
    std::string_view rest;
    if (StartsWithNoCase(origin, "http://")) {
        rest = origin.substr(7);
    } else if (StartsWithNoCase(origin, "https://")) {
        rest = origin.substr(8);
    } else {
        return false;
    }
    // An origin is scheme, host and an optional port: nothing after them.
    std::string_view host = rest;
    std::string_view port;
    if (!rest.empty() && rest.front() == '[') {
        size_t close = rest.find(']');
        if (close == std::string_view::npos) return false;
        host = rest.substr(0, close + 1);
        std::string_view after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return false;
            port = after.substr(1);
            if (!AllDigits(port)) return false;
        }
        return host == "[::1]";
    }
    size_t colon = rest.find(':');
    if (colon != std::string_view::npos) {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
        if (!AllDigits(port)) return false;
    }
    return EqualsNoCase(host, "localhost") || IsLoopbackIpv4(host);
}

struct TarminWebsocketServer::Loop {
    asio::io_context ioc{1};
};

TarminWebsocketServer::TarminWebsocketServer(int port, std::shared_ptr<ApiDispatcher> dispatcher,
                                             WebsocketServerLimits limits)
    : port_(port),
      dispatcher_(std::move(dispatcher)),
      limits_(limits),
      loop_(std::make_unique<Loop>()),
      thread_([this] { Run(); }) {}

TarminWebsocketServer::~TarminWebsocketServer() {
    loop_->ioc.stop();
    if (thread_.joinable()) thread_.join();
    // Sessions still waiting on I/O go with the io_context.
    loop_.reset();
}

bool TarminWebsocketServer::WaitForListenAttempt(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(attemptMutex_);
    attemptDone_.wait_for(lock, timeout, [&] { return attempted_; });
    return listening_.load();
}

void TarminWebsocketServer::Run() {
    auto shared = std::make_shared<ServerShared>();
    shared->dispatcher = dispatcher_;
    shared->limits = limits_;

    std::string error;
    bool ok = false;
    if (port_ < 1 || port_ > 65535) {
        error = "port outside 1..65535";
    } else {
        auto listener = std::make_shared<Listener>(loop_->ioc, shared);
        ok = listener->Listen(port_, &error);
        if (ok) listener->DoAccept();
    }
    if (ok) {
        listening_ = true;
        Trace("\nAPI Websocket Server Listening on port: " + std::to_string(port_) + "\n");
    } else {
        Trace("\nAPI Websocket Server cannot listen on port: " + std::to_string(port_) + ": " +
              error + "\n");
    }
    {
        std::lock_guard<std::mutex> lock(attemptMutex_);
        attempted_ = true;
    }
    attemptDone_.notify_all();

    // The thread lasts until the server is destroyed, also when it could not
    // listen: the engine keeps its server for the life of the process and
    // never joins it, and a thread must not end unjoined.
    auto keepRunning = asio::make_work_guard(loop_->ioc);
    loop_->ioc.run();
}

}  // namespace tarmin
