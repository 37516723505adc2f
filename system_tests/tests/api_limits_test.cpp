// What one careless or hostile local program can do to the running host
// through raw connections: frames of the largest size left unfinished on
// many connections take no more memory than the server's budget, and it goes
// back once they close; a message sent in the same packet as the upgrade
// request is answered.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "system_testing/host_load.h"
#include "system_testing/host_process.h"
#include "testing/raw_websocket.h"
#include "testing/ws_test_client.h"

namespace {

using system_testing::HostProcess;
using system_testing::Installation;
using system_testing::LeastResidentKiB;
using testing_support::RawWebsocket;

constexpr std::size_t kLargest = 16u << 20;  // the message limit
constexpr long kBudgetKiB = 64 * 1024;       // the server's budget of unfinished messages

// Without snapshots, whose buffers would move the host's memory by more than
// what is measured here.
system_testing::HostOptions NoSnapshots() {
    system_testing::HostOptions options;
    options.snapshot = false;
    return options;
}

struct RunningHost {
    RunningHost() : port(system_testing::PickFreePort()), host(installation, port, NoSnapshots()) {}
    Installation installation;
    int port;
    HostProcess host;
};

TEST(ApiLimits, UnfinishedLargestFramesHoldTheBudgetAtMostAndMemoryComesBack) {
    RunningHost h;
    ASSERT_TRUE(system_testing::WaitForRuntimeReady(h.port, 30000)) << h.host.Out() << h.host.Err();
    const std::string payload(kLargest - 1, 'p');
    {
        // A largest message answered first: its buffer was freed once
        // already when the others come (the heap would then keep such blocks).
        RawWebsocket first(h.port);
        ASSERT_TRUE(first.Send(first.UpgradeRequest("/setHandsColor")));
        ASSERT_EQ(first.ReadResponse(), 101);
        ASSERT_TRUE(first.Send(RawWebsocket::Frame("", 2, kLargest)));
        ASSERT_TRUE(first.Send(payload + "p"));
        auto reply = first.ReadFrame();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->opcode, 1);
    }
    const long before = LeastResidentKiB(h.host);

    // 96 connections, each sending all of a largest frame but its last byte.
    std::vector<std::unique_ptr<RawWebsocket>> clients;
    for (int i = 0; i < 96; ++i) {
        auto c = std::make_unique<RawWebsocket>(h.port);
        ASSERT_TRUE(c->Send(c->UpgradeRequest("/setHandsColor"))) << i;
        ASSERT_EQ(c->ReadResponse(), 101) << i;
        // A refused one may be gone before all of it is sent.
        if (c->Send(RawWebsocket::Frame("", 2, kLargest))) c->Send(payload);
        clients.push_back(std::move(c));
    }
    const long held = LeastResidentKiB(h.host);
    // All but what fits in the budget were told to try again later.
    int refused = 0;
    for (auto& c : clients) {
        c->SetReadLimit(std::chrono::milliseconds(1000));
        auto frame = c->ReadFrame();
        if (frame && frame->CloseCode() == 1013) ++refused;
    }
    EXPECT_EQ(refused, 96 - int(kBudgetKiB * 1024 / kLargest));
    EXPECT_LT(held - before, kBudgetKiB + 32 * 1024)
        << "while held; " << before << " KiB before, " << held << " KiB held";

    clients.clear();
    const long after = LeastResidentKiB(h.host);
    std::printf("host memory: %ld KiB before, %ld KiB held, %ld KiB after; %d refused\n", before,
                held, after, refused);
    EXPECT_LT(after - before, 8 * 1024)
        << "after they closed; " << before << " KiB before, " << after << " KiB after";
    EXPECT_EQ(testing_support::Exchange(h.port, "/getDLLVersion", "null"),
              std::optional<std::string>(R"({"dll_version":"1.0.1","error_code":0})"));
}

TEST(ApiLimits, AMessageInTheUpgradePacketIsAnswered) {
    RunningHost h;
    ASSERT_TRUE(system_testing::WaitForApi(h.port, 30000)) << h.host.Out() << h.host.Err();
    RawWebsocket c(h.port);
    ASSERT_TRUE(c.Send(c.UpgradeRequest("/getDLLVersion") + RawWebsocket::Frame("null")));
    ASSERT_EQ(c.ReadResponse(), 101);
    auto reply = c.ReadFrame();
    ASSERT_TRUE(reply) << "no reply";
    EXPECT_EQ(reply->payload, R"({"dll_version":"1.0.1","error_code":0})");
}

}  // namespace
