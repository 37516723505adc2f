/*
 * Turns each client call into one blocking exchange with the control API, pairing a route with a
 * request builder and a reply reader. A shared flag gates the setters and status calls: they are
 * refused until Init has succeeded, and again after a successful Shutdown. Arguments are checked
 * before RunExchange, so a refused call opens no connection.
 */
#include "dev_client/client_exports.h"

#include <optional>
#include <string_view>

namespace dev_client {

// Atomic because calls on different threads may read it while Init or Shutdown writes it.
std::atomic<bool> ClientInitialized{false};

namespace {

// These codes are returned without any exchange; kNoReply, which is 2, comes from RunExchange
// instead.
constexpr int32_t kNotInitialized = 1;
constexpr int32_t kBadArgument = 3;
constexpr int32_t kNullRecord = 4;

// The views point at string literals, so they stay valid when a request lambda copies them. An
// unknown mode gives nullopt, which callers turn into kBadArgument.
std::optional<std::string_view> ModeName(int32_t mode) {
    switch (mode) {
        case HANDS_REPRESENTATION_GHOST:
            return "ghost";
        case HANDS_REPRESENTATION_SEETHRU:
            return "seethru";
        case HANDS_REPRESENTATION_BLUE:
            return "blue";
        default:
            return std::nullopt;
    }
}

// Negative values compare as large unsigned ones, so they fail too.
bool IsColorComponent(int32_t value) {
    // For example, -1 becomes 4294967295 and fails, while 255 passes and 256 does not.
    return static_cast<uint32_t>(value) <= 255;
}

}  // namespace

int32_t Init(const ExchangeOptions& options) {
    const int32_t result = RunExchange(options, "/initClient", SendClientVersion, ReadSessionReply);
    // A failed Init leaves the flag as it was, so a repeat that gets no reply does not undo an
    // earlier success.
    if (result == 0) ClientInitialized = true;
    return result;
}

int32_t Shutdown(const ExchangeOptions& options) {
    // The flag is not checked first, so the request goes out even when Init has not succeeded.
    const int32_t result =
        RunExchange(options, "/shutdownClient", SendEmptyRequest, ReadSessionReply);
    // On failure the flag stays set, and the other calls keep working.
    if (result == 0) ClientInitialized = false;
    return result;
}

int32_t SetKeyboardVisibility(const ExchangeOptions& options, bool visible) {
    if (!ClientInitialized) return kNotInitialized;
    return RunExchange(
        options, "/setKeyboardVisibility", [=] { return SendVisibility(visible); },
        ReadVisibilityReply);
}

int32_t SetHandsVisibility(const ExchangeOptions& options, bool visible) {
    if (!ClientInitialized) return kNotInitialized;
    return RunExchange(
        options, "/setHandsVisibility", [=] { return SendVisibility(visible); },
        ReadVisibilityReply);
}

int32_t SetHandsRepresentationMode(const ExchangeOptions& options, int32_t mode) {
    if (!ClientInitialized) return kNotInitialized;
    const auto name = ModeName(mode);
    if (!name) return kBadArgument;
    return RunExchange(
        options, "/setHandsRepresentationMode", [=] { return SendHandsMode(*name); },
        ReadHandsSettingReply);
}

int32_t SetHandsColor(const ExchangeOptions& options, int32_t mode, int32_t r, int32_t g,
                      int32_t b) {
    if (!ClientInitialized) return kNotInitialized;
    const auto name = ModeName(mode);
    if (!name) return kBadArgument;
    if (!IsColorComponent(r) || !IsColorComponent(g) || !IsColorComponent(b)) return kBadArgument;
    return RunExchange(
        options, "/setHandsColor", [=] { return SendHandsModeAndColor(*name, r, g, b); },
        ReadHandsSettingReply);
}

int32_t GetKeyboardStatus(const ExchangeOptions& options, KeyboardStatus* status) {
    if (!ClientInitialized) return kNotInitialized;
    // Tested after the flag, so a null record before Init gives 1, not 4.
    if (status == nullptr) return kNullRecord;
    // The handler runs on this thread before RunExchange returns, so the record need only outlive
    // the call. Without a reply it does not run, and the record stays untouched.
    return RunExchange(
        options, "/getKeyboardStatus", SendEmptyRequest,
        [=](std::string_view reply) { return ReadKeyboardStatusReply(reply, *status); });
}

int32_t GetHandsStatus(const ExchangeOptions& options, HandsStatus* status) {
    if (!ClientInitialized) return kNotInitialized;
    if (status == nullptr) return kNullRecord;
    return RunExchange(options, "/getHandsStatus", SendEmptyRequest, [=](std::string_view reply) {
        return ReadHandsStatusReply(reply, *status);
    });
}

}  // namespace dev_client
