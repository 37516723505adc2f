// InitOverlay creates the resource context, the settings record, the user
// settings and the keyboard manager on the given resource tree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "engine/engine_state.h"
#include "keyboard/keyboard_manager.h"
#include "config/resource_context.h"
#include "config/settings.h"
#include "engine/tarmin_overlay.h"
#include "config/user_settings.h"
#include "testing/test_support.h"

namespace {

using testing_support::RunInChild;
using testing_support::TempDir;

void WaitUntilRunning() {
    for (int i = 0; i < 2000 && !tarmin::Engine().overlayRunning.load(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST(EngineObjects, InitOverlayBuildsThemOnTheGivenTree) {
    TempDir root;
    testing_support::CopyTree(testing_support::BinaryDirectory() + "/Resources",
                              root / "Resources");
    root.Write("Resources/settings.json",
               R"({"keyboardIndex":0,"keyboards":[{"model":"K.obj","name":"K","skins":null}],)"
               R"("skinIndex":3,"trackerId":"LHR-7"})");
    testing_support::MakeDirs(root / "vudaVideo");
    auto r = RunInChild([&] {
        if (::chdir(root.path().c_str()) != 0) return 11;  // the engine's "logs" go here
        StopLoggingData();  // before any ResourceContext: nothing happens
        if (InitOverlay(root.path().c_str(), 58960) != 0) return 2;
        tarmin::EngineState& e = tarmin::Engine();
        auto resources = e.resources.load();
        auto settings = e.settings.load();
        auto manager = e.keyboardManager.load();
        if (!resources || !settings || !e.userSettings.load() || !manager) return 3;
        if (resources->GetBaseDirectory() != root.path()) return 4;
        if (std::string(settings->keyboards.at(0).name) != "K") return 5;
        if (settings->skinIndex != 0) return 6;
        if (manager->GetPairedTrackerId() != "LHR-7") return 7;
        if (!resources->StartDataLogging("run")) return 8;
        StopLoggingData();
        if (resources->GetDataLoggingState().active) return 9;
        WaitUntilRunning();
        StopOverlay();
        // The objects outlive StopOverlay.
        if (!e.keyboardManager.load() || !e.resources.load()) return 10;
        return 0;
    });
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("[Error] Keyboard Manager"), std::string::npos) << r.out;
}

TEST(EngineObjects, BrokenSettingsEndTheProcessInsideInitOverlay) {
    TempDir root;
    root.Write("Resources/settings.json", "{");
    auto r = RunInChild([&] {
        InitOverlay(root.path().c_str(), 58960);
        return 0;
    });
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Morvanti Keyboard Overlay: Problem parsing settings file\n");
}

}  // namespace
