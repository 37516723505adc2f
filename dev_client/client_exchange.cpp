#include "dev_client/client_exchange.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <cmath>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/json_writer.h"

namespace dev_client {

const std::string ClientVersionMajor = "1";
const std::string ClientVersionMinor = "0";
const std::string ClientVersionPatch = "0";

const std::map<std::string, HandsRepresentationMode, std::less<>> ClientHandsModeTable = {
    {"ghost", HANDS_REPRESENTATION_GHOST},
    {"seethru", HANDS_REPRESENTATION_SEETHRU},
    {"blue", HANDS_REPRESENTATION_BLUE},
};

const std::map<int32_t, int32_t> ServerErrorTable = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {6, 4}};

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using nlohmann::json;

// The server's own limit for one message.
constexpr size_t kMaxReplyBytes = 16 * 1024 * 1024;

// Drives one exchange as a chain of asynchronous steps on the call's own
// event loop; every step ends the chain on an error, which leaves the result
// at kNoReply unless the reply has been read. One timer watches a deadline
// that each phase moves, so a phase costs no timer call of its own.
class Exchange {
  public:
    Exchange(net::io_context& ioc, const ExchangeOptions& options, std::string_view path,
             const RequestSender& sender, const ReplyHandler& handler, int32_t& result)
        : ws_(ioc),
          timer_(ioc),
          options_(options),
          path_(path),
          sender_(sender),
          handler_(handler),
          result_(result) {}

    void Start() {
        // The connect deadline runs on through the upgrade.
        deadline_ = Clock::now() + options_.connectTimeout;
        WatchDeadline();
        beast::get_lowest_layer(ws_).async_connect(
            tcp::endpoint(net::ip::address_v4::loopback(), options_.port),
            [this](beast::error_code ec) { OnConnect(ec); });
    }

  private:
    using Clock = std::chrono::steady_clock;

    void WatchDeadline() {
        timer_.expires_at(deadline_);
        timer_.async_wait([this](beast::error_code ec) {
            if (ec) return;  // the exchange is over
            if (Clock::now() < deadline_) return WatchDeadline();
            // Ends whatever step is pending; it completes with an error.
            beast::error_code ignored;
            beast::get_lowest_layer(ws_).close(ignored);
        });
    }

    void Finish() { timer_.cancel(); }

    void OnConnect(beast::error_code ec) {
        if (ec) return Finish();  // nothing listening, or the deadline passed
        ws_.set_option(websocket::stream_base::timeout{websocket::stream_base::none(),
                                                       websocket::stream_base::none(), false});
        ws_.read_message_max(kMaxReplyBytes);
        ws_.async_handshake("127.0.0.1:" + std::to_string(options_.port), std::string(path_),
                            [this](beast::error_code ec) { OnHandshake(ec); });
    }

    void OnHandshake(beast::error_code ec) {
        if (ec) return Finish();
        request_ = sender_();
        ws_.text(true);
        deadline_ = Clock::now() + options_.replyTimeout;
        ws_.async_write(net::buffer(request_),
                        [this](beast::error_code ec, size_t) { OnWrite(ec); });
    }

    void OnWrite(beast::error_code ec) {
        if (ec) return Finish();
        ws_.async_read(buffer_, [this](beast::error_code ec, size_t) { OnRead(ec); });
    }

    void OnRead(beast::error_code ec) {
        // Closed by the server, dropped, or past the deadline: no reply.
        if (ec) return Finish();
        // Text or binary alike: the frame's opcode does not matter.
        const auto data = buffer_.cdata();
        result_ = handler_(std::string_view(static_cast<const char*>(data.data()), data.size()));
        deadline_ = Clock::now() + options_.replyTimeout;
        ws_.async_close(websocket::close_code::normal, [this](beast::error_code) { Finish(); });
    }

    websocket::stream<tcp::socket> ws_;
    net::steady_timer timer_;
    Clock::time_point deadline_;
    beast::flat_buffer buffer_;
    std::string request_;
    const ExchangeOptions& options_;
    std::string_view path_;
    const RequestSender& sender_;
    const ReplyHandler& handler_;
    int32_t& result_;
};

// A reply that lacks a member the reader needs, or has one of the wrong kind.
struct UnreadableReply {};

const json& Member(const json& object, const char* key) {
    if (!object.is_object()) throw UnreadableReply{};
    auto it = object.find(key);
    if (it == object.end()) throw UnreadableReply{};
    return *it;
}

bool ReadBool(const json& value) {
    if (!value.is_boolean()) throw UnreadableReply{};
    return value.get<bool>();
}

const std::string& ReadString(const json& value) {
    if (!value.is_string()) throw UnreadableReply{};
    return value.get_ref<const std::string&>();
}

