// The developer client's eight calls, with the exchange's options as a
// parameter so tests can reach a server on another port; the exported C
// functions call these with the defaults (port 58960).
//
// Thread rules: any thread, any time. ClientInitialized is the only state the
// calls share.
#pragma once

#include <atomic>
#include <cstdint>

#include "dev_client/client_exchange.h"
#include "dev_client/client_replies.h"
#include "dev_client/tarmin_overlay_dev.h"

namespace dev_client {

// Set by an Init that returns 0, cleared by a Shutdown that returns 0; the
// six other calls refuse to connect while it is false.
extern std::atomic<bool> ClientInitialized;

int32_t Init(const ExchangeOptions& options);
int32_t Shutdown(const ExchangeOptions& options);
int32_t SetKeyboardVisibility(const ExchangeOptions& options, bool visible);
int32_t SetHandsVisibility(const ExchangeOptions& options, bool visible);
int32_t SetHandsRepresentationMode(const ExchangeOptions& options, int32_t mode);
int32_t SetHandsColor(const ExchangeOptions& options, int32_t mode, int32_t r, int32_t g,
                      int32_t b);
int32_t GetKeyboardStatus(const ExchangeOptions& options, KeyboardStatus* status);
int32_t GetHandsStatus(const ExchangeOptions& options, HandsStatus* status);

}  // namespace dev_client
