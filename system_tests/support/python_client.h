// The outside client: Python's websockets library (Debian's
// python3-websockets) driving the control API, one connection per exchange.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace system_testing {

struct PythonExchange {
    std::string path;
    std::vector<std::string> messages;
    std::optional<std::string> origin;  // the upgrade's Origin header
};

struct PythonReply {
    std::vector<std::string> replies;
    std::string error;  // empty when every message was answered
};

// Runs the exchanges in order; empty with *problem set when the client
// itself could not run.
std::vector<PythonReply> RunPythonClient(int port, const std::vector<PythonExchange>& exchanges,
                                         std::string* problem);

}  // namespace system_testing
