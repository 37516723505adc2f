// "Resources\settings.json": the reader's type rules, the writer's exact form,
// the fatal path and concurrent saves.
#include "config/settings.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <thread>

#include "config/resource_context.h"
#include "testing/test_support.h"

namespace {

using tarmin::KeyboardEntry;
using tarmin::ParseSettingsText;
using tarmin::ResourceContext;
using tarmin::Settings;
using tarmin::SettingsToJson;
using testing_support::ReadFileOrEmpty;
using testing_support::RunInChild;
using testing_support::TempDir;

// Already in the writer's own form, with sorted keys and no spaces, so tests can compare saved
// bytes with it directly. Its one keyboard has two skins, which makes 0 the only valid
// keyboardIndex and 0 and 1 the valid skin indices.
const char kGood[] =
    R"({"keyboardIndex":0,"keyboards":[{"model":"TarminBoard.obj","name":"TarminBoard",)"
    R"("skins":[{"name":"Graphite"},{"name":"Sandstone"}]}],"skinIndex":1,"trackerId":"LHR-1"})";

std::vector<std::string> SkinNames(const KeyboardEntry& kb) {
    std::vector<std::string> out;
    for (const auto& s : kb.skins) out.emplace_back(s.data());
    return out;
}

// A settings text with one required field replaced.
std::string With(const std::string& key, const std::string& value) {
    std::string base = R"({"keyboardIndex":0,"skinIndex":0,"trackerId":"","keyboards":[]})";
    std::string needle = "\"" + key + "\":";
    size_t at = base.find(needle);
    // A key the base lacks is added as a last member, in front of the closing brace.
    if (at == std::string::npos)
        return base.substr(0, base.size() - 1) + "," + needle + value + "}";
    // The old value runs up to the next comma or brace. With("keyboardIndex", "1.9") swaps the 0
    // for 1.9 and keeps the rest. The value goes in as raw JSON, so callers quote strings
    // themselves.
    size_t end = base.find_first_of(",}", at + needle.size());
    // The base's only list is empty, so the first closing bracket after the key ends it.
    if (base[at + needle.size()] == '[') end = base.find(']', at) + 1;
    return base.substr(0, at + needle.size()) + value + base.substr(end);
}

// The pretty text differs in key order and whitespace and carries the unknown keys "extra" and
// "x". Both texts must give the same Settings, so neither order nor extra keys may matter to the
// reader.
TEST(SettingsReader, AcceptsTheFileAndItsPrettyForm) {
    const std::string pretty =
        "{\n  \"keyboardIndex\" : 0,\n  \"skinIndex\": 1,\n\t\"trackerId\": \"LHR-1\",\n"
        "  \"extra\": [1, 2],\n  \"keyboards\": [\n    {\"name\": \"TarminBoard\", \"model\": "
        "\"TarminBoard.obj\",\n     \"skins\": [{\"name\": \"Graphite\"}, {\"name\": "
        "\"Sandstone\", \"x\": 1}]}\n  ]\n}\n\n";
    for (const std::string& text : {std::string(kGood), pretty}) {
        Settings s;
        std::string error;
        ASSERT_TRUE(ParseSettingsText(text, &s, &error)) << error;
        EXPECT_EQ(s.keyboardIndex, 0);
        EXPECT_EQ(s.skinIndex, 1);
        EXPECT_STREQ(s.trackerId, "LHR-1");
        ASSERT_EQ(s.keyboards.size(), 1u);
        EXPECT_STREQ(s.keyboards[0].name, "TarminBoard");
        EXPECT_STREQ(s.keyboards[0].model, "TarminBoard.obj");
        EXPECT_EQ(SkinNames(s.keyboards[0]), (std::vector<std::string>{"Graphite", "Sandstone"}));
    }
}

// Numbers are cut toward zero, so 1.9 gives 1 and -1.9 gives -1, and true and false count as 1 and
// 0. A value outside the int range is refused, not wrapped. The three scalar fields are required.
// A list may be absent, null or {}, all meaning empty, but an object with keys is refused.
// Whitespace may follow the document; a second document or a stray character may not.
TEST(SettingsReader, TypeRules) {
    struct Case {
        std::string text;
        std::optional<int> keyboardIndex;  // nullopt: the text is refused
    } cases[] = {
        {With("keyboardIndex", "1.9"), 1},
        {With("keyboardIndex", "-1.9"), -1},
        {With("keyboardIndex", "true"), 1},
        {With("keyboardIndex", "false"), 0},
        {With("keyboardIndex", "2147483647"), 2147483647},
        {With("keyboardIndex", "-2147483648"), -2147483648},
        {With("keyboardIndex", "2147483648"), std::nullopt},
        {With("keyboardIndex", "1e20"), std::nullopt},
        {With("keyboardIndex", "\"1\""), std::nullopt},
        {With("keyboardIndex", "null"), std::nullopt},
        {With("keyboardIndex", "[]"), std::nullopt},
        {With("keyboardIndex", "{}"), std::nullopt},
        {With("skinIndex", "\"0\""), std::nullopt},
        {With("trackerId", "5"), std::nullopt},
        {With("trackerId", "null"), std::nullopt},
        {R"({"skinIndex":0,"trackerId":""})", std::nullopt},
        {R"({"keyboardIndex":0,"trackerId":""})", std::nullopt},
        {R"({"keyboardIndex":0,"skinIndex":0})", std::nullopt},
        {R"({"keyboardIndex":0,"skinIndex":0,"trackerId":""})", 0},
        {With("keyboards", "null"), 0},
        {With("keyboards", "{}"), 0},
        {With("keyboards", R"({"a":1})"), std::nullopt},
        {With("keyboards", "5"), std::nullopt},
        {With("keyboards", "\"x\""), std::nullopt},
        {With("keyboards", "[null]"), std::nullopt},
        {With("keyboards", "[1]"), std::nullopt},
        {With("keyboards", R"([{"name":"k"}])"), std::nullopt},
        {With("keyboards", R"([{"name":"k","model":7}])"), std::nullopt},
        {With("keyboards", R"([{"name":"k","model":"m","skins":null}])"), 0},
        {With("keyboards", R"([{"name":"k","model":"m","skins":{}}])"), 0},
        {With("keyboards", R"([{"name":"k","model":"m","skins":[{}]}])"), std::nullopt},
        {With("keyboards", R"([{"name":"k","model":"m","skins":[{"name":1}]}])"), std::nullopt},
        {With("keyboards", R"([{"name":"k","model":"m","skins":{"name":"s"}}])"), std::nullopt},
        {std::string(kGood) + " \n\t", 0},
        {std::string(kGood) + kGood, std::nullopt},
        {std::string(kGood) + "x", std::nullopt},
        {"null", std::nullopt},
        {"[]", std::nullopt},
        {"", std::nullopt},
        {"{\"keyboardIndex\":0,", std::nullopt},
    };
    for (const Case& c : cases) {
        Settings s;
        bool ok = ParseSettingsText(c.text, &s);
        EXPECT_EQ(ok, c.keyboardIndex.has_value()) << c.text;
        // The second test keeps the dereference below off an empty optional when a text is
        // accepted against expectation.
        if (ok && c.keyboardIndex) {
            EXPECT_EQ(s.keyboardIndex, *c.keyboardIndex) << c.text;
        }
    }
}

// The boolean rule holds for skinIndex as well as for keyboardIndex.
TEST(SettingsReader, SkinIndexTrueIsOne) {
    Settings s;
    ASSERT_TRUE(ParseSettingsText(With("skinIndex", "true"), &s));
    EXPECT_EQ(s.skinIndex, 1);
}

// The field holds 259 bytes and a NUL. With 258 letters the 2-byte character would end at byte
// 260, so it is dropped whole and 258 bytes stay. With 257 letters it ends at byte 259 and is
// kept.
TEST(SettingsReader, LongTextsAreCutAtACharacterBoundary) {
    const std::string e2 = "\xC3\xA9";  // a 2-byte character
    struct Case {
        std::string id;
        std::string stored;
    } cases[] = {
        {std::string(300, 'x'), std::string(259, 'x')},
        {std::string(258, 'a') + e2, std::string(258, 'a')},
        {std::string(257, 'a') + e2, std::string(257, 'a') + e2},
        {std::string(259, 'b'), std::string(259, 'b')},
    };
    for (const Case& c : cases) {
        Settings s;
        ASSERT_TRUE(ParseSettingsText(With("trackerId", "\"" + c.id + "\""), &s));
        EXPECT_EQ(std::string(s.trackerId), c.stored) << c.id.size();
    }
    Settings s;
    // The same limit applies to keyboard and skin names, which go into fields of the same size.
    std::string longName(400, 'k');
    ASSERT_TRUE(ParseSettingsText(
        With("keyboards", R"([{"name":")" + longName + R"(","model":"m","skins":[{"name":")" +
                              longName + R"("}]}])"),
        &s));
    EXPECT_EQ(std::string(s.keyboards[0].name), std::string(259, 'k'));
    EXPECT_EQ(std::string(s.keyboards[0].skins[0].data()), std::string(259, 'k'));
}

