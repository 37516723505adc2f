#include "keyboard/keyboard_manager.h"

#include <memory>

#include "config/resource_context.h"
#include "config/settings.h"
#include "config/user_settings.h"
#include "platform/trace.h"

namespace tarmin {
namespace {

float ColorComponent(int value) {
    return static_cast<float>(value & 0xFF) / 255.0f;
}

void Copy3(float (&to)[3], const float (&from)[3]) {
    for (int i = 0; i < 3; ++i) to[i] = from[i];
}

void FromFile(HandsParams& p, const float (&color)[3], float opacity, float threshold) {
    Copy3(p.color, color);
    p.opacity = opacity;
    p.segmentationThreshold = threshold;
}

void ToFile(const HandsParams& p, float (&color)[3], float& opacity, float& threshold) {
    Copy3(color, p.color);
    opacity = p.opacity;
    threshold = p.segmentationThreshold;
}

}  // namespace

KeyboardManager::KeyboardManager(ResourceContext* resources, UserSettings* user,
                                 const SettingsRecord* settings)
    : handsModeByName_{{"seethru", kHandsModeSeethru},
                       {"ghost", kHandsModeGhost},
                       {"blue", kHandsModeBlue}},
      resourceContext_(resources),
      userSettings_(user),
      settings_(settings) {
    BuildKeyNameTable();
    std::string why;
    int result = LoadUserSettings(&why);
    if (result != 0) {
        platform::Trace("[Error] Keyboard Manager: Loading user settings failed.\n");
        // A missing file has said so already; a file that is there says what is wrong in it.
        if (result == kUserSettingsInvalid && resourceContext_) {
            platform::Trace("[Error] Keyboard Manager: " +
                            resourceContext_->ResolvePath(kUserSettingsFileName) + ": " + why +
                            "; the defaults are used\n");
        }
    }
}

void KeyboardManager::BuildKeyNameTable() {
    tarmin::BuildKeyNameTable(keyNames_);
}

KeyboardState KeyboardManager::Get() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return state_;
}

void KeyboardManager::SetAllKeysColor(int r, int g, int b) {
    const float color[3] = {ColorComponent(r), ColorComponent(g), ColorComponent(b)};
    std::lock_guard<std::mutex> lock(keyMutex_);
    if (keyShapes_.empty()) return;
    // Only the shapes the name index holds: an earlier shape of a repeated name stays as it is.
    for (const auto& [name, position] : keyShapes_) Copy3(keys_[position].color, color);
    ++keyColorsVersion_;
}

void KeyboardManager::SetKeyColorByName(std::string name, int r, int g, int b) {
    std::lock_guard<std::mutex> lock(keyMutex_);
    auto it = keyShapes_.find(name);
    if (it == keyShapes_.end()) return;
    float* color = keys_[it->second].color;
    color[0] = ColorComponent(r);
    color[1] = ColorComponent(g);
    color[2] = ColorComponent(b);
    ++keyColorsVersion_;
}

void KeyboardManager::SetKeyColorByScanCode(int code, int r, int g, int b) {
    if (code < 0 || code >= static_cast<int>(keyNames_.size())) return;
    SetKeyColorByName(keyNames_[code], r, g, b);
}

void KeyboardManager::RegisterKeyShapeRefs(std::vector<KeyShapeRef> shapes) {
    std::lock_guard<std::mutex> lock(keyMutex_);
    keys_.clear();
    keyShapes_.clear();
    keys_.reserve(shapes.size());
    for (KeyShapeRef& ref : shapes) {
        keys_.push_back({ref.shape, {1.0f, 1.0f, 1.0f}});
        keyShapes_[std::move(ref.name)] = keys_.size() - 1;
    }
    ++keyColorsVersion_;
}

void KeyboardManager::ClearKeyShapes() {
    std::lock_guard<std::mutex> lock(keyMutex_);
    keys_.clear();
    keyShapes_.clear();
    ++keyColorsVersion_;
}

bool KeyboardManager::CopyKeyColorsIfChanged(std::uint64_t* version,
                                             std::vector<KeyShapeColor>* out) const {
    if (keyColorsVersion_.load() == *version) return false;
    std::lock_guard<std::mutex> lock(keyMutex_);
    out->clear();
    out->reserve(keys_.size());
    for (const RegisteredKey& key : keys_) {
        out->push_back({key.shape, {key.color[0], key.color[1], key.color[2]}});
    }
    *version = keyColorsVersion_.load();
    return true;
}

