// Skin profiles: the combined texture list, the per-skin slot tables and the
// fatal path.
#include "config/skin_profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/resource_context.h"
#include "testing/test_support.h"

namespace {

using tarmin::MovaTexture;
using tarmin::ResourceContext;
using tarmin::Settings;
using tarmin::TextureUnitTable;
using testing_support::TempDir;

// Builds the text of a profile, so {{"a.png", "mainTexture"}} becomes
// {"textures":[{"filename":"a.png","uniform":"mainTexture"}]}. Names are pasted in without
// escaping, so a quote or a backslash in one would change the JSON. An empty list gives
// {"textures":[]}.
std::string Profile(std::initializer_list<std::pair<const char*, const char*>> textures) {
    std::string text = "{\"textures\":[";
    bool first = true;
    for (auto& [file, uniform] : textures) {
        if (!first) text += ",";
        first = false;
        text += std::string("{\"filename\":\"") + file + "\",\"uniform\":\"" + uniform + "\"}";
    }
    return text + "]}";
}

// A keyboard "Board" whose skins hold the given profile texts (null: no profile).
struct SkinTree {
    // A skin with a null profile still gets its directory, so a later failure is about the profile
    // file and not about the directory. Skins are added in the order given, and the texture
    // indices expected by the tests depend on that order.
    explicit SkinTree(std::vector<std::pair<std::string, const char*>> skins) {
        tarmin::KeyboardEntry kb;
        tarmin::StoreNameField(kb.name, "Board");
        tarmin::StoreNameField(kb.model, "Board.obj");
        for (auto& [skin, profile] : skins) {
            tarmin::NameField name{};
            tarmin::StoreNameField(name, skin);
            kb.skins.push_back(name);
            testing_support::MakeDirs(dir / ("Resources/Board/" + skin));
            if (profile) dir.Write("Resources/Board/" + skin + "/profile.json", profile);
        }
        settings.keyboards.push_back(kb);
        rc.SetBaseDirectory(dir.path().c_str());
    }
    // The combined list is returned, while the slot tables arrive in the member "tables", one for
    // each skin in skin order.
    std::vector<MovaTexture> Load() { return rc.LoadSkinProfiles(settings, tables); }
    // Declared before "rc" so that the directory is still there while "rc" is destroyed.
    TempDir dir;
    ResourceContext rc;
    Settings settings;
    std::vector<TextureUnitTable> tables;
};

TEST(SkinProfiles, SlotTables) {
    const std::string mainNormal = Profile({{"a.png", "mainTexture"}, {"n.png", "normalMap"}});
    const std::string mainOnly = Profile({{"b.png", "mainTexture"}});
    const std::string emissiveMain = Profile({{"e.png", "emissive"}, {"m.png", "mainTexture"}});
    const std::string specular = Profile({{"s.png", "specular"}});
    const std::string twice = Profile({{"1.png", "normalMap"}, {"2.png", "normalMap"}});
    // Each table has four slots that start as {0, 1, 2, 3}, and a texture puts its index in the
    // combined list into the slot of its uniform: mainTexture is slot 0, normalMap slot 1,
    // emissive slot 3. In "two skins" the first skin adds entries 0 and 1, so b.png is entry 2 and
    // skin B gets {2, 1, 2, 3}. In "emissive first" slot 3 becomes 0 and slot 0 becomes 1.
    struct Case {
        const char* label;
        std::vector<std::pair<std::string, const char*>> skins;
        size_t entries;
        std::vector<TextureUnitTable> tables;
    } cases[] = {
        {"two skins",
         {{"A", mainNormal.c_str()}, {"B", mainOnly.c_str()}},
         3,
         {{0, 1, 2, 3}, {2, 1, 2, 3}}},
        {"emissive first", {{"A", emissiveMain.c_str()}}, 2, {{1, 1, 2, 0}}},
        {"no skins", {}, 0, {}},
        {"no textures key", {{"A", "{}"}}, 0, {{0, 1, 2, 3}}},
        {"textures null", {{"A", "{\"textures\":null}"}}, 0, {{0, 1, 2, 3}}},
        {"textures {}", {{"A", "{\"textures\":{}}"}}, 0, {{0, 1, 2, 3}}},
        {"unknown uniform fills slot 0", {{"A", specular.c_str()}}, 1, {{0, 1, 2, 3}}},
        {"same slot twice: the later wins, both stay", {{"A", twice.c_str()}}, 2, {{0, 1, 2, 3}}},
        {"count runs over skins",
         {{"A", twice.c_str()}, {"B", specular.c_str()}},
         3,
         {{0, 1, 2, 3}, {2, 1, 2, 3}}},
    };
    // The tree is new for each case, so the count of entries starts from zero again.
    for (Case& c : cases) {
        SkinTree tree(c.skins);
        std::vector<MovaTexture> list = tree.Load();
        EXPECT_EQ(list.size(), c.entries) << c.label;
        EXPECT_EQ(tree.tables, c.tables) << c.label;
    }
}

TEST(SkinProfiles, EntriesNameTheirFiles) {
    const std::string a = Profile({{"a.png", "mainTexture"}, {"n.png", "normalMap"}});
    const std::string b = Profile({{"b.png", "emissive"}});
    SkinTree tree({{"Graphite", a.c_str()}, {"Sandstone", b.c_str()}});
    std::vector<MovaTexture> list = tree.Load();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_STREQ(list[0].filename, "a.png");
    EXPECT_STREQ(list[0].uniform, "mainTexture");
    // Directories are stored with backslashes although the tree on disk was made with forward
    // slashes.
    EXPECT_STREQ(list[0].directory, "Resources\\Board\\Graphite");
    EXPECT_STREQ(list[2].directory, "Resources\\Board\\Sandstone");
    // b.png is the third entry over both skins, index 2, and its uniform is emissive, so only slot
    // 3 differs from the starting table.
    EXPECT_EQ(tree.tables[1], (TextureUnitTable{0, 1, 2, 2}));
    // The image is written after the load, which shows that loading needs the profiles but not the
    // images they name.
    tree.dir.Write("Resources/Board/Sandstone/b.png", "img");
    // ResolvePath must turn the backslash form into the path of the real file, otherwise the read
    // below gives an empty string.
    std::string path =
        tree.rc.ResolvePath(std::string(list[2].directory) + "\\" + list[2].filename);
    EXPECT_EQ(testing_support::ReadFileOrEmpty(path), "img");
}

// A document of null counts as a profile without textures, while an array or empty text is
// refused. An object under "textures" is refused here because it has a member; the empty one is
// accepted in SlotTables.
TEST(SkinProfiles, ParseRules) {
    struct Case {
        std::string text;
        bool ok;
    } cases[] = {
        {Profile({{"a", "b"}}), true},
        {"null", true},
        {"{\"textures\":[]}", true},
        {"{\"textures\":{\"a\":1}}", false},
        {"{\"textures\":3}", false},
        {"{\"textures\":[null]}", false},
        {"{\"textures\":[{\"filename\":\"a\"}]}", false},
        {"{\"textures\":[{\"uniform\":\"a\"}]}", false},
        {"{\"textures\":[{\"filename\":1,\"uniform\":\"a\"}]}", false},
        {"{\"textures\":[{\"filename\":\"a\",\"uniform\":null}]}", false},
        {Profile({{"a", "b"}}) + "{}", false},
        {"\n" + Profile({{"a", "b"}}) + "\n", true},
        {"[]", false},
        {"", false},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, std::string>> textures;
        EXPECT_EQ(tarmin::ParseSkinProfileText(c.text, &textures), c.ok) << c.text;
    }
}

// The first skin is good, so the failure comes after one profile has already loaded. Two messages
// run together in "missing" because the first ends without a newline.
TEST(SkinProfiles, MissingOrBrokenProfileIsFatal) {
    const std::string good = Profile({{"a.png", "mainTexture"}});
    const std::string missing =
        "\nFailed reading, no profile exists"
        "Problem parsing profile file\n";
    // The FIFO and link cases keep "second" null so that SkinTree writes no profile there; mkfifo
    // and symlink both fail if the path already exists.
    struct Case {
        const char* label;
        const char* second;
        std::string out;
        const char* linkTo = nullptr;  // the second profile is a link to this
        bool fifo = false;             // the second profile is a FIFO
    } cases[] = {
        {"missing", nullptr, missing},
        {"broken", "{\"textures\":[{\"filename\":\"a\"}]}", "Problem parsing profile file\n"},
        {"fifo", nullptr, missing, nullptr, true},
        {"link to /dev/zero", nullptr, missing, "/dev/zero"},
    };
    for (const Case& c : cases) {
        SkinTree tree({{"A", good.c_str()}, {"B", c.second}});
        const std::string second = tree.dir / "Resources/Board/B/profile.json";
        if (c.fifo) {
            ASSERT_EQ(::mkfifo(second.c_str(), 0600), 0);
        }
        if (c.linkTo) {
            ASSERT_EQ(::symlink(c.linkTo, second.c_str()), 0);
        }
        // The fatal path ends the process, so it runs in a child. The time limit catches a load
        // that blocks on opening the FIFO or reads /dev/zero without end, and an exit code of 0
        // would mean that Load had returned.
        auto r = testing_support::RunInChild(
            [&] {
                tree.Load();
                return 0;
            },
            10);
        EXPECT_FALSE(r.timedOut) << c.label;
        EXPECT_EQ(r.exitCode, 1) << c.label;
        EXPECT_EQ(r.out, c.out) << c.label;
        EXPECT_EQ(r.err, "Morvanti Keyboard Overlay: Problem parsing profile file\n") << c.label;
    }
}

TEST(SkinProfiles, ShippedTreeNamesTwoSkins) {
    ResourceContext rc;
    rc.SetBaseDirectory(testing_support::TestDirectory().c_str());
    Settings s = rc.LoadSettings();
    // The sizes are asserted, not just expected, because the lines after them index into the
    // vectors.
    ASSERT_EQ(s.keyboards.size(), 1u);
    EXPECT_STREQ(s.keyboards[0].name, "TarminBoard");
    EXPECT_STREQ(s.keyboards[0].model, "TarminBoard.obj");
    ASSERT_EQ(s.keyboards[0].skins.size(), 2u);
    EXPECT_STREQ(s.keyboards[0].skins[0].data(), "Graphite");
    EXPECT_STREQ(s.keyboards[0].skins[1].data(), "Sandstone");
}

}  // namespace
