// The websocket server on its second loopback address, ::1: answered like
// 127.0.0.1, under the same Origin rules and the same connection cap, and a
// ::1 port that another program holds is a failed listen.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/beast/core/error.hpp>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "api/api_dispatcher.h"
#include "api/websocket_server.h"
#include "platform/trace.h"
#include "testing/test_support.h"
#include "testing/ws_test_client.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using tarmin::TarminWebsocketServer;
using testing_support::WsClient;

// Replies with "<url>|<request>", so a client can tell from the text alone which route and which
// request reached the dispatcher: "x" sent on /a comes back as "/a|x".
class EchoDispatcher : public tarmin::ApiDispatcher {
  public:
    std::size_t ReplySize() const override { return 4096; }
    void Dispatch(std::string url, const char* request, char* reply, tarmin::ApiEvents&) override {
        // Bounded by ReplySize(), terminator included: a longer text is cut to 4095 characters.
        std::snprintf(reply, ReplySize(), "%s|%s", url.c_str(), request);
    }
};

// Tries a real bind to ::1. Port 0 lets the kernel pick a free port, so a failure speaks of the
// address and not of a busy port. The probe socket closes on return.
bool HaveIpv6Loopback() {
    asio::io_context ioc;
    tcp::acceptor probe(ioc);
    beast::error_code ec;
    probe.open(tcp::v6(), ec);
    // Skipped after a failed open, so that ec keeps the first error.
    if (!ec) probe.bind(tcp::endpoint(asio::ip::address_v6::loopback(), 0), ec);
    return !ec;
}

const asio::ip::address kV4 = asio::ip::address_v4::loopback();
const asio::ip::address kV6 = asio::ip::address_v6::loopback();
const char* const kAddresses[] = {"127.0.0.1", "::1"};

class Ipv6Server : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so a machine without ::1 reports
        // skipped tests and not failures.
        if (!HaveIpv6Loopback()) GTEST_SKIP() << "no IPv6 loopback here";
    }
};

TEST_F(Ipv6Server, AnswersOnBothLoopbackAddressesAlike) {
    int port = testing_support::PickFreeHostPort();
    TarminWebsocketServer server(port, std::make_shared<EchoDispatcher>());
    ASSERT_TRUE(server.WaitForListenAttempt(std::chrono::seconds(5)));
    for (const char* address : kAddresses) {
        WsClient c(address, port, "/setHandsColor");
        EXPECT_EQ(c.Call("x"), "/setHandsColor|x") << address;
        // The second call on the same connection shows that it keeps its route after a reply.
        EXPECT_EQ(c.Call("y"), "/setHandsColor|y") << address;
    }
    // The kernel's table: the one IPv6 socket listening on this port is ::1
    // (not the any-address, which would take connections from outside).
    std::ifstream table("/proc/net/tcp6");
    std::string line;
    std::vector<std::string> listening;
    char portHex[8];
    // Four uppercase hex digits with leading zeros, the way the kernel's table prints ports: 8080
    // becomes "1F90", 80 becomes "0050".
    std::snprintf(portHex, sizeof portHex, "%04X", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        // State 0A is LISTEN, which leaves out the heading line and the connections the clients
        // above made on this port. The size check comes first because size() - 4 would wrap around
        // on a shorter field.
        if (state == "0A" && local.size() > 5 && local.substr(local.size() - 4) == portHex) {
            listening.push_back(local.substr(0, local.size() - 5));
        }
    }
    // The table prints an address as four 32-bit words in the machine's byte order. On a
    // little-endian machine the last word of ::1, bytes 00 00 00 01, therefore reads 01000000.
    EXPECT_EQ(listening, std::vector<std::string>{"00000000000000000000000001000000"});
}

TEST_F(Ipv6Server, OriginRulesHoldOnIpv6) {
    int port = testing_support::PickFreeHostPort();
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
        // A null origin stands for a request without the header; the label keeps it apart from the
        // row whose origin is the text "null".
        const char* name = c.origin ? c.origin : "(none)";
        for (const char* address : kAddresses) {
            EXPECT_EQ(WsClient::HandshakeStatus(address, port, "/getKeyboardStatus", c.origin),
                      c.status)
                << name << " on " << address;
        }
    }
}

TEST_F(Ipv6Server, BothAddressesShareOneConnectionCap) {
    int port = testing_support::PickFreeHostPort();
    tarmin::WebsocketServerLimits limits;
    // One client on each address fills the cap of two. Were the addresses counted apart, each
    // would stand at one of two and the third handshake would get 101 instead of 503.
    limits.maxConnections = 2;
    TarminWebsocketServer server(port, std::make_shared<EchoDispatcher>(), limits);
    ASSERT_TRUE(server.WaitForListenAttempt(std::chrono::seconds(5)));
    WsClient a("127.0.0.1", port, "/a");
    WsClient b("::1", port, "/b");
    for (const char* address : kAddresses)
        EXPECT_EQ(WsClient::HandshakeStatus(address, port, "/c", nullptr), 503) << address;
    // The refused handshakes must not have cost the two open connections their place.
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
    // Has to be set before bind. It keeps the holder off IPv4, so only the ::1 side of the port is
    // taken.
    holder.set_option(asio::ip::v6_only(true));
    holder.bind(tcp::endpoint(kV6, 0));
    holder.listen();
    int taken = holder.local_endpoint().port();
    std::string trace;
    std::mutex mutex;
    // Set before the server is constructed, so its first lines are caught. The sink refers to the
    // local trace and mutex and must be removed before they go out of scope.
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
        // Runs while the server object still exists, so the port must already be free without its
        // destructor. A failed open shows up here too, since bind on a closed acceptor sets ec.
        v4.bind(tcp::endpoint(kV4, static_cast<unsigned short>(taken)), ec);
        EXPECT_FALSE(ec) << ec.message();
    }
    platform::SetTraceSink({});
    EXPECT_EQ(trace.find("Listening on port"), std::string::npos) << trace;
    // The "[::1]" at the end ties the failure to the address the holder took.
    EXPECT_NE(trace.find("cannot listen on port: " + std::to_string(taken) + ": [::1]"),
              std::string::npos)
        << trace;
}

}  // namespace