// The first part is a full round trip: reading kGood and writing it back gives identical bytes.
// The later parts cover what kGood lacks, namely empty lists and characters that need escapes.
TEST(SettingsWriter, ExactCompactForm) {
    Settings s;
    ASSERT_TRUE(ParseSettingsText(kGood, &s));
    EXPECT_EQ(SettingsToJson(s), kGood);

    Settings empty;
    // The indices point at nothing here, yet the text is accepted and written back unchanged; the
    // range checks belong to LoadSettings.
    ASSERT_TRUE(ParseSettingsText(R"({"keyboardIndex":2,"skinIndex":-1,"trackerId":""})", &empty));
    EXPECT_EQ(SettingsToJson(empty),
              R"({"keyboardIndex":2,"keyboards":null,"skinIndex":-1,"trackerId":""})");
    // The writer puts null for an empty list, so the reader has to take null back as empty or a
    // saved file could not be loaded again.
    Settings back;
    ASSERT_TRUE(ParseSettingsText(SettingsToJson(empty), &back));
    EXPECT_TRUE(back.keyboards.empty());

    Settings noSkins;
    ASSERT_TRUE(
        ParseSettingsText(With("keyboards", R"([{"model":"m","name":"q\"\\"}])"), &noSkins));
    // This literal holds a real tab character, while the raw string below expects a backslash and
    // a t, so the writer must escape it.
    tarmin::StoreNameField(noSkins.trackerId, "tab\there");
    EXPECT_EQ(SettingsToJson(noSkins),
              R"({"keyboardIndex":0,"keyboards":[{"model":"m","name":"q\"\\","skins":null}],)"
              R"("skinIndex":0,"trackerId":"tab\there"})");
}

