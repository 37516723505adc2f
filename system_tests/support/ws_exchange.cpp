/*
 * Makes asynchronous websocket operations look like blocking calls with a time limit. Open and
 * Call each start a chain of handlers whose last step sets a local done flag, and RunUntil runs
 * the io_context on the calling thread until that flag is set or time runs out. Call gives nothing
 * until Open has succeeded, and a failed or timed-out Call marks the connection closed.
 */
#include "system_testing/ws_exchange.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace system_testing {

namespace beast = boost::beast;
namespace net = boost::asio;
using tcp = net::ip::tcp;

struct WsConnection::Impl {
    // Declared before the stream that refers to it, so it is built first and destroyed last.
    net::io_context ioc;
    beast::websocket::stream<beast::tcp_stream> ws{ioc};
    bool open = false;

    // Runs the io_context until done is set or the time is up; on time-out
    // the socket is closed so the pending operation ends.
    bool RunUntil(const bool& done, std::chrono::milliseconds timeout) {
        // An io_context that ran out of work in the previous call stays stopped and would run no
        // handler until restarted.
        ioc.restart();
        auto deadline = std::chrono::steady_clock::now() + timeout;
        // One handler may be only a middle step, such as the connect before the handshake, so this
        // repeats until the chain sets done.
        while (!done && std::chrono::steady_clock::now() < deadline) {
            ioc.run_one_until(deadline);
        }
        if (done) return true;
        beast::error_code ec;
        beast::get_lowest_layer(ws).socket().close(ec);
        ioc.restart();
        // Runs the cancelled handlers before returning. They hold references to the caller's
        // locals (done, result, buffer), which would dangle if a handler ran later.
        ioc.run();
        open = false;
        return false;
    }
};

WsConnection::WsConnection() : impl_(std::make_unique<Impl>()) {}
// Defined here because destroying the unique_ptr needs the complete Impl.
WsConnection::~WsConnection() = default;

bool WsConnection::IsOpen() const {
    return impl_->open;
}

bool WsConnection::Open(int port, const std::string& path, std::chrono::milliseconds timeout) {
    Impl& m = *impl_;
    bool done = false;
    beast::error_code result;
    // The cast wraps a port outside 0..65535: 65536 would become 0.
    tcp::endpoint endpoint(net::ip::address_v4::loopback(), static_cast<unsigned short>(port));
    beast::get_lowest_layer(m.ws).async_connect(endpoint, [&](beast::error_code ec) {
        if (ec) {
            result = ec;
            done = true;
            return;
        }
        m.ws.async_handshake("127.0.0.1:" + std::to_string(port), path, [&](beast::error_code ec) {
            result = ec;
            done = true;
        });
    });
    // A refused connection and a rejected upgrade both arrive in result; open then stays false.
    if (!m.RunUntil(done, timeout) || result) return false;
    m.open = true;
    return true;
}

std::optional<std::string> WsConnection::Call(const std::string& text,
                                              std::chrono::milliseconds timeout) {
    Impl& m = *impl_;
    if (!m.open) return std::nullopt;
    bool done = false;
    beast::error_code result;
    beast::flat_buffer buffer;
    m.ws.text(true);
    // The read starts only after the write succeeded, and text and buffer outlive both because
    // RunUntil does not return before the chain has ended.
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
    // On time-out RunUntil has already cleared open; an error reported by a handler has to clear
    // it below.
    if (!m.RunUntil(done, timeout)) return std::nullopt;
    if (result) {
        m.open = false;
        return std::nullopt;
    }
    return beast::buffers_to_string(buffer.data());
}

std::optional<std::string> Exchange(int port, const std::string& path, const std::string& text,
                                    std::chrono::milliseconds timeout) {
    WsConnection connection;
    if (!connection.Open(port, path, timeout)) return std::nullopt;
    // The connection ends with this scope, by dropping the socket without a websocket close
    // handshake. The timeout applies to opening and to the call separately, so the whole can take
    // nearly twice as long.
    return connection.Call(text, timeout);
}

}  // namespace system_testing
