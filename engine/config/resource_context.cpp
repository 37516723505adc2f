#include "config/resource_context.h"

#include <mutex>

#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/trace.h"

namespace tarmin {
namespace {

bool ReadResource(const std::string& path, std::string* text) {
    return !path.empty() && platform::ReadWholeFile(path, text, platform::kMaxTextFileBytes);
}

// Replaces one settings file whole; each file's writers share one mutex.
bool ReplaceResource(const std::string& path, const std::string& text, std::mutex& fileMutex,
                     const char* what) {
    std::lock_guard<std::mutex> lock(fileMutex);
    std::string error;
    if (platform::WriteFileAtomically(path, text, &error)) return true;
    platform::Trace(std::string("Saving the ") + what + " failed: " + error + "\n");
    return false;
}

}  // namespace

ResourceContext::ResourceContext()
    : uniformUnits_{
          {"mainTexture", 0}, {"normalMap", 1}, {"ambientOcclusion", 2}, {"emissive", 3}} {}

void ResourceContext::SetBaseDirectory(const char* directory) {
    if (directory != nullptr && platform::IsDirectory(directory)) {
        baseDirectory_ = directory;
        baseDirectoryGiven_ = true;
    } else {
        baseDirectoryGiven_ = false;
    }
}

std::string ResourceContext::Root() const {
    return baseDirectoryGiven_ ? baseDirectory_ : platform::ExecutableDirectory();
}

std::string ResourceContext::GetBaseDirectory() const {
    return Root();
}

bool ResourceContext::PathFits(const std::string& fullPath, const std::string& name) {
    if (fullPath.size() <= kMaxPathLength) return true;
    platform::Trace("Path too long: the full path of " + name + " has " +
                    std::to_string(fullPath.size()) + " bytes, more than " +
                    std::to_string(kMaxPathLength) + "\n");
    return false;
}

std::string ResourceContext::ResolvePath(const std::string& relative, bool* tooLong) const {
    if (tooLong) *tooLong = false;
    std::string root = Root();
    if (root.empty()) return {};
    std::string path = platform::JoinRelativePath(root, relative, std::string::npos);
    if (!PathFits(path, relative)) {
        if (tooLong) *tooLong = true;
        return {};
    }
    return path;
}

int ResourceContext::UniformUnit(const std::string& uniform) {
    std::lock_guard<std::mutex> lock(uniformMutex_);
    return uniformUnits_[uniform];
}

Settings ResourceContext::LoadSettings() {
    bool tooLong = false;
    std::string path = ResolvePath(kSettingsFileName, &tooLong);
    if (tooLong) {
        // A valid file that cannot be opened is no parse problem.
        platform::ExitWithConfigurationError(kMessageBoxTitle, "Settings file path is too long");
    }
    std::string text;
    if (!ReadResource(path, &text)) platform::Trace("\nFailed reading");
    Settings settings;
    if (!ParseSettingsText(text, &settings)) {
        platform::ExitWithConfigurationError(kMessageBoxTitle, "Problem parsing settings file");
    }
    // Every user of the indices takes them as list positions; a keyboard that
    // is not there cannot be shown, a skin that is not there falls back to the first.
    if (settings.keyboardIndex < 0 ||
        static_cast<std::size_t>(settings.keyboardIndex) >= settings.keyboards.size()) {
        platform::ExitWithConfigurationError(kMessageBoxTitle, "Problem parsing settings file");
    }
    const KeyboardEntry& keyboard = settings.keyboards[settings.keyboardIndex];
    if (settings.skinIndex < 0 ||
        static_cast<std::size_t>(settings.skinIndex) >= keyboard.skins.size()) {
        settings.skinIndex = 0;
    }
    return settings;
}

bool ResourceContext::SaveSettings(const Settings& settings) {
    return ReplaceResource(ResolvePath(kSettingsFileName), SettingsToJson(settings),
                           settingsFileMutex_, "settings file");
}

std::string ResourceContext::ReadUserSettingsText() {
    std::string text;
    if (!ReadResource(ResolvePath(kUserSettingsFileName), &text)) {
        platform::Trace("\nFailed reading user settings file.");
        return {};
    }
    // A line may end in "\r\n" as well: the line is the same.
    std::size_t end = text.find('\n');
    if (end != std::string::npos) {
        if (end > 0 && text[end - 1] == '\r') --end;
        text.resize(end);
    }
    return text;
}

void ResourceContext::KeepUserSettingsFileBeforeNextWrite() {
    std::lock_guard<std::mutex> lock(userSettingsFileMutex_);
    keepUserSettingsFile_ = true;
}

int ResourceContext::WriteUserSettingsText(const std::string& text) {
    const std::string path = ResolvePath(kUserSettingsFileName);
    {
        std::lock_guard<std::mutex> lock(userSettingsFileMutex_);
        if (keepUserSettingsFile_ && !path.empty()) {
            std::string kept, error;
            if (!platform::KeepFileAside(path, ".unreadable", &kept, &error)) {
                platform::Trace("Saving the user settings file failed: the file that failed to "
                                "load could not be kept: " + error + "\n");
                return kUserSettingsWriteFailed;
            }
            if (!kept.empty()) {
                platform::Trace("Kept the user settings file that failed to load as " + kept +
                                "\n");
            }
            keepUserSettingsFile_ = false;
        }
    }
    return ReplaceResource(path, text, userSettingsFileMutex_, "user settings file")
               ? 0
               : kUserSettingsWriteFailed;
}

}  // namespace tarmin
