// Keyboard manager: key names, key colours and shape registration, hands
// parameters, and loading and saving through the user settings.
#include "keyboard/keyboard_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "config/resource_context.h"
#include "config/settings.h"
#include "config/user_settings.h"
#include "keyboard/key_names.h"
#include "testing/test_support.h"

namespace {

using tarmin::HandsParams;
using tarmin::KeyboardManager;
using tarmin::KeyboardState;
using tarmin::KeyShapeColor;
using tarmin::KeyShapeRef;
using tarmin::Shape;
using testing_support::ReadFileOrEmpty;
using testing_support::TempDir;

std::string SampleText() {
    return ReadFileOrEmpty(testing_support::TestDirectory() + "/Resources/user_settings.json");
}

// A resource tree, optionally holding a user-settings text, with the engine's
// three objects on it.
struct Fixture {
    explicit Fixture(const char* userSettings) {
        testing_support::MakeDirs(dir / "Resources");
        if (userSettings) dir.Write("Resources/user_settings.json", userSettings);
        rc.SetBaseDirectory(dir.path().c_str());
        testing::internal::CaptureStdout();
        manager = std::make_unique<KeyboardManager>(&rc, &user);
        out = testing::internal::GetCapturedStdout();
    }
    std::string File() const { return dir / "Resources/user_settings.json"; }
    TempDir dir;
    tarmin::ResourceContext rc;
    tarmin::UserSettings user{&rc};
    std::unique_ptr<KeyboardManager> manager;
    std::string out;
};

// Stand-ins for the renderer's shapes: distinct addresses the manager never dereferences.
struct FakeShapes {
    explicit FakeShapes(std::vector<std::string> names) : names(std::move(names)) {
        storage.resize(this->names.size());
    }
    Shape* At(size_t i) { return reinterpret_cast<Shape*>(&storage[i]); }
    std::vector<KeyShapeRef> Refs() {
        std::vector<KeyShapeRef> refs;
        for (size_t i = 0; i < names.size(); ++i) refs.push_back({At(i), names[i]});
        return refs;
    }
    std::vector<std::string> names;
    std::vector<long> storage;
};

// The colours the rendering thread would apply, by shape.
std::map<Shape*, std::array<float, 3>> Colors(const KeyboardManager& m) {
    uint64_t version = 0;
    std::vector<KeyShapeColor> list;
    EXPECT_TRUE(m.CopyKeyColorsIfChanged(&version, &list));
    std::map<Shape*, std::array<float, 3>> out;
    for (auto& e : list) out[e.shape] = {e.color[0], e.color[1], e.color[2]};
    return out;
}

constexpr std::array<float, 3> kWhite = {1, 1, 1};

TEST(KeyNames, SpotChecksAndFiller) {
    tarmin::KeyNameTable t;
    tarmin::BuildKeyNameTable(t);
    struct Case {
        int code;
        const char* name;
    } cases[] = {{0x30, "Alpha0"},      {0x39, "Alpha9"},      {0x41, "A"},
                 {0x5A, "Z"},           {0x60, "Keypad0"},     {0x69, "Keypad9"},
                 {0x70, "F1"},          {0x7B, "F12"},         {0x08, "Backspace"},
                 {0x20, "Space"},       {0x5B, "LeftWindows"}, {0x5C, "RightWindow"},
                 {0x6D, "KeypadMinus"}, {0xA5, "RightAlt"},    {0xB3, "Media_Play"},
                 {0xC0, "BackQuote"},   {0xDE, "Quote"}};
    for (const Case& c : cases) EXPECT_STREQ(t[c.code], c.name) << c.code;
    int named = 0;
    for (const char* name : t) {
        if (std::strcmp(name, tarmin::kUnnamedKey) != 0) ++named;
    }
    EXPECT_EQ(named, 107);
    EXPECT_STREQ(t[0x6C], "                   ");
    EXPECT_EQ(std::strlen(tarmin::kUnnamedKey), 19u);
    EXPECT_STREQ(t[0], tarmin::kUnnamedKey);
    EXPECT_STREQ(t[255], tarmin::kUnnamedKey);
}

TEST(KeyColors, ColourRuleAndLookups) {
    Fixture f(nullptr);
    KeyboardManager& m = *f.manager;
    FakeShapes shapes({"Space", "RightWindow", "A", "A"});
    m.RegisterKeyShapeRefs(shapes.Refs());
    for (auto& [shape, color] : Colors(m)) EXPECT_EQ(color, kWhite);

    m.SetKeyColorByName("Space", 256, 128, -1);
    EXPECT_EQ(Colors(m)[shapes.At(0)], (std::array<float, 3>{0, 128 / 255.0f, 1}));

    m.SetKeyColorByScanCode(0x5C, 0, 255, 0);
    EXPECT_EQ(Colors(m)[shapes.At(1)], (std::array<float, 3>{0, 1, 0}));

    // Two shapes named "A": the index keeps the later one.
    m.SetKeyColorByName("A", 255, 0, 0);
    EXPECT_EQ(Colors(m)[shapes.At(2)], kWhite);
    EXPECT_EQ(Colors(m)[shapes.At(3)], (std::array<float, 3>{1, 0, 0}));

    auto before = Colors(m);
    m.SetKeyColorByScanCode(0x6C, 9, 9, 9);
    m.SetKeyColorByScanCode(-1, 9, 9, 9);
    m.SetKeyColorByScanCode(256, 9, 9, 9);
    m.SetKeyColorByScanCode(300, 9, 9, 9);
    m.SetKeyColorByName("NoSuchKey", 9, 9, 9);
    EXPECT_EQ(Colors(m), before);

    m.SetAllKeysColor(0, 0, 51);
    auto all = Colors(m);
    EXPECT_EQ(all[shapes.At(0)], (std::array<float, 3>{0, 0, 0.2f}));
    EXPECT_EQ(all[shapes.At(2)], kWhite) << "an index-less shape is not coloured";

    // A new registration starts over: every key white again.
    m.RegisterKeyShapeRefs(shapes.Refs());
    for (auto& [shape, color] : Colors(m)) EXPECT_EQ(color, kWhite);
}

TEST(KeyColors, NothingBeforeRegistrationOrAfterClearing) {
    Fixture f(nullptr);
    KeyboardManager& m = *f.manager;
    m.SetAllKeysColor(1, 2, 3);
    m.SetKeyColorByName("Space", 1, 2, 3);
    EXPECT_TRUE(Colors(m).empty());

    FakeShapes shapes({"Space"});
    m.RegisterKeyShapeRefs(shapes.Refs());
    m.ClearKeyShapes();
    m.SetKeyColorByName("Space", 1, 2, 3);
    EXPECT_TRUE(Colors(m).empty());
}

TEST(KeyColors, CopyOnlyWhenChanged) {
    Fixture f(nullptr);
    KeyboardManager& m = *f.manager;
    FakeShapes shapes({"Space"});
    m.RegisterKeyShapeRefs(shapes.Refs());
    uint64_t version = 0;
    std::vector<KeyShapeColor> list;
    EXPECT_TRUE(m.CopyKeyColorsIfChanged(&version, &list));
    EXPECT_FALSE(m.CopyKeyColorsIfChanged(&version, &list));
    m.SetKeyColorByName("Unknown", 1, 1, 1);
    EXPECT_FALSE(m.CopyKeyColorsIfChanged(&version, &list));
    m.SetKeyColorByName("Space", 0, 0, 0);
    EXPECT_TRUE(m.CopyKeyColorsIfChanged(&version, &list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].color[0], 0.0f);
}

// Colour writes from other threads while the rendering thread registers,
// copies and clears shapes. Run under ThreadSanitizer as well.
TEST(KeyColors, ConcurrentWritesRegistrationAndClearing) {
    Fixture f(nullptr);
    KeyboardManager& m = *f.manager;
    FakeShapes shapes({"Space", "A", "B", "Return"});
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; !stop; ++i) {
                m.SetKeyColorByName("Space", i, t, 0);
                m.SetKeyColorByScanCode(0x41, t, i, 0);
                m.SetAllKeysColor(i, i, t);
                m.Update([&](KeyboardState& s) { s.videoOffset[0] += 0.01f; });
            }
        });
    }
    uint64_t version = 0;
    std::vector<KeyShapeColor> list;
    for (int frame = 0; frame < 2000; ++frame) {
        if (frame % 100 == 0) m.RegisterKeyShapeRefs(shapes.Refs());
        if (frame % 100 == 50) m.ClearKeyShapes();
        if (m.CopyKeyColorsIfChanged(&version, &list)) {
            for (auto& e : list) {
                ASSERT_GE(e.color[0], 0.0f);
                ASSERT_LE(e.color[0], 1.0f);
            }
        }
        KeyboardState s = m.Get();
        (void)s;
    }
    stop = true;
    for (auto& w : writers) w.join();
}

