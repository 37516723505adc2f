#include "legacy/keyboard_settings.h"

#include <climits>
#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/files.h"

namespace tarmin::legacy {
namespace {

using nlohmann::json;

void Store(char (&field)[kFieldSize], const json& value, const std::string& what) {
    if (!value.is_string()) throw KeyboardSettingsError(what + " is not a string");
    const std::string& text = value.get_ref<const std::string&>();
    if (text.size() >= kFieldSize) {
        throw KeyboardSettingsError(what + " is longer than " + std::to_string(kFieldSize - 1) +
                                    " bytes");
    }
    std::memcpy(field, text.c_str(), text.size() + 1);
}

const json& Member(const json& object, const char* key, const std::string& where) {
    auto it = object.find(key);
    if (it == object.end()) throw KeyboardSettingsError(where + "\"" + key + "\" is missing");
    return *it;
}

}  // namespace

KeyboardSettings ParseKeyboardSettings(const std::string& text) {
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::exception& e) {
        throw KeyboardSettingsError(std::string("not JSON: ") + e.what());
    }
    if (!doc.is_object()) throw KeyboardSettingsError("not a JSON object");

    KeyboardSettings settings;
    Store(settings.keyboard, Member(doc, "keyboard", ""), "\"keyboard\"");
    const json& list = Member(doc, "textures", "");
    if (!list.is_array()) throw KeyboardSettingsError("\"textures\" is not a list");
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string where = "\"textures\"[" + std::to_string(i) + "]";
        const json& entry = list[i];
        if (!entry.is_object()) throw KeyboardSettingsError(where + " is not an object");
        MovaTexture texture;
        Store(texture.filename, Member(entry, "filename", where + "."), where + ".\"filename\"");
        Store(texture.uniform, Member(entry, "uniform", where + "."), where + ".\"uniform\"");
        settings.textures.push_back(texture);
    }
    return settings;
}

KeyboardSettings LoadKeyboardSettings(const std::string& baseDirectory, const std::string& name) {
    std::string path = platform::JoinRelativePath(baseDirectory, name, PATH_MAX - 1);
    if (path.empty()) throw KeyboardSettingsError(name + ": the path is too long");
    std::string text, error;
    if (!platform::ReadWholeFile(path, &text, platform::kMaxTextFileBytes, &error)) {
        // The reason names the path.
        throw KeyboardSettingsError(error.empty() ? path + ": the file cannot be read" : error);
    }
    try {
        return ParseKeyboardSettings(text);
    } catch (const KeyboardSettingsError& e) {
        throw KeyboardSettingsError(path + ": " + e.what());
    }
}

}  // namespace tarmin::legacy
