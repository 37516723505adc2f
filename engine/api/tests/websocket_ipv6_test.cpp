// The websocket server on its second loopback address, ::1: answered like
// 127.0.0.1, under the same Origin rules and the same connection cap, and a
// ::1 port that another program holds is a failed listen.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "api/api_dispatcher.h"
#include "api/websocket_server.h"
#include "platform/trace.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using tarmin::TarminWebsocketServer;

class EchoDispatcher : public tarmin::ApiDispatcher {
  public:
    std::size_t ReplySize() const override { return 4096; }
    void Dispatch(std::string url, const char* request, char* reply, tarmin::ApiEvents&) override {
        std::snprintf(reply, ReplySize(), "%s|%s", url.c_str(), request);
    }
};

bool HaveIpv6Loopback() {
    asio::io_context ioc;
    tcp::acceptor probe(ioc);
    beast::error_code ec;
    probe.open(tcp::v6(), ec);
    if (!ec) probe.bind(tcp::endpoint(asio::ip::address_v6::loopback(), 0), ec);
    return !ec;
}

// A port free on both loopback addresses now.
int FreeDualPort() {
    asio::io_context ioc;
    for (int attempt = 0; attempt < 100; ++attempt) {
        tcp::acceptor v4(ioc, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
        int port = v4.local_endpoint().port();
        tcp::acceptor v6(ioc);
        beast::error_code ec;
        v6.open(tcp::v6(), ec);
        if (!ec) v6.bind(tcp::endpoint(asio::ip::address_v6::loopback(), port), ec);
        if (!ec) return port;
    }
    throw std::runtime_error("no port free on 127.0.0.1 and ::1");
}

// The status of an upgrade request to address:port: 101 when upgraded, else
// the server's refusal (403, 503...), -1 for no answer.
int HandshakeStatus(const asio::ip::address& address, int port, const std::string& target,
                    const char* origin) {
    asio::io_context ioc;
    tcp::socket socket(ioc);
    beast::error_code ec;
    socket.connect(tcp::endpoint(address, static_cast<unsigned short>(port)), ec);
    if (ec) return -1;
    http::request<http::empty_body> req(http::verb::get, target, 11);
    req.set(http::field::host, "localhost:" + std::to_string(port));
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

// One blocking websocket connection to address:port; throws when the
// connect or the upgrade fails.
class Client {
  public:
    Client(const asio::ip::address& address, int port, const std::string& target) : ws_(ioc_) {
        ws_.next_layer().connect(tcp::endpoint(address, static_cast<unsigned short>(port)));
        ws_.handshake("localhost:" + std::to_string(port), target);
    }
    std::string Call(const std::string& text) {
        ws_.write(asio::buffer(text));
        beast::flat_buffer buffer;
        ws_.read(buffer);
        return beast::buffers_to_string(buffer.data());
    }

  private:
    asio::io_context ioc_;
    websocket::stream<tcp::socket> ws_;
};

const asio::ip::address kV4 = asio::ip::address_v4::loopback();
const asio::ip::address kV6 = asio::ip::address_v6::loopback();

class Ipv6Server : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HaveIpv6Loopback()) GTEST_SKIP() << "no IPv6 loopback here";
    }
};

TEST_F(Ipv6Server, AnswersOnBothLoopbackAddressesAlike) {
    int port = FreeDualPort();
    TarminWebsocketServer server(port, std::make_shared<EchoDispatcher>());
    ASSERT_TRUE(server.WaitForListenAttempt(std::chrono::seconds(5)));
    for (const asio::ip::address& address : {kV4, kV6}) {
        Client c(address, port, "/setHandsColor");
        EXPECT_EQ(c.Call("x"), "/setHandsColor|x") << address;
        EXPECT_EQ(c.Call("y"), "/setHandsColor|y") << address;
    }
    // The kernel's table: the one IPv6 socket listening on this port is ::1
    // (not the any-address, which would take connections from outside).
    std::ifstream table("/proc/net/tcp6");
    std::string line;
    std::vector<std::string> listening;
    char portHex[8];
    std::snprintf(portHex, sizeof portHex, "%04X", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (state == "0A" && local.size() > 5 && local.substr(local.size() - 4) == portHex) {
            listening.push_back(local.substr(0, local.size() - 5));
        }
    }
    EXPECT_EQ(listening, std::vector<std::string>{"00000000000000000000000001000000"});
}

