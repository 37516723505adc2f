#include "dev_client/client_exchange.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <cerrno>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/json_writer.h"
#include "platform/trace.h"

namespace dev_client {

const std::string ClientVersionMajor = "1";
const std::string ClientVersionMinor = "0";
const std::string ClientVersionPatch = "0";

const std::map<std::string, HandsRepresentationMode, std::less<>> ClientHandsModeTable = {
    {"ghost", HANDS_REPRESENTATION_GHOST},
    {"seethru", HANDS_REPRESENTATION_SEETHRU},
    {"blue", HANDS_REPRESENTATION_BLUE},
};

const std::map<int32_t, int32_t> ServerErrorTable = {{0, 0}, {1, 1}, {2, 2}, {3, 3},
                                                     {6, 4}, {7, 5}};

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using nlohmann::json;

using Clock = std::chrono::steady_clock;

// A blocking TCP socket to 127.0.0.1 whose every call ends by a deadline: the
// kernel's send and receive time-outs hold the time left, so a wait costs no
// system call beyond the one that waits. The websocket stream runs on top of
// it with its blocking calls; the event loop it is given is never run.
class DeadlineSocket {
  public:
    using executor_type = net::io_context::executor_type;

    explicit DeadlineSocket(net::io_context& ioc) : executor_(ioc.get_executor()) {}
    ~DeadlineSocket() { Close(); }
    DeadlineSocket(const DeadlineSocket&) = delete;
    DeadlineSocket& operator=(const DeadlineSocket&) = delete;

    executor_type get_executor() noexcept { return executor_; }

    void SetDeadline(Clock::time_point deadline) { deadline_ = deadline; }

    // Whether the close handshake waits for the server to end the TCP
    // connection (see teardown below) or ends it at once.
    void SetTeardownWaits(bool waits) { teardownWaits_ = waits; }
    bool TeardownWaits() const { return teardownWaits_; }

    void Connect(uint16_t port, beast::error_code& ec) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return Fail(ec);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A blocking connect honours the send time-out; one that the time-out
        // or a signal interrupts goes on in the background, so wait for it
        // with poll for the time left.
        if (!ArmTimeout(SO_SNDTIMEO, sendTimeoutSet_, ec)) return;
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return;
        if (errno != EINPROGRESS && errno != EINTR) return Fail(ec);
        for (;;) {
            pollfd p{fd_, POLLOUT, 0};
            const int n = ::poll(&p, 1, RemainingMs());
            if (n > 0) break;
            if (n == 0) return TimedOut(ec);
            if (errno != EINTR) return Fail(ec);
        }
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return Fail(ec);
        if (error != 0) ec.assign(error, beast::system_category());
    }

    template <typename MutableBuffers>
    size_t read_some(const MutableBuffers& buffers, beast::error_code& ec) {
        iovec parts[kMaxParts];
        const size_t count = Gather(buffers, parts);
        if (count == 0) return 0;
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = count;
        for (;;) {
            if (!ArmTimeout(SO_RCVTIMEO, receiveTimeoutSet_, ec)) return 0;
            const ssize_t n = ::recvmsg(fd_, &message, 0);
            if (n > 0) return static_cast<size_t>(n);
            if (n == 0) {
                ec = net::error::eof;
                return 0;
            }
            // The kernel's time-out may end a wait before the deadline (it
            // was set in an earlier phase); the next round tells.
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            Fail(ec);
            return 0;
        }
    }

    template <typename ConstBuffers>
    size_t write_some(const ConstBuffers& buffers, beast::error_code& ec) {
        iovec parts[kMaxParts];
        const size_t count = Gather(buffers, parts);
        if (count == 0) return 0;
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = count;
        for (;;) {
            if (!ArmTimeout(SO_SNDTIMEO, sendTimeoutSet_, ec)) return 0;
            // Never SIGPIPE: the caller's process may not expect one.
            const ssize_t n = ::sendmsg(fd_, &message, MSG_NOSIGNAL);
            if (n >= 0) return static_cast<size_t>(n);
            // The kernel's time-out may end a wait before the deadline (it
            // was set in an earlier phase); the next round tells.
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            Fail(ec);
            return 0;
        }
    }

    // The stream concepts ask for throwing forms too.
    template <typename MutableBuffers>
    size_t read_some(const MutableBuffers& buffers) {
        beast::error_code ec;
        const size_t n = read_some(buffers, ec);
        if (ec) throw beast::system_error(ec);
        return n;
    }

    template <typename ConstBuffers>
    size_t write_some(const ConstBuffers& buffers) {
        beast::error_code ec;
        const size_t n = write_some(buffers, ec);
        if (ec) throw beast::system_error(ec);
        return n;
    }

    void ShutdownSend() {
        if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
    }

    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    // Enough for a frame header and its payload, or a request's parts.
    static constexpr size_t kMaxParts = 16;

