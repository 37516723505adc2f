// The engine's resource root and everything named relative to it: the
// settings, user-settings and skin-profile files, models, textures, shaders,
// and the data-logging directory under "vudaVideo".
//
// Relative names are written with '\' as the files and formats have them;
// ResolvePath is the one place that turns them into '/'. A full path longer
// than the system takes (PATH_MAX less the NUL) is refused with a line that
// says so (an empty result), never cut, so it cannot name another file; an
// empty path opens nothing and creates nothing. Names read from the files
// keep their 260-character fields; full paths are not held to that.
//
// Thread rules: SetBaseDirectory runs once, before any engine thread exists;
// afterwards every member is safe to call from any thread. Writes of each
// settings file are serialised by a mutex of that file.
#pragma once

#include <climits>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/settings.h"
#include "config/skin_profile.h"

namespace tarmin {

constexpr std::size_t kMaxPathLength = PATH_MAX - 1;
constexpr const char* kSettingsFileName = "Resources\\settings.json";
constexpr const char* kUserSettingsFileName = "Resources\\user_settings.json";
constexpr const char* kMessageBoxTitle = "Morvanti Keyboard Overlay";

// Result of WriteUserSettingsText when the file could not be replaced.
constexpr int kUserSettingsWriteFailed = 1;

// A copy of the data-logging fields.
struct DataLoggingState {
    bool active = false;
    std::int64_t startMs = 0;  // monotonic clock
    std::string directory;     // full path; empty when the name was refused
    std::string trackerPosesPath;
    int counter = 0;
};

class ResourceContext {
  public:
    ResourceContext();
    ResourceContext(const ResourceContext&) = delete;
    ResourceContext& operator=(const ResourceContext&) = delete;

    // Keeps directory as the resource root when it names an existing
    // directory (as passed, not normalised); otherwise the executable's
    // directory is the root. Nothing is reported either way.
    void SetBaseDirectory(const char* directory);

    // The full path of a name relative to the root ('\' becomes '/'); empty
    // when the root is unknown, or when the path would exceed kMaxPathLength:
    // then *tooLong (when given) is set and a line says so.
    std::string ResolvePath(const std::string& relative, bool* tooLong = nullptr) const;

    // True when fullPath fits kMaxPathLength; otherwise traces that the path
    // of name is too long.
    static bool PathFits(const std::string& fullPath, const std::string& name);
    // The root itself, without a trailing separator added.
    std::string GetBaseDirectory() const;

    // Texture unit of a texture-slot name; an unknown name is added with unit 0.
    int UniformUnit(const std::string& uniform);

    // Reads "Resources\settings.json". A missing file (or one that is no
    // regular file, or larger than a JSON file may be) prints "\nFailed
    // reading"; a file that does not parse, or whose keyboardIndex selects no
    // keyboard, shows "Problem parsing settings file" and ends the process
    // with exit code 1; so does a path too long to open, with
    // "Settings file path is too long". A skinIndex outside the keyboard's
    // skins becomes 0.
    Settings LoadSettings();
    // Replaces the settings file with SettingsToJson(settings); false (and the
    // old file kept whole) when it cannot be written.
    bool SaveSettings(const Settings& settings);

    // First line of "Resources\user_settings.json" without its line break
    // ("\n" or "\r\n"); empty, with "\nFailed reading user settings file."
    // printed, when the file cannot be read.
    std::string ReadUserSettingsText();
    // Replaces the user-settings file with text: 0, or kUserSettingsWriteFailed
    // with the old file kept whole.
    int WriteUserSettingsText(const std::string& text);
    // For a user-settings file that failed to load: the next write first keeps
    // it beside itself (KeepFileAside, ".unreadable"), with a line naming the
    // kept file; when it cannot be kept, that write fails and replaces nothing.
    void KeepUserSettingsFileBeforeNextWrite();

    // Reads the profile of every skin of keyboards[keyboardIndex]: returns the
    // textures of all skins in skin order, and appends one table per skin to
    // tables. A profile that is missing ("\nFailed reading, no profile exists")
    // or does not parse ends the process with "Problem parsing profile file"
    // and exit code 1; a profile path too long to open, with "Profile file
    // path is too long".
    std::vector<MovaTexture> LoadSkinProfiles(const Settings& settings,
                                              std::vector<TextureUnitTable>& tables);

    // Creates the data-logging directory "<root>/vudaVideo/<name>" (name: one
    // path component; null: the start time in milliseconds). True when it was
    // created now. The fields are set either way; a refused name creates
    // nothing anywhere.
    bool StartDataLogging(const char* name);
    void StopDataLogging();
    DataLoggingState GetDataLoggingState() const;

  private:
    std::string Root() const;

    // Set once, before other threads exist.
    bool baseDirectoryGiven_ = false;
    std::string baseDirectory_;

    std::mutex uniformMutex_;
    std::unordered_map<std::string, int> uniformUnits_;

    std::mutex settingsFileMutex_;
    std::mutex userSettingsFileMutex_;
    bool keepUserSettingsFile_ = false;  // guarded by userSettingsFileMutex_

    mutable std::mutex dataLoggingMutex_;
    DataLoggingState dataLogging_;
};

}  // namespace tarmin
