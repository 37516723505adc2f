#include "api/websocket_server.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/core/buffered_read_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdlib>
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

// Each connection keeps a message buffer of up to this between messages, and
// may fill this much without drawing on the server's budget: requests of the
// routes are far smaller, so they are served even while the budget is taken.
constexpr std::size_t kOwnBufferBytes = 64 * 1024;
// What is read at the start of a message or frame, before its header tells
// how long it is.
constexpr std::size_t kFirstReadBytes = 4096;
// Connections past the cap being answered with 503 at once; past this many
// more, one is closed without an answer.
constexpr int kMaxRefusals = 64;
// How long a refused connection is given to read its 503 and close.
constexpr std::chrono::seconds kRefusalLinger{2};

std::string_view View(beast::string_view s) {
    return {s.data(), s.size()};
}

// What the listener and its sessions share. Server thread only.
struct ServerShared {
    std::shared_ptr<ApiDispatcher> dispatcher;
    WebsocketServerLimits limits;
    int connections = 0;  // sessions alive, handshaking or open
    int refusals = 0;     // connections past the cap being answered
    // Message buffer bytes of all sessions past their own kOwnBufferBytes.
    std::size_t budgetUsed = 0;
};

// The bytes of one message as it arrives, with room for a closing NUL. A
// small buffer is on the heap; a larger one is a mapping of its own, so its
// pages go back to the system as soon as it is released (the heap keeps
// freed blocks of this size for reuse, and many connections' worth would
// stay with the process).
class MessageBuffer {
  public:
    MessageBuffer() = default;
    MessageBuffer(const MessageBuffer&) = delete;
    MessageBuffer& operator=(const MessageBuffer&) = delete;
    ~MessageBuffer() { Release(); }

    char* data() { return data_; }
    std::size_t capacity() const { return capacity_; }

    // The capacity Reserve gives for a request of `bytes`.
    static std::size_t Rounded(std::size_t bytes) {
        if (bytes <= kOwnBufferBytes) return bytes;
        static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        return (bytes + page - 1) / page * page;
    }

    // Grows to Rounded(bytes), keeping the first `keep` bytes; false when the
    // memory could not be had (the buffer is then as it was).
    bool Reserve(std::size_t bytes, std::size_t keep) {
        const std::size_t capacity = Rounded(bytes);
        if (capacity <= capacity_) return true;
        char* grown = nullptr;
        if (capacity <= kOwnBufferBytes) {
            grown = static_cast<char*>(std::malloc(capacity));
            if (!grown) return false;
            if (keep) std::memcpy(grown, data_, keep);
            std::free(data_);
        } else if (mapped_) {
            void* p = mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
            if (p == MAP_FAILED) return false;
            grown = static_cast<char*>(p);
        } else {
            void* p =
                mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED) return false;
            grown = static_cast<char*>(p);
            if (keep) std::memcpy(grown, data_, keep);
            std::free(data_);
            mapped_ = true;
        }
        data_ = grown;
        capacity_ = capacity;
        return true;
    }

    void Release() {
        if (mapped_) {
            munmap(data_, capacity_);
        } else {
            std::free(data_);
        }
        data_ = nullptr;
        capacity_ = 0;
        mapped_ = false;
    }

  private:
    char* data_ = nullptr;
    std::size_t capacity_ = 0;
    bool mapped_ = false;
};

// The stream beneath the websocket layer: the connection's socket, with the
// bytes read past the upgrade request served first. A client may send its
// first frames in the same packet as the request; they are websocket data.
class ApiStream : public beast::buffered_read_stream<beast::tcp_stream, beast::flat_buffer> {
  public:
    using buffered_read_stream::buffered_read_stream;
};

// The websocket layer ends a connection through this, as for the socket.
template <class TeardownHandler>
void async_teardown(beast::role_type role, ApiStream& stream, TeardownHandler&& handler) {
    using beast::websocket::async_teardown;
    async_teardown(role, stream.next_layer(), std::forward<TeardownHandler>(handler));
}

// One connection: the upgrade request, then one read, dispatch and write per
// message. Each step keeps the session alive through shared_from_this, so it
// lives exactly as long as an operation is pending.
class ApiSession : public std::enable_shared_from_this<ApiSession> {
  public:
    ApiSession(tcp::socket socket, std::shared_ptr<ServerShared> shared)
        : ws_(std::move(socket)), shared_(std::move(shared)) {
        ++shared_->connections;
    }
    ~ApiSession() {
        ReleaseMessage();
        --shared_->connections;
    }

    void Run() { DoReadRequest(); }