// A resource tree holding the given settings text.
struct Tree {
    // An empty text means no settings file, but the Resources folder is still made. Tests can then
    // put something else in the file's place, and a missing file is not confused with a missing
    // folder.
    explicit Tree(const std::string& settings) {
        if (!settings.empty()) dir.Write("Resources/settings.json", settings);
        testing_support::MakeDirs(dir / "Resources");
        rc.SetBaseDirectory(dir.path().c_str());
    }
    std::string File() const { return dir / "Resources/settings.json"; }
    // Declared ahead of rc, so the folder outlives the context that points into it.
    TempDir dir;
    ResourceContext rc;
};

// The input has another key order, spaces and a trailing newline. Saving rewrites the whole file
// from the record, so nothing of the old layout survives.
TEST(SettingsFile, LoadThenSaveGivesTheCompactBytes) {
    const std::string pretty =
        "{ \"trackerId\" : \"LHR-1\",\n \"skinIndex\" : 1,\n"
        "\"keyboardIndex\":0, \"keyboards\": [{\"skins\":[{\"name\":"
        "\"Graphite\"},{\"name\":\"Sandstone\"}],\"name\":\"TarminBoard\","
        "\"model\":\"TarminBoard.obj\"}]}\n";
    Tree tree(pretty);
    Settings s = tree.rc.LoadSettings();
    ASSERT_TRUE(tree.rc.SaveSettings(s));
    EXPECT_EQ(ReadFileOrEmpty(tree.File()), kGood);
}

// The keyboard has skins 0 and 1, so 2 and -1 lie just outside on either side. Unlike a bad
// keyboardIndex, which is fatal, a bad skinIndex is replaced by 0 and loading goes on.
TEST(SettingsFile, SkinIndexOutsideTheKeyboardsSkinsBecomesZero) {
    for (const char* index : {"2", "-1"}) {
        std::string text = kGood;
        // The 13 is the length of "skinIndex":1 with its quotes.
        text.replace(text.find("\"skinIndex\":1"), 13, std::string("\"skinIndex\":") + index);
        Tree tree(text);
        EXPECT_EQ(tree.rc.LoadSettings().skinIndex, 0) << index;
    }
}