TEST_F(Ipv6Server, OriginRulesHoldOnIpv6) {
    int port = FreeDualPort();
    TarminWebsocketServer server(port, std::make_shared<EchoDispatcher>());
    ASSERT_TRUE(server.WaitForListenAttempt(std::chrono::seconds(5)));
    struct Case {
        const char* origin;
        int status;
    };
    const Case cases[] = {
        {"null", 403},  // a page opened from a file, or a sandboxed frame
        {"http://evil.example", 403},
        {"http://localhost.evil.example", 403},
        {"http://[::1]:8000", 101},
        {"http://localhost:8000", 101},
        {"http://127.0.0.1:8000", 101},
        {nullptr, 101},
    };
    for (const Case& c : cases) {
        const char* name = c.origin ? c.origin : "(none)";
        EXPECT_EQ(HandshakeStatus(kV6, port, "/getKeyboardStatus", c.origin), c.status) << name;
        EXPECT_EQ(HandshakeStatus(kV4, port, "/getKeyboardStatus", c.origin), c.status) << name;
    }
}

TEST_F(Ipv6Server, BothAddressesShareOneConnectionCap) {
    int port = FreeDualPort();
    tarmin::WebsocketServerLimits limits;
    limits.maxConnections = 2;
    TarminWebsocketServer server(port, std::make_shared<EchoDispatcher>(), limits);
    ASSERT_TRUE(server.WaitForListenAttempt(std::chrono::seconds(5)));
    Client a(kV4, port, "/a");
    Client b(kV6, port, "/b");
    EXPECT_EQ(HandshakeStatus(kV6, port, "/c", nullptr), 503);
    EXPECT_EQ(HandshakeStatus(kV4, port, "/c", nullptr), 503);
    EXPECT_EQ(a.Call("x"), "/a|x");
    EXPECT_EQ(b.Call("x"), "/b|x");
}

// A client asking for localhost may try ::1 first; with another program on
// [::1]:port it would talk to that program, so the server does not pretend
// to listen.
TEST_F(Ipv6Server, AnIpv6PortHeldByAnotherProgramIsAFailedListen) {
    asio::io_context ioc;
    tcp::acceptor holder(ioc);
    holder.open(tcp::v6());
    holder.set_option(asio::ip::v6_only(true));
    holder.bind(tcp::endpoint(kV6, 0));
    holder.listen();
    int taken = holder.local_endpoint().port();
    std::string trace;
    std::mutex mutex;
    platform::SetTraceSink([&](std::string_view bytes) {
        std::lock_guard<std::mutex> lock(mutex);
        trace.append(bytes);
    });
    {
        TarminWebsocketServer server(taken, std::make_shared<EchoDispatcher>());
        EXPECT_FALSE(server.WaitForListenAttempt(std::chrono::seconds(5)));
        EXPECT_FALSE(server.IsListening());
        // Nor does it keep 127.0.0.1 open for itself.
        asio::io_context other;
        tcp::acceptor v4(other);
        beast::error_code ec;
        v4.open(tcp::v4(), ec);
        v4.bind(tcp::endpoint(kV4, static_cast<unsigned short>(taken)), ec);
        EXPECT_FALSE(ec) << ec.message();
    }
    platform::SetTraceSink({});
    EXPECT_EQ(trace.find("Listening on port"), std::string::npos) << trace;
    EXPECT_NE(trace.find("cannot listen on port: " + std::to_string(taken) + ": [::1]"),
              std::string::npos)
        << trace;
}

}  // namespace