  private:
    beast::tcp_stream& Tcp() { return ws_.next_layer().next_layer(); }
    tcp::socket& Socket() { return Tcp().socket(); }

    void DoReadRequest() {
        parser_.emplace();
        parser_->header_limit(16 * 1024);
        parser_->body_limit(16 * 1024);
        Tcp().expires_after(shared_->limits.handshakeTimeout);
        // Into the stream's own buffer: what is read past the request stays
        // there for the websocket layer.
        http::async_read(Tcp(), ws_.next_layer().buffer(), *parser_,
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
        // Only the bytes past the request are kept, in a buffer of their size.
        ws_.next_layer().buffer().shrink_to_fit();

        Tcp().expires_never();
        websocket::stream_base::timeout timeouts{};
        timeouts.handshake_timeout = shared_->limits.handshakeTimeout;
        timeouts.idle_timeout = shared_->limits.idleTimeout;
        timeouts.keep_alive_pings = true;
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
        http::async_write(Tcp(), *refusal_,
                          beast::bind_front_handler(&ApiSession::OnRefused, shared_from_this()));
    }

    void OnRefused(beast::error_code, std::size_t) {
        beast::error_code ignored;
        Socket().shutdown(tcp::socket::shutdown_send, ignored);
    }

    void OnAccept(beast::error_code ec) {
        parser_.reset();
        if (ec) return;
        Trace("API URL request: " + url_ + "\n");
        DoRead();
    }

    static std::size_t OverOwn(std::size_t capacity) {
        return capacity > kOwnBufferBytes ? capacity - kOwnBufferBytes : 0;
    }

    // Reads the next part of a message into the message buffer, grown first
    // to hold what the frame under way still brings (its header told), and
    // drawing on the server's budget for what passes the connection's own.
    void DoRead() {
        const std::size_t maxBytes = shared_->limits.maxMessageBytes;
        std::size_t room = ws_.read_size_hint(kFirstReadBytes);
        // The websocket layer refuses a frame that would take the message
        // past the limit, so this only trims the first read's guess.
        room = std::max<std::size_t>(std::min(room, maxBytes - std::min(length_, maxBytes)), 1);
        const std::size_t need = length_ + room + 1;  // and the NUL
        if (need > message_.capacity()) {
            // Doubling for a message of many small frames.
            std::size_t wanted = std::max(need, std::min(2 * message_.capacity(), maxBytes + 2));
            std::size_t before = OverOwn(message_.capacity());
            std::size_t after = OverOwn(MessageBuffer::Rounded(wanted));
            if (shared_->budgetUsed - before + after > shared_->limits.unfinishedMessageBudget ||
                !message_.Reserve(wanted, length_)) {
                return RefuseBusy();
            }
            shared_->budgetUsed = shared_->budgetUsed - before + after;
        }
        ws_.async_read_some(asio::buffer(message_.data() + length_, room),
                            beast::bind_front_handler(&ApiSession::OnRead, shared_from_this()));
    }

    void ReleaseMessage() {
        shared_->budgetUsed -= OverOwn(message_.capacity());
        message_.Release();
        length_ = 0;
    }

    // The message would take the budget past its end: the connection is
    // closed with "try again later", and what it held goes back at once.
    void RefuseBusy() {
        ReleaseMessage();
        ws_.async_close(websocket::close_reason(websocket::close_code::try_again_later,
                                                "Server busy, try again later"),
                        [self = shared_from_this()](beast::error_code) {});
    }

    void OnRead(beast::error_code ec, std::size_t bytes) {
        // Closed by the client, timed out, or refused by the websocket layer
        // (a message over the limit is answered with close code 1009 there).
        if (ec) return;
        length_ += bytes;
        if (!ws_.is_message_done()) return DoRead();

        // Text and binary frames alike; the request ends at its first NUL.
        message_.data()[length_] = '\0';
        const char* request = message_.data();

        // One reply buffer per connection: the next dispatch comes only after
        // this reply's write has completed.
        std::size_t size = std::max<std::size_t>(shared_->dispatcher->ReplySize(), 1);
        if (replyBuffer_.size() != size) replyBuffer_.assign(size, '\0');
        try {
            shared_->dispatcher->Dispatch(url_, request, replyBuffer_.data(), events_);
        } catch (...) {
            // The dispatcher promises not to throw; the client still gets its frame.
            replyBuffer_[0] = '\0';
            Trace("API dispatch failed\n");
        }
        length_ = 0;
        if (message_.capacity() > kOwnBufferBytes) ReleaseMessage();
        std::size_t length = strnlen(replyBuffer_.data(), size - 1);

        ws_.text(true);
        ws_.async_write(asio::buffer(replyBuffer_.data(), length),
                        beast::bind_front_handler(&ApiSession::OnWrite, shared_from_this()));
        // The write has been started (on an idle socket the frame is already
        // sent), so the request's events no longer delay the reply.
        try {
            shared_->dispatcher->WriteEvents(events_);
        } catch (...) {
        }
        events_.clear();
    }

    void OnWrite(beast::error_code ec, std::size_t) {
        if (ec) return;
        DoRead();
    }

    websocket::stream<ApiStream> ws_;
    std::shared_ptr<ServerShared> shared_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::optional<http::response<http::string_body>> refusal_;
    std::string url_;
    ApiEvents events_;  // of the request being answered
    MessageBuffer message_;
    std::size_t length_ = 0;  // of the message under way
    std::vector<char> replyBuffer_;
};

// A connection past the cap: answered with 503 and a reason, its sending side
// shut, then what the client still sends is read and dropped until it closes
// (or the linger passes), so the answer is not lost to a reset.
class CapRefusal : public std::enable_shared_from_this<CapRefusal> {
  public:
    CapRefusal(tcp::socket socket, std::shared_ptr<ServerShared> shared)
        : stream_(std::move(socket)),
          shared_(std::move(shared)),
          response_(http::status::service_unavailable, 11) {
        ++shared_->refusals;
    }
    ~CapRefusal() { --shared_->refusals; }

