// Record texts: the exact layouts, and that whatever the fields or the caller's
// value hold, each text is one JSON object.
#include "logging/logging_message.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using scribax::AsJsonValue;
using scribax::BuildEventText;
using scribax::LoggingMessageEventData;
using scribax::LoggingMessageMachineData;

// Timestamps come in as counts of 100 ns and are written as whole milliseconds: 17986016112279999
// / 10000 is 1798601611227.9999, and the text holds 1798601611227. The input ends in 9999 so that
// rounding instead of truncating would give ...228 and fail.
TEST(EventText, LayoutOfTheEngineEvent) {
    EXPECT_EQ(BuildEventText("Logging Started", "1", 17986016112279999),
              "{\t\"timestamp\" : 1798601611227,\t\"Logging Started\" : 1\t}");
}

// A value that parses as JSON keeps even its surrounding blanks, as " 1 " shows. Anything else is
// escaped and quoted whole, the empty value included, which becomes "".
TEST(EventText, JsonValuesStayByteIdenticalOthersBecomeStrings) {
    struct Case {
        std::string value, written;
    } cases[] = {
        {"1", "1"},
        {"-2.5e3", "-2.5e3"},
        {"true", "true"},
        {"null", "null"},
        {"\"text\"", "\"text\""},
        {"{\"a\":[1, 2]}", "{\"a\":[1, 2]}"},
        {" 1 ", " 1 "},
        {"bare word", "\"bare word\""},
        {"", "\"\""},
        {"1 2", "\"1 2\""},
        {"\"open", "\"\\\"open\""},
        {"{\"a\":", "\"{\\\"a\\\":\""},
        {"NaN", "\"NaN\""},
        {"1\t}, {\"x\" : 2", "\"1\\t}, {\\\"x\\\" : 2\""},
        {"\"\xff\"", "\"\\\"\xEF\xBF\xBD\\\"\""},  // invalid UTF-8 is replaced
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AsJsonValue(c.value), c.written) << c.value;
        std::string text = BuildEventText("k", c.value, 0);
        // With exceptions off, a text that does not parse gives a discarded value, so the ASSERT
        // below prints the text instead of the parser throwing out of the test.
        auto parsed = nlohmann::json::parse(text, nullptr, false);
        ASSERT_TRUE(parsed.is_object()) << text;
        // Exactly two members means the value stayed inside its own. Pasted in raw, "1\t}, {\"x\"
        // : 2" would close the object early and open a second one.
        EXPECT_EQ(parsed.size(), 2u) << text;
    }
}

// The key goes through JSON escaping too. The exact text pins the escapes, and parsing it back
// shows that the original key is recovered.
TEST(EventText, KeyIsEscaped) {
    std::string text = BuildEventText("a\"b\\c\n", "1", 0);
    EXPECT_EQ(text, "{\t\"timestamp\" : 0,\t\"a\\\"b\\\\c\\n\" : 1\t}");
    EXPECT_EQ(nlohmann::json::parse(text).at("a\"b\\c\n"), 1);
}

// An event record stamps itself when built, but ToText returns the given text unchanged, without
// adding that time. A copy keeps the original's timestamp instead of taking a new one.
TEST(EventRecord, TextIsGivenTextAndCopiesAreEqual) {
    LoggingMessageEventData record("{\"x\" : 1}");
    EXPECT_EQ(record.type, 2);
    EXPECT_GT(record.timestamp, 0);
    LoggingMessageEventData copy(record);
    EXPECT_EQ(copy.ToText(), "{\"x\" : 1}");
    EXPECT_EQ(copy.GetText(), record.GetText());
    EXPECT_EQ(copy.timestamp, record.timestamp);
}

// Each field gets its own word behind the prefix v, so two swapped fields show up in the exact
// layout. The braces follow the constructor's order: OS, CPU, RAM, GPU.
LoggingMessageMachineData Sample(const std::string& v) {
    return LoggingMessageMachineData(
        {v + "osName", v + "osVersion", v + "osBit", v + "osEdition"},
        {v + "cpu", v + "arch", v + "cores"}, v + "ram",
        {v + "gn", v + "gv", v + "gp", v + "gm", v + "gmode", v + "ga"});
}

TEST(MachineRecord, ExactLayout) {
    auto record = Sample("");
    // A fixed time makes the whole text predictable; 12345678 / 10000 is cut to 1234.
    record.timestamp = 12345678;
    EXPECT_EQ(record.type, 1);
    EXPECT_EQ(
        record.ToText(),
        "{\t\"timestamp\" : 1234,\t\"osName\" : \"osName\",\t\"osVersion\" : \"osVersion\","
        "\t\"osBit\" : \"osBit\",\t\"osEdition\" : \"osEdition\",\t\"cpuNameSpeed\" : \"cpu\","
        "\t\"cpuArchitecture\" : \"arch\",\t\"cpuCores\" : \"cores\",\t\"ramSize\" : \"ram\","
        "\t\"gpuName\" : \"gn\",\t\"gpuVersion\" : \"gv\",\t\"gpuProcessor\" : \"gp\","
        "\t\"gpuMemory\" : \"gm\",\t\"gpuMode\" : \"gmode\",\t\"gpuArchitecture\" : \"ga\"\t}");
}

// Fifteen is the timestamp plus four OS, three CPU, one RAM and six GPU members. An empty field is
// written as "" and not left out, so a reader finds the same keys in each record.
TEST(MachineRecord, EmptyFieldsStillGiveFifteenMembers) {
    LoggingMessageMachineData record({}, {}, "", {});
    auto parsed = nlohmann::json::parse(record.ToText());
    ASSERT_EQ(parsed.size(), 15u);
    for (const auto& [key, value] : parsed.items()) {
        if (key != "timestamp") {
            EXPECT_EQ(value, "") << key;
        }
    }
}

TEST(MachineRecord, MachineStringsAreEscaped) {
    auto record = Sample("q\"b\\s\n\t");
    auto parsed = nlohmann::json::parse(record.ToText(), nullptr, false);
    ASSERT_TRUE(parsed.is_object()) << record.ToText();
    EXPECT_EQ(parsed.at("osName"), "q\"b\\s\n\tosName");
    EXPECT_EQ(parsed.at("gpuArchitecture"), "q\"b\\s\n\tga");
    // The getter returns the raw string; escaping happens only when ToText builds the record.
    EXPECT_EQ(record.GetOsName(), "q\"b\\s\n\tosName");

    // The byte is followed by the field's own letters, which cannot complete the sequence. The
    // parser refuses invalid UTF-8, so ToText has to replace the byte for the text to be accepted.
    auto broken = Sample("\xC3");  // a cut UTF-8 sequence
    EXPECT_TRUE(nlohmann::json::accept(broken.ToText()));
}

// One probed record can be copied and restamped. The times are multiples of 10000, so they come
// out as exactly 1000 and 2500 ms, and with them erased the two objects must be equal.
TEST(MachineRecord, CopiesDifferOnlyInTheirTime) {
    auto first = Sample("");
    LoggingMessageMachineData second(first);
    first.timestamp = 10000 * 1000;
    second.timestamp = 10000 * 2500;
    auto a = nlohmann::json::parse(first.ToText());
    auto b = nlohmann::json::parse(second.ToText());
    EXPECT_EQ(a.at("timestamp"), 1000);
    EXPECT_EQ(b.at("timestamp"), 2500);
    a.erase("timestamp");
    b.erase("timestamp");
    EXPECT_EQ(a, b);
}

}  // namespace
