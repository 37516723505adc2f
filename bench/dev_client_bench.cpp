// Cost of one developer-client call (connect, upgrade, request, reply, close)
// against a server that answers like the engine's control API, beside the
// floor: the same exchange made by a bare Beast client (blocking calls, no
// time-outs) with a bare Beast echo server. Floor and call alternate within
// each iteration, so a change of machine load falls on both alike. Servers
// serve one connection at a time on a thread of their own, on 127.0.0.1.
// Counters: median and 99th percentile of single calls in microseconds, the
// floor's, and the call's median as a multiple of the floor's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>
#include <unordered_map>
#include <vector>

#include "dev_client/client_exports.h"
#include "platform/json_writer.h"

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int kCalls = 3000;

// Answer for one request on a connection whose URL is url.
using Answer = std::function<std::string(const std::string& url, const std::string& request)>;

class BenchServer {
  public:
    explicit BenchServer(Answer answer)
        : answer_(std::move(answer)),
          acceptor_(ioc_, tcp::endpoint(net::ip::address_v4::loopback(), 0)) {
        thread_ = std::thread([this] { Loop(); });
    }
    ~BenchServer() {
        stopping_ = true;
        net::io_context ioc;
        tcp::socket wake(ioc);
        beast::error_code ec;
        wake.connect(acceptor_.local_endpoint(), ec);
        thread_.join();
    }
    uint16_t port() const { return acceptor_.local_endpoint().port(); }

  private:
    void Loop() {
        for (;;) {
            tcp::socket socket(ioc_);
            beast::error_code ec;
            acceptor_.accept(socket, ec);
            if (stopping_) return;
            if (!ec) Serve(std::move(socket));
        }
    }

    void Serve(tcp::socket socket) {
        beast::error_code ec;
        websocket::stream<tcp::socket> ws(std::move(socket));
        beast::flat_buffer buffer;
        http::request<http::string_body> upgrade;
        http::read(ws.next_layer(), buffer, upgrade, ec);
        if (ec) return;
        const std::string url(upgrade.target());
        ws.accept(upgrade, ec);
        while (!ec) {
            beast::flat_buffer message;
            ws.read(message, ec);
            if (ec) break;
            const std::string reply = answer_(url, beast::buffers_to_string(message.data()));
            ws.text(true);
            ws.write(net::buffer(reply), ec);
        }
    }

    Answer answer_;
    net::io_context ioc_;
    tcp::acceptor acceptor_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// The engine's way: the route by URL, the request parsed, the reply built as
// a JSON value, written compactly and cut to 4095 characters.
std::string EngineAnswer(const std::string& url, const std::string& request) {
    using Handler = json (*)(const std::string&);
    static const std::unordered_map<std::string, Handler> routes = {
        {"/setHandsColor",
         [](const std::string& text) {
             json reply;
             try {
                 json parsed = json::parse(text);
                 if (!parsed.is_object() || !parsed.contains("hands_mode") ||
                     !parsed["hands_mode"].is_string() || !parsed.contains("color") ||
                     !parsed["color"].is_array())
                     return json{{"error_code", 2}};
                 json& color = parsed["color"];
                 volatile float stored[3];
                 for (int i = 2; i >= 0; --i)
                     stored[i] = static_cast<float>(color[i].get<uint8_t>() / 255.0);
                 (void)stored;
                 reply["error_code"] = 0;
             } catch (const json::exception&) {
                 reply["error_code"] = 6;
             }
             return reply;
         }},
        {"/getHandsStatus",
         [](const std::string&) {
             json modes = json::array();
             for (const char* name : {"ghost", "blue", "seethru"}) {
                 modes.push_back({{"color", {0, 153, 204}},
                                  {"name", name},
                                  {"opacity_level", static_cast<double>(1.0f)},
                                  {"segmentation_threshold", static_cast<double>(0.6f)}});
             }
             return json{
                 {"error_code", 0},
                 {"status",
                  {{"hands_representation", 1}, {"modes_params", modes}, {"visible", true}}}};
         }},
    };
    auto route = routes.find(url);
    std::string text =
        route == routes.end()
            ? platform::WriteCompactJson({{"error_code", 1}, {"message", "[Error] Unknown URL."}})
            : platform::WriteCompactJson(route->second(request));
    if (text.size() > 4095) text.resize(4095);
    return text;
}

struct Figures {
    double medianUs;
    double p99Us;
};

Figures Summarise(std::vector<double>& samples) {
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double q) {
        return samples[std::min(samples.size() - 1, static_cast<size_t>(q * samples.size()))];
    };
    return {at(0.5), at(0.99)};
}

