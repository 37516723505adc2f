// The client session routes and saving the user settings through Dispatch:
// replies, the file, and the analytics lines byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "analytics/tests/analytics_test_support.h"
#include "api/event_text.h"
#include "api_test_fixture.h"
#include "config/settings.h"
#include "testing/test_support.h"

namespace {

using namespace api_testing;
using analytics_test::kPrefix;
using nlohmann::json;

// text inside a JSON string, for texts of quotes and plain characters.
std::string Quoted(std::string text) {
    std::string out;
    for (char c : text) out += c == '"' ? std::string("\\\"") : std::string(1, c);
    return out;
}

TEST(SaveUserSettingsRoute, WritesTheFileAndReportsBothTexts) {
    Api api;
    EXPECT_EQ(api.Call("/setKeyboardVisibility", R"({"visible":false})"), kOk);
    EXPECT_EQ(api.Call("/saveUserSettings", "any text, it is not read"), kOk);

    std::string saved = testing_support::ReadFileOrEmpty(api.dir / "Resources/user_settings.json");
    EXPECT_NE(saved, UserSettingsText());
    EXPECT_EQ(json::parse(saved)["show_keyboard"], false);
    EXPECT_EQ(saved, api.userSettings->ToJson());
    std::string settings = tarmin::SettingsToJson(*api.slots.settings.load());

    // Each JSON text goes out as one string: its quotes escaped once, so the
    // client reads the text back as it is.
    std::string lines = api.EventsText();
    EXPECT_EQ(lines, kPrefix +
                         R"("evcat":"API","evname":"SetKeyboardVisibility","evdata":"0"})"
                         "\n" +
                         kPrefix + R"("evcat":"API","evname":"SaveUserSettings","extra":")" +
                         Quoted(saved) + "\"}\n" + kPrefix +
                         R"("evcat":"API","evname":"SaveSettings","extra":")" + Quoted(settings) +
                         "\"}\n.EOF\n");
    std::vector<std::string> split = analytics_test::Lines(lines);
    ASSERT_EQ(split.size(), 4u);
    EXPECT_EQ(json::parse(split[1])["extra"], saved);
    EXPECT_EQ(json::parse(split[2])["extra"], settings);
}

// A serial with quotes and a backslash in the settings still makes one line
// that reads back as the settings text.
TEST(SaveUserSettingsRoute, SettingsTextNeedingEscapes) {
    Api api;
    tarmin::ChangeSettings(api.slots.settings, [](tarmin::Settings& s) {
        tarmin::StoreNameField(s.trackerId, "a\"b\\c\n");
    });
    EXPECT_EQ(api.Call("/saveUserSettings", ""), kOk);
    std::vector<std::string> lines = analytics_test::Lines(api.EventsText());
    ASSERT_EQ(lines.size(), 3u);
    json event = json::parse(lines[1]);
    EXPECT_EQ(event["evname"], "SaveSettings");
    EXPECT_EQ(event["extra"], tarmin::SettingsToJson(*api.slots.settings.load()));
    EXPECT_EQ(json::parse(event["extra"].get<std::string>())["trackerId"], "a\"b\\c\n");
}

TEST(SaveUserSettingsRoute, FailedWriteIsNotReportedAsSaved) {
    Api api;
    // The file's place is taken by a folder that cannot be replaced.
    std::filesystem::remove(api.dir / "Resources/user_settings.json");
    testing_support::MakeDirs(api.dir / "Resources/user_settings.json/in_the_way");
    testing::internal::CaptureStdout();
    std::string reply = api.Call("/saveUserSettings", "");
    std::string out = testing::internal::GetCapturedStdout();
    // Its own code: 1 would read as an unknown URL.
    EXPECT_EQ(reply, R"({"error_code":7})");
    EXPECT_NE(out.find("Saving the user settings file failed"), std::string::npos) << out;
    // The events go out all the same.
    EXPECT_EQ(api.Events(), (std::vector<std::string>{"API/SaveUserSettings", "API/SaveSettings"}));
}

TEST(InitClientRoute, Requests) {
    Api api;
    struct Case {
        const char* request;
        std::string reply;
        const char* event;
    } cases[] = {
        {R"({"client_version":"1.0.0"})", kOk, "API/InitClient/1,0,0"},
        {R"({"client_version":"2.10","other":true})", kOk, "API/InitClient/2,10"},
        {R"({"client_version":"beta"})", kOk, "API/InitClient/beta"},
        {R"({"client_version":""})", kOk, "API/InitClient"},  // empty evdata is left out
        {R"({})", kSix, "API_Error/InitClient/6"},
        {R"({"client_version":100})", kSix, "API_Error/InitClient/6"},
        {R"({"client_version":null})", kSix, "API_Error/InitClient/6"},
        {R"(null)", kSix, "API_Error/InitClient/6"},
        {R"("1.0.0")", kSix, "API_Error/InitClient/6"},
        {R"(["1.0.0"])", kSix, "API_Error/InitClient/6"},
        {R"({)", kSix, "API_Error/InitClient/6"},
        {R"()", kSix, "API_Error/InitClient/6"},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        EXPECT_EQ(api.Call("/initClient", c.request), c.reply) << c.request;
        expected.push_back(c.event);
    }
    EXPECT_EQ(api.Events(), expected);
}

// A version is the peer's text: whatever it holds, it stays inside its own
// line and its own value.
TEST(InitClientRoute, VersionCannotForgeALine) {
    Api api;
    const std::string version = "1.2\"}\n{\"evcat\":\"Forged\",\"evname\":\"x\"}\n\\";
    json request = {{"client_version", version}};
    EXPECT_EQ(api.Call("/initClient", request.dump()), kOk);
    std::vector<std::string> lines = analytics_test::Lines(api.EventsText());
    ASSERT_EQ(lines.size(), 2u);
    json event = json::parse(lines[0]);
    EXPECT_EQ(event["evcat"], "API");
    EXPECT_EQ(event["evname"], "InitClient");
    EXPECT_EQ(event["evdata"], tarmin::ReplaceDotPattern(version));
    EXPECT_EQ(lines[1], ".EOF");
}

TEST(ShutdownClientRoute, AnyRequestAnyTime) {
    Api api;
    EXPECT_EQ(api.Call("/shutdownClient", ""), kOk);
    EXPECT_EQ(api.Call("/shutdownClient", "{not json"), kOk);
    EXPECT_EQ(api.EventsText(), kPrefix +
                                    R"("evcat":"API","evname":"ShutdownClient"})"
                                    "\n" +
                                    kPrefix +
                                    R"("evcat":"API","evname":"ShutdownClient"})"
                                    "\n" +
                                    ".EOF\n");
}

TEST(ClientVersionText, DotsBecomeCommas) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"2.10", "2,10"},
        {"1.0.0", "1,0,0"},
        {"abc", "abc"},
        {"", ""},
        {"..", ",,"},
        {"a.b\n.", "a,b\n,"},
        {std::string("1\0.2", 4), std::string("1\0,2", 4)},
    };
    for (const Case& c : cases) EXPECT_EQ(tarmin::ReplaceDotPattern(c.in), c.out) << c.in;
}

}  // namespace
