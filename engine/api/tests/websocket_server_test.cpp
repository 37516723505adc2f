// The websocket server with real clients on loopback: routing by each
// connection's URL, reply order, frame kinds, the message limit, the listen
// result, the upgrade checks, and what one client can hold of the server:
// the connection cap, the budget of unfinished messages, the idle time.
#include "api/websocket_server.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "api/api_dispatcher.h"
#include "platform/trace.h"
#include "testing/raw_websocket.h"
#include "testing/test_support.h"
#include "testing/ws_test_client.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using testing_support::WsClient;
using tarmin::TarminWebsocketServer;
using tarmin::WebsocketServerLimits;
using testing_support::RawWebsocket;

// Answers "<url>|<request>" and records what it was given.
class RecordingDispatcher : public tarmin::ApiDispatcher {
  public:
    std::size_t ReplySize() const override { return 4096; }
    void Dispatch(std::string url, const char* request, char* reply, tarmin::ApiEvents&) override {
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
        : port(testing_support::PickFreeHostPort()),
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
    void Dispatch(std::string, const char* request, char* reply, tarmin::ApiEvents&) override {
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
    int port = testing_support::PickFreeHostPort();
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
    {
        // Over the cap: an HTTP answer that says why, not a bare close.
        RawWebsocket over(s.port);
        ASSERT_TRUE(over.Send(over.UpgradeRequest("/b")));
        std::string response;
        EXPECT_EQ(over.ReadResponse(&response), 503) << "over the cap";
        EXPECT_NE(response.find("Too many connections"), std::string::npos) << response;
        EXPECT_TRUE(over.WaitForEnd());
    }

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

// A raw connection upgraded to target, with `after` sent in the same write
// as the request.
std::unique_ptr<RawWebsocket> RawUpgraded(int port, const std::string& target,
                                          const std::string& after = "") {
    auto c = std::make_unique<RawWebsocket>(port);
    EXPECT_TRUE(c->Send(c->UpgradeRequest(target) + after));
    EXPECT_EQ(c->ReadResponse(), 101) << target;
    return c;
}

TEST(WebsocketServer, MessagesSentWithTheUpgradeRequestAreAnswered) {
    Server s;
    const std::string one = RawWebsocket::Frame("one"), two = RawWebsocket::Frame("two");
    struct Case {
        const char* name;
        std::string withRequest, afterResponse;
    } cases[] = {
        {"two whole frames", one + two, ""},
        {"a frame cut in the middle", one.substr(0, 4), one.substr(4) + two},
        {"a frame header alone", one.substr(0, 2), one.substr(2) + two},
    };
    for (const Case& c : cases) {
        auto client = RawUpgraded(s.port, "/first", c.withRequest);
        ASSERT_TRUE(client->Send(c.afterResponse)) << c.name;
        for (const char* m : {"one", "two"}) {
            auto frame = client->ReadFrame();
            ASSERT_TRUE(frame) << c.name << ": no reply to " << m;
            EXPECT_EQ(frame->opcode, 1) << c.name;
            EXPECT_EQ(frame->payload, std::string("/first|") + m) << c.name;
        }
    }
}

TEST(WebsocketServer, ConnectionsThatAnswerNoPingAreClosedAfterTheIdleTime) {
    WebsocketServerLimits limits;
    limits.idleTimeout = std::chrono::milliseconds(400);
    Server s(limits);
    struct Case {
        const char* name;
        std::string sent;
    } cases[] = {
        {"silent since the upgrade", ""},
        {"silent after an answered message", RawWebsocket::Frame("x")},
        {"in the middle of a frame", RawWebsocket::Frame("", 2, 1000) + "abc"},
    };
    for (const Case& c : cases) {
        auto client = RawUpgraded(s.port, "/quiet", c.sent);
        auto frame = client->ReadFrame();
        if (frame && frame->opcode == 1) frame = client->ReadFrame();  // the reply to "x"
        ASSERT_TRUE(frame) << c.name;
        EXPECT_EQ(frame->opcode, 9) << c.name << ": a ping first";
        EXPECT_TRUE(client->WaitForEnd()) << c.name << ": closed when no answer came";
    }
}

TEST(WebsocketServer, ASilentClientThatAnswersPingsStaysConnected) {
    WebsocketServerLimits limits;
    limits.idleTimeout = std::chrono::milliseconds(400);
    Server s(limits);
    asio::io_context ioc;
    websocket::stream<tcp::socket> ws(ioc);
    ws.next_layer().connect(tcp::endpoint(asio::ip::address_v4::loopback(), s.port));
    ws.handshake("127.0.0.1", "/live");
    int pings = 0;
    ws.control_callback([&](websocket::frame_type kind, beast::string_view) {
        if (kind == websocket::frame_type::ping) ++pings;
    });
    // A pending read answers the pings; nothing else is sent for many idle times.
    beast::flat_buffer buffer;
    std::optional<beast::error_code> readResult;
    ws.async_read(buffer, [&](beast::error_code ec, std::size_t) { readResult = ec; });
    ioc.run_for(std::chrono::milliseconds(2000));
    EXPECT_GE(pings, 2);
    ASSERT_FALSE(readResult) << "closed: " << readResult->message();

    const std::string request = "still here";
    ws.async_write(asio::buffer(request),
                   [](beast::error_code ec, std::size_t) { EXPECT_FALSE(ec) << ec.message(); });
    while (!readResult && ioc.run_one_for(std::chrono::seconds(10))) {
    }
    ASSERT_TRUE(readResult);
    EXPECT_FALSE(*readResult) << readResult->message();
    EXPECT_EQ(beast::buffers_to_string(buffer.data()), "/live|still here");
}

// What a raw client sends to hold a message of the largest size unfinished:
// the header and a first part of the payload.
std::string UnfinishedLargestFrame() {
    return RawWebsocket::Frame("", 2, 16u << 20) + std::string(8192, 'h');
}

TEST(WebsocketServer, UnfinishedMessagesShareOneBudget) {
    Server s;  // 64 MiB for 16 MiB messages: four at a time
    WsClient small(s.port, "/small");
    std::vector<std::unique_ptr<RawWebsocket>> holders;
    for (int i = 0; i < 4; ++i) {
        holders.push_back(RawUpgraded(s.port, "/hold"));
        ASSERT_TRUE(holders.back()->Send(UnfinishedLargestFrame()));
    }

    // A fifth would take the budget past its end: "try again later".
    auto refused = RawUpgraded(s.port, "/hold");
    ASSERT_TRUE(refused->Send(UnfinishedLargestFrame()));
    auto frame = refused->ReadFrame();
    ASSERT_TRUE(frame) << "neither answered nor refused";
    EXPECT_EQ(frame->CloseCode(), 1013);
    // Small messages fit in what each connection keeps of its own.
    EXPECT_EQ(small.Call("still served"), "/small|still served");
    auto smallRaw = RawUpgraded(s.port, "/raw", RawWebsocket::Frame("and new ones"));
    frame = smallRaw->ReadFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->payload, "/raw|and new ones");

    // Once the holders are gone a lone client gets its full 16 MiB message
    // through (retrying, as "try again later" asks, until the server has
    // seen them close).
    holders.clear();
    const std::string largest(16u << 20, 'L');
    std::string reply;
    for (int attempt = 0; attempt < 100 && reply.empty(); ++attempt) {
        try {
            WsClient lone(s.port, "/lone");
            reply = lone.Call(largest);
        } catch (const std::exception&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    EXPECT_EQ(reply.size(), 4095u) << "answered, cut by the dispatcher's buffer";
    EXPECT_EQ(s.dispatcher->Requests().back().size(), largest.size());
}

// Answers "ok" and keeps nothing of the request.
class QuietDispatcher : public tarmin::ApiDispatcher {
  public:
    std::size_t ReplySize() const override { return 4096; }
    void Dispatch(std::string, const char*, char* reply, tarmin::ApiEvents&) override {
        std::snprintf(reply, ReplySize(), "ok");
    }
};

// The process's resident memory, measured directly: the sanitizers' own
// allocators and shadow memory would hide what the server holds.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
long StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, std::strlen(field), field) == 0) {
            return std::stol(line.substr(std::strlen(field) + 1));
        }
    }
    return -1;
}

