// "Resources\user_settings.json": reading rules, partial updates, the float
// form of the writer and the file's round trip.
#include "config/user_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "config/resource_context.h"
#include "testing/test_support.h"

namespace {

using tarmin::kUserSettingsInvalid;
using tarmin::kUserSettingsLoaded;
using tarmin::kUserSettingsNoText;
using tarmin::ParseUserSettingsText;
using tarmin::UserSettingsFields;
using tarmin::UserSettingsToJson;
using testing_support::TempDir;

// The shipped sample: every value in the writer's form.
std::string Sample() {
    return testing_support::ReadFileOrEmpty(testing_support::TestDirectory() +
                                            "/Resources/user_settings.json");
}

// Changes the first match only. A pattern that is not found fails the test but returns the text
// unchanged, as a function with a return value cannot use ASSERT. Patterns start with the opening
// quote of the key, so "hands_color" does not match inside "blue_hands_color".
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(UserSettingsText, SampleLoadsAndWritesBackByteForByte) {
    const std::string sample = Sample();
    // Stops here if the sample could not be read, since empty text would only show up below as
    // kUserSettingsNoText.
    ASSERT_FALSE(sample.empty());
    // Load takes only the first line of the file, so the whole object has to be on one line.
    EXPECT_EQ(sample.find('\n'), std::string::npos);
    UserSettingsFields f;
    ASSERT_EQ(ParseUserSettingsText(sample, &f), kUserSettingsLoaded);
    EXPECT_EQ(UserSettingsToJson(f), sample);
}

TEST(UserSettingsText, ReadingRules) {
    const std::string s = Sample();
    // The texts go straight to the parser, without the cut to one line that Load makes. A line
    // break is then plain whitespace, and "pretty-printed" is refused because
    // "show_hands_feedback" is missing. The number cases sit at the limits: 3000000000 is above
    // the largest 32-bit int, 2147483647, and 3.41e38 is above the largest float, about 3.4028e38.
    // In "overlay not an object" the + 1 skips the closing brace of the old object, so the text
    // stays valid JSON.
    struct Case {
        const char* label;
        std::string text;
        int result;
    } cases[] = {
        {"empty", "", kUserSettingsNoText},
        {"pretty-printed", "{\n\"show_keyboard\":true}", kUserSettingsInvalid},
        {"not json", "{", kUserSettingsInvalid},
        {"array", "[]", kUserSettingsInvalid},
        {"null", "null", kUserSettingsInvalid},
        {"text after it", s + "{}", kUserSettingsInvalid},
        {"whitespace after it", s + "  \t", kUserSettingsLoaded},
        {"bool as number", Replace(s, "\"show_keyboard\":true", "\"show_keyboard\":1"),
         kUserSettingsInvalid},
        {"mode as bool", Replace(s, "\"hands_rendering_mode\":0", "\"hands_rendering_mode\":true"),
         kUserSettingsInvalid},
        {"mode out of int range",
         Replace(s, "\"hands_rendering_mode\":0", "\"hands_rendering_mode\":3000000000"),
         kUserSettingsInvalid},
        {"float out of range", Replace(s, "\"kbd_rz\":0.0", "\"kbd_rz\":1e300"),
         kUserSettingsInvalid},
        {"just past the largest float", Replace(s, "\"kbd_rz\":0.0", "\"kbd_rz\":-3.41e38"),
         kUserSettingsInvalid},
        {"float as string", Replace(s, "\"kbd_rz\":0.0", "\"kbd_rz\":\"0\""), kUserSettingsInvalid},
        {"non-finite written as null", Replace(s, "\"kbd_rz\":0.0", "\"kbd_rz\":null"),
         kUserSettingsInvalid},
        {"short colour", Replace(s, "\"hands_color\":[0.0,", "\"hands_color\":["),
         kUserSettingsInvalid},
        {"colour element bool", Replace(s, "\"hands_color\":[0.0,", "\"hands_color\":[true,"),
         kUserSettingsInvalid},
        {"overlay not an object",
         s.substr(0, s.find("\"overlay\":")) + "\"overlay\":5" +
             s.substr(s.find("},\"seethru") + 1),
         kUserSettingsInvalid},
        {"missing key", Replace(s, "\"video_tz\"", "\"video_tzz\""), kUserSettingsInvalid},
        {"extra key", Replace(s, "{", "{\"extra\":[1,2],"), kUserSettingsLoaded},
    };
    for (const Case& c : cases) {
        UserSettingsFields f;
        EXPECT_EQ(ParseUserSettingsText(c.text, &f), c.result) << c.label;
    }
}

// Integers drop the fraction toward zero, so 1.7 gives 1 and -2.9 gives -2, not -3. Single floats
// take true and false as 1 and 0, which elements of a colour do not. The fourth colour element is
// ignored.
TEST(UserSettingsText, NumberConversions) {
    std::string text = Replace(Sample(), "\"posMode\":0", "\"posMode\":1.7");
    text = Replace(text, "\"width\":0.600000023841858", "\"width\":true");
    text = Replace(text, "\"hands_color\":[0.0,0.600000023841858,0.800000011920929]",
                   "\"hands_color\":[1,2,3,4]");
    text = Replace(text, "\"kbd_rx\":0.600000023841858", "\"kbd_rx\":false");
    text = Replace(text, "\"hands_rendering_mode\":0", "\"hands_rendering_mode\":-2.9");
    UserSettingsFields f;
    ASSERT_EQ(ParseUserSettingsText(text, &f), kUserSettingsLoaded);
    EXPECT_EQ(f.overlay.posMode, 1);
    EXPECT_EQ(f.overlay.width, 1.0f);
    EXPECT_EQ(f.hands_color[0], 1.0f);
    EXPECT_EQ(f.hands_color[2], 3.0f);
    EXPECT_EQ(f.kbd_rx, 0.0f);
    EXPECT_EQ(f.hands_rendering_mode, -2);
}

TEST(UserSettingsText, FailureKeepsWhatWasReadBeforeIt) {
    // A full load of the sample supplies the values that the partly read records below are
    // compared with.
    UserSettingsFields loaded;
    ASSERT_EQ(ParseUserSettingsText(Sample(), &loaded), kUserSettingsLoaded);

    // Without "secondsToPhotons" only: everything else already holds its new value.
    UserSettingsFields f;
    // The reader takes "secondsToPhotons" last, so this is the one field that must keep its old
    // value once the key has been renamed.
    f.overlay.secondsToPhotons = 42;
    f.video_tz = 7;
    EXPECT_EQ(ParseUserSettingsText(Replace(Sample(), "\"secondsToPhotons\"", "\"x\""), &f),
              kUserSettingsInvalid);
    EXPECT_EQ(f.overlay.secondsToPhotons, 42);
    EXPECT_EQ(f.video_tz, loaded.video_tz);
    // "pixelSize" is read just before the missing key, so the new value reaches right up to the
    // point of failure.
    EXPECT_EQ(f.overlay.pixelSize, loaded.overlay.pixelSize);

    // "show_keyboard" is read first: nothing is stored.
    UserSettingsFields g;
    g.show_keyboard = false;
    g.video_tz = 7;
    EXPECT_EQ(ParseUserSettingsText(
                  Replace(Sample(), "\"show_keyboard\":true", "\"show_keyboard\":1"), &g),
              kUserSettingsInvalid);
    EXPECT_FALSE(g.show_keyboard);
    EXPECT_EQ(g.video_tz, 7);

    // A short array stores none of its three values.
    UserSettingsFields h;
    // Removing "0.0," leaves two elements. The reader checks the length before it stores anything,
    // so the 9 stays.
    h.ghost_hands_color[0] = 9;
    EXPECT_EQ(ParseUserSettingsText(
                  Replace(Sample(), "\"ghost_hands_color\":[0.0,", "\"ghost_hands_color\":["), &h),
              kUserSettingsInvalid);
    EXPECT_EQ(h.ghost_hands_color[0], 9);
    EXPECT_EQ(h.ghost_hands_opacity_level, loaded.ghost_hands_opacity_level)
        << "read before the colour";
}

// The float is widened to double and written with up to 15 significant digits: 0.6f is really
// 0.60000002384185791, which gives 0.600000023841858. Whole values keep ".0", so they stay floats
// in the text. Infinity and NaN become null, which the reader refuses in ReadingRules.
TEST(UserSettingsText, FloatForm) {
    struct Case {
        float value;
        const char* text;
    } cases[] = {
        {0.6f, "0.600000023841858"},
        {1.0f, "1.0"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {-2.2f, "-2.20000004768372"},
        {100.0f, "100.0"},
        {1e-7f, "1.0000000116861e-07"},
        {3e38f, "3.00000000549776e+38"},
        {std::numeric_limits<float>::infinity(), "null"},
        {std::nanf(""), "null"},
    };
    for (const Case& c : cases) {
        UserSettingsFields f;
        f.kbd_rz = c.value;
        std::string json = UserSettingsToJson(f);
        // The comma in the search ends the number, so "1.0" cannot match the start of a longer
        // one. It is there because "overlay" follows "kbd_rz".
        EXPECT_NE(json.find(std::string("\"kbd_rz\":") + c.text + ","), std::string::npos)
            << c.text << " in " << json;
    }
}

// Whatever finite float the writer puts down, the reader takes back unchanged,
// the largest ones included (their 15 digits lie just above the float range).
TEST(UserSettingsText, EveryFiniteFloatReadsBackAsWritten) {
    // The largest float is about 3.4028234663852886e38 and is written as 3.40282346638529e+38,
    // slightly too big, so the reader has to bring it back to the maximum. The smallest normal and
    // denormal values test the other end of the range.
    const float cases[] = {std::numeric_limits<float>::max(),
                           -std::numeric_limits<float>::max(),
                           std::nextafter(std::numeric_limits<float>::max(), 0.0f),
                           std::numeric_limits<float>::min(),
                           std::numeric_limits<float>::denorm_min(),
                           -2.2f,
                           0.6f};
    for (float value : cases) {
        UserSettingsFields f;
        // The three fields take different ways through the reader: a single value, an element of a
        // triple and a value inside "overlay".
        f.kbd_rz = value;
        f.hands_color[1] = value;
        f.overlay.width = value;
        UserSettingsFields back;
        ASSERT_EQ(ParseUserSettingsText(UserSettingsToJson(f), &back), kUserSettingsLoaded)
            << value;
        EXPECT_EQ(back.kbd_rz, value);
        EXPECT_EQ(back.hands_color[1], value);
        EXPECT_EQ(back.overlay.width, value);
    }
}

TEST(UserSettingsText, KeysInByteOrderOnOneLine) {
    std::string json = UserSettingsToJson(UserSettingsFields{});
    // A line break would cut the object short when the file is loaded, and a space would show that
    // the output is not compact.
    EXPECT_EQ(json.find_first_of(" \n"), std::string::npos);
    // Keys are listed as they appear in the text, so those of the nested object come directly
    // after "overlay" and the outer order goes on at "seethru_hands_color".
    const char* keys[] = {"blue_hands_color",
                          "blue_hands_opacity_level",
                          "blue_hands_segmentation_threshold",
                          "ghost_hands_color",
                          "ghost_hands_opacity_level",
                          "ghost_hands_segmentation_threshold",
                          "hands_color",
                          "hands_opacity_level",
                          "hands_rendering_mode",
                          "hands_segmentation_threshold",
                          "kbd_rx",
                          "kbd_ry",
                          "kbd_rz",
                          "overlay",
                          "pixelSize",
                          "pos",
                          "posMode",
                          "rot",
                          "secondsToPhotons",
                          "width",
                          "seethru_hands_color",
                          "seethru_hands_opacity_level",
                          "seethru_hands_segmentation_threshold",
                          "show_hands_feedback",
                          "show_keyboard",
                          "video_tx",
                          "video_ty",
                          "video_tz"};
    // Zero works as the start because the opening brace is at position 0 and the first key can be
    // at 1 at the earliest.
    size_t last = 0;
    for (const char* key : keys) {
        // With both quotes and the colon in the search, "pos" does not match "posMode" and
        // "hands_color" does not match "ghost_hands_color".
        size_t at = json.find(std::string("\"") + key + "\":");
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_GT(at, last) << key;
        last = at;
    }
}

TEST(UserSettingsFile, MissingFileOrEmptyFirstLine) {
    TempDir dir;
    tarmin::ResourceContext rc;
    rc.SetBaseDirectory(dir.path().c_str());
    tarmin::UserSettings record(&rc);
    // Set before loading, so that a Load without text can be seen to leave the fields alone.
    record.Update([](UserSettingsFields& f) { f.video_tx = 5; });

    testing::internal::CaptureStdout();
    EXPECT_EQ(record.Load(), kUserSettingsNoText);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nFailed reading user settings file.");
    EXPECT_EQ(record.Get().video_tx, 5) << "unchanged";

    // No regular file: a FIFO must not hang the start.
    testing_support::MakeDirs(dir / "Resources");
    // Opening a FIFO for reading normally waits for a writer, and there is none here. It is
    // reported just like a missing file.
    ASSERT_EQ(::mkfifo((dir / "Resources/user_settings.json").c_str(), 0600), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(record.Load(), kUserSettingsNoText);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nFailed reading user settings file.");
    ::unlink((dir / "Resources/user_settings.json").c_str());

    // The file can be read this time but its first line is empty: the result is the same as for a
    // missing file, and nothing is printed.
    dir.Write("Resources/user_settings.json", "\n" + Sample());
    testing::internal::CaptureStdout();
    EXPECT_EQ(record.Load(), kUserSettingsNoText);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // The second line is not valid JSON, so a reader that went past the first line would return
    // kUserSettingsInvalid.
    dir.Write("Resources/user_settings.json", Sample() + "\n{garbage");
    EXPECT_EQ(record.Load(), kUserSettingsLoaded) << "only the first line is read";
    EXPECT_EQ(record.ToJson(), Sample());
}

// A file written with CRLF line ends reads as the same file with LF.
TEST(UserSettingsFile, CrlfLineEndsReadAsLf) {
    const std::string sample = Sample();
    // The cases with an empty first line are the strict ones. A carriage return left on that line
    // would make the text non-empty, and the result would be kUserSettingsInvalid instead of
    // kUserSettingsNoText. After a complete object it would pass as JSON whitespace.
    struct Case {
        std::string lf;
        int result;
    } cases[] = {
        {sample + "\n", kUserSettingsLoaded},
        {sample + "\nsecond line\n", kUserSettingsLoaded},
        {"\n" + sample + "\n", kUserSettingsNoText},
        {"\n\n", kUserSettingsNoText},
    };
    for (const auto& c : cases) {
        std::string crlf;
        // Puts a carriage return before each newline and copies other characters as they are.
        for (char ch : c.lf) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        for (const std::string& text : {c.lf, crlf}) {
            SCOPED_TRACE(testing::PrintToString(text.substr(0, 20)));
            TempDir dir;
            dir.Write("Resources/user_settings.json", text);
            tarmin::ResourceContext rc;
            rc.SetBaseDirectory(dir.path().c_str());
            tarmin::UserSettings record(&rc);
            EXPECT_EQ(record.Load(), c.result);
            if (c.result == kUserSettingsLoaded) {
                // The record is written back as the sample alone, so neither the line end nor the
                // second line leaves a trace in the fields.
                EXPECT_EQ(record.ToJson(), sample);
            }
        }
    }
}

// A host may set a comma-decimal locale; the file must still be written
// with decimal points and load again.
TEST(UserSettingsFile, RoundTripUnderACommaLocale) {
    // This call only finds out whether the locale exists; setlocale returns null when it cannot be
    // set.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (scripts/install-deps.sh makes it)";
    }
    // The locale belongs to the whole process, so it is put back for the other tests. The child
    // sets the comma locale for itself.
    std::setlocale(LC_ALL, "C");
    TempDir dir;
    dir.Write("Resources/user_settings.json", Sample());
    auto r = testing_support::RunInChild([&] {
        std::setlocale(LC_ALL, "de_DE.UTF-8");
        tarmin::ResourceContext rc;
        rc.SetBaseDirectory(dir.path().c_str());
        tarmin::UserSettings record(&rc);
        CHILD_CHECK(record.Load() == kUserSettingsLoaded);
        // Needs a value with a fraction, as only that has a decimal point to get wrong. Written as
        // 0,6 the number would break the JSON, and the second Load would fail.
        record.Update([](UserSettingsFields& f) { f.hands_opacity_level = 0.6f; });
        CHILD_CHECK(rc.WriteUserSettingsText(record.ToJson()) == 0);
        tarmin::UserSettings again(&rc);
        CHILD_CHECK(again.Load() == kUserSettingsLoaded);
        // Exact comparison is right here, because 15 significant digits are more than enough to
        // get the same float back.
        CHILD_CHECK(again.Get().hands_opacity_level == 0.6f);
        return 0;
    });
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string written =
        testing_support::ReadFileOrEmpty(dir / "Resources/user_settings.json");
    // Looks at the text itself as well, since a writer and a reader that both used commas could
    // agree with each other.
    EXPECT_NE(written.find("\"hands_opacity_level\":0.600000023841858"), std::string::npos)
        << written;
}

TEST(UserSettingsFile, WriteIsReportedAndAtomic) {
    TempDir dir;
    tarmin::ResourceContext rc;
    rc.SetBaseDirectory(dir.path().c_str());
    // The write does not create the missing directory; it returns an error code to the caller.
    EXPECT_EQ(rc.WriteUserSettingsText("{}"), tarmin::kUserSettingsWriteFailed) << "no Resources";
    testing_support::MakeDirs(dir / "Resources");
    EXPECT_EQ(rc.WriteUserSettingsText(Sample()), 0);
    // The file holds exactly the text passed in, with no newline added at the end.
    EXPECT_EQ(testing_support::ReadFileOrEmpty(dir / "Resources/user_settings.json"), Sample());
}

}  // namespace
