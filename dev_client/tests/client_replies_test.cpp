// How a reply text is read: the server's code, its class and each reader's
// result, and what makes a reply unreadable.
#include "dev_client/client_replies.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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
