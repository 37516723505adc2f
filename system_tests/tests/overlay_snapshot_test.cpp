// What a person sees in the headset, read from the simulated overlay's PNG
// snapshot of the runtime host: the keyboard at the pose of the tracker it is
// paired with, the hands in the colour set through the API, and keys typed on
// the desktop (xdotool, on an X server of this test program's own) lit on the
// model.
#include <gtest/gtest.h>

#include <thread>

#include "system_testing/host_process.h"
#include "system_testing/snapshot.h"
#include "testing/private_x_server.h"
#include "testing/test_support.h"
#include "testing/ws_test_client.h"

namespace {

using system_testing::Box;
using testing_support::Exchange;
using system_testing::Image;

const std::string kOk = R"({"error_code":0})";

// The shipped headset with the tracker at another place (metres; the
// headset sits at 0, 1.65, 0 looking along -z).
std::string ScenarioWithTrackerAt(double x, double y, double z) {
    return R"({"devices":[
      {"index":0,"class":"hmd","trackingSystemName":"tarmin_sim","model":"Tarmin Sim Headset",
       "serial":"SIM-HMD-0001","renderModel":"sim_headset","cameraFirmware":"Sim camera firmware 1.0",
       "position":[0.0,1.65,0.0]},
      {"index":1,"class":"tracker","trackingSystemName":"tarmin_sim","model":"Tarmin Sim Tracker",
       "serial":"SIM-TRK-0042","renderModel":"sim_tracker",
       "position":[)" +
           std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z) +
           R"(],"rotation":[[1.0,0.0,0.0],[0.0,0.0,-1.0],[0.0,1.0,0.0]]}],
      "camera":{"width":612,"height":460,"framesPerSecond":30}})";
}

class OverlaySnapshot : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_NE(testing_support::UsePrivateXServer("1280x1024x24"), "");
    }

    // Starts the host; with scenarioJson empty, the shipped headset.
    void Start(const std::string& scenarioJson = "") {
        installation_ = std::make_unique<system_testing::Installation>();
        system_testing::HostOptions options;
        options.throughOpenVr = throughOpenVr_;
        if (!scenarioJson.empty()) options.scenario = installation_->WriteScenario(scenarioJson);
        port_ = system_testing::PickFreePort();
        host_ = std::make_unique<system_testing::HostProcess>(*installation_, port_, options);
        ASSERT_TRUE(system_testing::WaitForRuntimeReady(port_, 30000))
            << host_->Out() << host_->Err();
    }

    void Call(const std::string& path, const std::string& request) {
        EXPECT_EQ(Exchange(port_, path, request), std::optional<std::string>(kOk))
            << path << " " << request;
    }

    Image Snapshot() {
        auto image = system_testing::FreshSnapshot(installation_->SnapshotFile());
        EXPECT_TRUE(image.has_value()) << "no snapshot\n" << host_->Err();
        return image.value_or(Image{});
    }

    // Only the keyboard is drawn once the hands are hidden; the keyboard
    // lies where the paired tracker is.
    Image KeyboardOnly() {
        Call("/setHandsVisibility", R"({"visible":false})");
        Call("/setKbdTrackerDeviceId", R"({"id":"SIM-TRK-0042"})");
        return Snapshot();
    }

    std::unique_ptr<system_testing::Installation> installation_;
    std::unique_ptr<system_testing::HostProcess> host_;
    int port_ = 0;
    // The scenario reached through the OpenVR client library and the tests'
    // runtime instead of the simulator the host chooses itself.
    bool throughOpenVr_ = false;
};

// Through either runtime (the parameter: through OpenVR).
class OverlaySnapshotThrough : public OverlaySnapshot, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override { throughOpenVr_ = GetParam(); }
};

std::string Describe(const Box& b) {
    return "[" + std::to_string(b.left) + ".." + std::to_string(b.right) + "] x [" +
           std::to_string(b.top) + ".." + std::to_string(b.bottom) + "]";
}

TEST_P(OverlaySnapshotThrough, TheKeyboardShowsAtThePoseOfItsTracker) {
    Start();
    const Image ahead = KeyboardOnly();
    ASSERT_EQ(ahead.width, 2048);
    ASSERT_EQ(ahead.height, 1536);
    const Box board = system_testing::DrawnBox(ahead);
    ASSERT_FALSE(board.Empty()) << "no keyboard in the image";
    // Below eye level, ahead: in the lower half, neither filling nor lost.
    EXPECT_GT(board.CentreY(), ahead.height / 2.0) << Describe(board);
    EXPECT_GT(board.Width(), ahead.width / 8) << Describe(board);
    EXPECT_LT(board.Width(), ahead.width) << Describe(board);

    // Hidden through the API: nothing is drawn.
    Call("/setKeyboardVisibility", R"({"visible":false})");
    EXPECT_EQ(system_testing::DrawnCount(Snapshot()), 0u);
    host_.reset();

    // The tracker 15 cm to the left, then 15 cm higher: the keyboard follows.
    Start(ScenarioWithTrackerAt(-0.15, 1.2, -0.45));
    const Box left = system_testing::DrawnBox(KeyboardOnly());
    ASSERT_FALSE(left.Empty());
    EXPECT_LT(left.CentreX(), board.CentreX() - board.Width() / 8.0)
        << Describe(left) << " against " << Describe(board);
    EXPECT_NEAR(left.CentreY(), board.CentreY(), board.Height() / 4.0);
    host_.reset();

    Start(ScenarioWithTrackerAt(0.0, 1.35, -0.45));
    const Box higher = system_testing::DrawnBox(KeyboardOnly());
    ASSERT_FALSE(higher.Empty());
    EXPECT_LT(higher.CentreY(), board.CentreY() - board.Height() / 4.0)
        << Describe(higher) << " against " << Describe(board);
    EXPECT_NEAR(higher.CentreX(), board.CentreX(), board.Width() / 8.0);
}

