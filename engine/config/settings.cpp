#include "config/settings.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "config/json_number.h"
#include "config/resource_context.h"
#include "platform/json_writer.h"

namespace tarmin {
namespace {

using nlohmann::json;

void StoreBounded(char* field, std::string_view text) {
    std::size_t n = platform::Utf8PrefixLength(text, kNameFieldSize - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

struct ParseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

const json& Required(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) throw ParseError(std::string("missing \"") + key + "\"");
    return *it;
}

int ReadNumber(const json& object, const char* key) {
    const json& v = Required(object, key);
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    int n = 0;
    if (!JsonNumberToInt(v, &n)) {
        throw ParseError(std::string("\"") + key + "\" is not a number that fits an int");
    }
    return n;
}

const std::string& ReadString(const json& object, const char* key) {
    const json& v = Required(object, key);
    if (!v.is_string()) throw ParseError(std::string("\"") + key + "\" is not a string");
    return v.get_ref<const std::string&>();
}

// null, a missing key and {} are empty lists; an array is read element by
// element, each element an object (null counts as one without keys).
std::vector<const json*> ReadList(const json& object, const char* key) {
    std::vector<const json*> items;
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return items;
    if (it->is_object() && it->empty()) return items;
    if (!it->is_array()) throw ParseError(std::string("\"") + key + "\" is not a list");
    static const json kNoKeys = json::object();
    for (const json& item : *it) {
        if (item.is_null()) {
            items.push_back(&kNoKeys);
        } else if (item.is_object()) {
            items.push_back(&item);
        } else {
            throw ParseError(std::string("an element of \"") + key + "\" is not an object");
        }
    }
    return items;
}

const json& TopObject(const json& doc) {
    static const json kNoKeys = json::object();
    if (doc.is_null()) return kNoKeys;
    if (!doc.is_object()) throw ParseError("the text is not an object");
    return doc;
}

}  // namespace

void StoreNameField(char (&field)[kNameFieldSize], std::string_view text) {
    StoreBounded(field, text);
}

void StoreNameField(NameField& field, std::string_view text) {
    StoreBounded(field.data(), text);
}

bool ParseSettingsText(std::string_view text, Settings* out, std::string* error) {
    try {
        json doc = json::parse(text.begin(), text.end());
        const json& top = TopObject(doc);
        Settings s;
        s.keyboardIndex = ReadNumber(top, "keyboardIndex");
        s.skinIndex = ReadNumber(top, "skinIndex");
        StoreNameField(s.trackerId, ReadString(top, "trackerId"));
        for (const json* kb : ReadList(top, "keyboards")) {
            KeyboardEntry entry;
            StoreNameField(entry.name, ReadString(*kb, "name"));
            StoreNameField(entry.model, ReadString(*kb, "model"));
            for (const json* skin : ReadList(*kb, "skins")) {
                NameField name{};
                StoreNameField(name, ReadString(*skin, "name"));
                entry.skins.push_back(name);
            }
            s.keyboards.push_back(std::move(entry));
        }
        *out = std::move(s);
        return true;
    } catch (const ParseError& e) {
        if (error) *error = e.what();
    } catch (const json::exception& e) {
        if (error) *error = e.what();
    }
    return false;
}

std::string SettingsToJson(const Settings& settings) {
    json keyboards;  // null when empty
    for (const KeyboardEntry& kb : settings.keyboards) {
        json skins;
        for (const NameField& skin : kb.skins) skins.push_back({{"name", skin.data()}});
        keyboards.push_back({{"model", kb.model}, {"name", kb.name}, {"skins", skins}});
    }
    json doc = {{"keyboardIndex", settings.keyboardIndex},
                {"keyboards", keyboards},
                {"skinIndex", settings.skinIndex},
                {"trackerId", settings.trackerId}};
    return platform::WriteCompactJson(doc);
}

bool ChangeSettings(SettingsRecord& record, const std::function<void(Settings&)>& change,
                    ResourceContext* saveTo) {
    // One pair for every record, of which the engine has one. Never destroyed:
    // API and export threads may still change settings at exit.
    static std::mutex& changeMutex = *new std::mutex;
    static std::mutex& saveMutex = *new std::mutex;
    {
        std::lock_guard<std::mutex> lock(changeMutex);
        std::shared_ptr<Settings> current = record.load();
        if (!current) return false;
        auto next = std::make_shared<Settings>(*current);
        change(*next);
        record.store(std::move(next));
    }
    if (!saveTo) return true;
    // The record is taken under the save lock, so the last save writes the
    // newest record whatever order the savers reach here in.
    std::lock_guard<std::mutex> lock(saveMutex);
    std::shared_ptr<Settings> current = record.load();
    return current && saveTo->SaveSettings(*current);
}

}  // namespace tarmin
