#include "dev_client/client_exchange.h"

#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "platform/json_writer.h"

namespace dev_client {

const std::string ClientVersionMajor = "1";
const std::string ClientVersionMinor = "0";
const std::string ClientVersionPatch = "0";

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using nlohmann::json;

using Clock = std::chrono::steady_clock;

// One exchange as a chain of asynchronous steps on the call's own event
// loop, run on the calling thread. A step that fails ends the chain, which
// leaves the result at kNoReply unless a reply has been read.
//
// Each phase's deadline is where the loop stops running: whatever step is
// pending then is abandoned with the connection, the closing handshake's
// last read (which Beast makes on the bare socket) included. The stream's own
// expiry and the websocket stream's time-outs stay off, so one mechanism
// decides, and no timer is armed per step.
class Exchange {
  public:
    Exchange(const ExchangeOptions& options, std::string_view path, const RequestSender& sender,
             const ReplyHandler& handler, int32_t& result)
        : options_(options), path_(path), sender_(sender), handler_(handler), result_(result) {}

    void Run() {
        ws_.set_option(websocket::stream_base::timeout{websocket::stream_base::none(),
                                                       websocket::stream_base::none(), false});
        ws_.read_message_max(kMaxReplyBytes);
        // The caller's process may start programs; they must not inherit
        // the connection.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
        if (fd < 0) return;
        beast::error_code ec;
        Tcp().socket().assign(tcp::v4(), fd, ec);
        if (ec) {
            ::close(fd);
            return;
        }
        // One deadline covers the connect and the upgrade.
        Expire(options_.connectTimeout);
        Tcp().async_connect(tcp::endpoint(net::ip::address_v4::loopback(), options_.port),
                            [this](beast::error_code e) { OnConnect(e); });
        while (ioc_.run_one_until(deadline_) != 0) {
            // The stream fails the connection from inside the read (a reply
            // past the bound, a protocol error, the server's close): its
            // close frame still goes out, but its wait for the server to end
            // the connection ends at once, as nothing more is read.
            if (reading_ && !ws_.is_open()) {
                Tcp().socket().shutdown(tcp::socket::shutdown_receive, ec);
                reading_ = false;
            }
        }
        Tcp().close();
    }

  private:
    beast::tcp_stream& Tcp() { return beast::get_lowest_layer(ws_); }

    void Expire(std::chrono::milliseconds timeout) { deadline_ = Clock::now() + timeout; }

    void OnConnect(beast::error_code ec) {
        if (ec) return;  // nothing listening, or the deadline passed
        ws_.async_handshake("127.0.0.1:" + std::to_string(options_.port), std::string(path_),
                            [this](beast::error_code e) { OnHandshake(e); });
    }

    void OnHandshake(beast::error_code ec) {
        if (ec) return;
        Expire(options_.replyTimeout);
        request_ = sender_();
        ws_.text(true);
        ws_.async_write(net::buffer(request_), [this](beast::error_code e, size_t) { OnWrite(e); });
    }

    void OnWrite(beast::error_code ec) {
        if (ec) return;
        reading_ = true;
        ws_.async_read(reply_, [this](beast::error_code e, size_t) { OnRead(e); });
    }

    void OnRead(beast::error_code ec) {
        reading_ = false;
        if (ec == websocket::error::message_too_big) {
            // Longer than any reply of the server: unreadable. The handler
            // reports it as such, since no reader can read an empty text.
            result_ = handler_(std::string_view());
            return;
        }
        // Closed by the server, dropped, or past the deadline: no reply.
        if (ec) return;
        // Text or binary alike: the frame's opcode does not matter.
        const auto data = reply_.cdata();
        result_ = handler_(std::string_view(static_cast<const char*>(data.data()), data.size()));
        Expire(options_.replyTimeout);
        ws_.async_close(websocket::close_code::normal, [](beast::error_code) {});
    }

    const ExchangeOptions& options_;
    std::string_view path_;
    const RequestSender& sender_;
    const ReplyHandler& handler_;
    // Declared before the stream, which it outlives.
    net::io_context ioc_{1};
    websocket::stream<beast::tcp_stream> ws_{ioc_};
    Clock::time_point deadline_;
    std::string request_;
    beast::flat_buffer reply_;
    bool reading_ = false;
    int32_t& result_;
};

}  // namespace

int32_t RunExchange(const ExchangeOptions& options, std::string_view path,
                    const RequestSender& sender, const ReplyHandler& handler) {
    int32_t result = kNoReply;
    try {
        Exchange(options, path, sender, handler, result).Run();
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

}  // namespace dev_client
