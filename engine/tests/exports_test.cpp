// The engine library's exports: its dynamic symbol table is exactly the
// functions its header exports with C linkage, and the tracked devices,
// tracker pairing, key-colour and data-logging exports against a running
// engine. The engine starts once per process, so each case that starts it
// runs in a child process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "analytics/tests/analytics_test_support.h"
#include "config/resource_context.h"
#include "engine/engine_state.h"
#include "engine/tarmin_overlay.h"
#include "engine_testing/engine_test_support.h"
#include "keyboard/keyboard_manager.h"
#include "platform/vr/sim/sim_runtime.h"
#include "testing/test_support.h"
#include "testing/vr_test_scenarios.h"
#include "vr/vr_overlay.h"

namespace sim = platform::vr::sim;
using testing_support::ReadFileOrEmpty;
using testing_support::TempDir;

namespace {

// The functions tarmin_overlay.h marks for export, as the build read them.
std::set<std::string> HeaderExports() {
    std::set<std::string> names;
    std::istringstream list(TARMIN_ENGINE_EXPORTS);
    for (std::string name; std::getline(list, name, ',');) names.insert(name);
    return names;
}

TEST(Exports, EngineLibraryExportsOnlyItsCFunctions) {
    const std::set<std::string> allowed = HeaderExports();
    for (const char* name :
         {"InitOverlay", "StopOverlay", "StartUpdate", "StopUpdate", "GetShouldExitFlag",
          "GetWSServerStatus", "WaitForWSServerListen", "GetTrackedDevicesAsJsonString",
          "GetTrackerIndex", "GetSelectedTrackerId", "SetKbdTrackerDeviceIndex",
          "SetKbdTrackerDeviceId", "SetKeyColorByName", "SetKeyColorByScanCode", "SetAllKeysColor",
          "StartLoggingData", "StopLoggingData"}) {
        EXPECT_TRUE(allowed.count(name)) << name << " is not declared for export";
    }
    std::set<std::string> defined;
    for (const std::string& name : testing_support::DefinedDynamicSymbols(
             testing_support::BinaryDirectory() + "/libTarminOverlay_DLL.so")) {
        EXPECT_TRUE(allowed.count(name)) << "exported but not an engine function: " << name;
        defined.insert(name);
    }
    EXPECT_EQ(defined, allowed);
}

// A resource tree of its own with "vudaVideo" and the analytics stand-in, on
// which a child process starts the engine against a scenario, runs body and
// stops the engine. The child's log and analytics lines are read afterwards.
struct EngineTree {
    EngineTree() {
        testing_support::CopyTree(testing_support::TestDirectory() + "/Resources",
                                  root / "Resources");
        testing_support::MakeDirs(root / "vudaVideo");
        testing_support::MakeDirs(root / "telemx");
        std::filesystem::copy_file(analytics_test::StandIn(), root / "telemx/telemx.exe");
    }

    testing_support::ProcessResult Run(const sim::Scenario& scenario,
                                       const std::function<int()>& body) {
        return testing_support::RunInChild(
            [&] {
                if (::chdir(root.path().c_str()) != 0) return 100;
                sim::SetScenario(scenario);
                if (InitOverlay(root.path().c_str(), testing_support::PickFreeHostPort()) != 0) return 101;
                if (!engine_test::WaitUntilRunning()) return 102;
                int result = body();
                StopOverlay();
                return result;
            },
            60);
    }

    std::string SettingsText() const { return ReadFileOrEmpty(root / "Resources/settings.json"); }
    // The records of the one log file, without the machine data.
    nlohmann::json LogRecords() const {
        auto names = testing_support::ListDirectory(root / "logs");
        if (names.size() != 1) return nlohmann::json::array();
        auto records = nlohmann::json::parse(ReadFileOrEmpty(root / ("logs/" + names[0])));
        records.erase(records.begin());
        return records;
    }
    std::vector<std::string> AnalyticsLines() const {
        return analytics_test::Lines(analytics_test::WaitForEof(root / "telemx/received.txt"));
    }

