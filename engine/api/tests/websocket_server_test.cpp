// The websocket server with real clients on loopback: routing by each
// connection's URL, reply order, frame kinds, the message limit, the listen
// result, and the upgrade checks.
#include "api/websocket_server.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "api/api_dispatcher.h"
#include "platform/trace.h"
#include "testing/test_support.h"
#include "ws_test_client.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using api_testing::FreeLoopbackPort;
using api_testing::WsClient;
using tarmin::TarminWebsocketServer;
using tarmin::WebsocketServerLimits;

// Answers "<url>|<request>" and records what it was given.
class RecordingDispatcher : public tarmin::ApiDispatcher {
  public:
    std::size_t ReplySize() const override { return 4096; }
    void Dispatch(std::string url, const char* request, char* reply) override {
        std::string text = url + "|" + request;
        {
            std::lock_guard<std::mutex> lock(mutex);
            requests.push_back(request);
        }
        std::snprintf(reply, ReplySize(), "%s", text.c_str());
    }
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> lock(mutex);
        return requests;
    }

  private:
    std::mutex mutex;
    std::vector<std::string> requests;
};

// Collects the trace lines written while it exists.
class TraceCapture {
  public:
    TraceCapture() {
        platform::SetTraceSink([this](std::string_view bytes) {
            std::lock_guard<std::mutex> lock(mutex_);
            text_.append(bytes);
        });
    }
    ~TraceCapture() { platform::SetTraceSink({}); }
    std::string Text() {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_;
    }

  private:
    std::mutex mutex_;
    std::string text_;
};

struct Server {
    explicit Server(WebsocketServerLimits limits = {})
        : port(FreeLoopbackPort()),
          dispatcher(std::make_shared<RecordingDispatcher>()),
          server(port, dispatcher, limits) {
        EXPECT_TRUE(server.WaitForListenAttempt(std::chrono::seconds(5)));
    }
    int port;
    std::shared_ptr<RecordingDispatcher> dispatcher;
    TarminWebsocketServer server;
};

TEST(WebsocketServer, EachConnectionIsRoutedByItsOwnUrl) {
    Server s;
    WsClient status(s.port, "/getKeyboardStatus");
    WsClient visibility(s.port, "/setKeyboardVisibility");
    // Interleaved, and the later connection must not take over the first one's route.
    EXPECT_EQ(status.Call("a"), "/getKeyboardStatus|a");
    EXPECT_EQ(visibility.Call("b"), "/setKeyboardVisibility|b");
    EXPECT_EQ(status.Call("c"), "/getKeyboardStatus|c");
    // The target as the client sent it, query string and trailing slash included.
    WsClient query(s.port, "/getHandsStatus?x=1");
    EXPECT_EQ(query.Call("d"), "/getHandsStatus?x=1|d");
    WsClient slash(s.port, "/getHandsStatus/");
    EXPECT_EQ(slash.Call(""), "/getHandsStatus/|");
}

TEST(WebsocketServer, RepliesComeInOrderAsTextFrames) {
    Server s;
    WsClient c(s.port, "/r");
    for (const char* m : {"one", "two", "three"}) c.Send(m);
    for (const char* m : {"one", "two", "three"}) {
        EXPECT_EQ(c.Receive(), std::string("/r|") + m);
        EXPECT_TRUE(c.LastWasText());
    }
    // A binary frame is handled as text and answered with a text frame.
    c.Send("{\"visible\":true}", /*binary=*/true);
    EXPECT_EQ(c.Receive(), "/r|{\"visible\":true}");
    EXPECT_TRUE(c.LastWasText());
}

TEST(WebsocketServer, RequestEndsAtItsFirstNulByte) {
    Server s;
    WsClient c(s.port, "/setHandsVisibility");
    c.Send(std::string("{\"visible\":true}\0{junk", 22));
    EXPECT_EQ(c.Receive(), "/setHandsVisibility|{\"visible\":true}");
    c.Send(std::string("\0abc", 4));
    EXPECT_EQ(c.Receive(), "/setHandsVisibility|");
}

TEST(WebsocketServer, MessageOverTheLimitIsRefusedWhileOthersAreServed) {
    Server s;
    WsClient big(s.port, "/big");
    WsClient other(s.port, "/other");
    const size_t limit = 16u << 20;

    std::string exact(limit, 'x');
    big.Send(exact);
    std::string reply = big.Receive();
    EXPECT_EQ(reply.size(), 4095u) << "the recorded reply is cut by the dispatcher's buffer";
    EXPECT_EQ(s.dispatcher->Requests().back().size(), limit);

    big.Send(std::string(limit + 1, 'y'));
    EXPECT_EQ(big.ReceiveCloseCode(), 1009);
    EXPECT_EQ(other.Call("still here"), "/other|still here");
    WsClient later(s.port, "/later");
    EXPECT_EQ(later.Call("x"), "/later|x");
}