INSTANTIATE_TEST_SUITE_P(Runtime, OverlaySnapshotThrough, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "OpenVr" : "Simulator"; });

TEST_F(OverlaySnapshot, ThroughOpenVrTheImageIsTheSimulatorsPixelForPixel) {
    const std::string scenario = ScenarioWithTrackerAt(0.1, 1.1, -0.5);
    Start(scenario);
    const Image simulated = KeyboardOnly();
    host_.reset();
    throughOpenVr_ = true;
    Start(scenario);
    const Image throughOpenVr = KeyboardOnly();
    ASSERT_FALSE(system_testing::DrawnBox(simulated).Empty()) << "no keyboard in the image";
    EXPECT_EQ(throughOpenVr.width, simulated.width);
    EXPECT_EQ(throughOpenVr.height, simulated.height);
    EXPECT_EQ(Describe(system_testing::DrawnBox(throughOpenVr)),
              Describe(system_testing::DrawnBox(simulated)));
    EXPECT_EQ(system_testing::DrawnCount(throughOpenVr), system_testing::DrawnCount(simulated));
    size_t differing = 0;
    for (size_t i = 0; i < simulated.pixels.size() && i < throughOpenVr.pixels.size(); ++i) {
        const auto& a = simulated.pixels[i];
        const auto& b = throughOpenVr.pixels[i];
        if (a.r != b.r || a.g != b.g || a.b != b.b || a.a != b.a) ++differing;
    }
    EXPECT_EQ(differing, 0u);
}

TEST_F(OverlaySnapshot, TheHandsColourSetThroughTheApiShowsInTheImage) {
    Start();
    // The shipped user settings show the hands in the ghost mode.
    Call("/setHandsColor", R"({"color":[255,0,0],"hands_mode":"ghost"})");
    const Image red = Snapshot();
    Call("/setHandsColor", R"({"color":[0,255,0],"hands_mode":"ghost"})");
    const Image green = Snapshot();
    // Another mode's colour does not show until that mode is chosen.
    Call("/setHandsColor", R"({"color":[0,0,255],"hands_mode":"blue"})");
    const Image stillGreen = Snapshot();
    Call("/setHandsRepresentationMode", R"({"hands_mode":"blue"})");
    const Image blue = Snapshot();

    const Box all{0, 0, red.width - 1, red.height - 1};
    auto r = system_testing::MeanOf(red, all);
    auto g = system_testing::MeanOf(green, all);
    auto s = system_testing::MeanOf(stillGreen, all);
    auto b = system_testing::MeanOf(blue, all);
    // The camera video covers much of the image in the hands' colour.
    EXPECT_GT(r.count, size_t(red.width) * red.height / 10);
    EXPECT_GT(r.r, 4 * (r.g + r.b)) << r.r << "," << r.g << "," << r.b;
    EXPECT_GT(g.g, 4 * (g.r + g.b)) << g.r << "," << g.g << "," << g.b;
    EXPECT_GT(s.g, 4 * (s.r + s.b)) << s.r << "," << s.g << "," << s.b;
    EXPECT_GT(b.b, 2 * (b.r + b.g)) << b.r << "," << b.g << "," << b.b;

    // Hidden hands leave only the keyboard.
    Call("/setHandsVisibility", R"({"visible":false})");
    EXPECT_LT(system_testing::DrawnCount(Snapshot()), r.count / 2);
}

TEST_F(OverlaySnapshot, AKeyHeldDownOnTheDesktopShowsLitOnTheKeyboard) {
    Start();
    const Image idle = KeyboardOnly();
    const Box board = system_testing::DrawnBox(idle);
    ASSERT_FALSE(board.Empty());

    auto key = [](const char* action, const char* name) {
        auto r = testing_support::RunProcess({"/usr/bin/xdotool", action, name});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    };
    key("keydown", "a");
    const Image aDown = Snapshot();
    key("keyup", "a");
    const Image aUp = Snapshot();
    key("keydown", "l");
    const Image lDown = Snapshot();
    key("keyup", "l");

    // One key's worth of the board changes, and changes back.
    auto a = system_testing::Compare(idle, aDown);
    ASSERT_GT(a.count, 50u) << "the key does not show";
    EXPECT_LT(a.box.Width(), board.Width() / 6) << Describe(a.box) << " of " << Describe(board);
    EXPECT_GE(a.box.left, board.left);
    EXPECT_LE(a.box.right, board.right);
    EXPECT_EQ(system_testing::Compare(idle, aUp).count, 0u);
    // L sits to the right of A on the same row.
    auto l = system_testing::Compare(idle, lDown);
    ASSERT_GT(l.count, 50u);
    EXPECT_GT(l.box.CentreX(), a.box.right) << Describe(l.box) << " against " << Describe(a.box);
    EXPECT_NEAR(l.box.CentreY(), a.box.CentreY(), a.box.Height());
}

}  // namespace
