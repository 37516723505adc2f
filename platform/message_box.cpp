#include "platform/message_box.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace platform {
namespace {

struct MessageBoxState {
    std::mutex mutex;
    MessageBoxSink sink;
};

// Never destroyed: other threads may still report while the process exits.
MessageBoxState& State() {
    static MessageBoxState* state = new MessageBoxState;
    return *state;
}

}  // namespace

void ShowMessageBox(std::string_view title, std::string_view text, MessageIcon icon) {
    MessageBoxState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::string line;
    line.reserve(title.size() + text.size() + 3);
    line.append(title).append(": ").append(text).push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    if (s.sink) s.sink(title, text, icon);
}

void SetMessageBoxSink(MessageBoxSink sink) {
    MessageBoxState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.sink = std::move(sink);
}

void ExitWithConfigurationError(std::string_view title, std::string_view text) {
    ShowMessageBox(title, text, MessageIcon::Warning);
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(1);
}

}  // namespace platform