// The floor: connect, upgrade, one text frame each way, close, all blocking.
class BareExchange {
  public:
    explicit BareExchange(uint16_t port)
        : endpoint_(net::ip::address_v4::loopback(), port),
          host_("127.0.0.1:" + std::to_string(port)) {}

    bool operator()(const std::string& path, const std::string& request) {
        beast::error_code ec;
        websocket::stream<tcp::socket> ws(ioc_);
        ws.next_layer().connect(endpoint_, ec);
        if (!ec) ws.handshake(host_, path, ec);
        ws.text(true);
        if (!ec) ws.write(net::buffer(request), ec);
        beast::flat_buffer reply;
        if (!ec) ws.read(reply, ec);
        if (!ec) ws.close(websocket::close_code::normal, ec);
        return !ec && reply.size() > 0;
    }

  private:
    net::io_context ioc_;
    tcp::endpoint endpoint_;
    std::string host_;
};

template <typename Floor, typename Call>
void MeasureBesideFloor(benchmark::State& state, Floor floor, Call call) {
    std::vector<double> floorSamples, callSamples;
    floorSamples.reserve(kCalls);
    callSamples.reserve(kCalls);
    const auto timed = [](auto& f, std::vector<double>& samples) {
        const auto start = Clock::now();
        const bool ok = f();
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        return ok;
    };
    bool floorFirst = true;
    for (auto _ : state) {
        const bool ok = floorFirst ? timed(floor, floorSamples) && timed(call, callSamples)
                                   : timed(call, callSamples) && timed(floor, floorSamples);
        floorFirst = !floorFirst;
        if (!ok) {
            state.SkipWithError("exchange failed");
            return;
        }
    }
    const Figures f = Summarise(floorSamples), c = Summarise(callSamples);
    state.counters["median_us"] = c.medianUs;
    state.counters["p99_us"] = c.p99Us;
    state.counters["floor_median_us"] = f.medianUs;
    state.counters["floor_p99_us"] = f.p99Us;
    state.counters["x_floor_median"] = c.medianUs / f.medianUs;
}

std::string Echo(const std::string&, const std::string& request) {
    return request;
}

dev_client::ExchangeOptions OptionsFor(const BenchServer& server) {
    dev_client::ExchangeOptions options;
    options.port = server.port();
    return options;
}

const std::string kColorRequest = R"({"color":[255,0,0],"hands_mode":"seethru"})";

// The goal: the call against the engine-like server beside the floor.
void BM_SetHandsColor(benchmark::State& state) {
    BenchServer echo(Echo), engine(EngineAnswer);
    BareExchange bare(echo.port());
    const auto options = OptionsFor(engine);
    dev_client::ClientInitialized = true;
    MeasureBesideFloor(
        state, [&] { return bare("/setHandsColor", kColorRequest); },
        [&] { return dev_client::SetHandsColor(options, 1, 255, 0, 0) == 0; });
}

void BM_GetHandsStatus(benchmark::State& state) {
    BenchServer echo(Echo), engine(EngineAnswer);
    BareExchange bare(echo.port());
    const auto options = OptionsFor(engine);
    dev_client::ClientInitialized = true;
    HandsStatus status{};
    MeasureBesideFloor(
        state, [&] { return bare("/getHandsStatus", "null"); },
        [&] { return dev_client::GetHandsStatus(options, &status) == 0; });
}

// Where the difference lies: the client's own share (its event loop and
// time-outs, against the echo server) ...
void BM_SetHandsColorAgainstEcho(benchmark::State& state) {
    BenchServer echo(Echo), echoForCall([](const std::string&, const std::string&) {
        return std::string(R"({"error_code":0})");
    });
    BareExchange bare(echo.port());
    const auto options = OptionsFor(echoForCall);
    dev_client::ClientInitialized = true;
    MeasureBesideFloor(
        state, [&] { return bare("/setHandsColor", kColorRequest); },
        [&] { return dev_client::SetHandsColor(options, 1, 255, 0, 0) == 0; });
}

// ... and the engine-like server's share (the bare client against it).
void BM_BareClientAgainstEngineLikeServer(benchmark::State& state) {
    BenchServer echo(Echo), engine(EngineAnswer);
    BareExchange bare(echo.port()), bareToEngine(engine.port());
    MeasureBesideFloor(
        state, [&] { return bare("/setHandsColor", kColorRequest); },
        [&] { return bareToEngine("/setHandsColor", kColorRequest); });
}

}  // namespace

BENCHMARK(BM_SetHandsColor)->Iterations(kCalls)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetHandsStatus)->Iterations(kCalls)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetHandsColorAgainstEcho)->Iterations(kCalls)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareClientAgainstEngineLikeServer)->Iterations(kCalls)->Unit(benchmark::kMicrosecond);
