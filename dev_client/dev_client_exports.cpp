// The library's exported C functions: the calls of client_exports.h on the
// overlay's fixed port. No exception may leave the library.
#include "dev_client/client_exports.h"
#include "dev_client/tarmin_overlay_dev.h"

namespace {

// Every exported function passes its arguments unchanged to the function of the same name in
// dev_client, through a lambda that Guarded runs. Guarded returns that call's result, or the
// no-reply code if anything is thrown. Argument checks and the initialised flag are left to
// dev_client.
template <typename Call>
int32_t Guarded(Call call) noexcept {
    try {
        return call();
    } catch (...) {
        // A caller cannot tell an exception from an overlay that did not answer: both give this
        // code.
        return dev_client::kNoReply;
    }
}

// Holds the default port and time limits; being const, it can be shared by calls on several
// threads.
const dev_client::ExchangeOptions kOverlayApi{};

}  // namespace

extern "C" {

int32_t Init(void) {
    return Guarded([] { return dev_client::Init(kOverlayApi); });
}

int32_t Shutdown(void) {
    return Guarded([] { return dev_client::Shutdown(kOverlayApi); });
}

int32_t SetKeyboardVisibility(bool visible) {
    return Guarded([=] { return dev_client::SetKeyboardVisibility(kOverlayApi, visible); });
}

int32_t SetHandsVisibility(bool visible) {
    return Guarded([=] { return dev_client::SetHandsVisibility(kOverlayApi, visible); });
}

int32_t SetHandsRepresentationMode(int32_t mode) {
    return Guarded([=] { return dev_client::SetHandsRepresentationMode(kOverlayApi, mode); });
}

int32_t SetHandsColor(int32_t mode, int32_t r, int32_t g, int32_t b) {
    return Guarded([=] { return dev_client::SetHandsColor(kOverlayApi, mode, r, g, b); });
}

int32_t GetKeyboardStatus(KeyboardStatus* status) {
    // A null pointer passes through here untouched and is refused further in, with 4 once the
    // client is initialised.
    return Guarded([=] { return dev_client::GetKeyboardStatus(kOverlayApi, status); });
}

int32_t GetHandsStatus(HandsStatus* status) {
    return Guarded([=] { return dev_client::GetHandsStatus(kOverlayApi, status); });
}

}  // extern "C"