    TempDir root;
};

// A headset at 0, a switched-off device at 1, trackers at 2 and 5.
sim::Scenario GappedDevices() {
    auto scenario = vr_test::Headset();
    auto off = vr_test::Device(1, "TRK-OFF");
    off.connected = false;
    scenario.devices.push_back(off);
    scenario.devices.push_back(vr_test::Device(2, "TRK-2"));
    scenario.devices.push_back(vr_test::Device(5, "TRK-5"));
    return scenario;
}

TEST(TrackerExports, PositionsCountConnectedDevicesWhileTheTextShowsDeviceIndices) {
    EngineTree tree;
    auto r = tree.Run(GappedDevices(), [] {
        struct Case {
            const char* serial;
            int position;
        } cases[] = {{"HMD-0001", 0}, {"TRK-2", 1}, {"TRK-5", 2},   {"trk-2", -1},
                     {"TRK-", -1},    {"", -1},     {"TRK-OFF", -1}};
        int failures = 0;
        for (const auto& c : cases) {
            int got = GetTrackerIndex(c.serial);
            if (got != c.position) {
                std::printf("GetTrackerIndex(%s) = %d, expected %d\n", c.serial, got, c.position);
                ++failures;
            }
        }
        if (GetTrackerIndex(nullptr) != -1) ++failures;
        static char text[TARMIN_TRACKED_DEVICES_JSON_SIZE];
        GetTrackedDevicesAsJsonString(text);
        std::printf("devices=%s\n", text);
        GetTrackedDevicesAsJsonString(nullptr);
        return failures;
    });
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    auto line = r.out.substr(r.out.find("devices=") + 8);
    auto devices = nlohmann::json::parse(line.substr(0, line.find('\n')));
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[1]["deviceIndex"], 2);
    EXPECT_EQ(devices[1]["serialNumber"], "TRK-2");
    EXPECT_EQ(devices[2]["deviceIndex"], 5);
}

TEST(TrackerExports, PairingBySerialSavesLogsAndReportsThePosition) {
    EngineTree tree;
    auto r = tree.Run(GappedDevices(), [] {
        SetKbdTrackerDeviceId("TRK-5");
        auto overlay = tarmin::Engine().vrOverlay.load();
        auto selected = overlay->SelectedTracker();
        if (selected.position != 2 || selected.deviceIndex != 5) return 2;
        char serial[260];
        std::memset(serial, 'x', sizeof serial);
        GetSelectedTrackerId(serial);
        if (std::string(serial) != "TRK-5") return 3;
        return 0;
    });
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(nlohmann::json::parse(tree.SettingsText())["trackerId"], "TRK-5");
    auto records = tree.LogRecords();
    // "Logging Started", the pairing, the query, and StopUpdate from the stop.
    ASSERT_EQ(records.size(), 5u) << records.dump();
    EXPECT_EQ(records[1]["SetKbdTrackerDeviceIndex"], 2);
    EXPECT_EQ(records[2]["SetKbdTrackerDeviceId"], "TRK-5");
    EXPECT_EQ(records[3]["GetSelectedTrackerId"], "TRK-5");
    const std::string base = analytics_test::kPrefix + R"("evcat":"Base","evname":)";
    auto lines = tree.AnalyticsLines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[1], base + R"("SetKbdTrackerDeviceIndex","evdata":"2"})");
    EXPECT_EQ(lines[2], base + R"("SetKbdTrackerDeviceId","evdata":"TRK-5"})");
    EXPECT_EQ(lines[3], base + R"("GetSelectedTrackerId","evdata":"TRK-5"})");
}

// Each pairing export answers what became of the pairing; one that could not
// be saved holds for this run and says so.
TEST(TrackerExports, ResultsTellAPairingThatWasNotSaved) {
    EngineTree tree;
    auto r = tree.Run(GappedDevices(), [] {
        const std::string file = "Resources/settings.json";
        std::filesystem::remove(file);
        std::filesystem::create_directories(file + "/in_the_way");
        struct Case {
            const char* call;
            int result, expected;
        } cases[] = {
            {"index 2", SetKbdTrackerDeviceIndex(2), TARMIN_PAIRING_NOT_SAVED},
            {"serial TRK-2", SetKbdTrackerDeviceId("TRK-2"), TARMIN_PAIRING_NOT_SAVED},
            {"index 3", SetKbdTrackerDeviceIndex(3), TARMIN_PAIRING_UNKNOWN_DEVICE},
            {"serial NOT-THERE", SetKbdTrackerDeviceId("NOT-THERE"), TARMIN_PAIRING_UNKNOWN_DEVICE},
            {"serial null", SetKbdTrackerDeviceId(nullptr), TARMIN_PAIRING_UNKNOWN_DEVICE},
        };
        int failures = 0;
        for (const Case& c : cases) {
            if (c.result != c.expected) {
                std::printf("%s gave %d, expected %d\n", c.call, c.result, c.expected);
                ++failures;
            }
        }
        if (tarmin::Engine().vrOverlay.load()->SelectedTracker().position != 1) ++failures;
        std::filesystem::remove_all(file);
        if (SetKbdTrackerDeviceId("TRK-5") != TARMIN_PAIRING_DONE) ++failures;
        return failures;
    });
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Saving the settings file failed"), std::string::npos) << r.out;
    EXPECT_EQ(nlohmann::json::parse(tree.SettingsText())["trackerId"], "TRK-5");
}

