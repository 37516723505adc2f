// Pairing the keyboard with a tracker, against the simulated runtime: which
// listed device a position or serial names, what the record, the file and the
// overlay's selection hold afterwards, and a save that fails.
#include "vr/tracker_pairing.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "config/resource_context.h"
#include "config/settings.h"
#include "config/user_settings.h"
#include "platform/vr/sim/sim_runtime.h"
#include "testing/test_support.h"
#include "testing/vr_test_scenarios.h"
#include "vr/vr_overlay.h"

namespace sim = platform::vr::sim;

namespace {

constexpr const char* kFileBefore = "settings as the user left them";

// A headset (0), a base station (1), a device that is off (2) and a tracker
// (5): listed as HMD, LHB-1, TRK-5.
class TrackerPairingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::Scenario s;
        s.devices.push_back(vr_test::Device(0, "HMD"));
        s.devices.push_back(vr_test::Device(1, "LHB-1"));
        auto off = vr_test::Device(2, "OFF");
        off.connected = false;
        s.devices.push_back(off);
        s.devices.push_back(vr_test::Device(5, "TRK-5"));
        sim::SetScenario(s);
        testing::internal::CaptureStdout();
        overlay = std::make_unique<tarmin::VrOverlay>(&userSettings, nullptr);
        testing::internal::GetCapturedStdout();

        testing_support::MakeDirs(dir / "Resources");
        settingsFile = dir.Write("Resources/settings.json", kFileBefore);
        resources.SetBaseDirectory(dir.path().c_str());
        auto settings = std::make_shared<tarmin::Settings>();
        tarmin::StoreNameField(settings->trackerId, "BEFORE");
        record.store(settings);
    }
    void TearDown() override { sim::ClearScenario(); }

    std::string PairedSerial() { return record.load()->trackerId; }
    std::string FileNow() { return testing_support::ReadFileOrEmpty(settingsFile); }

    testing_support::TempDir dir;
    std::string settingsFile;
    tarmin::ResourceContext resources;
    tarmin::SettingsRecord record;
    tarmin::UserSettings userSettings{nullptr};
    std::unique_ptr<tarmin::VrOverlay> overlay;
};

TEST_F(TrackerPairingTest, APositionOrSerialOfTheListingPairsThatDevice) {
    struct Case {
        int position;  // used when serial is null
        const char* serial;
        int listed;          // the position paired
        int deviceIndex;     // the runtime's index of that device
        const char* stored;  // the serial in the record and the file
    } cases[] = {
        {0, nullptr, 0, 0, "HMD"},
        {2, nullptr, 2, 5, "TRK-5"},  // the device that is off is not listed
        {-1, "LHB-1", 1, 1, "LHB-1"},
        {-1, "TRK-5", 2, 5, "TRK-5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        tarmin::PairingOutcome outcome =
            c.serial ? tarmin::PairTrackerWithSerial(overlay.get(), c.serial, record, &resources)
                     : tarmin::PairTrackerAtPosition(overlay.get(), c.position, record, &resources);
        EXPECT_TRUE(outcome.paired());
        EXPECT_EQ(outcome.position, c.listed);
        EXPECT_TRUE(outcome.saved);
        EXPECT_EQ(PairedSerial(), c.stored);
        tarmin::Settings saved;
        EXPECT_TRUE(tarmin::ParseSettingsText(FileNow(), &saved));
        EXPECT_STREQ(saved.trackerId, c.stored);
        EXPECT_EQ(overlay->SelectedTracker().position, c.listed);
        EXPECT_EQ(overlay->SelectedTracker().deviceIndex, c.deviceIndex);
    }
}

TEST_F(TrackerPairingTest, WhatNamesNoListedDeviceChangesNothing) {
    for (int position : {-1, 3, 1000}) {
        EXPECT_FALSE(
            tarmin::PairTrackerAtPosition(overlay.get(), position, record, &resources).paired())
            << position;
    }
    // Byte for byte: no prefix, no other case, nothing after a NUL, no device that is off.
    for (const std::string& serial :
         {std::string("TRK"), std::string("trk-5"), std::string("TRK-5\0x", 7), std::string("OFF"),
          std::string()}) {
        EXPECT_FALSE(
            tarmin::PairTrackerWithSerial(overlay.get(), serial, record, &resources).paired())
            << serial;
    }
    EXPECT_FALSE(tarmin::PairTrackerWithSerial(nullptr, "TRK-5", record, &resources).paired());
    EXPECT_FALSE(tarmin::PairTrackerAtPosition(nullptr, 0, record, &resources).paired());
    EXPECT_EQ(PairedSerial(), "BEFORE");
    EXPECT_EQ(FileNow(), kFileBefore);
    EXPECT_EQ(overlay->SelectedTracker().position, -1);
    EXPECT_EQ(overlay->SelectedTracker().deviceIndex, -1);
}

// A save that fails (a folder where the file goes), or no resource context to
// save with: paired for this run, and the outcome says the file does not hold it.
TEST_F(TrackerPairingTest, AFailedSaveStillPairsAndSaysSo) {
    testing_support::TempDir blockedDir;
    testing_support::MakeDirs(blockedDir / "Resources/settings.json/in_the_way");
    tarmin::ResourceContext blocked;
    blocked.SetBaseDirectory(blockedDir.path().c_str());
    for (tarmin::ResourceContext* saveWith :
         {&blocked, static_cast<tarmin::ResourceContext*>(nullptr)}) {
        overlay->SetSelectedTracker(-1, 0);
        testing::internal::CaptureStdout();  // the writer's line
        tarmin::PairingOutcome outcome =
            tarmin::PairTrackerWithSerial(overlay.get(), "TRK-5", record, saveWith);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(outcome.paired());
        EXPECT_EQ(outcome.position, 2);
        EXPECT_FALSE(outcome.saved);
        EXPECT_EQ(PairedSerial(), "TRK-5");
        EXPECT_EQ(overlay->SelectedTracker().position, 2);
        EXPECT_EQ(FileNow(), kFileBefore);
    }
}

}  // namespace
