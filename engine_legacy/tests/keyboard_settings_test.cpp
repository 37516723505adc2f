// The keyboard settings file: what it holds, and every way it can be wrong.
#include "legacy/keyboard_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "testing/test_support.h"

namespace {

using tarmin::legacy::KeyboardSettings;
using tarmin::legacy::KeyboardSettingsError;
using tarmin::legacy::LoadKeyboardSettings;
using tarmin::legacy::ParseKeyboardSettings;

TEST(KeyboardSettings, ModelAndTexturesInFileOrderOtherKeysIgnored) {
    KeyboardSettings s = ParseKeyboardSettings(
        R"({"version": 3, "keyboard": "TarminBoard\\TarminBoard.obj",
            "textures": [{"filename": "a.png", "uniform": "mainTexture", "note": 1},
                         {"uniform": "normalMap", "filename": "b.png"},
                         {"filename": "c.png", "uniform": "ambientOcclusion"},
                         {"filename": "d.png", "uniform": "emissive"}]})");
    EXPECT_STREQ(s.keyboard, "TarminBoard\\TarminBoard.obj");
    ASSERT_EQ(s.textures.size(), 4u);
    const char* files[] = {"a.png", "b.png", "c.png", "d.png"};
    const char* uniforms[] = {"mainTexture", "normalMap", "ambientOcclusion", "emissive"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_STREQ(s.textures[i].filename, files[i]);
        EXPECT_STREQ(s.textures[i].uniform, uniforms[i]);
    }
    EXPECT_TRUE(ParseKeyboardSettings(R"({"keyboard": "k.obj", "textures": []})").textures.empty());
}

TEST(KeyboardSettings, LongestNamesFitLongerOnesAreRefused) {
    const std::string fits(259, 'n');
    KeyboardSettings s =
        ParseKeyboardSettings(R"({"keyboard": ")" + fits + R"(", "textures": [{"filename": ")" +
                              fits + R"(", "uniform": ")" + fits + R"("}]})");
    EXPECT_EQ(std::string(s.keyboard), fits);
    EXPECT_EQ(std::string(s.textures[0].uniform), fits);

    // A cut name would name another file or uniform.
    const std::string over(260, 'n');
    for (const std::string& text :
         {R"({"keyboard": ")" + over + R"(", "textures": []})",
          R"({"keyboard": "k", "textures": [{"filename": ")" + over + R"(", "uniform": "u"}]})",
          R"({"keyboard": "k", "textures": [{"filename": "f", "uniform": ")" + over + R"("}]})"}) {
        EXPECT_THROW(ParseKeyboardSettings(text), KeyboardSettingsError) << text.substr(0, 40);
    }
}

TEST(KeyboardSettings, ATextThatBreaksARuleIsRefusedWithWhatIsWrong) {
    struct Case {
        const char* text;
        const char* says;
    } cases[] = {
        {"", "not JSON"},
        {"{\"keyboard\": \"k\", \"textures\": []} x", "not JSON"},
        {"[1, 2]", "not a JSON object"},
        {R"({"textures": []})", "\"keyboard\" is missing"},
        {R"({"keyboard": "k"})", "\"textures\" is missing"},
        {R"({"keyboard": 7, "textures": []})", "\"keyboard\" is not a string"},
        {R"({"keyboard": "k", "textures": {"filename": "f", "uniform": "u"}})",
         "\"textures\" is not a list"},
        {R"({"keyboard": "k", "textures": ["f.png"]})", "\"textures\"[0] is not an object"},
        {R"({"keyboard": "k", "textures": [{"filename": "f", "uniform": "u"}, {"filename": "g"}]})",
         "\"textures\"[1].\"uniform\" is missing"},
        {R"({"keyboard": "k", "textures": [{"filename": null, "uniform": "u"}]})",
         "\"textures\"[0].\"filename\" is not a string"},
    };
    for (const auto& c : cases) {
        try {
            ParseKeyboardSettings(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const KeyboardSettingsError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos)
                << c.text << " -> " << e.what();
        }
    }
}

TEST(KeyboardSettings, FileIsNamedRelativeToTheBaseDirectory) {
    testing_support::TempDir dir;
    dir.Write("settings/kb.json", R"({"keyboard": "m.obj", "textures": []})");
    EXPECT_STREQ(LoadKeyboardSettings(dir.path(), "settings\\kb.json").keyboard, "m.obj");
    EXPECT_STREQ(LoadKeyboardSettings(dir.path(), "settings/kb.json").keyboard, "m.obj");

    // A FIFO is refused without waiting for a writer.
    ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
    for (const char* name : {"missing.json", "settings", "", "fifo.json"}) {
        try {
            LoadKeyboardSettings(dir.path(), name);
            ADD_FAILURE() << "read: " << name;
        } catch (const KeyboardSettingsError& e) {
            EXPECT_NE(std::string(e.what()).find(dir.path()), std::string::npos) << e.what();
        }
    }
    dir.Write("bad.json", "{");
    EXPECT_THROW(LoadKeyboardSettings(dir.path(), "bad.json"), KeyboardSettingsError);
}

}  // namespace
