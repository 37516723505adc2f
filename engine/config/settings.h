// The keyboard selection of "Resources\settings.json": which keyboard and skin
// are shown, the paired tracker serial, and the keyboard catalogue.
//
// Thread rules: a published record (SettingsRecord, such as the engine's) is
// never changed in place. Readers load the pointer and keep an immutable
// record for as long as they hold it; writers go through ChangeSettings, which
// publishes a changed copy. The record type itself is a plain value.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarmin {

class ResourceContext;

// Every name and path field of the engine's records: 259 bytes and a NUL.
constexpr std::size_t kNameFieldSize = 260;
using NameField = std::array<char, kNameFieldSize>;

// Copies text into a fixed field, cut to at most 259 bytes at a UTF-8
// character boundary, always NUL-terminated.
void StoreNameField(char (&field)[kNameFieldSize], std::string_view text);
void StoreNameField(NameField& field, std::string_view text);

struct KeyboardEntry {
    char name[kNameFieldSize] = {};   // also the keyboard's folder under Resources
    char model[kNameFieldSize] = {};  // OBJ file name inside that folder
    std::vector<NameField> skins;     // skin folder names inside the keyboard's folder
};

struct Settings {
    int keyboardIndex = 0;
    int skinIndex = 0;
    char trackerId[kNameFieldSize] = {};  // empty when no tracker was paired
    std::vector<KeyboardEntry> keyboards;
};

// Reads one settings text by the file's type rules. False when it does not
// parse or breaks a rule (the loader's fatal path); *error then says what.
// Indices are not compared with the lists here.
bool ParseSettingsText(std::string_view text, Settings* out, std::string* error = nullptr);

// The file's compact text: sorted keys, no spaces, no trailing newline; empty
// lists as null.
std::string SettingsToJson(const Settings& settings);

// A published Settings record; null while there is none.
using SettingsRecord = std::atomic<std::shared_ptr<Settings>>;

// Publishes a changed copy of record's Settings. Changes are applied one at a
// time, so none is lost. With saveTo, the record's current Settings are then
// written to the settings file; saves are serialised, so the file ends up
// holding the record as it was at the last save. Returns false when the
// record is empty or the save failed.
bool ChangeSettings(SettingsRecord& record, const std::function<void(Settings&)>& change,
                    ResourceContext* saveTo = nullptr);

}  // namespace tarmin