TEST(TrackerExports, ABadIndexOrAnUnknownSerialChangesNothing) {
    EngineTree tree;
    const std::string before = tree.SettingsText();
    auto r = tree.Run(GappedDevices(), [] {
        for (int index : {-1, 3, INT_MIN, INT_MAX}) SetKbdTrackerDeviceIndex(index);
        SetKbdTrackerDeviceId("NOT-THERE");
        SetKbdTrackerDeviceId(nullptr);
        auto selected = tarmin::Engine().vrOverlay.load()->SelectedTracker();
        return selected.position == -1 && selected.deviceIndex == -1 ? 0 : 2;
    });
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(tree.SettingsText(), before);
    const std::string error =
        "SetKbdTrackerDeviceIndex: Error setting tracker device index, invalid index: ";
    for (const std::string index : {"-1", "3", "-2147483648", "2147483647"}) {
        EXPECT_NE(r.out.find(error + index + "\n"), std::string::npos) << index << "\n" << r.out;
    }
    auto records = tree.LogRecords();
    for (const auto& record : records) {
        EXPECT_FALSE(record.contains("SetKbdTrackerDeviceIndex")) << record.dump();
        EXPECT_FALSE(record.contains("SetKbdTrackerDeviceId")) << record.dump();
    }
}

TEST(TrackerExports, ASerialWithQuotesStillGivesValidTexts) {
    const std::string odd = "TRK\"7\\x";
    auto scenario = vr_test::Headset();
    scenario.devices.push_back(vr_test::Device(1, odd));
    EngineTree tree;
    auto r = tree.Run(scenario, [&] {
        SetKbdTrackerDeviceId(odd.c_str());
        char serial[260];
        GetSelectedTrackerId(serial);
        static char text[TARMIN_TRACKED_DEVICES_JSON_SIZE];
        GetTrackedDevicesAsJsonString(text);
        auto devices = nlohmann::json::parse(text, nullptr, false);
        if (devices.is_discarded() || devices.size() != 2) return 2;
        return serial == odd ? 0 : 3;
    });
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(nlohmann::json::parse(tree.SettingsText())["trackerId"], odd);
    auto records = tree.LogRecords();  // throws when the log does not parse
    ASSERT_GE(records.size(), 4u);
    EXPECT_EQ(records[2]["SetKbdTrackerDeviceId"], odd);
    EXPECT_EQ(records[3]["GetSelectedTrackerId"], odd);
    for (const auto& line : tree.AnalyticsLines()) {
        if (line == ".EOF") continue;
        EXPECT_FALSE(nlohmann::json::parse(line, nullptr, false).is_discarded()) << line;
    }
}