    template <typename Buffers>
    static size_t Gather(const Buffers& buffers, iovec (&parts)[kMaxParts]) {
        size_t count = 0;
        for (auto it = net::buffer_sequence_begin(buffers);
             it != net::buffer_sequence_end(buffers) && count < kMaxParts; ++it) {
            const auto buffer = *it;
            if (buffer.size() == 0) continue;
            parts[count].iov_base = const_cast<void*>(static_cast<const void*>(buffer.data()));
            parts[count].iov_len = buffer.size();
            ++count;
        }
        return count;
    }

    int RemainingMs() const {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now());
        return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
    }

    // Sets the kernel's time-out to the time left when the two differ by
    // more than a millisecond; false (timed out) when no time is left.
    bool ArmTimeout(int option, Clock::duration& set, beast::error_code& ec) {
        const auto left = deadline_ - Clock::now();
        if (left <= Clock::duration::zero()) {
            TimedOut(ec);
            return false;
        }
        if (set != Clock::duration::zero() &&
            std::chrono::abs(set - left) <= std::chrono::milliseconds(1))
            return true;
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
        timeval tv{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
        if (tv.tv_sec == 0 && tv.tv_usec == 0) tv.tv_usec = 1;  // zero would mean "never"
        if (::setsockopt(fd_, SOL_SOCKET, option, &tv, sizeof tv) != 0) {
            Fail(ec);
            return false;
        }
        set = left;
        return true;
    }

    static void Fail(beast::error_code& ec) { ec.assign(errno, beast::system_category()); }
    static void TimedOut(beast::error_code& ec) { ec = beast::error::timeout; }

    executor_type executor_;
    int fd_ = -1;
    Clock::time_point deadline_ = Clock::now();
    Clock::duration sendTimeoutSet_{};
    Clock::duration receiveTimeoutSet_{};
    bool teardownWaits_ = true;
};

// The websocket close handshake's last step for the client: wait for the
// server to end the TCP connection, then end it here too.
void teardown(beast::role_type, DeadlineSocket& socket, beast::error_code& ec) {
    char bytes[2048];
    while (socket.TeardownWaits()) {
        socket.read_some(net::buffer(bytes), ec);
        if (ec == net::error::eof) {
            ec = {};
            break;
        }
        if (ec) break;
    }
    socket.ShutdownSend();
    socket.Close();
}

void Exchange(const ExchangeOptions& options, std::string_view path, const RequestSender& sender,
              const ReplyHandler& handler, int32_t& result) {
    // The stream's own time-out timer needs an event loop; it stays unused.
    net::io_context ioc(1);
    websocket::stream<DeadlineSocket> ws(ioc);
    DeadlineSocket& socket = ws.next_layer();
    beast::error_code ec;

    // One deadline covers the connect and the upgrade.
    socket.SetDeadline(Clock::now() + options.connectTimeout);
    socket.Connect(options.port, ec);
    if (ec) return;  // nothing listening, or the deadline passed
    ws.set_option(websocket::stream_base::timeout{websocket::stream_base::none(),
                                                  websocket::stream_base::none(), false});
    ws.read_message_max(kMaxReplyBytes);
    ws.handshake("127.0.0.1:" + std::to_string(options.port), std::string(path), ec);
    if (ec) return;

    socket.SetDeadline(Clock::now() + options.replyTimeout);
    const std::string request = sender();
    ws.text(true);
    ws.write(net::buffer(request), ec);
    if (ec) return;
    beast::flat_buffer buffer;
    // A reply the stream refuses is not read on while the connection closes.
    socket.SetTeardownWaits(false);
    ws.read(buffer, ec);
    if (ec == websocket::error::message_too_big) {
        // Longer than any reply of the server: unreadable. The handler
        // reports it as such, since no reader can read an empty text.
        result = handler(std::string_view());
        return;
    }
    // Closed by the server, dropped, or past the deadline: no reply.
    if (ec) return;
    socket.SetTeardownWaits(true);
    // Text or binary alike: the frame's opcode does not matter.
    const auto data = buffer.cdata();
    result = handler(std::string_view(static_cast<const char*>(data.data()), data.size()));

    socket.SetDeadline(Clock::now() + options.replyTimeout);
    ws.close(websocket::close_code::normal, ec);
}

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
    platform::Trace("Error: server response could not be read.\n");
}

// What one kind of export returns for each reply class; classes 1, 3 and 5
// (an error on the server) and codes without a class give the fallback, as
// does an unreadable reply.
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
        Exchange(options, path, sender, handler, result);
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
        // Taken as reported: a colour loaded from a hand-edited settings file
        // may lie outside 0..255, and the status is still the status.
        for (size_t i = 0; i < 3; ++i) status.color[i] = ReadInt32(color[i]);
    });
}

}  // namespace dev_client
