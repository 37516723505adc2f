// TarminOverlay_Runtime: keeps the overlay engine alive in a process of its
// own. Takes the websocket port, starts the engine, polls its exit request
// once a second and stops it; ends with 1 when the port cannot be listened on.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>

#include "engine/tarmin_overlay.h"
#include "platform/files.h"
#include "platform/trace.h"

namespace {

constexpr int kLowestPort = 49153;
constexpr int kHighestPort = 65533;

// How long one pass of the poll loop waits.
constexpr int kPollMs = 1000;

// WaitForWSServerListen's results.
constexpr int kListening = 0;
constexpr int kCannotListen = 1;

// A usage error ends with -1, which the system sees as 255.
int UsageError(const char* message) {
    platform::Trace(message);
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    // Started with stdout or stderr closed, the engine's first files would
    // take those descriptors and receive the console lines.
    platform::EnsureStandardDescriptors();
    // A file-size limit on redirected output must be a failed write, not the end.
    std::signal(SIGXFSZ, SIG_IGN);
    // Line by line, so a pipe sees the engine's trace lines in order.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    if (argc < 2) return UsageError("Usage error, now Exiting...\n\n");

    // Stream extraction: leading blanks skipped, optional sign, digits up to
    // the first non-digit; anything after the number is ignored.
    std::istringstream in{std::string(argv[1])};
    int port = 0;
    if (!(in >> port))
        return UsageError("Usage error, no websocket port specified, now Exiting...\n\n");
    if (port < kLowestPort || port > kHighestPort) {
        return UsageError(
            "Usage error, websocket port should be in the range [49153..65533],  now "
            "Exiting...\n\n");
    }

    if (InitOverlay(nullptr, port) < 0) {
        platform::Trace("Failed to initialize the runtime");
        // A failed start must not look like success to whoever started us.
        return 1;
    }

    // Until the control API has tried to listen, waiting for that paces the
    // loop in place of the sleep: a host whose port is taken could never be
    // asked to stop, so it stops the engine and ends at once.
    bool listening = false;
    for (bool done = false; !done;) {
        if (GetShouldExitFlag()) {
            platform::Trace("Runtime shutdown...");
            StopLoggingData();
            StopOverlay();
            done = true;
        } else if (!listening) {
            int listen = WaitForWSServerListen(kPollMs);
            if (listen == kCannotListen) {
                std::fprintf(stderr,
                             "The control API cannot listen on port %d (is another runtime "
                             "using it?): stopping\n",
                             port);
                StopLoggingData();
                StopOverlay();
                return 1;
            }
            listening = listen == kListening;
            if (!listening) continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    return 0;
}
