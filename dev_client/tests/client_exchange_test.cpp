// One exchange against a scripted server: what goes over the wire and how it
// ends when the server does not answer.
#include "dev_client/client_exchange.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "dev_client/client_replies.h"
#include "scripted_server.h"

namespace {

using dev_client::ExchangeOptions;
using dev_client::RunExchange;
using dev_client_testing::Reply;
using dev_client_testing::ScriptedServer;
using dev_client_testing::ServerAction;

constexpr auto kShortTimeout = std::chrono::milliseconds(300);

ExchangeOptions OptionsFor(uint16_t port) {
    return ExchangeOptions{port, kShortTimeout, kShortTimeout};
}

TEST(ClientExchange, SendsOneTextFrameOnTheRoutesPathAndClosesWith1000) {
    ScriptedServer server(Reply(R"({"error_code":0,"extra":[1]})"));
    std::string seen;
    int calls = 0;
    const int32_t result = RunExchange(
        OptionsFor(server.port()), "/getHandsStatus", [] { return std::string("null"); },
        [&](std::string_view reply) {
            ++calls;
            seen = reply;
            return 7;
        });
    EXPECT_EQ(result, 7);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, R"({"error_code":0,"extra":[1]})");
    auto connections = server.WaitForConnections(1);
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(connections[0].target, "/getHandsStatus");
    EXPECT_EQ(connections[0].request, "null");
    EXPECT_TRUE(connections[0].requestWasText);
    EXPECT_EQ(connections[0].closeCode, 1000);
}

TEST(ClientExchange, ABinaryReplyIsReadLikeAText) {
    ScriptedServer server({ServerAction::Reply, R"({"error_code":2})", true});
    EXPECT_EQ(RunExchange(OptionsFor(server.port()), "/setHandsColor", dev_client::SendEmptyRequest,
                          dev_client::ReadHandsSettingReply),
              5);
    EXPECT_EQ(server.WaitForConnections(1).at(0).closeCode, 1000);
}

// The reply's time comes from the reply's own budget, however short the
// connect's was.
TEST(ClientExchange, AReplyMayTakeLongerThanTheConnectTimeOut) {
    ScriptedServer server({ServerAction::Reply, R"({"error_code":0})", false, 300});
    const ExchangeOptions options{server.port(), std::chrono::milliseconds(100),
                                  std::chrono::milliseconds(2000)};
    EXPECT_EQ(RunExchange(options, "/initClient", dev_client::SendClientVersion,
                          dev_client::ReadSessionReply),
              0);
    EXPECT_EQ(server.WaitForConnections(1).at(0).closeCode, 1000);
}

// The close handshake has a deadline of its own: a server that never answers
// the close frame cannot hold the caller, and the reply's result stands.
TEST(ClientExchange, AServerThatIgnoresTheCloseCannotHoldTheCall) {
    ScriptedServer server({ServerAction::IgnoreClose, R"({"error_code":6})"});
    EXPECT_EQ(RunExchange(OptionsFor(server.port()), "/initClient", dev_client::SendClientVersion,
                          dev_client::ReadSessionReply),
              1);
    EXPECT_EQ(server.WaitForConnections(1).size(), 1u);
}

// A program the caller starts while a call is under way does not inherit the
// call's connection.
TEST(ClientExchange, TheConnectionIsClosedOnExec) {
    ScriptedServer server;
    std::vector<int> clientSockets, inherited;
    const auto handler = [&](std::string_view) {
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            const int fd = std::stoi(entry.path().filename().string());
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
                peer.sin_family != AF_INET || ntohs(peer.sin_port) != server.port())
                continue;
            clientSockets.push_back(fd);
            if ((::fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0) inherited.push_back(fd);
        }
        return 0;
    };
    EXPECT_EQ(RunExchange(OptionsFor(server.port()), "/initClient", dev_client::SendClientVersion,
                          handler),
              0);
    EXPECT_EQ(clientSockets.size(), 1u);
    EXPECT_TRUE(inherited.empty());
}

TEST(ClientExchange, EveryCallOpensAConnectionOfItsOwn) {
    ScriptedServer server;
    const auto options = OptionsFor(server.port());
    EXPECT_EQ(RunExchange(options, "/initClient", dev_client::SendClientVersion,
                          dev_client::ReadSessionReply),
              0);
    EXPECT_EQ(RunExchange(options, "/shutdownClient", dev_client::SendEmptyRequest,
                          dev_client::ReadSessionReply),
              0);
    auto connections = server.WaitForConnections(2);
    ASSERT_EQ(connections.size(), 2u);
    EXPECT_EQ(connections[0].target, "/initClient");
    EXPECT_EQ(connections[1].target, "/shutdownClient");
    EXPECT_EQ(connections[1].closeCode, 1000);
}

struct NoReplyCase {
    const char* name;
    ServerAction action;
    bool requestArrives;
};

class ClientExchangeWithoutReply : public testing::TestWithParam<NoReplyCase> {};

