// A blocking Boost.Beast websocket client for tests, on loopback only.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <string>

namespace api_testing {

// A port nothing listens on right now (the kernel's pick on 127.0.0.1).
inline int FreeLoopbackPort() {
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::acceptor a(
        ioc, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    return a.local_endpoint().port();
}

class WsClient {
  public:
    // Connects and upgrades; throws when either fails.
    WsClient(int port, const std::string& target, const char* origin = nullptr) {
        Connect(port);
        if (origin) {
            std::string o = origin;
            ws_.set_option(boost::beast::websocket::stream_base::decorator(
                [o](boost::beast::websocket::request_type& req) {
                    req.set(boost::beast::http::field::origin, o);
                }));
        }
        ws_.handshake("127.0.0.1:" + std::to_string(port), target);
    }
    ~WsClient() {
        boost::beast::error_code ec;
        ws_.next_layer().close(ec);
    }

    void Send(const std::string& text, bool binary = false) {
        ws_.binary(binary);
        ws_.write(boost::asio::buffer(text));
    }
    std::string Receive() {
        boost::beast::flat_buffer b;
        ws_.read(b);
        return boost::beast::buffers_to_string(b.data());
    }
    std::string Call(const std::string& text) {
        Send(text);
        return Receive();
    }
    bool LastWasText() const { return ws_.got_text(); }
    // Reads until the server closes; its close code, or -1 when none came.
    int ReceiveCloseCode() {
        boost::beast::flat_buffer b;
        boost::beast::error_code ec;
        while (!ec) ws_.read(b, ec);
        if (ec != boost::beast::websocket::error::closed) return -1;
        return ws_.reason().code;
    }
    void Close() {
        boost::beast::error_code ec;
        ws_.close(boost::beast::websocket::close_code::normal, ec);
    }

    // The HTTP status of an upgrade attempt (101 when accepted), or -1 when
    // the connection was dropped without an answer. Written out by hand, so
    // the request is exactly what is listed here.
    static int HandshakeStatus(int port, const std::string& target, const char* origin) {
        namespace http = boost::beast::http;
        boost::asio::io_context ioc;
        boost::asio::ip::tcp::socket socket(ioc);
        boost::beast::error_code ec;
        socket.connect({boost::asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)},
                       ec);
        if (ec) return -1;
        http::request<http::empty_body> req(http::verb::get, target, 11);
        req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
        req.set(http::field::upgrade, "websocket");
        req.set(http::field::connection, "Upgrade");
        req.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
        req.set(http::field::sec_websocket_version, "13");
        if (origin) req.set(http::field::origin, origin);
        http::write(socket, req, ec);
        if (ec) return -1;
        boost::beast::flat_buffer buffer;
        http::response<http::string_body> res;
        http::read(socket, buffer, res, ec);
        if (ec) return -1;
        return static_cast<int>(res.result_int());
    }

  private:
    void Connect(int port) {
        ws_.next_layer().connect(
            {boost::asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)});
    }

    boost::asio::io_context ioc_;
    boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_{ioc_};
};

}  // namespace api_testing