TEST(HandsParamsTest, RefreshCopiesTheBlockOfTheMode) {
    Fixture f(nullptr);
    KeyboardManager& m = *f.manager;
    m.Update([](KeyboardState& s) {
        s.ghostParams.opacity = 0.1f;
        s.blueParams.opacity = 0.2f;
        s.seethruParams.opacity = 0.3f;
    });
    struct Case {
        int mode;
        float opacity;
    } cases[] = {{1, 0.2f}, {3, 0.2f}, {2, 0.3f}, {-1, 0.3f}, {0, 0.1f}};
    for (const Case& c : cases) {
        m.Update([&](KeyboardState& s) { s.handsMode = c.mode; });
        m.RefreshCurrentHandsParams();
        EXPECT_EQ(m.Get().currentHandsParams.opacity, c.opacity) << c.mode;
    }
    EXPECT_EQ(m.HandsModeByName().at("ghost"), 0);
    EXPECT_EQ(m.HandsModeByName().at("blue"), 1);
    EXPECT_EQ(m.HandsModeByName().at("seethru"), 2);
}

void ExpectParams(const HandsParams& p, std::array<float, 5> v, const char* label) {
    EXPECT_EQ(p.color[0], v[0]) << label;
    EXPECT_EQ(p.color[1], v[1]) << label;
    EXPECT_EQ(p.color[2], v[2]) << label;
    EXPECT_EQ(p.opacity, v[3]) << label;
    EXPECT_EQ(p.segmentationThreshold, v[4]) << label;
}

