// Bounded load on a running host's control API, on 127.0.0.1 only: a number
// of connections opened together and held open, then a fixed number of
// requests of mixed routes (good ones and bad input) spread over them, each
// connection sending its next request when the reply to the last one came.
// It ends when every request is answered, or at the time limit.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace system_testing {

struct LoadOptions {
    int port = 0;
    int connections = 200;
    uint64_t requests = 100000;
    std::chrono::milliseconds timeLimit{std::chrono::seconds(120)};
    // When above zero, no request starts later than this after the first:
    // a run of a set length, whatever the machine's speed.
    std::chrono::milliseconds sendFor{0};
    std::chrono::milliseconds replyTimeout{std::chrono::seconds(10)};
};

struct LoadResult {
    int connectionsOpened = 0;  // upgraded and open at the same time
    int connectionsFailed = 0;  // refused, dropped or timed out
    uint64_t sent = 0;
    uint64_t replies = 0;               // answers received
    uint64_t validReplies = 0;          // JSON objects with an integer "error_code"
    uint64_t expectedCodes = 0;         // and the code the request calls for
    uint64_t problemCount = 0;          // everything that went wrong
    std::vector<std::string> problems;  // the first few distinct ones
    double seconds = 0;                 // from the first request to the last reply
    double p50Ms = 0, p99Ms = 0, maxMs = 0;
    bool timedOut = false;
    double RequestsPerSecond() const { return seconds > 0 ? double(replies) / seconds : 0; }
};

// The mix: a connection's route and the requests it sends in turn, each with
// the "error_code" the engine must answer. Routes that save a file are paced,
// as a person's clicks would be.
struct LoadRequest {
    std::string text;
    int expectedCode;
    bool binary = false;  // sent as a binary frame (a text frame must be UTF-8)
};
struct LoadRoute {
    std::string path;
    std::vector<LoadRequest> requests;
    std::chrono::milliseconds pause{0};  // between a reply and the next request
};
const std::vector<LoadRoute>& LoadMix();

LoadResult RunLoad(const LoadOptions& options);

std::string Describe(const LoadResult& result);

}  // namespace system_testing
