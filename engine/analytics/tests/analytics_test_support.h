// What the analytics tests share: the stand-in client program, which appends
// what it reads to a file, and waiting for that file.
#pragma once

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/test_support.h"

namespace analytics_test {

using testing_support::ReadFileOrEmpty;

// Must match byte for byte what SetAppInfo("SoltraSDK", "1", "0", "1") builds, including the
// missing space after the last comma.
inline const std::string kPrefix = R"({"app":"SoltraSDK", "major":"1", "minor":"0", "build":"1",)";

inline std::string StandIn() {
    return testing_support::TestDirectory() + "/telemx_standin";
}

// The quotes keep paths with spaces as one argument; more goes in as it is, so callers quote paths
// inside it.
inline std::string StandInCommand(const std::string& out, const std::string& more = "") {
    return "\"" + StandIn() + "\" --out \"" + out + "\"" + (more.empty() ? "" : " " + more);
}

// Polls until the file satisfies done; the client writes asynchronously.
inline std::string WaitForFile(const std::string& path,
                               const std::function<bool(const std::string&)>& done,
                               int timeoutMs = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string text = ReadFileOrEmpty(path);
    // A timeout is no error: the last text read is returned, and the caller has to check it.
    while (!done(text) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        text = ReadFileOrEmpty(path);
    }
    return text;
}

inline bool EndsWith(const std::string& text, const std::string& suffix) {
    // The size test comes first because the subtraction would wrap for a text shorter than suffix.
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Call it after the logger is destroyed, which is when the marker is written.
inline std::string WaitForEof(const std::string& path) {
    return WaitForFile(path, [](const std::string& t) { return EndsWith(t, ".EOF\n"); });
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // An unfinished last line counts too: "a\nb" and "a\nb\n" both give two lines.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace analytics_test
