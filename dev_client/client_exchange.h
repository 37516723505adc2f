// One exchange of the developer client with the control API: a fresh
// websocket connection to 127.0.0.1 whose URL path names the route, one
// request frame once the upgrade stands, one reply, a close with code 1000.
// Everything runs on the calling thread inside RunExchange, on an event loop
// of the call's own whose every step ends by its phase's deadline; nothing
// survives the call.
//
// Also here: the request texts. The readers of replies are in
// client_replies.h.
//
// Failures come back as results only; the exchange itself prints nothing.
//
// Thread rules: every function may run on any thread at once with others.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace dev_client {

inline constexpr uint16_t kClientApiPort = 58960;
// The result of every exchange that gets no reply.
inline constexpr int32_t kNoReply = 2;
// The longest reply read; the server's are at most 4095 bytes, and a longer
// one is unreadable.
inline constexpr size_t kMaxReplyBytes = 64 * 1024;

struct ExchangeOptions {
    uint16_t port = kClientApiPort;
    // From the start of the TCP connect to the end of the websocket upgrade.
    std::chrono::milliseconds connectTimeout{5000};
    // From sending the request to the reply, and again for the close
    // handshake, so a server that goes silent cannot hold the caller.
    std::chrono::milliseconds replyTimeout{5000};
};

// Builds the request text once the connection stands.
using RequestSender = std::function<std::string()>;
// Turns the reply text into the export's result.
using ReplyHandler = std::function<int32_t(std::string_view reply)>;

// Connects to ws://127.0.0.1:<port><path>, sends sender()'s text as one text
// frame, gives the one reply to handler and closes with 1000. Returns the
// handler's result, or kNoReply when no reply came (nothing listening, no
// upgrade in time, the server ended the connection, no reply in time).
int32_t RunExchange(const ExchangeOptions& options, std::string_view path,
                    const RequestSender& sender, const ReplyHandler& handler);

// The version Init announces, joined as major.minor.patch.
extern const std::string ClientVersionMajor;
extern const std::string ClientVersionMinor;
extern const std::string ClientVersionPatch;

// Request texts, compact with sorted keys.
std::string SendClientVersion();  // {"client_version":"1.0.0"}
std::string SendEmptyRequest();   // null
std::string SendVisibility(bool visible);
std::string SendHandsMode(std::string_view modeName);
std::string SendHandsModeAndColor(std::string_view modeName, int32_t r, int32_t g, int32_t b);

}  // namespace dev_client
