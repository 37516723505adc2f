// The legacy engine library driven frame by frame by a host program placed
// in a copy of its folder, with the simulated headset: the window shows the
// keyboard, and keys pressed on the desktop (xdotool, on an X server of this
// test's own) go down on the model in the window's pixels and come back up.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <thread>

#include "system_testing/host_process.h"
#include "system_testing/snapshot.h"
#include "testing/private_x_server.h"
#include "testing/test_support.h"

namespace {

using system_testing::Image;

class LegacyHost : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(testing_support::UsePrivateXServer("1280x1024x24"), "");
        testing_support::CopyTree(TARMIN_LEGACY_DIR, dir_.path());
        std::filesystem::copy_file(testing_support::TestDirectory() + "/system_legacy_host",
                                   dir_ / "system_legacy_host");
        host_ = std::make_unique<system_testing::BackgroundProgram>(
            std::vector<std::string>{dir_ / "system_legacy_host", "keyboard_settings.json"},
            dir_.path(),
            std::map<std::string, std::string>{
                {"TARMIN_VR_SCENARIO", system_testing::DefaultScenario()}},
            std::vector<std::string>{"TARMIN_VR_SNAPSHOT"}, dir_ / "host.out", dir_ / "host.err");
        for (int i = 0; i < 300 && !testing_support::FileExists(dir_ / "running"); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(testing_support::FileExists(dir_ / "running")) << host_->Out() << host_->Err();
    }

    // The window as it stands now.
    Image Window() {
        ++snapshots_;
        std::string path = dir_ / ("window-" + std::to_string(snapshots_) + ".ppm");
        host_->Kill(SIGUSR1);
        for (int i = 0; i < 200 && !testing_support::FileExists(path); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        auto image = system_testing::LoadImage(path);
        EXPECT_TRUE(image.has_value()) << path << "\n" << host_->Err();
        return image.value_or(Image{});
    }

    static void Key(const char* action, const char* key) {
        auto r = testing_support::RunProcess({"/usr/bin/xdotool", action, key});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // A few frames (one per 10 ms) take the key up.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

    testing_support::TempDir dir_;
    std::unique_ptr<system_testing::BackgroundProgram> host_;
    int snapshots_ = 0;
};

TEST_F(LegacyHost, TheWindowShowsTheKeyboardAndTypedKeysGoDownAndUpInIt) {
    const Image idle = Window();
    ASSERT_EQ(idle.width, 1280);
    ASSERT_EQ(idle.height, 720);
    // The board fills a good part of the window, on the clear colour.
    system_testing::Box board = system_testing::BoxUnlike(idle, {0, 153, 229, 255}, 12);
    ASSERT_FALSE(board.Empty());
    EXPECT_GT(board.Width(), 1280 / 3) << board.left << ".." << board.right;
    EXPECT_GT(board.Height(), 720 / 8) << board.top << ".." << board.bottom;

    Key("keydown", "a");
    const Image aDown = Window();
    Key("keyup", "a");
    const Image aUp = Window();
    Key("keydown", "l");
    const Image lDown = Window();
    Key("keyup", "l");

    // One key's worth of pixels changes, inside the board, and goes back.
    auto a = system_testing::Compare(idle, aDown);
    ASSERT_GT(a.count, 20u);
    EXPECT_LT(a.box.Width(), board.Width() / 6) << a.box.left << ".." << a.box.right;
    EXPECT_GE(a.box.left, board.left);
    EXPECT_LE(a.box.right, board.right);
    EXPECT_EQ(system_testing::Compare(idle, aUp).count, 0u);
    // L lies to the right of A on the same row of the board.
    auto l = system_testing::Compare(idle, lDown);
    ASSERT_GT(l.count, 20u);
    EXPECT_GT(l.box.CentreX(), a.box.right);
    EXPECT_NEAR(l.box.CentreY(), a.box.CentreY(), a.box.Height());

    host_->Kill(SIGTERM);
    EXPECT_EQ(host_->Wait(10000), std::optional<int>(0)) << host_->Err();
    std::string out = host_->Out();
    EXPECT_NE(out.find("Key logger initialization\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Stop Tarmin Overlay app\n"), std::string::npos) << out;
    EXPECT_NE(host_->Err().find("vr simulator: overlay"), std::string::npos) << host_->Err();
}

}  // namespace