    void Run() {
        response_.set(http::field::content_type, "text/plain");
        response_.keep_alive(false);
        response_.body() = "Too many connections, try again later.\n";
        response_.prepare_payload();
        stream_.expires_after(kRefusalLinger);
        http::async_write(stream_, response_,
                          beast::bind_front_handler(&CapRefusal::OnWritten, shared_from_this()));
    }

  private:
    void OnWritten(beast::error_code ec, std::size_t) {
        if (ec) return;
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        DoDrain();
    }
    void DoDrain() {
        stream_.async_read_some(asio::buffer(drain_),
                                [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                    if (!ec) self->DoDrain();
                                });
    }

    beast::tcp_stream stream_;
    std::shared_ptr<ServerShared> shared_;
    http::response<http::string_body> response_;
    char drain_[512];
};

class Listener : public std::enable_shared_from_this<Listener> {
  public:
    Listener(asio::io_context& ioc, std::shared_ptr<ServerShared> shared)
        : ioc_(ioc), acceptor_(ioc), retry_(ioc), shared_(std::move(shared)) {}

    // Empty on success, else what failed.
    beast::error_code Listen(const asio::ip::address& address, int port) {
        beast::error_code ec;
        tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
        acceptor_.open(endpoint.protocol(), ec);
        if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec && address.is_v6()) acceptor_.set_option(asio::ip::v6_only(true), ec);
        if (!ec) acceptor_.bind(endpoint, ec);
        if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) {
            beast::error_code ignored;
            acceptor_.close(ignored);
        }
        return ec;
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
            if (shared_->refusals < kMaxRefusals) {
                std::make_shared<CapRefusal>(std::move(socket), shared_)->Run();
            } else {
                beast::error_code ignored;
                socket.close(ignored);
            }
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

    // 127.0.0.1 and ::1 on the same port, both feeding the same sessions,
    // cap and budget (a client asking for "localhost" often tries ::1 first).
    // A system without IPv6 is served on 127.0.0.1 alone. A ::1 port that
    // another program holds is a failed listen like a held 127.0.0.1: such a
    // client would reach that program instead of this API.
    std::string error;
    bool ok = false;
    if (port_ < 1 || port_ > 65535) {
        error = "port outside 1..65535";
    } else {
        auto v4 = std::make_shared<Listener>(loop_->ioc, shared);
        auto v6 = std::make_shared<Listener>(loop_->ioc, shared);
        beast::error_code ec = v4->Listen(asio::ip::address_v4::loopback(), port_);
        bool v6Listening = false;
        if (ec) {
            error = ec.message();
        } else if (beast::error_code ec6 = v6->Listen(asio::ip::address_v6::loopback(), port_)) {
            if (ec6 == boost::system::errc::address_family_not_supported ||
                ec6 == boost::system::errc::address_not_available) {
                Trace("API Websocket Server: no IPv6 loopback (" + ec6.message() +
                      "), listening on 127.0.0.1 only\n");
                ok = true;
            } else {
                error = "[::1]: " + ec6.message();
            }
        } else {
            ok = true;
            v6Listening = true;
        }
        if (ok) {
            v4->DoAccept();
            if (v6Listening) v6->DoAccept();
        }
        // A listener that did not start accepting closes with its last reference.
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
