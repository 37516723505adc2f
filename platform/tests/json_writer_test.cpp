#include "platform/json_writer.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <limits>
#include <string>

namespace {

using nlohmann::json;

struct FloatCase {
    double value;
    const char* text;
};

const FloatCase kFloatCases[] = {
    {0.6f, "0.600000023841858"},
    {1.0f, "1.0"},
    {0.0f, "0.0"},
    {-0.0f, "-0.0"},
    {1e-5f, "9.99999974737875e-06"},
    {1e20f, "1.00000002004088e+20"},
    {123456.7f, "123456.703125"},
    {-2.5, "-2.5"},
    {std::numeric_limits<double>::infinity(), "null"},
    {-std::numeric_limits<double>::infinity(), "null"},
    {std::numeric_limits<double>::quiet_NaN(), "null"},
};

void ExpectFloatCases() {
    for (const auto& c : kFloatCases) {
        EXPECT_EQ(platform::FormatJsonFloat(c.value), c.text) << c.text;
        EXPECT_EQ(platform::WriteCompactJson(json(c.value)), c.text) << c.text;
    }
    EXPECT_EQ(platform::WriteCompactJson(json{{"a", 0.5}, {"b", {1.25, 2}}}),
              "{\"a\":0.5,\"b\":[1.25,2]}");
    EXPECT_EQ(platform::FormatFixed(1536.0 / 1024, 2), "1.50");
    EXPECT_EQ(platform::FormatFixed(15.999, 2), "16.00");
    EXPECT_EQ(platform::FormatFixed(0.0, 2), "0.00");
}

TEST(JsonWriter, FloatsUseFifteenDigitsAndMarkIntegralValues) {
    ExpectFloatCases();
}

// A host program may set a locale whose decimal mark is a comma; the files
// must still hold points.
TEST(JsonWriter, NumbersIgnoreTheProcessLocale) {
    std::string saved = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (scripts/install-deps.sh makes it)";
    }
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    EXPECT_STREQ(probe, "0,5") << "the locale should use a decimal comma";
    ExpectFloatCases();
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(JsonWriter, CompactFormWithKeysInByteOrder) {
    json v = {{"b", 1},         {"a", {true, nullptr, "x"}}, {"B", json::object()},
              {"\xC3\xA9", -7}, {"c", json::array()},        {"d", 18446744073709551615ull}};
    EXPECT_EQ(platform::WriteCompactJson(v),
              "{\"B\":{},\"a\":[true,null,\"x\"],\"b\":1,\"c\":[],\"d\":18446744073709551615,"
              "\"\xC3\xA9\":-7}");
}

TEST(JsonWriter, EscapesWhatJsonRequires) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
        {std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
        {std::string("nul\0x", 5), "\"nul\\u0000x\""},
        {"/ stays", "\"/ stays\""},
        {"\xE2\x82\xAC \xF0\x9F\x98\x80", "\"\xE2\x82\xAC \xF0\x9F\x98\x80\""},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::QuoteJsonString(c.in), c.out) << c.out;
}

TEST(JsonWriter, InvalidUtf8IsReplacedAndOutputParses) {
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"a\xFF"
         "b",
         "a" + replacement + "b"},
        {"\xC3", replacement},                                      // cut two-byte sequence
        {"\xC0\xAF", replacement + replacement},                    // overlong '/'
        {"\xED\xA0\x80", replacement + replacement + replacement},  // surrogate
        {"\xF4\x90\x80\x80",
         replacement + replacement + replacement + replacement},  // past U+10FFFF
        {"\xE2\x82", replacement + replacement},
    };
    for (const auto& c : cases) {
        std::string text = platform::QuoteJsonString(c.in);
        EXPECT_EQ(text, "\"" + c.out + "\"");
        json parsed;
        EXPECT_NO_THROW(parsed = json::parse(text)) << text;
    }
}

TEST(JsonWriter, RoundTripsThroughTheParser) {
    json v = json::parse(R"({"z":[1,2.5,{"k":"v\n"}],"a":false,"n":null})");
    std::string text = platform::WriteCompactJson(v);
    EXPECT_EQ(text, R"({"a":false,"n":null,"z":[1,2.5,{"k":"v\n"}]})");
    EXPECT_EQ(json::parse(text), v);
}

TEST(Utf8PrefixLength, CutsOnlyBetweenCharacters) {
    const std::string e = "\xC3\xA9";         // 2 bytes
    const std::string euro = "\xE2\x82\xAC";  // 3 bytes
    struct Case {
        std::string text;
        size_t max, expected;
    } cases[] = {
        {"abc", 5, 3},       {"abcdef", 3, 3},    {"a" + e, 2, 1},
        {"a" + e, 3, 3},     {"ab" + euro, 4, 2}, {euro + euro, 5, 3},
        {euro + euro, 6, 6}, {"", 0, 0},          {e, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::Utf8PrefixLength(c.text, c.max), c.expected)
            << c.text << " max " << c.max;
    }
}

}  // namespace