TEST(KeyboardManagerSettings, MissingFileGivesDefaultsAndTheErrorLineOnce) {
    Fixture f(nullptr);
    EXPECT_EQ(f.out,
              "\nFailed reading user settings file."
              "[Error] Keyboard Manager: Loading user settings failed.\n");
    KeyboardState s = f.manager->Get();
    EXPECT_TRUE(s.keyboardVisible);
    EXPECT_TRUE(s.handsVisible);
    EXPECT_EQ(s.handsMode, 0);
    const std::array<float, 5> defaults = {0, 0.6f, 0.8f, 1.0f, 0.4f};
    ExpectParams(s.currentHandsParams, defaults, "current");
    ExpectParams(s.ghostParams, defaults, "ghost");
    EXPECT_EQ((std::array<float, 3>{s.videoOffset[0], s.videoOffset[1], s.videoOffset[2]}),
              (std::array<float, 3>{0.01f, -0.03f, -0.91f}));
    EXPECT_EQ(
        (std::array<float, 3>{s.keyboardRotation[0], s.keyboardRotation[1], s.keyboardRotation[2]}),
        (std::array<float, 3>{0.6f, -2.2f, 0}));
    EXPECT_EQ(s.fixedViewAngles[0], 25);
    EXPECT_EQ(s.fixedViewOffset[1], 3.998f);
    EXPECT_EQ(s.viewMatrix[0], 1);
    EXPECT_EQ(s.viewMatrix[1], 0);

    // The save writes these values and the constructor's per-mode blocks: the sample.
    EXPECT_EQ(f.manager->SaveUserSettings(), 0);
    std::string saved = ReadFileOrEmpty(f.File());
    EXPECT_EQ(saved.find('\n'), std::string::npos);
    tarmin::UserSettingsFields back;
    ASSERT_EQ(tarmin::ParseUserSettingsText(saved, &back), tarmin::kUserSettingsLoaded);
    EXPECT_EQ(back.video_tz, -0.91f);
    EXPECT_EQ(back.seethru_hands_color[2], 0.8f);
    // The shipped sample holds exactly these defaults and the record's overlay defaults.
    EXPECT_EQ(saved, SampleText());
}

