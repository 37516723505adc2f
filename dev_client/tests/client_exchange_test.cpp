// One exchange against a scripted server: what goes over the wire, how it
// ends when the server does not answer, and how a reply text is read.
#include "dev_client/client_exchange.h"

#include <gtest/gtest.h>

#include <chrono>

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

// An error on the server (7, a save that failed) is each export's "any other
// failure", and a readable reply.
TEST(ClientReplyReading, AnErrorOnTheServerIsAnyOtherFailure) {
    const std::string reply = R"({"error_code":7})";
    KeyboardStatus keyboard{};
    HandsStatus hands{};
    testing::internal::CaptureStdout();
    EXPECT_EQ(dev_client::ReadSessionReply(reply), 3);
    EXPECT_EQ(dev_client::ReadVisibilityReply(reply), 3);
    EXPECT_EQ(dev_client::ReadHandsSettingReply(reply), 4);
    EXPECT_EQ(dev_client::ReadKeyboardStatusReply(reply, keyboard), 3);
    EXPECT_EQ(dev_client::ReadHandsStatusReply(reply, hands), 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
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

// How the "error_code" member is read, on the session reader (results: 0
// done, 1 request not JSON, 3 anything else).
struct CodeCase {
    const char* reply;
    int32_t result;
    bool unreadable;
};

TEST(ClientReplyReading, ErrorCodeIsAWholeNumberOf32Bits) {
    const CodeCase cases[] = {
        {R"({"error_code":0})", 0, false},
        {R"({"error_code":6})", 1, false},
        {" {\"error_code\":0}\n\t", 0, false},
        {R"({"message":"x","error_code":0,"status":null})", 0, false},
        {R"({"error_code":0.0})", 0, false},
        {R"({"error_code":6e0})", 1, false},
        {R"({"error_code":-1})", 3, false},
        {R"({"error_code":4})", 3, false},
        {R"({"error_code":7})", 3, false},
        // Would wrap to 0 or 6 if cut to 32 bits.
        {R"({"error_code":4294967296})", 3, true},
        {R"({"error_code":4294967302})", 3, true},
        {R"({"error_code":18446744073709551616})", 3, true},
        {R"({"error_code":-4294967296})", 3, true},
        {R"({"error_code":0.5})", 3, true},
        {R"({"error_code":true})", 3, true},
        {R"({"error_code":false})", 3, true},
        {R"({"error_code":"0"})", 3, true},
        {R"({"error_code":null})", 3, true},
        {R"({"error_code":[0]})", 3, true},
        {R"({"status":0})", 3, true},
        {R"([{"error_code":0}])", 3, true},
        {R"({"error_code":0} {})", 3, true},
        {R"({"error_code":0)", 3, true},
        {"", 3, true},
        {"0", 3, true},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        const int32_t result = dev_client::ReadSessionReply(c.reply);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.result) << c.reply;
        EXPECT_EQ(out, c.unreadable ? "Error: server response could not be read.\n" : "")
            << c.reply;
    }
}

}  // namespace
