#include "system_testing/api_load.h"

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

namespace system_testing {

namespace beast = boost::beast;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

const std::vector<LoadRoute>& LoadMix() {
    using std::chrono::milliseconds;
    static const std::vector<LoadRoute> mix = {
        {"/getKeyboardStatus", {{"null", 0}, {"not json at all", 0}}},
        {"/getHandsStatus", {{"null", 0}}},
        {"/getTrackedDevices", {{"null", 0}}},
        {"/getDLLVersion", {{"", 0}}},
        {"/getRuntimeReady", {{"null", 0}}},
        {"/getAvailableHandsRepresentationModes", {{"null", 0}}},
        {"/setKeyboardVisibility",
         {{R"({"visible":true})", 0}, {R"({"visible":1})", 2}, {"{", 6}, {"[]", 2}}},
        {"/setKeyboardPositionOffset",
         {{R"({"offset":[0,0,0]})", 0}, {R"({"offset":[1,2]})", 6}, {R"({"offset":"x"})", 2}}},
        {"/setKeyboardRotationOffset",
         {{R"({"offset":[0,0,0]})", 0}, {R"({"offset":[1e400,0,0]})", 6}}},
        {"/setHandsVisibility", {{R"({"visible":true})", 0}, {R"({"visible":"yes"})", 2}}},
        {"/setHandsRepresentationMode",
         {{R"({"hands_mode":"ghost"})", 0}, {R"({"hands_mode":"Ghost"})", 2}, {"null", 2}}},
        {"/setHandsOpacity",
         {{R"({"hands_mode":"ghost","opacity_level":0.9})", 0},
          {R"({"hands_mode":"ghost","opacity_level":"1"})", 2}}},
        {"/setHandsColor",
         {{R"({"color":[0,153,204],"hands_mode":"ghost"})", 0},
          {R"({"color":[1,2],"hands_mode":"ghost"})", 6},
          {R"({"color":[1,2,3],"hands_mode":"purple"})", 2},
          {"{\"color\":[1,2,3],\"hands_mode\":\"\xff\xfe\"}", 6, true}}},
        {"/setHandsSegmentationThreshold",
         {{R"({"hands_mode":"ghost","segmentation_threshold":0.4})", 0}, {"}", 6}}},
        {"/setOverlayParams", {{R"({"secondsToPhotons":0.011})", 0}, {R"({"width":0.5})", 2}}},
        {"/initClient", {{R"({"client_version":"1.0.0"})", 0}, {"{}", 6}}},
        {"/shutdownClient", {{"null", 0}}},
        {"/getdllversion", {{"null", 1}}},
        {"/", {{"null", 1}}},
        {"/saveUserSettings", {{"null", 0}}, milliseconds(50)},
        {"/setKbdTrackerDeviceId",
         {{R"({"id":"SIM-TRK-0042"})", 0}, {R"({"id":"no such tracker"})", 2}},
         milliseconds(50)},
    };
    return mix;
}

namespace {

struct Run {
    net::io_context ioc;
    LoadOptions options;
    LoadResult result;
    uint64_t issued = 0;
    int pendingOpens = 0;
    bool started = false;
    Clock::time_point firstRequest, lastReply;
    std::vector<double> latenciesMs;
    std::vector<std::function<void()>> waitingToStart;

    void Problem(const std::string& what) {
        ++result.problemCount;
        if (result.problems.size() < 8 && std::find(result.problems.begin(), result.problems.end(),
                                                    what) == result.problems.end()) {
            result.problems.push_back(what);
        }
    }
};

class Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(Run& run, const LoadRoute& route, size_t offset)
        : run_(run), route_(route), next_(offset), ws_(run.ioc), pause_(run.ioc) {}

    void Open() {
        auto self = shared_from_this();
        beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(10));
        tcp::endpoint endpoint(net::ip::address_v4::loopback(),
                               static_cast<unsigned short>(run_.options.port));
        beast::get_lowest_layer(ws_).async_connect(endpoint, [self](beast::error_code ec) {
            if (ec) return self->OpenFailed("connect: " + ec.message());
            self->ws_.async_handshake("127.0.0.1:" + std::to_string(self->run_.options.port),
                                      self->route_.path, [self](beast::error_code ec) {
                                          if (ec)
                                              return self->OpenFailed("upgrade: " + ec.message());
                                          self->Opened();
                                      });
        });
    }

  private:
    void OpenFailed(const std::string& why) {
        ++run_.result.connectionsFailed;
        run_.Problem(route_.path + ": " + why);
        OpenSettled();
    }

    void Opened() {
        beast::get_lowest_layer(ws_).expires_never();
        ++run_.result.connectionsOpened;
        auto self = shared_from_this();
        run_.waitingToStart.push_back([self] { self->SendNext(); });
        OpenSettled();
    }

    // Requests start only once every connection is open (or has failed), so
    // all of them are open together.
    void OpenSettled() {
        if (--run_.pendingOpens > 0) return;
        run_.started = true;
        run_.firstRequest = Clock::now();
        auto starts = std::move(run_.waitingToStart);
        for (auto& start : starts) start();
    }