TEST(KeyboardManagerSettings, SampleRoundTripsByteForByte) {
    const std::string sample = SampleText();
    Fixture f(sample.c_str());
    EXPECT_EQ(f.out, "");
    EXPECT_EQ(f.manager->SaveUserSettings(), 0);
    EXPECT_EQ(ReadFileOrEmpty(f.File()), sample);
}

TEST(KeyboardManagerSettings, LoadedCurrentParamsStayUntilRefreshed) {
    std::string text = SampleText();
    auto replace = [&](const std::string& from, const std::string& to) {
        size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    replace("\"hands_color\":[0.0,0.600000023841858,0.800000011920929]", "\"hands_color\":[1,0,0]");
    replace("\"hands_rendering_mode\":0", "\"hands_rendering_mode\":1");
    replace("\"show_keyboard\":true", "\"show_keyboard\":false");
    replace("\"video_tx\":0.00999999977648258", "\"video_tx\":2.5");
    Fixture f(text.c_str());
    KeyboardState s = f.manager->Get();
    EXPECT_FALSE(s.keyboardVisible);
    EXPECT_EQ(s.handsMode, 1);
    EXPECT_EQ(s.currentHandsParams.color[0], 1.0f) << "not the blue block";
    EXPECT_EQ(s.videoOffset[0], 2.5f);
    f.manager->RefreshCurrentHandsParams();
    EXPECT_EQ(f.manager->Get().currentHandsParams.color[0], 0.0f);
}

TEST(KeyboardManagerSettings, ModeOutsideTheThreeLoadsAsGhost) {
    std::string text = SampleText();
    text.replace(text.find("\"hands_rendering_mode\":0"), 24, "\"hands_rendering_mode\":7");
    Fixture f(text.c_str());
    EXPECT_EQ(f.manager->Get().handsMode, 0);
}

TEST(KeyboardManagerSettings, SaveKeepsTheOverlayGroupAndReportsFailure) {
    Fixture f(SampleText().c_str());
    f.user.Update([](tarmin::UserSettingsFields& u) { u.overlay.width = 2.0f; });
    f.manager->Update([](KeyboardState& s) { s.handsVisible = false; });
    EXPECT_EQ(f.manager->SaveUserSettings(), 0);
    tarmin::UserSettingsFields back;
    ASSERT_EQ(tarmin::ParseUserSettingsText(ReadFileOrEmpty(f.File()), &back), 0);
    EXPECT_EQ(back.overlay.width, 2.0f);
    EXPECT_FALSE(back.show_hands_feedback);

    ::rename((f.dir / "Resources").c_str(), (f.dir / "Moved").c_str());
    EXPECT_EQ(f.manager->SaveUserSettings(), tarmin::kUserSettingsWriteFailed);
}

TEST(KeyboardManagerSettings, RacingSavesWriteTheLaterStateWhole) {
    Fixture f(SampleText().c_str());
    for (int round = 0; round < 10; ++round) {
        std::thread a([&] {
            f.manager->Update([&](KeyboardState& s) { s.videoOffset[2] = round; });
            f.manager->SaveUserSettings();
        });
        std::thread b([&] {
            f.manager->Update([&](KeyboardState& s) { s.keyboardRotation[1] = round + 100; });
            f.manager->SaveUserSettings();
        });
        a.join();
        b.join();
        tarmin::UserSettingsFields back;
        ASSERT_EQ(tarmin::ParseUserSettingsText(ReadFileOrEmpty(f.File()), &back), 0);
        // Both changes were made before the later save, which wrote them both.
        EXPECT_EQ(back.video_tz, round);
        EXPECT_EQ(back.kbd_ry, round + 100);
    }
}

TEST(KeyboardManagerSettings, PairedTrackerIdComesFromTheCurrentSettings) {
    Fixture f(nullptr);
    EXPECT_EQ(f.manager->GetPairedTrackerId(), "") << "no record given";
    tarmin::SettingsRecord record;
    KeyboardManager manager(&f.rc, &f.user, &record);
    EXPECT_EQ(manager.GetPairedTrackerId(), "") << "no Settings published";
    auto settings = std::make_shared<tarmin::Settings>();
    tarmin::StoreNameField(settings->trackerId, "LHR-42");
    record.store(settings);
    EXPECT_EQ(manager.GetPairedTrackerId(), "LHR-42");
    auto changed = std::make_shared<tarmin::Settings>(*settings);
    tarmin::StoreNameField(changed->trackerId, "LHR-43");
    record.store(changed);
    EXPECT_EQ(manager.GetPairedTrackerId(), "LHR-43") << "read at each call";
}

}  // namespace

