// Control API round trips on loopback: one request and its reply on an open
// connection (median and p99 per request), and requests per second over 1
// and 16 connections, beside a bare Boost.Beast echo server of the same shape
// (one thread, asynchronous reads and writes) measured in the same run. The
// difference is what the route's work adds to the transport.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "analytics/analytics_logger.h"
#include "api/api_dispatcher.h"
#include "api/api_router.h"
#include "api/websocket_server.h"
#include "config/resource_context.h"
#include "config/settings.h"
#include "config/user_settings.h"
#include "keyboard/keyboard_manager.h"
#include "testing/test_support.h"
#include "testing/ws_test_client.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// The floor: a websocket echo server in the server's own shape.
class EchoSession : public std::enable_shared_from_this<EchoSession> {
  public:
    explicit EchoSession(tcp::socket socket) : ws_(std::move(socket)) {}
    void Run() {
        ws_.async_accept(beast::bind_front_handler(&EchoSession::OnAccept, shared_from_this()));
    }

  private:
    void OnAccept(beast::error_code ec) {
        if (!ec) DoRead();
    }
    void OnRead(beast::error_code ec, std::size_t) {
        if (ec) return;
        reply_ = beast::buffers_to_string(buffer_.data());
        buffer_.consume(buffer_.size());
        ws_.text(true);
        ws_.async_write(asio::buffer(reply_),
                        beast::bind_front_handler(&EchoSession::OnWrite, shared_from_this()));
    }
    void OnWrite(beast::error_code ec, std::size_t) {
        if (!ec) DoRead();
    }
    void DoRead() {
        ws_.async_read(buffer_,
                       beast::bind_front_handler(&EchoSession::OnRead, shared_from_this()));
    }

    websocket::stream<beast::tcp_stream> ws_;
    beast::flat_buffer buffer_;
    std::string reply_;
};

class EchoServer {
  public:
    EchoServer() : acceptor_(ioc_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
        DoAccept();
        thread_ = std::thread([this] { ioc_.run(); });
    }
    ~EchoServer() {
        ioc_.stop();
        thread_.join();
    }
    int port() const { return acceptor_.local_endpoint().port(); }

  private:
    void DoAccept() {
        acceptor_.async_accept(ioc_, [this](beast::error_code ec, tcp::socket socket) {
            if (ec) return;
            socket.set_option(tcp::no_delay(true));
            std::make_shared<EchoSession>(std::move(socket))->Run();
            DoAccept();
        });
    }

    asio::io_context ioc_{1};
    tcp::acceptor acceptor_;
    std::thread thread_;
};

int FreePort() {
    asio::io_context ioc;
    tcp::acceptor a(ioc, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    return a.local_endpoint().port();
}

// The engine's objects on a temporary resource tree in slots like the
// engine's, the router and the server, as InitOverlay sets them up; analytics
// events go to a reading client.
struct Api {
    Api() {
        testing_support::MakeDirs(dir / "Resources");
        auto resources = std::make_shared<tarmin::ResourceContext>();
        resources->SetBaseDirectory(dir.path().c_str());
        slots.resources.store(resources);
        slots.settings.store(std::make_shared<tarmin::Settings>());
        auto user = std::make_shared<tarmin::UserSettings>(resources.get());
        slots.userSettings.store(user);
        slots.keyboardManager.store(std::make_shared<tarmin::KeyboardManager>(
            resources.get(), user.get(), &slots.settings));
        std::shared_ptr<tarmin::AnalyticsLogger> analytics =
            tarmin::CreateAnalyticsLogger("/bin/cat");
        analytics->SetAppInfo("SoltraSDK", "1", "0", "1");
        slots.analytics.store(analytics);
        server = std::make_unique<tarmin::TarminWebsocketServer>(
            port, std::make_shared<tarmin::ApiRouter>(Objects()));
        server->WaitForListenAttempt(std::chrono::seconds(5));
    }
    tarmin::ApiObjects Objects() { return tarmin::ObjectsOf(slots); }
    tarmin::ApiSlots slots;  // no overlay and no scene: the benchmark's routes need neither
    testing_support::TempDir dir;
    int port = FreePort();
    std::unique_ptr<tarmin::TarminWebsocketServer> server;
};

// The API server with a dispatcher that answers the request itself: what the
// server adds to the echo floor before any route work.
class EchoDispatcher : public tarmin::ApiDispatcher {
  public:
    std::size_t ReplySize() const override { return 4096; }
    void Dispatch(std::string, const char* request, char* reply, tarmin::ApiEvents&) override {
        size_t n = strnlen(request, 4095);
        std::memcpy(reply, request, n);
        reply[n] = '\0';
    }
};

struct EchoingApiServer {
    EchoingApiServer() : server(port, std::make_shared<EchoDispatcher>()) {
        server.WaitForListenAttempt(std::chrono::seconds(5));
    }
    int port = FreePort();
    tarmin::TarminWebsocketServer server;
};

// Both servers for the whole run, started by the first benchmark that needs them.
struct Servers {
    EchoServer echo;
    EchoingApiServer serverEcho;
    Api api;
};
Servers& TheServers() {
    static Servers* servers = new Servers;  // threads of the run share them
    return *servers;
}

class Client {
  public:
    Client(int port, const std::string& target) : ws_(port, target) { ws_.SetNoDelay(); }
    size_t Call(const std::string& request) { return ws_.Call(request).size(); }

  private:
    testing_support::WsClient ws_;
};

struct Case {
    const char* url;
    const char* request;
};
const Case kCases[] = {
    {"/getHandsStatus", "null"},
    {"/setHandsVisibility", R"({"visible":true})"},
    {"/setHandsColor", R"({"color":[10,200,30],"hands_mode":"blue"})"},
};

enum class Target { Echo, ServerEcho, Api };

int PortOf(Servers& s, Target target) {
    switch (target) {
        case Target::Echo:
            return s.echo.port();
        case Target::ServerEcho:
            return s.serverEcho.port;
        case Target::Api:
            break;
    }
    return s.api.port;
}

double Percentile(std::vector<double>& samples, int percent) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() * percent / 100];
}