TEST(WebsocketServer, ListensOnLoopbackOnly) {
    Server s;
    ASSERT_TRUE(s.server.IsListening());
    // The kernel's own table: the one socket listening on this port is 127.0.0.1.
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::vector<std::string> listening;
    char portHex[8];
    std::snprintf(portHex, sizeof portHex, "%04X", s.port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (state == "0A" && local.size() > 5 && local.substr(local.size() - 4) == portHex) {
            listening.push_back(local);
        }
    }
    EXPECT_EQ(listening, std::vector<std::string>{std::string("0100007F:") + portHex});
}

TEST(WebsocketServer, FailedListenIsNotReportedAsListening) {
    // Another socket already listens on the port.
    asio::io_context ioc;
    tcp::acceptor holder(ioc, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    int taken = holder.local_endpoint().port();
    TraceCapture trace;
    {
        TarminWebsocketServer server(taken, std::make_shared<RecordingDispatcher>());
        EXPECT_FALSE(server.WaitForListenAttempt(std::chrono::seconds(5)));
        EXPECT_FALSE(server.IsListening());
    }
    std::string out = trace.Text();
    EXPECT_EQ(out.find("Listening on port"), std::string::npos) << out;
    EXPECT_NE(out.find("cannot listen on port: " + std::to_string(taken)), std::string::npos)
        << out;

    for (int port : {0, -1, 65536, 100000}) {
        TarminWebsocketServer server(port, std::make_shared<RecordingDispatcher>());
        EXPECT_FALSE(server.WaitForListenAttempt(std::chrono::seconds(5))) << port;
    }
}

TEST(WebsocketServer, TraceLines) {
    TraceCapture trace;
    {
        Server s;
        WsClient c(s.port, "/setHandsColor");
        c.Call("x");
        std::string expected =
            "\nAPI Websocket Server Listening on port: " + std::to_string(s.port) +
            "\nAPI URL request: /setHandsColor\n";
        c.Close();
        EXPECT_EQ(trace.Text(), expected);
    }
}

// Breaks its promise not to throw on the request "throw"; answers the rest.
class ThrowingDispatcher : public tarmin::ApiDispatcher {
  public:
    std::size_t ReplySize() const override { return 4096; }
    void Dispatch(std::string, const char* request, char* reply) override {
        // Something already written must not go out as the reply.
        std::snprintf(reply, ReplySize(), "half");
        if (std::string(request) == "throw") throw std::runtime_error("dispatch failed");
        std::snprintf(reply, ReplySize(), "ok:%s", request);
    }
};

// A dispatch that throws still gets its one (empty) reply frame and a trace
// line; the server goes on serving that connection and others.
TEST(WebsocketServer, ADispatchThatThrowsIsAnsweredAndServingGoesOn) {
    TraceCapture trace;
    int port = FreeLoopbackPort();
    TarminWebsocketServer server(port, std::make_shared<ThrowingDispatcher>());
    ASSERT_TRUE(server.WaitForListenAttempt(std::chrono::seconds(5)));
    WsClient c(port, "/r");
    EXPECT_EQ(c.Call("throw"), "");
    EXPECT_TRUE(c.LastWasText());
    EXPECT_EQ(c.Call("next"), "ok:next");
    WsClient other(port, "/r");
    EXPECT_EQ(other.Call("throw"), "");
    EXPECT_EQ(other.Call("again"), "ok:again");
    EXPECT_EQ(c.Call("last"), "ok:last");
    EXPECT_NE(trace.Text().find("API dispatch failed\n"), std::string::npos) << trace.Text();
}

TEST(WebsocketServer, ForeignOriginsAreRefused) {
    Server s;
    for (const char* origin : {"http://evil.example", "null", "https://127.0.0.1.evil.example",
                               "http://localhost.evil.example:80", "chrome-extension://abc"}) {
        EXPECT_EQ(WsClient::HandshakeStatus(s.port, "/getKeyboardStatus", origin), 403) << origin;
    }
    for (const char* origin : {"http://localhost:3000", "https://127.0.0.1", "http://[::1]:8080",
                               "file://", "HTTP://LOCALHOST"}) {
        EXPECT_EQ(WsClient::HandshakeStatus(s.port, "/getKeyboardStatus", origin), 101) << origin;
    }
    EXPECT_EQ(WsClient::HandshakeStatus(s.port, "/getKeyboardStatus", nullptr), 101);
    EXPECT_TRUE(s.dispatcher->Requests().empty());
}

TEST(WebsocketServer, PlainHttpGets426) {
    Server s;
    asio::io_context ioc;
    tcp::socket socket(ioc);
    socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), s.port));
    http::request<http::empty_body> req(http::verb::get, "/getKeyboardStatus", 11);
    req.set(http::field::host, "127.0.0.1");
    http::write(socket, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(socket, buffer, res);
    EXPECT_EQ(res.result_int(), 426u);
    EXPECT_EQ(res[http::field::upgrade], "websocket");
}