    void SendNext() {
        if (run_.issued >= run_.options.requests) return Close();
        if (run_.options.sendFor.count() > 0 &&
            Clock::now() - run_.firstRequest >= run_.options.sendFor) {
            return Close();
        }
        ++run_.issued;
        ++run_.result.sent;
        const LoadRequest& request = route_.requests[next_++ % route_.requests.size()];
        expected_ = request.expectedCode;
        text_ = request.text;
        ws_.binary(request.binary);
        sentAt_ = Clock::now();
        auto self = shared_from_this();
        beast::get_lowest_layer(ws_).expires_after(run_.options.replyTimeout);
        ws_.async_write(net::buffer(text_), [self](beast::error_code ec, std::size_t) {
            if (ec) return self->Failed("write: " + ec.message());
            self->ws_.async_read(self->buffer_, [self](beast::error_code ec, std::size_t) {
                if (ec) return self->Failed("read: " + ec.message());
                self->Received();
            });
        });
    }

    void Received() {
        auto now = Clock::now();
        run_.lastReply = now;
        run_.latenciesMs.push_back(
            std::chrono::duration<double, std::milli>(now - sentAt_).count());
        ++run_.result.replies;
        std::string reply = beast::buffers_to_string(buffer_.data());
        buffer_.consume(buffer_.size());
        nlohmann::json j = nlohmann::json::parse(reply, nullptr, false);
        if (j.is_object() && j.contains("error_code") && j["error_code"].is_number_integer()) {
            ++run_.result.validReplies;
            if (j["error_code"].get<int>() == expected_) {
                ++run_.result.expectedCodes;
            } else {
                run_.Problem(route_.path + " " + text_ + " answered " + reply);
            }
        } else {
            run_.Problem(route_.path + " " + text_ + " answered invalid " + reply.substr(0, 200));
        }
        if (route_.pause.count() == 0) return SendNext();
        auto self = shared_from_this();
        pause_.expires_after(route_.pause);
        pause_.async_wait([self](beast::error_code) { self->SendNext(); });
    }

    void Failed(const std::string& why) {
        run_.Problem(route_.path + " " + text_ + ": " + why);
        beast::error_code ec;
        beast::get_lowest_layer(ws_).socket().close(ec);
    }

    void Close() {
        auto self = shared_from_this();
        beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(5));
        ws_.async_close(beast::websocket::close_code::normal, [self](beast::error_code) {});
    }

    Run& run_;
    const LoadRoute& route_;
    size_t next_;
    beast::websocket::stream<beast::tcp_stream> ws_;
    net::steady_timer pause_;
    beast::flat_buffer buffer_;
    std::string text_;
    int expected_ = 0;
    Clock::time_point sentAt_;
};

double Percentile(std::vector<double>& sorted, double fraction) {
    if (sorted.empty()) return 0;
    size_t i = std::min(sorted.size() - 1, size_t(fraction * double(sorted.size() - 1) + 0.5));
    return sorted[i];
}

}  // namespace

LoadResult RunLoad(const LoadOptions& options) {
    Run run;
    run.options = options;
    run.latenciesMs.reserve(options.requests);
    const auto& mix = LoadMix();
    run.pendingOpens = options.connections;
    std::vector<std::shared_ptr<Connection>> connections;
    for (int i = 0; i < options.connections; ++i) {
        connections.push_back(
            std::make_shared<Connection>(run, mix[size_t(i) % mix.size()], size_t(i) / mix.size()));
    }
    for (auto& c : connections) c->Open();
    connections.clear();  // each keeps itself alive through its handlers

    auto deadline = Clock::now() + options.timeLimit;
    while (run.ioc.run_one_until(deadline) > 0) {
    }
    if (!run.ioc.stopped()) {
        run.result.timedOut = true;
        run.ioc.stop();
    }
    if (run.started && run.result.replies > 0) {
        run.result.seconds =
            std::chrono::duration<double>(run.lastReply - run.firstRequest).count();
    }
    std::sort(run.latenciesMs.begin(), run.latenciesMs.end());
    run.result.p50Ms = Percentile(run.latenciesMs, 0.50);
    run.result.p99Ms = Percentile(run.latenciesMs, 0.99);
    run.result.maxMs = run.latenciesMs.empty() ? 0 : run.latenciesMs.back();
    return run.result;
}

std::string Describe(const LoadResult& r) {
    std::ostringstream out;
    out << "connections open together " << r.connectionsOpened << ", failed " << r.connectionsFailed
        << "; requests sent " << r.sent << ", replies " << r.replies << ", valid " << r.validReplies
        << ", expected code " << r.expectedCodes << "; " << r.seconds << " s, "
        << r.RequestsPerSecond() << " requests/s, p50 " << r.p50Ms << " ms, p99 " << r.p99Ms
        << " ms, max " << r.maxMs << " ms" << (r.timedOut ? "; TIMED OUT" : "");
    for (const std::string& p : r.problems) out << "\n  " << p;
    return out.str();
}

}  // namespace system_testing
