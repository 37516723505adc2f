// The legacy library as a host sees it: its dynamic symbol table, and the
// legacy output folder driven by a host program placed in (a copy of) it,
// on an X server of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "legacy_test_support.h"
#include "openvr_test_runtime/test_runtime.h"

namespace {

using testing_support::ProcessResult;
using testing_support::RunOptions;
using testing_support::RunProcess;

const std::string kLibrary = legacy_test::kLegacyDir + "/libTarminOverlay_DLL.so";

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(LegacyLibrary, ItsDynamicSymbolTableHoldsTheFiveExportsOnly) {
    ProcessResult defined = RunProcess({"/usr/bin/nm", "-D", "--defined-only", kLibrary});
    ASSERT_EQ(defined.exitCode, 0) << defined.err;
    std::set<std::string> names;
    for (const std::string& line : Lines(defined.out)) {
        std::istringstream fields(line);
        std::string address, type, name;
        fields >> address >> type >> name;
        names.insert(name);
    }
    EXPECT_EQ(names,
              (std::set<std::string>{"GetTrackedDevicesAsJsonString", "InitOverlay",
                                     "SetKbdTrackerDeviceIndex", "StopOverlay", "UpdateOverlay"}));

    // Nothing it needs comes from another library of the system.
    ProcessResult undefined = RunProcess({"/usr/bin/nm", "-D", "-C", "--undefined-only", kLibrary});
    ASSERT_EQ(undefined.exitCode, 0) << undefined.err;
    for (const char* ours : {"tarmin::", "platform::", "Scribax", "Logging", "Analytics"}) {
        EXPECT_EQ(undefined.out.find(ours), std::string::npos) << ours;
    }
    ProcessResult dynamic = RunProcess({"/usr/bin/readelf", "-d", kLibrary});
    ASSERT_EQ(dynamic.exitCode, 0) << dynamic.err;
    for (const std::string& line : Lines(dynamic.out)) {
        if (line.find("(NEEDED)") == std::string::npos) continue;
        EXPECT_EQ(line.find("Scribax"), std::string::npos) << line;
        EXPECT_EQ(line.find("TarminOverlay"), std::string::npos) << line;
    }
}

// A copy of the legacy output folder with the test host beside the library.
class LegacyHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(legacy_test::UseOwnXServer().empty()) << "Xvfb did not start";
        folder_ = dir_ / "legacy";
        testing_support::CopyTree(legacy_test::kLegacyDir, folder_);
        testing_support::CopyTree(legacy_test::kHost, folder_ + "/legacy_test_host");
    }
    // Which runtime the library reaches: none, the simulator that
    // TARMIN_VR_SCENARIO selects, or the OpenVR client library with the
    // tests' runtime serving the scenario.
    enum class Runtime { Absent, Simulator, OpenVr };

    ProcessResult Host(const std::vector<std::string>& arguments,
                       const std::string& scenario = "", Runtime runtime = Runtime::Absent) {
        std::vector<std::string> argv = {folder_ + "/legacy_test_host"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        RunOptions options;
        options.timeoutSeconds = 60;
        options.unsetEnv = {"TARMIN_VR_SCENARIO", "TARMIN_VR_SNAPSHOT",
                            openvr_test::kScenarioVariable, openvr_test::kSnapshotVariable};
        // A config home of the test's own: no SteamVR of the machine's.
        options.setEnv["XDG_CONFIG_HOME"] = configHome_;
        if (runtime == Runtime::Simulator) {
            options.setEnv["TARMIN_VR_SCENARIO"] = dir_.Write("scenario.json", scenario);
        } else if (runtime == Runtime::OpenVr) {
            openvr_test::WriteRuntimePaths(configHome_);
            options.setEnv[openvr_test::kScenarioVariable] = dir_.Write("scenario.json", scenario);
        }
        return RunProcess(argv, options);
    }
    // What the OpenVR client library prints when no runtime is installed.
    std::string NoRegistryLine() const {
        return "Unable to read VR Path Registry from " + configHome_ +
               "/openvr/openvrpaths.vrpath\n";
    }

    testing_support::TempDir dir_;
    std::string folder_;
    std::string configHome_ = dir_ / "config";
};

