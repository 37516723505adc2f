// Message box: stands in for the desktop's modal message box.
//
// There is no desktop to show a dialog on, so a message box is one line
// "title: text" on standard error. It never blocks. Tests can install a sink
// that receives every message as well.
//
// Thread rules: callable from any thread; the sink is called on the caller's
// thread, under a lock that keeps messages whole.
#pragma once

#include <functional>
#include <string_view>

namespace platform {

enum class MessageIcon { Information, Warning, Error };

void ShowMessageBox(std::string_view title, std::string_view text, MessageIcon icon);

// Receives every message shown after it is set; an empty function removes it.
using MessageBoxSink =
    std::function<void(std::string_view title, std::string_view text, MessageIcon icon)>;
void SetMessageBoxSink(MessageBoxSink sink);

// A configuration the process cannot run with: shows the message, flushes
// stdout and stderr and ends the process with exit code 1 through exit(), so
// work registered with atexit (such as draining the log) still runs.
[[noreturn]] void ExitWithConfigurationError(std::string_view title, std::string_view text);

}  // namespace platform