namespace {

// A user's file with one wrong value loads as the defaults, but what the
// user wrote is not lost: the error line names the file, the key and why,
// and the first save keeps the file beside itself under a name no earlier
// kept file has, before writing the defaults over it.
TEST(KeyboardManagerSettings, FileThatFailedToLoadIsKeptBeforeTheFirstSave) {
    std::string text = SampleText();
    const std::string key = "\"show_keyboard\":";
    const size_t at = text.find(key);
    ASSERT_NE(at, std::string::npos);
    text.replace(at + key.size(), text.find_first_of(",}", at) - at - key.size(), "\"yes\"");
    struct Case {
        const char* label;
        std::vector<std::string> earlier;  // kept files already there
        std::string keptAs;
    } cases[] = {
        {"first", {}, ".unreadable"},
        {"after two", {".unreadable", ".unreadable.1"}, ".unreadable.2"},
    };
    for (const Case& c : cases) {
        Fixture f(text.c_str());
        for (const std::string& suffix : c.earlier) f.dir.Write("Resources/user_settings.json" + suffix, "earlier");
        EXPECT_EQ(f.out,
                  "[Error] Keyboard Manager: Loading user settings failed.\n"
                  "[Error] Keyboard Manager: " + f.File() +
                      ": \"show_keyboard\" is not a boolean; the defaults are used\n")
            << c.label;
        EXPECT_TRUE(f.manager->Get().keyboardVisible) << c.label;

        testing::internal::CaptureStdout();
        EXPECT_EQ(f.manager->SaveUserSettings(), 0) << c.label;
        EXPECT_EQ(f.manager->SaveUserSettings(), 0) << c.label;
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(said, "Kept the user settings file that failed to load as " + f.File() +
                            c.keptAs + "\n")
            << c.label;
        EXPECT_EQ(ReadFileOrEmpty(f.File() + c.keptAs), text) << c.label;
        for (const std::string& suffix : c.earlier) {
            EXPECT_EQ(ReadFileOrEmpty(f.File() + suffix), "earlier") << c.label;
        }
        EXPECT_NE(ReadFileOrEmpty(f.File()), text) << c.label;  // the defaults now
    }
}

// A file that loaded, or none at all, is saved over without a kept copy.
TEST(KeyboardManagerSettings, LoadedOrMissingFileIsSavedWithoutAKeptCopy) {
    const std::string sample = SampleText();
    for (const char* text : {sample.c_str(), static_cast<const char*>(nullptr)}) {
        Fixture f(text);
        EXPECT_EQ(f.manager->SaveUserSettings(), 0);
        EXPECT_EQ(testing_support::ListDirectory(f.dir / "Resources"),
                  std::vector<std::string>{"user_settings.json"});
    }
}

}  // namespace