std::string KeyboardManager::GetPairedTrackerId() const {
    std::shared_ptr<Settings> settings = settings_ ? settings_->load() : nullptr;
    return settings ? std::string(settings->trackerId) : std::string();
}

void KeyboardManager::RefreshCurrentHandsParams() {
    std::lock_guard<std::mutex> lock(stateMutex_);
    switch (state_.handsMode) {
        case kHandsModeGhost:
            state_.currentHandsParams = state_.ghostParams;
            break;
        case kHandsModeBlue:
            state_.currentHandsParams = state_.blueParams;
            break;
        case kHandsModeSeethru:
            state_.currentHandsParams = state_.seethruParams;
            break;
        default:
            break;
    }
}

int KeyboardManager::LoadUserSettings(std::string* error) {
    int result = userSettings_ ? userSettings_->Load(error) : kUserSettingsNoText;
    // Copied before the state_ lock: the manager never holds it while taking the record's.
    UserSettingsFields f =
        result == kUserSettingsLoaded ? userSettings_->Get() : UserSettingsFields{};
    std::lock_guard<std::mutex> lock(stateMutex_);
    KeyboardState& s = state_;
    if (result != kUserSettingsLoaded) {
        s.keyboardVisible = true;
        s.handsVisible = true;
        s.handsMode = kHandsModeGhost;
        s.currentHandsParams = HandsParams{};
        const float offset[3] = {0.01f, -0.03f, -0.91f};
        const float rotation[3] = {0.6f, -2.2f, 0.0f};
        Copy3(s.videoOffset, offset);
        Copy3(s.keyboardRotation, rotation);
        return result;
    }
    s.keyboardVisible = f.show_keyboard;
    s.handsVisible = f.show_hands_feedback;
    // The hands pass has programs for the three modes only.
    s.handsMode =
        f.hands_rendering_mode >= kHandsModeGhost && f.hands_rendering_mode <= kHandsModeSeethru
            ? f.hands_rendering_mode
            : kHandsModeGhost;
    FromFile(s.currentHandsParams, f.hands_color, f.hands_opacity_level,
             f.hands_segmentation_threshold);
    FromFile(s.seethruParams, f.seethru_hands_color, f.seethru_hands_opacity_level,
             f.seethru_hands_segmentation_threshold);
    FromFile(s.blueParams, f.blue_hands_color, f.blue_hands_opacity_level,
             f.blue_hands_segmentation_threshold);
    FromFile(s.ghostParams, f.ghost_hands_color, f.ghost_hands_opacity_level,
             f.ghost_hands_segmentation_threshold);
    const float offset[3] = {f.video_tx, f.video_ty, f.video_tz};
    const float rotation[3] = {f.kbd_rx, f.kbd_ry, f.kbd_rz};
    Copy3(s.videoOffset, offset);
    Copy3(s.keyboardRotation, rotation);
    return kUserSettingsLoaded;
}

int KeyboardManager::SaveUserSettings() {
    if (!userSettings_ || !resourceContext_) return kUserSettingsWriteFailed;
    std::lock_guard<std::mutex> saving(saveMutex_);
    KeyboardState s = Get();
    userSettings_->Update([&](UserSettingsFields& f) {
        f.show_keyboard = s.keyboardVisible;
        f.show_hands_feedback = s.handsVisible;
        f.hands_rendering_mode = s.handsMode;
        ToFile(s.currentHandsParams, f.hands_color, f.hands_opacity_level,
               f.hands_segmentation_threshold);
        ToFile(s.seethruParams, f.seethru_hands_color, f.seethru_hands_opacity_level,
               f.seethru_hands_segmentation_threshold);
        ToFile(s.blueParams, f.blue_hands_color, f.blue_hands_opacity_level,
               f.blue_hands_segmentation_threshold);
        ToFile(s.ghostParams, f.ghost_hands_color, f.ghost_hands_opacity_level,
               f.ghost_hands_segmentation_threshold);
        f.video_tx = s.videoOffset[0];
        f.video_ty = s.videoOffset[1];
        f.video_tz = s.videoOffset[2];
        f.kbd_rx = s.keyboardRotation[0];
        f.kbd_ry = s.keyboardRotation[1];
        f.kbd_rz = s.keyboardRotation[2];
    });
    return resourceContext_->WriteUserSettingsText(userSettings_->ToJson());
}

}  // namespace tarmin