TEST_F(LegacyHostTest, TheSampleSettingsRunAsTheyStandAndTheWindowShowsTheKeyboard) {
    const std::string snapshot = dir_ / "window.ppm";
    ProcessResult r = Host({"keyboard_settings.json", "20", snapshot});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // Only the client library's own word that it found no runtime.
    EXPECT_EQ(r.err, NoRegistryLine());
    EXPECT_EQ(r.out,
              "InitGlew\n"
              "glew initialized\n"
              "Adding shader " +
                  folder_ +
                  "/shader.vs\n"
                  "Adding shader " +
                  folder_ +
                  "/shader.fs\n"
                  "Adding shader " +
                  folder_ +
                  "/simpleShader.vs\n"
                  "Adding shader " +
                  folder_ +
                  "/simpleShader.fs\n"
                  "Unable to connect to SteamVR\n"
                  "Key logger initialization\n"
                  "window 1280x720 viewable\n"
                  "devices []\n"
                  "Stop Tarmin Overlay app\n");

    legacy_test::Image image = legacy_test::ReadPpm(snapshot);
    ASSERT_EQ(image.width, 1280);
    ASSERT_EQ(image.height, 720);
    // The clear colour wherever no key is drawn (beside the board, above and
    // below it), the keys where the fixed camera puts the model.
    for (auto [x, y] :
         {std::pair{0, 0}, {1279, 719}, {100, 280}, {1180, 280}, {640, 100}, {640, 600}}) {
        EXPECT_EQ(image.At(x, y), legacy_test::kClearColor) << x << "," << y;
    }
    legacy_test::Rect keyboard = legacy_test::ExpectedKeyboardRect();
    const std::string box = std::to_string(keyboard.x0) + "," + std::to_string(keyboard.y0) + " " +
                            std::to_string(keyboard.x1) + "," + std::to_string(keyboard.y1);
    // The whole board is in the window, with a margin on either side.
    EXPECT_GT(keyboard.x0, 100) << box;
    EXPECT_LT(keyboard.x1, 1180) << box;
    EXPECT_GT(keyboard.y0, 0) << box;
    EXPECT_LT(keyboard.y1, 719) << box;
    legacy_test::Drawn drawn = legacy_test::CountDrawn(image, keyboard);
    EXPECT_EQ(drawn.outside, 0);
    const int area = (keyboard.x1 - keyboard.x0 + 1) * (keyboard.y1 - keyboard.y0 + 1);
    EXPECT_GT(drawn.inside, area / 3) << box;
    // Drawn out to the box's edges: no part of the board is cut off.
    for (auto [drawnEdge, expectedEdge] : {std::pair{drawn.box.x0, keyboard.x0},
                                           {drawn.box.y0, keyboard.y0},
                                           {drawn.box.x1, keyboard.x1},
                                           {drawn.box.y1, keyboard.y1}}) {
        EXPECT_NEAR(drawnEdge, expectedEdge, 2) << box;
    }
}

TEST(LegacyLibrary, ItsModelIsTheBoardMovedAlongXOnly) {
    std::istringstream placed(
        testing_support::ReadFileOrEmpty(legacy_test::kLegacyDir + "/" + legacy_test::kModel));
    std::istringstream original(testing_support::ReadFileOrEmpty(
        testing_support::TestDirectory() + "/Resources/TarminBoard/TarminBoard.obj"));
    int lines = 0, vertices = 0;
    float low = 1e9f, high = -1e9f;
    std::string a, b;
    while (std::getline(original, a)) {
        ASSERT_TRUE(std::getline(placed, b)) << "line " << lines + 1;
        ++lines;
        if (a.rfind("v ", 0) != 0) {
            ASSERT_EQ(b, a) << "line " << lines;  // normals, texture coordinates, faces
            continue;
        }
        ++vertices;
        float xa, xb;
        char restA[64] = "", restB[64] = "";
        ASSERT_EQ(std::sscanf(a.c_str(), "v %f %63[^\n]", &xa, restA), 2) << a;
        ASSERT_EQ(std::sscanf(b.c_str(), "v %f %63[^\n]", &xb, restB), 2) << b;
        EXPECT_STREQ(restB, restA) << "line " << lines;
        EXPECT_NEAR(xb - xa, 26.5f, 1e-4f) << "line " << lines;
        low = std::min(low, xb);
        high = std::max(high, xb);
    }
    EXPECT_FALSE(std::getline(placed, b)) << "the copy is longer";
    EXPECT_GT(vertices, 1000);
    EXPECT_NEAR((low + high) / 2, 26.5f, 1e-3f);
}

TEST_F(LegacyHostTest, WithARuntimeTheDevicesTextHasEachEntryOnItsOwnLine) {
    const std::string scenario = R"({"devices": [
        {"index": 0, "trackingSystemName": "tarmin_sim", "model": "Sim HMD",
         "serial": "HMD-1", "renderModel": "hmd"},
        {"index": 2, "model": "Sim Tracker", "serial": "TRK-2", "renderModel": "trk",
         "velocity": [0.0, 0.0, 0.025]}]})";
    for (Runtime runtime : {Runtime::Simulator, Runtime::OpenVr}) {
        SCOPED_TRACE(runtime == Runtime::Simulator ? "simulator" : "OpenVR and the tests' runtime");
        ProcessResult r = Host({"keyboard_settings.json", "3", "", "0"}, scenario, runtime);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("tarmin_sim, HMD-1\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Unable to connect"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("devices [ \n{\"deviceIndex\":0, \"model\": \"Sim HMD\", "
                             "\"serialNumber\": \"HMD-1\", \"renderingModel\": \"hmd\", "
                             "\"moving\": 0},"
                             "\n{\"deviceIndex\":2, \"model\": \"Sim Tracker\", "
                             "\"serialNumber\": \"TRK-2\", \"renderingModel\": \"trk\", "
                             "\"moving\": 1}]\n"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("window 1280x720 viewable\n"), std::string::npos);
        EXPECT_EQ(r.err.find("VR Path Registry"), std::string::npos) << r.err;
    }
}

TEST_F(LegacyHostTest, ASettingsFileThatCannotBeReadLeavesTheLibraryStoppedAndSafe) {
    ProcessResult r = Host({"missing.json", "3", dir_ / "window.ppm"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "Problem reading keyboard settings file " + folder_ +
                         "/missing.json: No such file or directory\n");
    EXPECT_EQ(r.out, "window 0x0 none\ndevices []\nStop Tarmin Overlay app\n");
}

}  // namespace