// One open connection to each of the three servers, the same request sent to
// each in turn, so that all three see the same conditions. Per request, in
// microseconds: the echo floor, the API server with a dispatcher that echoes
// (the server's own cost), and the API with the route; "route_added_pct" is
// what the route adds to the echo floor's median.
void BM_RoundTrip(benchmark::State& state) {
    Servers& s = TheServers();
    const Case& c = kCases[state.range(0)];
    Client clients[3] = {Client(PortOf(s, Target::Echo), c.url),
                         Client(PortOf(s, Target::ServerEcho), c.url),
                         Client(PortOf(s, Target::Api), c.url)};
    std::string request = c.request;
    std::vector<double> samples[3];
    for (auto& v : samples) v.reserve(1 << 20);
    for (auto _ : state) {
        for (int t = 0; t < 3; ++t) {
            auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(clients[t].Call(request));
            samples[t].push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                    .count());
        }
    }
    const char* names[3] = {"echo", "server_echo", "api"};
    double medians[3];
    for (int t = 0; t < 3; ++t) {
        medians[t] = Percentile(samples[t], 50);
        state.counters[std::string(names[t]) + "_p50_us"] = medians[t];
        state.counters[std::string(names[t]) + "_p99_us"] = Percentile(samples[t], 99);
    }
    state.counters["route_added_pct"] = 100.0 * (medians[2] - medians[0]) / medians[0];
    state.SetLabel(c.url);
}
BENCHMARK(BM_RoundTrip)->DenseRange(0, 2)->MinTime(2.0);

// The route's work alone: Dispatch on the benchmark's thread, with the
// analytics channel to a reading client and without one.
void Dispatch(benchmark::State& state, bool analytics) {
    Servers& s = TheServers();
    const Case& c = kCases[state.range(0)];
    tarmin::ApiObjects objects = s.api.Objects();
    if (!analytics) objects.analytics = nullptr;
    tarmin::ApiRouter router(objects);
    char reply[tarmin::ApiRouter::kReplySize];
    tarmin::ApiEvents events;
    for (auto _ : state) {
        router.Dispatch(c.url, c.request, reply, events);
        router.WriteEvents(events);
        benchmark::DoNotOptimize(reply);
    }
    state.SetLabel(c.url);
}
void BM_Dispatch(benchmark::State& state) {
    Dispatch(state, true);
}
void BM_DispatchWithoutAnalytics(benchmark::State& state) {
    Dispatch(state, false);
}
BENCHMARK(BM_Dispatch)->DenseRange(0, 2);
BENCHMARK(BM_DispatchWithoutAnalytics)->DenseRange(0, 2);

// Requests per second with one connection per benchmark thread.
void Throughput(benchmark::State& state, Target target) {
    Servers& s = TheServers();
    const Case& c = kCases[2];
    Client client(PortOf(s, target), c.url);
    std::string request = c.request;
    for (auto _ : state) benchmark::DoNotOptimize(client.Call(request));
    state.SetItemsProcessed(state.iterations());
}

void BM_EchoThroughput(benchmark::State& state) {
    Throughput(state, Target::Echo);
}
void BM_ApiThroughput(benchmark::State& state) {
    Throughput(state, Target::Api);
}
BENCHMARK(BM_EchoThroughput)->Threads(1)->Threads(16)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ApiThroughput)->Threads(1)->Threads(16)->UseRealTime()->MinTime(1.0);

}  // namespace