// Saving does not create the Resources folder; it returns false and leaves the reaction to the
// caller.
TEST(SettingsFile, SaveIntoAMissingFolderReportsFailure) {
    TempDir dir;
    ResourceContext rc;
    rc.SetBaseDirectory(dir.path().c_str());  // no Resources folder
    EXPECT_FALSE(rc.SaveSettings(Settings{}));
}

// Changes only the index and keeps the one-entry keyboard list, so 1 is the first value past its
// end. The 17 is the length of "keyboardIndex":0 with its quotes.
std::string GoodWithKeyboardIndex(const std::string& value) {
    std::string t = kGood;
    return t.replace(t.find("\"keyboardIndex\":0"), 17, "\"keyboardIndex\":" + value);
}

// The fatal path ends the process, so each case runs in a child.
TEST(SettingsFile, BrokenOrMissingFileOrUnselectableKeyboardIsFatal) {
    struct Case {
        const char* label;
        std::string text;  // empty: no file
        // Expected standard output. Only the missing file leaves a trace there; a file that was
        // read but refused leaves none.
        std::string out;
    } cases[] = {
        {"missing", "", "\nFailed reading"},
        {"two objects", std::string(kGood) + kGood, ""},
        {"string index", With("keyboardIndex", "\"1\""), ""},
        {"no keyboards", With("keyboards", "null"), ""},
        {"index past the list", GoodWithKeyboardIndex("1"), ""},
        {"negative index", GoodWithKeyboardIndex("-1"), ""},
    };
    for (const Case& c : cases) {
        Tree tree(c.text);
        // The child returns 0 if LoadSettings comes back, so exit code 1 shows that the process
        // ended inside the call.
        auto r = RunInChild([&] {
            tree.rc.LoadSettings();
            return 0;
        });
        EXPECT_EQ(r.exitCode, 1) << c.label;
        EXPECT_EQ(r.out, c.out) << c.label;
        EXPECT_EQ(r.err, "Morvanti Keyboard Overlay: Problem parsing settings file\n") << c.label;
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC defines the two macros tested above when the address or thread sanitizer is on.
constexpr bool kUnderSanitizer = true;
#else
constexpr bool kUnderSanitizer = false;
#endif

// Something in the file's place that is no regular file is the missing-file
// path: no hang on a FIFO, no endless read of a device.
TEST(SettingsFile, WhatIsNoRegularFileIsTheMissingFilePath) {
    struct Case {
        const char* label;
        // Puts one object at the settings path. The Tree is built with an empty text, so that
        // place is still free.
        std::function<void(const Tree&)> make;
    } cases[] = {
        {"fifo", [](const Tree& t) { ASSERT_EQ(::mkfifo(t.File().c_str(), 0600), 0); }},
        {"link to /dev/zero",
         [](const Tree& t) { ASSERT_EQ(::symlink("/dev/zero", t.File().c_str()), 0); }},
        {"folder", [](const Tree& t) { testing_support::MakeDirs(t.File()); }},
        {"too large",
         [](const Tree& t) {
             // Valid JSON followed by 5 MiB of spaces. Trailing whitespace is allowed, so the size
             // alone must be what gets this file refused.
             t.dir.Write("Resources/settings.json", kGood + std::string(5 << 20, ' '));
         }},
    };
    for (const Case& c : cases) {
        Tree tree("");
        c.make(tree);
        auto r = RunInChild(
            [&] {
                // A read without end fails fast instead of filling the
                // machine; sanitizers reserve more address space than this.
                if (!kUnderSanitizer) {
                    // 512u << 20 is 536870912 bytes, set as both the soft and the hard limit. It
                    // is set inside the child, so the test process keeps its own limits.
                    rlimit memory{512u << 20, 512u << 20};
                    ::setrlimit(RLIMIT_AS, &memory);
                }
                tree.rc.LoadSettings();
                return 0;
            },
            10);
        // Opening a FIFO for reading normally blocks until a writer appears, and none does here,
        // so a blocking open would show up as a timeout.
        EXPECT_FALSE(r.timedOut) << c.label;
        EXPECT_EQ(r.exitCode, 1) << c.label;
        // The trace proves that the file was treated as unread, not as read and then refused by
        // the parser.
        EXPECT_EQ(r.out, "\nFailed reading") << c.label;
        EXPECT_EQ(r.err, "Morvanti Keyboard Overlay: Problem parsing settings file\n") << c.label;
    }
}

// A resource root deeper than the original platform's 260 characters holds a
// valid file: it loads and saves.
TEST(SettingsFile, DeepInstallFolderLoadsAndSaves) {
    TempDir top;
    // Three names of 100 bytes and two slashes make 302 bytes, so the root passes 300 whatever the
    // temporary folder's own path is. Each name alone stays within the usual limit for one
    // component.
    const std::string deep =
        std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(100, 'c');
    const std::string root = top / deep;
    ASSERT_GT(root.size(), 300u);
    top.Write(deep + "/Resources/settings.json", kGood);
    auto r = RunInChild([&] {
        ResourceContext rc;
        rc.SetBaseDirectory(root.c_str());
        Settings s = rc.LoadSettings();
        CHILD_CHECK(s.keyboards.size() == 1);
        tarmin::StoreNameField(s.trackerId, "LHR-2");
        CHILD_CHECK(rc.SaveSettings(s));
        return 0;
    });
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    // The parent reads the file from disk itself, so the check does not rest on what SaveSettings
    // returned in the child.
    EXPECT_NE(ReadFileOrEmpty(root + "/Resources/settings.json").find("LHR-2"), std::string::npos);
}

// A path that no system call takes is refused with a line that says so, not
// reported as a parse problem of a file that may be valid.
TEST(SettingsFile, PathTooLongToOpenSaysSo) {
    TempDir top;
    std::string root = top.path();
    // The folder stays 10 bytes under the limit, while "/Resources/settings.json" adds 24, so the
    // file's path goes over it by 13 or 14 bytes.
    const size_t target = tarmin::kMaxPathLength - 10;  // the folder itself still opens
    // Each pass adds a slash and up to 200 letters. With 250 bytes left it adds 201, then the last
    // 49. A single byte left cannot hold a slash and a letter, so the loop stops there.
    while (target - root.size() >= 2) {
        root += "/" + std::string(std::min<size_t>(200, target - root.size() - 1), 'd');
        testing_support::MakeDirs(root);
    }
    const size_t full = root.size() + std::string("/Resources/settings.json").size();
    // Guards the setup: with a path that still fits, the child would take the missing-file path
    // and the test would check the wrong message.
    ASSERT_GT(full, tarmin::kMaxPathLength);
    auto r = RunInChild([&] {
        ResourceContext rc;
        rc.SetBaseDirectory(root.c_str());
        rc.LoadSettings();
        return 0;
    });
    EXPECT_EQ(r.exitCode, 1);
    // The message names the path as it was asked for, with its backslash, but counts the bytes of
    // the full resolved path.
    EXPECT_EQ(r.out, "Path too long: the full path of Resources\\settings.json has " +
                         std::to_string(full) + " bytes, more than " +
                         std::to_string(tarmin::kMaxPathLength) + "\n");
    EXPECT_EQ(r.err, "Morvanti Keyboard Overlay: Settings file path is too long\n");
}

// A save replaces what the link names and keeps the file's permissions.
TEST(SettingsFile, SaveKeepsPermissionsAndWritesThroughALink) {
    // No settings file is written, which leaves the name free for the link.
    Tree tree("");
    const std::string real = tree.dir.Write("private/settings.json", kGood);
    ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
    // A relative link target is resolved from the link's own folder, here Resources, so ".." leads
    // back to the tree's root.
    ASSERT_EQ(::symlink("../private/settings.json", tree.File().c_str()), 0);
    Settings s = tree.rc.LoadSettings();
    tarmin::StoreNameField(s.trackerId, "LHR-9");
    ASSERT_TRUE(tree.rc.SaveSettings(s));
    struct stat st {};
    // lstat looks at the link itself and stat, further down, at the file it names. A save that
    // renamed a new file over the link would fail the first check.
    ASSERT_EQ(::lstat(tree.File().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link is kept";
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    // The mask drops the file type and keeps the permission bits, so a save that recreated the
    // file with default permissions would show here.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(ReadFileOrEmpty(real), SettingsToJson(s));
}

// Two records of different content and length are saved from two threads. Whichever save comes
// last wins, but the file must equal one of the two texts exactly.
TEST(SettingsFile, RacingSavesLeaveOneWholeRecord) {
    Tree tree(kGood);
    Settings a = tree.rc.LoadSettings();
    Settings b = a;
    // The long serial makes one text, the second keyboard entry the other, so a mix or a leftover
    // tail of one under the other matches neither.
    tarmin::StoreNameField(a.trackerId, std::string(200, 'A'));
    b.keyboards.push_back(b.keyboards[0]);
    tarmin::StoreNameField(b.trackerId, "B");
    const std::string textA = SettingsToJson(a), textB = SettingsToJson(b);
    // A clash depends on timing, so the race is repeated: 20 rounds of 5 saves per thread. The
    // file is read only after both joins, when no save is running.
    for (int round = 0; round < 20; ++round) {
        std::thread ta([&] {
            for (int i = 0; i < 5; ++i) tree.rc.SaveSettings(a);
        });
        std::thread tb([&] {
            for (int i = 0; i < 5; ++i) tree.rc.SaveSettings(b);
        });
        ta.join();
        tb.join();
        std::string text = ReadFileOrEmpty(tree.File());
        ASSERT_TRUE(text == textA || text == textB) << text;
        Settings back;
        ASSERT_TRUE(ParseSettingsText(text, &back));
    }
    // No temporary file is left behind.
    EXPECT_EQ(testing_support::ListDirectory(tree.dir / "Resources").size(), 1u);
}

// Four threads make 10 saved changes each while a fifth makes 50 unsaved ones to the same record.
// Once all have finished and one more save has run, the file must match the record.
TEST(SettingsRecord, ConcurrentPairingsKeepTheFileEqualToTheRecord) {
    Tree tree(kGood);
    tarmin::SettingsRecord slot;
    slot.store(std::make_shared<Settings>(tree.rc.LoadSettings()));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run; the
        // objects taken by reference outlive the joins.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                std::string serial = "T" + std::to_string(t) + "-" + std::to_string(i);
                EXPECT_TRUE(tarmin::ChangeSettings(
                    slot, [&](Settings& s) { tarmin::StoreNameField(s.trackerId, serial); },
                    &tree.rc));
            }
        });
    }
    // The skin hotkey changes the record without saving while pairings run.
    threads.emplace_back([&] {
        // Flips skinIndex between 1 and 0. A flip may come after the last save, so at this point
        // the file can lag behind the record.
        for (int i = 0; i < 50; ++i) {
            tarmin::ChangeSettings(slot, [](Settings& s) { s.skinIndex = (s.skinIndex + 1) % 2; });
        }
    });
    for (auto& th : threads) th.join();
    std::shared_ptr<Settings> final = slot.load();
    // A change that does nothing still writes the current record, which brings the file level with
    // any late skin change. It publishes a new copy, but with the same content as final, so the
    // comparison below holds.
    tarmin::ChangeSettings(
        slot, [](Settings&) {}, &tree.rc);
    EXPECT_EQ(ReadFileOrEmpty(tree.File()), SettingsToJson(*final));
    EXPECT_EQ(final->keyboards.size(), 1u);
    // An emptied record has nothing to copy and change, so ChangeSettings reports false even
    // though no save was asked for.
    slot.store(nullptr);
    EXPECT_FALSE(tarmin::ChangeSettings(slot, [](Settings&) {}));
}

