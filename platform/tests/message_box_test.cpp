#include "platform/message_box.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace {

TEST(MessageBox, WritesOneLineAndFeedsTheSink) {
    std::string seen;
    platform::SetMessageBoxSink(
        [&](std::string_view title, std::string_view text, platform::MessageIcon icon) {
            seen = std::string(title) + "|" + std::string(text) + "|" +
                   std::to_string(static_cast<int>(icon));
        });
    ::testing::internal::CaptureStderr();
    platform::ShowMessageBox("Error", "Failed to install hook!", platform::MessageIcon::Error);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: Failed to install hook!\n");
    EXPECT_EQ(seen, "Error|Failed to install hook!|2");
    platform::SetMessageBoxSink({});
}

TEST(MessageBox, ConfigurationErrorExitsWithOneAfterFlushing) {
    auto r = testing_support::RunInChild([]() -> int {
        std::printf("pending stdout without newline");
        platform::ExitWithConfigurationError("Morvanti Keyboard Overlay",
                                             "Problem parsing settings file");
    });
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "pending stdout without newline");
    EXPECT_EQ(r.err, "Morvanti Keyboard Overlay: Problem parsing settings file\n");
}

}  // namespace
