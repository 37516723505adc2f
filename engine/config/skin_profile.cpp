/*
 * Turns the profile.json of each skin of the selected keyboard into one combined texture list and
 * one unit table per skin. LoadSkinProfiles walks the skins in order, reads each profile and hands
 * its text to ParseSkinProfileText, which only checks the text and extracts pairs. A running count
 * ties the two results together: table entries are positions in the list across skins, so count
 * must grow with each push. A profile that does not parse ends the process.
 */
#include "config/skin_profile.h"

#include <nlohmann/json.hpp>

#include "config/resource_context.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/trace.h"

namespace tarmin {
namespace {

using nlohmann::json;

bool Fail(std::string* error, std::string what) {
    if (error) *error = std::move(what);
    return false;
}

// Leaves through the platform's exit call, so LoadSkinProfiles needs no error value for a bad
// profile.
[[noreturn]] void ProfileFatal() {
    platform::Trace("Problem parsing profile file\n");
    platform::ExitWithConfigurationError(kMessageBoxTitle, "Problem parsing profile file");
}

}  // namespace

bool ParseSkinProfileText(std::string_view text,
                          std::vector<std::pair<std::string, std::string>>* textures,
                          std::string* error) {
    json doc;
    try {
        doc = json::parse(text.begin(), text.end());
    } catch (const json::exception& e) {
        return Fail(error, e.what());
    }
    // Pairs collect here first, so a false return leaves *textures as the caller had it.
    std::vector<std::pair<std::string, std::string>> result;
    if (doc.is_null()) {
        *textures = std::move(result);  // an object without keys: no textures
        return true;
    }
    if (!doc.is_object()) return Fail(error, "the profile is not an object");
    auto list = doc.find("textures");
    // A missing key, null and {} all mean no textures; an object with keys falls through to the
    // error below.
    if (list == doc.end() || list->is_null() || (list->is_object() && list->empty())) {
        *textures = std::move(result);
        return true;
    }
    if (!list->is_array()) return Fail(error, "\"textures\" is not a list");
    for (const json& item : *list) {
        // null stands for an object without keys, which lacks "filename".
        if (!item.is_object()) return Fail(error, "a texture entry is not an object");
        auto filename = item.find("filename");
        auto uniform = item.find("uniform");
        if (filename == item.end() || !filename->is_string()) {
            return Fail(error, "a texture entry has no \"filename\" string");
        }
        if (uniform == item.end() || !uniform->is_string()) {
            return Fail(error, "a texture entry has no \"uniform\" string");
        }
        result.emplace_back(filename->get<std::string>(), uniform->get<std::string>());
    }
    *textures = std::move(result);
    return true;
}

std::vector<MovaTexture> ResourceContext::LoadSkinProfiles(const Settings& settings,
                                                           std::vector<TextureUnitTable>& tables) {
    std::vector<MovaTexture> list;
    if (settings.keyboardIndex < 0 ||
        static_cast<std::size_t>(settings.keyboardIndex) >= settings.keyboards.size()) {
        return list;  // LoadSettings refuses such a record; nothing to read outside the list
    }
    const KeyboardEntry& keyboard = settings.keyboards[settings.keyboardIndex];
    int count = 0;  // runs over all skins
    for (const NameField& skin : keyboard.skins) {
        std::string directory = std::string("Resources\\") + keyboard.name + "\\" + skin.data();
        bool tooLong = false;
        std::string path = ResolvePath(directory + "\\profile.json", &tooLong);
        if (tooLong) {
            platform::ExitWithConfigurationError(kMessageBoxTitle, "Profile file path is too long");
        }
        std::string text;
        // An empty path leaves text empty, which json::parse rejects, so the run still ends in
        // ProfileFatal after this trace.
        if (path.empty() || !platform::ReadWholeFile(path, &text, platform::kMaxTextFileBytes)) {
            platform::Trace("\nFailed reading, no profile exists");
        }
        std::vector<std::pair<std::string, std::string>> textures;
        if (!ParseSkinProfileText(text, &textures)) ProfileFatal();

        TextureUnitTable table = {-1, -1, -1, -1};
        for (const auto& [filename, uniform] : textures) {
            MovaTexture entry;
            StoreNameField(entry.filename, filename);
            StoreNameField(entry.uniform, uniform);
            StoreNameField(entry.directory, directory);
            int unit = UniformUnit(entry.uniform);
            // A second image for the same unit in one skin replaces the first in the table, though
            // both stay in the list. With two skins of mainTexture and normalMap each, the tables
            // become {0, 1, 2, 3} and {2, 3, 2, 3}.
            if (unit >= 0 && unit < static_cast<int>(table.size())) table[unit] = count;
            list.push_back(entry);
            ++count;
        }
        // A slot the skin leaves empty takes the texture at its own position.
        for (int k = 0; k < static_cast<int>(table.size()); ++k) {
            if (table[k] == -1) table[k] = k;
        }
        tables.push_back(table);
    }
    return list;
}

}  // namespace tarmin
