#include "testing/ws_test_client.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace testing_support {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

tcp::endpoint Loopback(int port) {
    return {net::ip::address_v4::loopback(), static_cast<unsigned short>(port)};
}

std::string Host(int port) {
    return "127.0.0.1:" + std::to_string(port);
}

}  // namespace

struct WsClient::Impl {
    net::io_context ioc;
    beast::websocket::stream<beast::tcp_stream> ws{ioc};
    bool open = false;

    // Runs the io_context until done is set or the time is up; on time-out
    // the socket is closed so the pending operation ends.
    bool RunUntil(const bool& done, std::chrono::milliseconds timeout) {
        ioc.restart();
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done && std::chrono::steady_clock::now() < deadline) {
            ioc.run_one_until(deadline);
        }
        if (done) return true;
        beast::error_code ec;
        beast::get_lowest_layer(ws).socket().close(ec);
        ioc.restart();
        ioc.run();
        open = false;
        return false;
    }
};

WsClient::WsClient() : impl_(std::make_unique<Impl>()) {}

WsClient::WsClient(int port, const std::string& target, const char* origin) : WsClient() {
    beast::get_lowest_layer(impl_->ws).connect(Loopback(port));
    if (origin) {
        std::string o = origin;
        impl_->ws.set_option(beast::websocket::stream_base::decorator(
            [o](beast::websocket::request_type& req) { req.set(http::field::origin, o); }));
    }
    impl_->ws.handshake(Host(port), target);
    impl_->open = true;
}

WsClient::~WsClient() {
    beast::error_code ec;
    beast::get_lowest_layer(impl_->ws).socket().close(ec);
}

bool WsClient::Open(int port, const std::string& target, std::chrono::milliseconds timeout) {
    Impl& m = *impl_;
    bool done = false;
    beast::error_code result;
    beast::get_lowest_layer(m.ws).async_connect(Loopback(port), [&](beast::error_code ec) {
        if (ec) {
            result = ec;
            done = true;
            return;
        }
        m.ws.async_handshake(Host(port), target, [&](beast::error_code ec) {
            result = ec;
            done = true;
        });
    });
    if (!m.RunUntil(done, timeout) || result) return false;
    m.open = true;
    return true;
}

bool WsClient::IsOpen() const {
    return impl_->open;
}

void WsClient::SetNoDelay() {
    beast::get_lowest_layer(impl_->ws).socket().set_option(tcp::no_delay(true));
}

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
    Impl& m = *impl_;
    if (!m.open) return std::nullopt;
    bool done = false;
    beast::error_code result;
    beast::flat_buffer buffer;
    m.ws.text(true);
    m.ws.async_write(net::buffer(text), [&](beast::error_code ec, std::size_t) {
        if (ec) {
            result = ec;
            done = true;
            return;
        }
        m.ws.async_read(buffer, [&](beast::error_code ec, std::size_t) {
            result = ec;
            done = true;
        });
    });
    if (!m.RunUntil(done, timeout)) return std::nullopt;
    if (result) {
        m.open = false;
        return std::nullopt;
    }
    return beast::buffers_to_string(buffer.data());
}

bool WsClient::LastWasText() const {
    return impl_->ws.got_text();
}

int WsClient::ReceiveCloseCode() {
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
    net::io_context ioc;
    tcp::socket socket(ioc);
    beast::error_code ec;
    socket.connect(Loopback(port), ec);
    if (ec) return -1;
    http::request<http::empty_body> req(http::verb::get, target, 11);
    req.set(http::field::host, Host(port));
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

std::optional<std::string> Exchange(int port, const std::string& path, const std::string& text,
                                    std::chrono::milliseconds timeout) {
    WsClient connection;
    if (!connection.Open(port, path, timeout)) return std::nullopt;
    return connection.Call(text, timeout);
}

}  // namespace testing_support
