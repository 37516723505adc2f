#include "platform/json_writer.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using nlohmann::json;

struct FloatCase {
    double value;
    const char* text;
};

TEST(JsonWriter, FloatsUseFifteenDigitsAndMarkIntegralValues) {
    const FloatCase cases[] = {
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
    for (const auto& c : cases) {
        EXPECT_EQ(platform::FormatJsonFloat(c.value), c.text) << c.text;
        EXPECT_EQ(platform::WriteCompactJson(json(c.value)), c.text) << c.text;
    }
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

}  // namespace
