// An X server of the test process's own. Keyboard input reaches every client
// of a server, so tests that type keys must not share one with tests running
// beside them.
#pragma once

#include <string>

namespace testing_support {

// Starts an Xvfb on first use (the server picks a free display number itself,
// so parallel test processes never race for one) and points DISPLAY at it;
// later calls return the same display. The server ends when this process
// does, also when the process dies. Call it from the main thread before any
// X connection is opened. screen is Xvfb's "WxHxD" for its one screen, taken
// by the first call. Returns the display name, "" when Xvfb could not be
// started.
std::string UsePrivateXServer(const std::string& screen = "640x480x24");

}  // namespace testing_support
