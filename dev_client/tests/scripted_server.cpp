#include "scripted_server.h"

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>

namespace dev_client_testing {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

struct ScriptedServer::Impl {
    net::io_context ioc;
    tcp::acceptor acceptor{ioc};
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::condition_variable ended;
    Script script;
    std::vector<Connection> connections;

    void Loop() {
        for (;;) {
            beast::error_code ec;
            tcp::socket socket(ioc);
            acceptor.accept(socket, ec);
            if (stopping) return;
            if (ec) continue;
            Script current;
            {
                std::lock_guard lock(mutex);
                current = script;
            }
            Connection connection = Serve(std::move(socket), current);
            {
                std::lock_guard lock(mutex);
                connections.push_back(std::move(connection));
            }
            ended.notify_all();
        }
    }

    static Connection Serve(tcp::socket socket, const Script& script) {
        Connection c;
        beast::error_code ec;
        if (script.action == ServerAction::NeverUpgrade) {
            char bytes[4096];
            while (!ec) socket.read_some(net::buffer(bytes), ec);
            return c;
        }
        websocket::stream<tcp::socket> ws(std::move(socket));
        beast::flat_buffer buffer;
        http::request<http::string_body> upgrade;
        http::read(ws.next_layer(), buffer, upgrade, ec);
        if (ec) return c;
        c.target = std::string(upgrade.target());
        ws.accept(upgrade, ec);
        if (ec) return c;

        beast::flat_buffer message;
        ws.read(message, ec);
        if (ec) return c;
        c.request = beast::buffers_to_string(message.data());
        c.requestWasText = ws.got_text();

        switch (script.action) {
            case ServerAction::Reply:
                std::this_thread::sleep_for(std::chrono::milliseconds(script.replyDelayMs));
                ws.text(!script.binaryReply);
                if (script.fragmentBytes > 0) {
                    ws.auto_fragment(true);
                    ws.write_buffer_bytes(script.fragmentBytes);
                }
                ws.write(net::buffer(script.reply), ec);
                break;
            case ServerAction::EndlessReply: {
                const std::string fragment(4096, 'x');
                ws.text(true);
                while (!ec) {
                    ws.write_some(false, net::buffer(fragment), ec);
                    if (!ec) c.replyBytesSent += fragment.size();
                }
                return c;
            }
            case ServerAction::IgnoreClose: {
                ws.text(true);
                if (script.fragmentBytes > 0) {
                    ws.auto_fragment(true);
                    ws.write_buffer_bytes(script.fragmentBytes);
                }
                ws.write(net::buffer(script.reply), ec);
                char bytes[4096];
                while (!ec) ws.next_layer().read_some(net::buffer(bytes), ec);
                return c;
            }
            case ServerAction::CloseWithoutReply:
                ws.close(websocket::close_code::normal, ec);
                return c;
            case ServerAction::DropWithoutReply:
                ws.next_layer().shutdown(tcp::socket::shutdown_both, ec);
                ws.next_layer().close(ec);
                return c;
            case ServerAction::TrickleReply: {
                const unsigned char header[] = {0x81, 100};  // final text frame, 100 bytes
                net::write(ws.next_layer(), net::buffer(header), ec);
                for (int i = 0; i < 100 && !ec; ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    net::write(ws.next_layer(), net::buffer("x", 1), ec);
                }
                break;
            }
            case ServerAction::NeverReply:
            case ServerAction::NeverUpgrade:
                break;
        }
        // The client's close frame, or its leaving without one.
        beast::flat_buffer rest;
        while (!ec) ws.read(rest, ec);
        if (ec == websocket::error::closed) c.closeCode = ws.reason().code;
        return c;
    }
};

ScriptedServer::ScriptedServer(Script script, uint16_t port) : impl_(new Impl) {
    impl_->script = std::move(script);
    try {
        tcp::endpoint endpoint(net::ip::address_v4::loopback(), port);
        impl_->acceptor.open(endpoint.protocol());
        impl_->acceptor.set_option(net::socket_base::reuse_address(true));
        impl_->acceptor.bind(endpoint);
        impl_->acceptor.listen();
    } catch (...) {
        delete impl_;
        throw;
    }
    port_ = impl_->acceptor.local_endpoint().port();
    impl_->thread = std::thread([this] { impl_->Loop(); });
}

ScriptedServer::~ScriptedServer() {
    impl_->stopping = true;
    // Wakes the accept; every session has ended once its client has gone.
    beast::error_code ec;
    net::io_context ioc;
    tcp::socket wake(ioc);
    wake.connect(tcp::endpoint(net::ip::address_v4::loopback(), port_), ec);
    impl_->thread.join();
    delete impl_;
}

void ScriptedServer::SetScript(Script script) {
    std::lock_guard lock(impl_->mutex);
    impl_->script = std::move(script);
}

std::vector<Connection> ScriptedServer::WaitForConnections(size_t n) {
    std::unique_lock lock(impl_->mutex);
    impl_->ended.wait_for(lock, std::chrono::seconds(10),
                          [&] { return impl_->connections.size() >= n; });
    return impl_->connections;
}

size_t ScriptedServer::EndedCount() {
    std::lock_guard lock(impl_->mutex);
    return impl_->connections.size();
}

uint16_t UnusedPort() {
    net::io_context ioc;
    tcp::acceptor acceptor(ioc, tcp::endpoint(net::ip::address_v4::loopback(), 0));
    return acceptor.local_endpoint().port();
}

}  // namespace dev_client_testing