TEST(TrackerExports, TheDevicesTextStaysInsideItsBufferAndStaysAnArray) {
    // Sixteen devices whose properties fill their 127 characters with
    // characters that escaping makes longer.
    sim::Scenario scenario;
    for (uint32_t i = 0; i < 16; ++i) {
        auto device = vr_test::Device(i, std::string(127, '"'));
        device.properties[platform::vr::prop::kModelNumber] = std::string(127, '\\');
        device.properties[platform::vr::prop::kRenderModelName] = std::string(127, '\x01');
        scenario.devices.push_back(device);
    }
    EngineTree tree;
    auto r = tree.Run(scenario, [] {
        constexpr size_t kGuard = 64;
        static char buffer[TARMIN_TRACKED_DEVICES_JSON_SIZE + kGuard];
        std::memset(buffer, '#', sizeof buffer);
        GetTrackedDevicesAsJsonString(buffer);
        for (size_t i = TARMIN_TRACKED_DEVICES_JSON_SIZE; i < sizeof buffer; ++i) {
            if (buffer[i] != '#') return 2;
        }
        auto devices = nlohmann::json::parse(buffer, nullptr, false);
        if (devices.is_discarded() || !devices.is_array() || devices.empty()) return 3;
        return devices[0]["serialNumber"] == std::string(127, '"') ? 0 : 4;
    });
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

// A headset with a tracker in front of it and below, mounted so that the
// keyboard lies flat: the whole keyboard is in view once it is paired.
sim::Scenario TrackerInView() {
    auto scenario = vr_test::Headset();
    scenario.devices[0].pose = {{{1, 0, 0, 0}, {0, 1, 0, 1.65f}, {0, 0, 1, 0}}};
    auto tracker = vr_test::Device(1, "TRK-KBD");
    tracker.pose = {{{1, 0, 0, 0}, {0, 0, -1, 1.2f}, {0, 1, 0, -0.45f}}};
    scenario.devices.push_back(tracker);
    scenario.captureImages = true;
    return scenario;
}

uint64_t Submissions() {
    auto overlays = sim::Overlays();
    return overlays.empty() ? 0 : overlays[0].submissions;
}

// The image of a frame submitted after this call, RGBA rows top first, once
// two frames in a row show the same: the frame under way and the one after
// may still show the state from before the call.
std::vector<uint8_t> SteadySubmittedImage() {
    std::vector<uint8_t> last;
    for (int frames = 0; frames < 50; ++frames) {
        const uint64_t next = Submissions() + 1;
        for (int i = 0; i < 2000 && Submissions() < next; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        auto overlays = sim::Overlays();
        if (overlays.empty()) return {};
        if (frames >= 2 && overlays[0].image == last) return last;
        last = overlays[0].image;
    }
    return {};
}

TEST(KeyColorExports, AKeyColouredByNameIsRedInTheSubmittedImage) {
    EngineTree tree;
    auto r = tree.Run(TrackerInView(), [] {
        auto manager = tarmin::Engine().keyboardManager.load();
        manager->Update([](tarmin::KeyboardState& k) { k.handsVisible = false; });
        SetKbdTrackerDeviceIndex(1);
        const std::vector<uint8_t> before = SteadySubmittedImage();
        SetKeyColorByName("A", 255, 0, 0);
        const std::vector<uint8_t> after = SteadySubmittedImage();
        CHILD_CHECK(!before.empty() && before.size() == after.size());
        // A white key times the skin is grey; red keeps its red and loses the rest.
        size_t changed = 0, reddened = 0, keyPixels = 0;
        for (size_t i = 0; i < before.size(); i += 4) {
            const uint8_t* b = &before[i];
            const uint8_t* a = &after[i];
            if (b[3] != 0) ++keyPixels;
            if (std::memcmp(b, a, 4) == 0) continue;
            ++changed;
            if (a[0] >= a[1] && a[0] >= a[2] && a[1] <= b[1] && a[2] <= b[2] && a[0] > a[1]) {
                ++reddened;
            }
        }
        std::printf("keyboard %zu pixels, changed %zu, reddened %zu\n", keyPixels, changed,
                    reddened);
        // One key of about a hundred: some of the keyboard's pixels, all reddened.
        CHILD_CHECK(changed > 100);
        CHILD_CHECK(reddened * 20 >= changed * 19);
        CHILD_CHECK(changed * 30 < keyPixels);
        return 0;
    });
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

TEST(KeyColorExports, ScanCodesAndAllKeysReachTheModelsKeys) {
    EngineTree tree;
    auto r = tree.Run(vr_test::Headset(), [] {
        auto manager = tarmin::Engine().keyboardManager.load();
        // The colour of every registered key shape, as the next frame draws it.
        auto colors = [&] {
            uint64_t version = 0;
            std::vector<tarmin::KeyShapeColor> keys;
            manager->CopyKeyColorsIfChanged(&version, &keys);
            std::vector<std::vector<float>> out;
            for (const auto& key : keys) out.push_back({key.color[0], key.color[1], key.color[2]});
            return out;
        };
        auto count = [](const std::vector<std::vector<float>>& all, std::vector<float> color) {
            return std::count(all.begin(), all.end(), color);
        };
        const auto white = colors();
        CHILD_CHECK(white.size() > 100);
        CHILD_CHECK(count(white, {1, 1, 1}) == static_cast<long>(white.size()));

        SetKeyColorByScanCode(0x20, 0, 255, 0);  // VK_SPACE
        CHILD_CHECK(count(colors(), {0, 1, 0}) == 1);
        for (int code : {-1, 256, 300, 0x6C}) SetKeyColorByScanCode(code, 255, 0, 0);
        SetKeyColorByName("a", 255, 0, 0);  // names match exactly
        SetKeyColorByName("", 255, 0, 0);
        CHILD_CHECK(count(colors(), {1, 0, 0}) == 0);

        SetAllKeysColor(256, 511, -1);  // the low 8 bits count
        CHILD_CHECK(count(colors(), {0, 1, 1}) == static_cast<long>(white.size()));
        return 0;
    });
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

TEST(DataLoggingExports, MakeOneDirectoryInsideVudaVideo) {
    EngineTree tree;
    auto r = tree.Run(vr_test::Headset(), [] {
        auto resources = tarmin::Engine().resources.load();
        StartLoggingData("run1");
        if (!resources->GetDataLoggingState().active) return 2;
        StopLoggingData();
        if (resources->GetDataLoggingState().active) return 3;
        StartLoggingData("run1");  // exists already
        if (resources->GetDataLoggingState().active) return 4;
        StartLoggingData("../escaped");
        StartLoggingData("a/b");
        if (resources->GetDataLoggingState().active) return 5;
        StartLoggingData(nullptr);  // named after its start time
        if (!resources->GetDataLoggingState().active) return 6;
        return 0;
    });
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    auto runs = testing_support::ListDirectory(tree.root / "vudaVideo");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1], "run1");
    EXPECT_EQ(runs[0].find_first_not_of("-0123456789"), std::string::npos) << runs[0];
    EXPECT_FALSE(testing_support::FileExists(tree.root / "escaped"));
}

// Before InitOverlay and after StopOverlay there is no VR overlay: every
// export answers as with no device and nothing crashes.
TEST(Exports, BeforeStartAndAfterStopAreHarmless) {
    EngineTree tree;
    tree.root.Write("Resources/settings.json",
                    R"({"keyboardIndex":0,"keyboards":[{"model":"TarminBoard.obj",)"
                    R"("name":"TarminBoard","skins":[{"name":"Graphite"}]}],"skinIndex":0,)"
                    R"("trackerId":"TRK-SAVED"})");
    const std::string before = tree.SettingsText();
    auto r = testing_support::RunInChild([&] {
        if (::chdir(tree.root.path().c_str()) != 0) return 100;
        sim::SetScenario(GappedDevices());
        auto exercise = [](const char* phase) {
            static char text[TARMIN_TRACKED_DEVICES_JSON_SIZE];
            std::memset(text, 'x', sizeof text);
            GetTrackedDevicesAsJsonString(text);
            char serial[260];
            std::memset(serial, 'x', sizeof serial);
            GetSelectedTrackerId(serial);
            std::printf("%s: devices=%s index=%d serial=%s\n", phase, text,
                        GetTrackerIndex("TRK-2"), serial);
            SetKbdTrackerDeviceIndex(0);
            SetKbdTrackerDeviceId("TRK-2");
            SetKeyColorByName("A", 1, 2, 3);
            SetKeyColorByScanCode(0x41, 1, 2, 3);
            SetAllKeysColor(1, 2, 3);
            StartLoggingData("never");
            StopLoggingData();
            GetTrackedDevicesAsJsonString(nullptr);
            GetSelectedTrackerId(nullptr);
            SetKbdTrackerDeviceId(nullptr);
            StartLoggingData(nullptr);
        };
        exercise("before");
        if (InitOverlay(tree.root.path().c_str(), testing_support::PickFreeHostPort()) != 0) return 101;
        StopOverlay();
        exercise("after");
        return 0;
    });
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("before: devices=[] index=-1 serial=\n"), std::string::npos) << r.out;
    // The settings record outlives the stop.
    EXPECT_NE(r.out.find("after: devices=[] index=-1 serial=TRK-SAVED\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(tree.SettingsText(), before);
    // The resource context outlives the stop too, so only the later run exists.
    EXPECT_TRUE(testing_support::FileExists(tree.root / "vudaVideo/never"));
}

}  // namespace
