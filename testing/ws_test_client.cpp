/*
 * Websocket clients for tests, built on Boost.Beast. AsyncWsClient starts operations that make
 * progress only while WsLoop::RunUntil runs their shared io_context, and reports each result
 * through a callback. WsClient owns a loop and an AsyncWsClient and works on that client's stream
 * in two ways: blocking calls directly on it, or asynchronous calls followed by a run of the loop,
 * which is how it gets time limits. HandshakeStatus stands apart and sends the upgrade as plain
 * HTTP.
 */
#include "testing/ws_test_client.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace testing_support {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

tcp::endpoint Loopback(int port, const std::string& address = kIpv4Loopback) {
    return {net::ip::make_address(address), static_cast<unsigned short>(port)};
}

std::string Host(int port, const std::string& address = kIpv4Loopback) {
    // A colon marks an IPv6 address, which needs brackets before a port: ::1 with 5000 gives
    // [::1]:5000.
    const bool v6 = address.find(':') != std::string::npos;
    return (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

}  // namespace

struct WsLoop::Impl {
    net::io_context ioc;
};

WsLoop::WsLoop() : impl_(std::make_unique<Impl>()) {}
WsLoop::~WsLoop() = default;

// Returns true when no work is left and false at the deadline. The restart is needed because a
// context that ran out of work, or was stopped here, would otherwise return at once. Operations
// pending at the deadline are not cancelled; a later call goes on with them.
bool WsLoop::RunUntil(std::chrono::steady_clock::time_point deadline) {
    impl_->ioc.restart();
    while (impl_->ioc.run_one_until(deadline) > 0) {
    }
    if (impl_->ioc.stopped()) return true;
    impl_->ioc.stop();
    return false;
}

void WsLoop::After(std::chrono::milliseconds pause, std::function<void()> done) {
    auto timer = std::make_shared<net::steady_timer>(impl_->ioc, pause);
    // The handler holds the timer. Without that the timer would be destroyed on return, which
    // cancels the wait.
    timer->async_wait([timer, done = std::move(done)](beast::error_code) { done(); });
}

struct AsyncWsClient::Impl {
    explicit Impl(net::io_context& ioc) : ws(ioc) {}
    beast::websocket::stream<beast::tcp_stream> ws;
    // text and buffer live here because an asynchronous write or read uses them after the call
    // that started it has returned. There is one of each, so only one Call may be under way.
    std::string text;
    beast::flat_buffer buffer;

    // Drops the connection without a closing handshake; an error from the close itself does not
    // matter.
    void Failed() {
        beast::error_code ec;
        beast::get_lowest_layer(ws).socket().close(ec);
    }
};

AsyncWsClient::AsyncWsClient(WsLoop& loop) : impl_(std::make_unique<Impl>(loop.impl_->ioc)) {}
AsyncWsClient::~AsyncWsClient() = default;

// done gets "" on success, or the failed stage and its message. The handlers keep a plain
// reference to the Impl, so the client must outlive the operation.
void AsyncWsClient::Open(int port, const std::string& target, std::chrono::milliseconds timeout,
                         std::function<void(const std::string&)> done) {
    Impl& m = *impl_;
    // One limit for connect and upgrade together, not one for each.
    beast::get_lowest_layer(m.ws).expires_after(timeout);
    beast::get_lowest_layer(m.ws).async_connect(
        Loopback(port), [&m, port, target, done = std::move(done)](beast::error_code ec) {
            if (ec) {
                m.Failed();
                return done("connect: " + ec.message());
            }
            m.ws.async_handshake(Host(port), target, [&m, done](beast::error_code ec) {
                if (ec) {
                    m.Failed();
                    return done("upgrade: " + ec.message());
                }
                // Left in place, the old limit would fail a later operation on a connection that
                // had merely been idle.
                beast::get_lowest_layer(m.ws).expires_never();
                done("");
            });
        });
}

void AsyncWsClient::Call(std::string text, bool binary, std::chrono::milliseconds timeout,
                         std::function<void(const std::string&, std::string)> done) {
    Impl& m = *impl_;
    m.text = std::move(text);
    // Reading appends to the buffer, so the previous answer has to go first.
    m.buffer.consume(m.buffer.size());
    m.ws.binary(binary);
    // Covers sending the message and waiting for the answer together.
    beast::get_lowest_layer(m.ws).expires_after(timeout);
    m.ws.async_write(net::buffer(m.text), [&m, done = std::move(done)](beast::error_code ec,
                                                                        std::size_t) {
        if (ec) {
            m.Failed();
            return done("write: " + ec.message(), {});
        }
        m.ws.async_read(m.buffer, [&m, done](beast::error_code ec, std::size_t) {
            if (ec) {
                m.Failed();
                return done("read: " + ec.message(), {});
            }
            beast::get_lowest_layer(m.ws).expires_never();
            done("", beast::buffers_to_string(m.buffer.data()));
        });
    });
}

void AsyncWsClient::Close(std::chrono::milliseconds timeout) {
    beast::get_lowest_layer(impl_->ws).expires_after(timeout);
    // Only starts the closing handshake; the loop must run for it to get anywhere.
    impl_->ws.async_close(beast::websocket::close_code::normal, [](beast::error_code) {});
}

struct WsClient::Impl {
    // The order of members matters: async is built on loop, ws refers into async, and destruction
    // runs the other way round.
    WsLoop loop;
    AsyncWsClient async{loop};
    beast::websocket::stream<beast::tcp_stream>& ws = async.impl_->ws;
    bool open = false;

    // Runs the loop until the call under way has ended (each call carries
    // its own time limit on the socket).
    void Wait(std::chrono::milliseconds timeout) {
        // The 5 extra seconds let the socket's own limit expire first: with a timeout of 2 s the
        // loop may run for 7. The callback then runs before this returns, which matters because it
        // writes to local variables of Open and Call.
        loop.RunUntil(std::chrono::steady_clock::now() + timeout + std::chrono::seconds(5));
    }
};

WsClient::WsClient() : impl_(std::make_unique<Impl>()) {}

WsClient::WsClient(int port, const std::string& target, const char* origin)
    : WsClient(kIpv4Loopback, port, target, origin) {}

WsClient::WsClient(const std::string& address, int port, const std::string& target,
                   const char* origin)
    : WsClient() {
    // Connect and handshake throw on failure, unlike Open, which returns false. The delegated
    // constructor has finished by then, so the destructor still runs and closes the socket.
    beast::get_lowest_layer(impl_->ws).connect(Loopback(port, address));
    if (origin) {
        std::string o = origin;
        // Must be set before the handshake, whose request it changes. The lambda keeps its own
        // copy of the string.
        impl_->ws.set_option(beast::websocket::stream_base::decorator(
            [o](beast::websocket::request_type& req) { req.set(http::field::origin, o); }));
    }
    impl_->ws.handshake(Host(port, address), target);
    impl_->open = true;
}

WsClient::~WsClient() {
    beast::error_code ec;
    // The server sees the connection drop without a close frame unless Close was called before.
    beast::get_lowest_layer(impl_->ws).socket().close(ec);
}

bool WsClient::Open(int port, const std::string& target, std::chrono::milliseconds timeout) {
    bool ok = false;
    impl_->async.Open(port, target, timeout, [&](const std::string& error) { ok = error.empty(); });
    impl_->Wait(timeout);
    impl_->open = ok;
    return ok;
}

bool WsClient::IsOpen() const {
    return impl_->open;
}

void WsClient::SetNoDelay() {
    beast::get_lowest_layer(impl_->ws).socket().set_option(tcp::no_delay(true));
}

// Blocking, as is Receive: errors throw, and no time limit applies, since tcp_stream's limits work
// only for asynchronous operations.
void WsClient::Send(const std::string& text, bool binary) {
    impl_->ws.binary(binary);
    impl_->ws.write(net::buffer(text));
}

std::string WsClient::Receive() {
    beast::flat_buffer b;
    impl_->ws.read(b);
    return beast::buffers_to_string(b.data());
}

std::string WsClient::Call(const std::string& text) {
    Send(text);
    return Receive();
}

std::optional<std::string> WsClient::Call(const std::string& text,
                                          std::chrono::milliseconds timeout) {
    if (!impl_->open) return std::nullopt;
    std::optional<std::string> reply;
    // Starts as true so that a callback that never ran counts as a failure.
    bool failed = true;
    impl_->async.Call(text, false, timeout, [&](const std::string& error, std::string answer) {
        failed = !error.empty();
        if (!failed) reply = std::move(answer);
    });
    impl_->Wait(timeout);
    // After a failure the socket is closed, and later timed calls return nothing at once.
    if (failed) impl_->open = false;
    return reply;
}

bool WsClient::LastWasText() const {
    return impl_->ws.got_text();
}

int WsClient::ReceiveCloseCode() {
    // Messages that arrive before the close frame are read and ignored. The loop ends on the first
    // error: closed means a close frame came, while anything else, such as a dropped connection,
    // gives -1.
    beast::flat_buffer b;
    beast::error_code ec;
    while (!ec) impl_->ws.read(b, ec);
    impl_->open = false;
    if (ec != beast::websocket::error::closed) return -1;
    return impl_->ws.reason().code;
}

void WsClient::Close() {
    beast::error_code ec;
    impl_->ws.close(beast::websocket::close_code::normal, ec);
    impl_->open = false;
}

int WsClient::HandshakeStatus(int port, const std::string& target, const char* origin) {
    return HandshakeStatus(kIpv4Loopback, port, target, origin);
}

// Uses a bare socket so that the status can be read whether the server accepts, with 101, or
// refuses. -1 means that no HTTP response came.
int WsClient::HandshakeStatus(const std::string& address, int port, const std::string& target,
                              const char* origin) {
    net::io_context ioc;
    tcp::socket socket(ioc);
    beast::error_code ec;
    socket.connect(Loopback(port, address), ec);
    if (ec) return -1;
    http::request<http::empty_body> req(http::verb::get, target, 11);
    req.set(http::field::host, Host(port, address));
    req.set(http::field::upgrade, "websocket");
    req.set(http::field::connection, "Upgrade");
    req.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
    req.set(http::field::sec_websocket_version, "13");
    if (origin) req.set(http::field::origin, origin);
    http::write(socket, req, ec);
    if (ec) return -1;
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(socket, buffer, res, ec);
    if (ec) return -1;
    return static_cast<int>(res.result_int());
}

// One connection per call. Nothing is returned both when it cannot be opened and when no answer
// comes, and each of the two steps has the full timeout.
std::optional<std::string> Exchange(int port, const std::string& path, const std::string& text,
                                    std::chrono::milliseconds timeout) {
    WsClient connection;
    if (!connection.Open(port, path, timeout)) return std::nullopt;
    return connection.Call(text, timeout);
}

}  // namespace testing_support
