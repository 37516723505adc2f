/*
 * Hands a batch of exchanges to a Python script as JSON lines on its standard input and turns the
 * JSON lines it prints back into replies, matched to the exchanges by position alone.
 */
#include "system_testing/python_client.h"

#include <sstream>

#include "testing/test_support.h"

namespace system_testing {

std::vector<PythonReply> RunPythonClient(int port, const std::vector<PythonExchange>& exchanges,
                                         std::string* problem) {
    std::string input;
    for (const PythonExchange& e : exchanges) {
        nlohmann::json line = {{"path", e.path}, {"messages", e.messages}};
        if (e.origin) line["origin"] = *e.origin;
        // The replace handler turns bytes that are not UTF-8 into U+FFFD, where the default would
        // throw. Line breaks inside messages come out escaped, so one exchange stays one line.
        input += line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    }
    testing_support::RunOptions options;
    options.stdinBytes = input;
    options.timeoutSeconds = 120;
    auto r = testing_support::RunProcess(
        {TARMIN_SYSTEM_PYTHON, TARMIN_SOURCE_DIR "/system_tests/tools/ws_client.py",
         std::to_string(port)},
        options);
    std::vector<PythonReply> replies;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
        // Text that is not JSON parses to a discarded value and is skipped here, so stray output
        // does no harm.
        if (!j.is_object()) continue;
        PythonReply reply;
        reply.replies = j.value("replies", std::vector<std::string>{});
        reply.error = j.value("error", "");
        replies.push_back(std::move(reply));
    }
    // A count mismatch drops the good replies too, since position could no longer tell whose they
    // are. problem must not be null.
    if (r.exitCode != 0 || replies.size() != exchanges.size()) {
        *problem = "python client: exit " + std::to_string(r.exitCode) + "\n" + r.out + r.err;
        return {};
    }
    return replies;
}

}  // namespace system_testing
