// InitOverlay creates the resource context, the settings record, the user
// settings and the keyboard manager on the given resource tree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "config/resource_context.h"
#include "config/settings.h"
#include "config/user_settings.h"
#include "engine/engine_state.h"
#include "engine/tarmin_overlay.h"
#include "engine_testing/engine_test_support.h"
#include "keyboard/keyboard_manager.h"
#include "testing/test_support.h"

namespace {

using testing_support::RunInChild;
using testing_support::TempDir;

using engine_test::WaitUntilRunning;

TEST(EngineObjects, InitOverlayBuildsThemOnTheGivenTree) {
    TempDir root;
    testing_support::CopyTree(testing_support::TestDirectory() + "/Resources", root / "Resources");
    root.Write("Resources/settings.json",
               R"({"keyboardIndex":0,"keyboards":[{"model":"K.obj","name":"K","skins":null}],)"
               R"("skinIndex":3,"trackerId":"LHR-7"})");
    testing_support::MakeDirs(root / "vudaVideo");
    auto r = RunInChild([&] {
        CHILD_CHECK(::chdir(root.path().c_str()) == 0);  // the engine's "logs" go here
        StopLoggingData();  // before any ResourceContext: nothing happens
        CHILD_CHECK(InitOverlay(root.path().c_str(), testing_support::PickFreeHostPort()) == 0);
        tarmin::EngineState& e = tarmin::Engine();
        auto resources = e.resources.load();
        auto settings = e.settings.load();
        auto manager = e.keyboardManager.load();
        CHILD_CHECK(resources && settings && e.userSettings.load() && manager);
        CHILD_CHECK(resources->GetBaseDirectory() == root.path());
        CHILD_CHECK(std::string(settings->keyboards.at(0).name) == "K");
        CHILD_CHECK(settings->skinIndex == 0);
        CHILD_CHECK(manager->GetPairedTrackerId() == "LHR-7");
        CHILD_CHECK(resources->StartDataLogging("run"));
        StopLoggingData();
        CHILD_CHECK(!resources->GetDataLoggingState().active);
        WaitUntilRunning();
        StopOverlay();
        // The objects outlive StopOverlay.
        CHILD_CHECK(e.keyboardManager.load() && e.resources.load());
        return 0;
    });
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("[Error] Keyboard Manager"), std::string::npos) << r.out;
}

TEST(EngineObjects, BrokenSettingsEndTheProcessInsideInitOverlay) {
    TempDir root;
    root.Write("Resources/settings.json", "{");
    auto r = RunInChild([&] {
        InitOverlay(root.path().c_str(), testing_support::PickFreeHostPort());
        return 0;
    });
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Morvanti Keyboard Overlay: Problem parsing settings file\n");
}

}  // namespace