// Any JSON number that is a whole value of 32 bits; a fraction or a value out
// of range is refused rather than truncated or wrapped.
int32_t ReadInt32(const json& value) {
    constexpr auto kMin = std::numeric_limits<int32_t>::min();
    constexpr auto kMax = std::numeric_limits<int32_t>::max();
    if (value.is_number_unsigned()) {
        auto v = value.get<json::number_unsigned_t>();
        if (v > static_cast<json::number_unsigned_t>(kMax)) throw UnreadableReply{};
        return static_cast<int32_t>(v);
    }
    if (value.is_number_integer()) {
        auto v = value.get<json::number_integer_t>();
        if (v < kMin || v > kMax) throw UnreadableReply{};
        return static_cast<int32_t>(v);
    }
    if (value.is_number_float()) {
        double v = value.get<double>();
        if (!(v >= kMin && v <= kMax) || std::trunc(v) != v) throw UnreadableReply{};
        return static_cast<int32_t>(v);
    }
    throw UnreadableReply{};
}

void ReportUnreadable() {
    std::fputs("Error: server response could not be read.\n", stdout);
    std::fflush(stdout);
}

// What one kind of export returns for each reply class; classes 1 and 3 and
// codes without a class give the fallback, as does an unreadable reply.
struct ReplyResults {
    int32_t done;
    int32_t rejected;     // class 2: a parameter missing or invalid
    int32_t invalidJson;  // class 4: the server could not read the request
    int32_t fallback;
};

constexpr ReplyResults kSessionResults{0, 3, 1, 3};
constexpr ReplyResults kVisibilityResults{0, 4, 4, 3};
constexpr ReplyResults kHandsSettingResults{0, 5, 5, 4};
constexpr ReplyResults kStatusResults{0, 5, 5, 3};

template <typename OnDone>
int32_t ReadReply(std::string_view text, const ReplyResults& results, OnDone onDone) {
    try {
        const json reply = json::parse(text.begin(), text.end());
        auto entry = ServerErrorTable.find(ReadInt32(Member(reply, "error_code")));
        if (entry == ServerErrorTable.end()) return results.fallback;
        switch (entry->second) {
            case 0:
                onDone(reply);
                return results.done;
            case 2:
                return results.rejected;
            case 4:
                return results.invalidJson;
            default:
                return results.fallback;
        }
    } catch (const UnreadableReply&) {
    } catch (const json::exception&) {
    }
    ReportUnreadable();
    return results.fallback;
}

}  // namespace

int32_t RunExchange(const ExchangeOptions& options, std::string_view path,
                    const RequestSender& sender, const ReplyHandler& handler) {
    int32_t result = kNoReply;
    try {
        net::io_context ioc(1);
        Exchange exchange(ioc, options, path, sender, handler, result);
        exchange.Start();
        ioc.run();
    } catch (...) {
        // Nothing may leave an export; the result so far stands.
    }
    return result;
}

std::string SendClientVersion() {
    const std::string version =
        ClientVersionMajor + "." + ClientVersionMinor + "." + ClientVersionPatch;
    return platform::WriteCompactJson(json{{"client_version", version}});
}

std::string SendEmptyRequest() {
    return platform::WriteCompactJson(json(nullptr));
}

std::string SendVisibility(bool visible) {
    return platform::WriteCompactJson(json{{"visible", visible}});
}

std::string SendHandsMode(std::string_view modeName) {
    return platform::WriteCompactJson(json{{"hands_mode", modeName}});
}

std::string SendHandsModeAndColor(std::string_view modeName, int32_t r, int32_t g, int32_t b) {
    return platform::WriteCompactJson(
        json{{"color", json::array({r, g, b})}, {"hands_mode", modeName}});
}

int32_t ReadSessionReply(std::string_view reply) {
    return ReadReply(reply, kSessionResults, [](const json&) {});
}

int32_t ReadVisibilityReply(std::string_view reply) {
    return ReadReply(reply, kVisibilityResults, [](const json&) {});
}

int32_t ReadHandsSettingReply(std::string_view reply) {
    return ReadReply(reply, kHandsSettingResults, [](const json&) {});
}

int32_t ReadKeyboardStatusReply(std::string_view reply, KeyboardStatus& status) {
    return ReadReply(reply, kStatusResults, [&](const json& r) {
        const json& s = Member(r, "status");
        status.visible = ReadBool(Member(s, "visible"));
        status.paired_tracker_id = ReadString(Member(s, "paired_tracker_id"));
    });
}

int32_t ReadHandsStatusReply(std::string_view reply, HandsStatus& status) {
    return ReadReply(reply, kStatusResults, [&](const json& r) {
        const json& s = Member(r, "status");
        status.visible = ReadBool(Member(s, "visible"));
        // The engine's number of its current mode: only a position in its
        // own list of the modes, which it orders differently from ours.
        const int32_t position = ReadInt32(Member(s, "hands_representation"));
        const json& modes = Member(s, "modes_params");
        if (!modes.is_array() || position < 0 || static_cast<size_t>(position) >= modes.size())
            throw UnreadableReply{};
        const json& entry = modes[static_cast<size_t>(position)];
        auto mode = ClientHandsModeTable.find(ReadString(Member(entry, "name")));
        status.mode =
            mode == ClientHandsModeTable.end() ? HANDS_REPRESENTATION_GHOST : mode->second;
        const json& color = Member(entry, "color");
        if (!color.is_array() || color.size() < 3) throw UnreadableReply{};
        for (size_t i = 0; i < 3; ++i) {
            const int32_t component = ReadInt32(color[i]);
            if (component < 0 || component > 255) throw UnreadableReply{};
            status.color[i] = component;
        }
    });
}

}  // namespace dev_client
