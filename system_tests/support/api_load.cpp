/*
 * Drives a mix of requests at the control API over many WebSocket connections and turns the
 * replies into counts, latencies and a list of problems. RunLoad fills one Run, makes the
 * Connections and then runs the event loop, where the rest happens in handlers. A Connection
 * counts down Run::pendingOpens when it opens or fails, and the last one to settle starts them
 * all. From then on SendNext and Received follow each other until the shared request budget or the
 * sending time is used up. Run holds no lock, so its handlers have to run on one thread.
 */
#include "system_testing/api_load.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "testing/ws_test_client.h"

namespace system_testing {

using Clock = std::chrono::steady_clock;

// Built once and kept for the program's life, because a Connection holds a reference to its route.
const std::vector<LoadRoute>& LoadMix() {
    using std::chrono::milliseconds;
    // Near misses are part of the mix: /getDLLVersion expects 0 and the lower-case /getdllversion
    // 1, while 1e400, too large for a double, expects 6. The hands_mode with the bytes ff fe is
    // not valid UTF-8, so it goes as a binary frame.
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

// The loop is the first member and so is destroyed last: after a timeout waitingToStart may still
// own connections whose sockets were built on it.
struct Run {
    testing_support::WsLoop loop;
    LoadOptions options;
    LoadResult result;
    uint64_t issued = 0;
    int pendingOpens = 0;
    bool started = false;
    Clock::time_point firstRequest, lastReply;
    std::vector<double> latenciesMs;
    std::vector<std::function<void()>> waitingToStart;

    // Counts repeats too, but keeps at most eight different texts, so one fault met thousands of
    // times does not flood the report.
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
        : run_(run), route_(route), next_(offset), ws_(run.loop) {}

    void Open() {
        // Needs a shared_ptr owner already in place, so Open cannot be called from the
        // constructor.
        auto self = shared_from_this();
        ws_.Open(run_.options.port, route_.path, std::chrono::seconds(10),
                 [self](const std::string& error) {
                     if (!error.empty()) return self->OpenFailed(error);
                     self->Opened();
                 });
    }

  private:
    void OpenFailed(const std::string& why) {
        ++run_.result.connectionsFailed;
        run_.Problem(route_.path + ": " + why);
        OpenSettled();
    }

    void Opened() {
        ++run_.result.connectionsOpened;
        auto self = shared_from_this();
        // Queued before OpenSettled, or the last connection to open would miss the start.
        run_.waitingToStart.push_back([self] { self->SendNext(); });
        OpenSettled();
    }

    // Requests start only once every connection is open (or has failed), so
    // all of them are open together.
    void OpenSettled() {
        // With 200 connections the first 199 to settle return here. Failures count as well, so one
        // refused connection does not hold up the rest.
        if (--run_.pendingOpens > 0) return;
        run_.started = true;
        run_.firstRequest = Clock::now();
        auto starts = std::move(run_.waitingToStart);
        for (auto& start : starts) start();
    }

    void SendNext() {
        // The budget is shared, not split: a connection with quick replies sends more of it than a
        // slow or paced one.
        if (run_.issued >= run_.options.requests) return Close();
        if (run_.options.sendFor.count() > 0 &&
            Clock::now() - run_.firstRequest >= run_.options.sendFor) {
            return Close();
        }
        ++run_.issued;
        ++run_.result.sent;
        const LoadRequest& request = route_.requests[next_++ % route_.requests.size()];
        // Members are enough for this, since a connection has one request in flight at a time.
        expected_ = request.expectedCode;
        text_ = request.text;
        sentAt_ = Clock::now();
        auto self = shared_from_this();
        ws_.Call(text_, request.binary, run_.options.replyTimeout,
                 [self](const std::string& error, std::string reply) {
                     if (!error.empty()) return self->Failed(error);
                     self->Received(reply);
                 });
    }

    void Received(const std::string& reply) {
        auto now = Clock::now();
        run_.lastReply = now;
        run_.latenciesMs.push_back(
            std::chrono::duration<double, std::milli>(now - sentAt_).count());
        ++run_.result.replies;
        // With exceptions off, text that is not JSON gives a discarded value, which fails
        // is_object() and is counted as an invalid reply.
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
        // A pause of 50 ms holds a connection to at most 20 requests a second.
        run_.loop.After(route_.pause, [self] { self->SendNext(); });
    }

    // The client has closed the connection.
    void Failed(const std::string& why) { run_.Problem(route_.path + " " + text_ + ": " + why); }

    void Close() { ws_.Close(std::chrono::seconds(5)); }

    Run& run_;
    const LoadRoute& route_;
    size_t next_;
    testing_support::AsyncWsClient ws_;
    std::string text_;
    int expected_ = 0;
    Clock::time_point sentAt_;
};

// Takes the nearest rank of values sorted in rising order: for 100 values and 0.99, 0.99 * 99 +
// 0.5 = 98.51 gives index 98. Without values it gives 0.
double Percentile(std::vector<double>& sorted, double fraction) {
    if (sorted.empty()) return 0;
    size_t i = std::min(sorted.size() - 1, size_t(fraction * double(sorted.size() - 1) + 0.5));
    return sorted[i];
}

}  // namespace

LoadResult RunLoad(const LoadOptions& options) {
    Run run;
    run.options = options;
    // Reserved ahead so that growing the vector does not add to the latencies being measured.
    run.latenciesMs.reserve(options.requests);
    const auto& mix = LoadMix();
    // Set to the full count before the first Open, so that the countdown ends with the last
    // connection.
    run.pendingOpens = options.connections;
    std::vector<std::shared_ptr<Connection>> connections;
    for (int i = 0; i < options.connections; ++i) {
        // Connections beyond the number of routes start further along in the route's list. With 21
        // routes, connection 27 gets route 6, /setKeyboardVisibility, and begins at its request 1,
        // {"visible":1}.
        connections.push_back(
            std::make_shared<Connection>(run, mix[size_t(i) % mix.size()], size_t(i) / mix.size()));
    }
    for (auto& c : connections) c->Open();
    connections.clear();  // each keeps itself alive through its handlers

    if (!run.loop.RunUntil(Clock::now() + options.timeLimit)) run.result.timedOut = true;
    // lastReply is set by a reply only; without one the duration stays 0.
    if (run.started && run.result.replies > 0) {
        run.result.seconds =
            std::chrono::duration<double>(run.lastReply - run.firstRequest).count();
    }
    // Percentile and back() below both rely on this order.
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