TEST(IsAllowedOrigin, Table) {
    struct Case {
        const char* origin;
        bool allowed;
    } cases[] = {
        {"http://localhost", true},
        {"http://localhost:58960", true},
        {"https://localhost", true},
        {"http://127.0.0.1", true},
        {"http://127.255.0.9:1", true},
        {"http://[::1]", true},
        {"https://[::1]:443", true},
        {"file://", true},
        {"FILE:///home/x.html", true},
        {"", false},
        {"null", false},
        {"http://", false},
        {"http://localhost:", false},
        {"http://localhost:80/", false},
        {"http://localhost/x", false},
        {"http://127.0.0.1.nip.io", false},
        {"http://128.0.0.1", false},
        {"http://127.0.0", false},
        {"http://127.0.0.256", false},
        {"http://0x7f.0.0.1", false},
        {"http://[::2]", false},
        {"http://[::1", false},
        {"ws://localhost", false},
        {"http://user@localhost", false},
        {"http://192.168.1.5", false},
        {"https://example.com", false},
    };
    for (const Case& c : cases) EXPECT_EQ(tarmin::IsAllowedOrigin(c.origin), c.allowed) << c.origin;
}

TEST(WebsocketServer, ConnectionCapAndHandshakeTimeout) {
    WebsocketServerLimits limits;
    limits.maxConnections = 2;
    limits.handshakeTimeout = std::chrono::milliseconds(300);
    Server s(limits);

    // A client that never sends its upgrade request holds a slot until the time-out.
    asio::io_context ioc;
    tcp::socket silent(ioc);
    silent.connect(tcp::endpoint(asio::ip::address_v4::loopback(), s.port));
    auto first = std::make_unique<WsClient>(s.port, "/a");
    EXPECT_EQ(WsClient::HandshakeStatus(s.port, "/b", nullptr), -1) << "over the cap";

    // The silent one is dropped after the time-out, which frees its slot.
    char byte;
    beast::error_code ec;
    silent.read_some(asio::buffer(&byte, 1), ec);
    EXPECT_EQ(ec, asio::error::eof);
    WsClient second(s.port, "/b");
    EXPECT_EQ(second.Call("x"), "/b|x");
    EXPECT_EQ(first->Call("y"), "/a|y") << "an open connection outlives the handshake time-out";

    first->Close();
    first.reset();
    // The closed one's slot is free again once the server has seen the close.
    std::unique_ptr<WsClient> third;
    for (int i = 0; i < 100 && !third; ++i) {
        try {
            third = std::make_unique<WsClient>(s.port, "/c");
        } catch (const std::exception&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ASSERT_TRUE(third);
    EXPECT_EQ(third->Call("z"), "/c|z");
}

TEST(WebsocketServer, OutsideClient) {
    Server s;
    // Python's websockets library as an independent implementation of the protocol.
    const char* script = R"(
import asyncio, sys, websockets
async def main(port):
    async with websockets.connect(f"ws://127.0.0.1:{port}/getKeyboardStatus") as a, \
               websockets.connect(f"ws://127.0.0.1:{port}/setHandsColor") as b:
        for ws, msg in ((a, "1"), (b, "2"), (a, b"3")):
            await ws.send(msg)
            reply = await ws.recv()
            print(type(reply).__name__, reply)
asyncio.run(main(int(sys.argv[1])))
)";
    auto r =
        testing_support::RunProcess({"/usr/bin/python3", "-c", script, std::to_string(s.port)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "str /getKeyboardStatus|1\nstr /setHandsColor|2\nstr /getKeyboardStatus|3\n");
}

}  // namespace