// The runtime host on a resource tree whose settings file is broken.
TEST(SettingsFile, RuntimeHostStopsOnABrokenSettingsFile) {
    TempDir dir;
    const std::string bin = testing_support::BinaryDirectory();
    // Copies the host and its shared libraries into a temporary folder, so the broken settings
    // file never touches the build's own Resources.
    for (const std::string& name : testing_support::ListDirectory(bin)) {
        if (name == "TarminOverlay_Runtime" || name.find(".so") != std::string::npos) {
            testing_support::CopyTree(bin + "/" + name, dir / name);
        }
    }
    testing_support::CopyTree(bin + "/Resources", dir / "Resources");
    // Written after the copy, because CopyTree brings a settings file of its own if the build has
    // one. The text stops after a colon and cannot parse.
    dir.Write("Resources/settings.json", "{\"keyboardIndex\":");
    testing_support::RunOptions options;
    options.workingDirectory = dir.path();
    // A host that started in spite of the broken file would keep running, so the time limit ends
    // the test in that case.
    options.timeoutSeconds = 20;
    auto r = testing_support::RunProcess({dir / "TarminOverlay_Runtime", std::to_string(testing_support::PickFreeHostPort())}, options);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    // Searches for the message instead of comparing the whole output, since the host may print
    // other lines as well.
    EXPECT_NE(r.err.find("Problem parsing settings file"), std::string::npos) << r.err;
}

}  // namespace