TEST(WebsocketServer, UnfinishedMessagesHoldNoMoreThanTheBudgetAndMemoryComesBack) {
    const int port = testing_support::PickFreeHostPort();
    TarminWebsocketServer server(port, std::make_shared<QuietDispatcher>());
    ASSERT_TRUE(server.WaitForListenAttempt(std::chrono::seconds(5)));
    const std::string payload((16u << 20) - 1, 'p');  // all but the last byte

    {
        // A large message answered first: its buffer was freed once already
        // when the others come (the heap would then keep such blocks).
        auto first = RawUpgraded(port, "/big");
        ASSERT_TRUE(first->Send(RawWebsocket::Frame("", 2, 16u << 20)));
        ASSERT_TRUE(first->Send(payload + "p"));
        auto reply = first->ReadFrame();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->payload, "ok");
    }

    const long before = StatusKiB("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    // Eight nearly whole messages of the largest size at once.
    std::vector<std::unique_ptr<RawWebsocket>> clients;
    for (int i = 0; i < 8; ++i) {
        clients.push_back(RawUpgraded(port, "/big"));
        ASSERT_TRUE(clients.back()->Send(RawWebsocket::Frame("", 2, 16u << 20))) << i;
        ASSERT_TRUE(clients.back()->Send(payload)) << i;
    }
    // The first two finish theirs and are answered; the next two leave
    // theirs unfinished; the last four were refused.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(clients[i]->Send("p"));
        auto reply = clients[i]->ReadFrame();
        ASSERT_TRUE(reply) << i;
        EXPECT_EQ(reply->payload, "ok") << i;
    }
    for (int i = 4; i < 8; ++i) {
        clients[i]->SetReadLimit(std::chrono::seconds(2));
        auto reply = clients[i]->ReadFrame();
        EXPECT_TRUE(reply && reply->CloseCode() == 1013) << i;
    }
    const long peak = StatusKiB("VmHWM:");
    EXPECT_LT(peak - before, (64 + 16) * 1024)
        << "held at most the budget, " << before << " KiB before";

    clients.clear();
    long after = 0;
    for (int i = 0; i < 100; ++i) {
        after = StatusKiB("VmRSS:");
        if (after - before < 8 * 1024) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_LT(after - before, 8 * 1024) << "given back once closed, " << before << " KiB before";
}
#endif

}  // namespace