// Each ends as "no reply" without calling the reply handler or printing, and
// the call returns even when the server goes silent.
TEST_P(ClientExchangeWithoutReply, GivesTwo) {
    ScriptedServer server({GetParam().action, "", false});
    bool handled = false;
    testing::internal::CaptureStdout();
    const int32_t result = RunExchange(
        OptionsFor(server.port()), "/setKeyboardVisibility",
        [] { return dev_client::SendVisibility(true); },
        [&](std::string_view) {
            handled = true;
            return 0;
        });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(result, dev_client::kNoReply);
    EXPECT_FALSE(handled);
    auto connections = server.WaitForConnections(1);
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(connections[0].request, GetParam().requestArrives ? R"({"visible":true})" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Servers, ClientExchangeWithoutReply,
    testing::Values(NoReplyCase{"CloseWithoutReply", ServerAction::CloseWithoutReply, true},
                    NoReplyCase{"DropWithoutReply", ServerAction::DropWithoutReply, true},
                    NoReplyCase{"NeverReply", ServerAction::NeverReply, true},
                    NoReplyCase{"NeverUpgrade", ServerAction::NeverUpgrade, false},
                    // Each byte comes in time, the whole reply does not.
                    NoReplyCase{"TrickleReply", ServerAction::TrickleReply, true}),
    [](const auto& info) { return std::string(info.param.name); });

// No reply of the server comes near the client's bound; a longer one is
// unreadable, in one frame or in many, and is not read to its end.
TEST(ClientExchange, AReplyPastTheBoundIsUnreadable) {
    auto replyOf = [](size_t length) {
        std::string text = R"({"error_code":0})";
        return text + std::string(length - text.size(), ' ');
    };
    struct Case {
        size_t length;
        size_t fragmentBytes;
        int32_t result;
    } cases[] = {
        {dev_client::kMaxReplyBytes, 0, 0},
        {dev_client::kMaxReplyBytes, 1000, 0},
        {dev_client::kMaxReplyBytes + 1, 0, 3},
        {dev_client::kMaxReplyBytes + 1, 1000, 3},
        {size_t{1} << 20, 0, 3},
        {size_t{1} << 20, 1000, 3},
    };
    for (const Case& c : cases) {
        ScriptedServer server(
            {ServerAction::Reply, replyOf(c.length), false, 0, c.fragmentBytes});
        testing::internal::CaptureStdout();
        const int32_t result = RunExchange(OptionsFor(server.port()), "/initClient",
                                           dev_client::SendClientVersion,
                                           dev_client::ReadSessionReply);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.result) << c.length << " in frames of " << c.fragmentBytes;
        EXPECT_EQ(out, c.result == 0 ? "" : "Error: server response could not be read.\n")
            << c.length;
        server.WaitForConnections(1);
    }

    // A message that never ends: the client stops at its bound and leaves
    // without waiting for the rest.
    ScriptedServer endless({ServerAction::EndlessReply, ""});
    testing::internal::CaptureStdout();
    const ExchangeOptions options{endless.port(), kShortTimeout, std::chrono::seconds(3)};
    EXPECT_EQ(RunExchange(options, "/setHandsColor", dev_client::SendEmptyRequest,
                          dev_client::ReadHandsSettingReply),
              4);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error: server response could not be read.\n");
    auto connections = endless.WaitForConnections(1);
    ASSERT_EQ(connections.size(), 1u);
    // The bound and what the sockets' buffers hold; reading on for the
    // reply's 3 s would take gigabytes on loopback.
    EXPECT_LT(connections[0].replyBytesSent, size_t{64} << 20);
}

// A reply past the bound fails the connection at once: its result does not
// wait for a server that goes silent after it, reading nothing and closing
// nothing, in one frame or in many.
TEST(ClientExchange, AReplyPastTheBoundDoesNotWaitForTheServer) {
    const std::string text = R"({"error_code":0})";
    const std::string tooLong =
        text + std::string(dev_client::kMaxReplyBytes + 1 - text.size(), ' ');
    for (size_t fragmentBytes : {size_t{0}, size_t{1000}}) {
        ScriptedServer server({ServerAction::IgnoreClose, tooLong, false, 0, fragmentBytes});
        testing::internal::CaptureStdout();
        EXPECT_EQ(RunExchange(OptionsFor(server.port()), "/initClient",
                              dev_client::SendClientVersion, dev_client::ReadSessionReply),
                  3)
            << "in frames of " << fragmentBytes;
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Error: server response could not be read.\n");
        server.WaitForConnections(1);
    }
}

TEST(ClientExchange, NothingListeningGivesTwoAndPrintsNothing) {
    testing::internal::CaptureStdout();
    const int32_t result = RunExchange(OptionsFor(dev_client_testing::UnusedPort()), "/initClient",
                                       dev_client::SendClientVersion, dev_client::ReadSessionReply);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(result, dev_client::kNoReply);
}

TEST(ClientRequests, AreCompactWithSortedKeys) {
    EXPECT_EQ(dev_client::SendClientVersion(), R"({"client_version":"1.0.0"})");
    EXPECT_EQ(dev_client::SendEmptyRequest(), "null");
    EXPECT_EQ(dev_client::SendVisibility(false), R"({"visible":false})");
    EXPECT_EQ(dev_client::SendHandsMode("blue"), R"({"hands_mode":"blue"})");
    EXPECT_EQ(dev_client::SendHandsModeAndColor("seethru", 255, 0, 7),
              R"({"color":[255,0,7],"hands_mode":"seethru"})");
}

}  // namespace
