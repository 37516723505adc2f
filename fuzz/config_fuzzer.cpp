// The readers of the JSON files under Resources: "settings.json",
// "user_settings.json" and a skin's "profile.json". Each input goes through
// all three, so one corpus serves them; besides not crashing, whatever a
// reader accepts must come back unchanged from what the writer makes of it,
// since the engine rewrites these files and must read them again next start.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "config/skin_profile.h"
#include "config/user_settings.h"
#include "fuzz_check.h"

namespace {

using fuzzing::Expect;

void Settings(std::string_view text) {
    tarmin::Settings first;
    if (!tarmin::ParseSettingsText(text, &first)) return;
    const std::string written = tarmin::SettingsToJson(first);
    tarmin::Settings second;
    std::string error;
    Expect(tarmin::ParseSettingsText(written, &second, &error), "written settings read back");
    Expect(tarmin::SettingsToJson(second) == written, "settings unchanged by a round trip");
}

void UserSettings(const std::string& text) {
    tarmin::UserSettingsFields first;
    if (tarmin::ParseUserSettingsText(text, &first) != tarmin::kUserSettingsLoaded) return;
    const std::string written = tarmin::UserSettingsToJson(first);
    tarmin::UserSettingsFields second;
    Expect(tarmin::ParseUserSettingsText(written, &second) == tarmin::kUserSettingsLoaded,
           "written user settings read back");
    Expect(tarmin::UserSettingsToJson(second) == written,
           "user settings unchanged by a round trip");
}

void SkinProfile(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> textures;
    std::string error;
    if (!tarmin::ParseSkinProfileText(text, &textures, &error)) {
        Expect(!error.empty(), "a refused profile says why");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Settings(text);
    UserSettings(text);
    SkinProfile(text);
    return 0;
}
