// The persisted user state, mirrored in "Resources\user_settings.json": the
// keyboard manager's visibility, hands and offset values, and the overlay
// placement that the VR overlay and the scene camera read directly.
//
// Thread rules: the fields live behind one mutex. Readers take a copy with
// Get() (or GetOverlay() for the placement alone); writers change them with
// Update(), which runs its function under the lock, so a reader never sees a
// half-written field group. Nothing here blocks for longer than a copy.
#pragma once

#include <mutex>
#include <string>

namespace tarmin {

class ResourceContext;

struct OverlayParams {
    int posMode = 0;           // 0: placed from the camera calibration; else the fixed placement
    float pos[3] = {0, 0, 0};  // fixed placement, metres from the headset
    float rot[3] = {0, 0, 0};  // degrees; only rot[0] is applied
    float width = 0.6f;        // fixed placement, metres
    float pixelSize = 0.001f;  // camera placement, metres per camera pixel
    float secondsToPhotons = 0.011f;  // pose prediction
};

// Named after the file's keys.
struct UserSettingsFields {
    bool show_keyboard = true;
    bool show_hands_feedback = true;
    int hands_rendering_mode = 0;
    float hands_color[3] = {0, 0, 0};
    float hands_opacity_level = 0;
    float hands_segmentation_threshold = 0;
    float seethru_hands_color[3] = {0, 0, 0};
    float seethru_hands_opacity_level = 0;
    float seethru_hands_segmentation_threshold = 0;
    float blue_hands_color[3] = {0, 0, 0};
    float blue_hands_opacity_level = 0;
    float blue_hands_segmentation_threshold = 0;
    float ghost_hands_color[3] = {0, 0, 0};
    float ghost_hands_opacity_level = 0;
    float ghost_hands_segmentation_threshold = 0;
    float video_tx = 0, video_ty = 0, video_tz = 0;
    float kbd_rx = 0, kbd_ry = 0, kbd_rz = 0;
    OverlayParams overlay;  // the "overlay" object
};

// Load results.
constexpr int kUserSettingsLoaded = 0;
constexpr int kUserSettingsNoText = 1;   // missing file or empty first line
constexpr int kUserSettingsInvalid = 2;  // bad JSON, missing key or wrong type

// Reads one user-settings text into *fields by the file's rules. Keys are read
// in the file's fixed order and each value is stored as soon as it is read,
// so on kUserSettingsInvalid the fields before the failing key hold their new
// values and the rest their old ones, and *error (when given) names the
// failing key and says why.
int ParseUserSettingsText(const std::string& text, UserSettingsFields* fields,
                          std::string* error = nullptr);

// The file's compact one-line text of the fields.
std::string UserSettingsToJson(const UserSettingsFields& fields);

class UserSettings {
  public:
    explicit UserSettings(ResourceContext* resourceContext);
    UserSettings(const UserSettings&) = delete;
    UserSettings& operator=(const UserSettings&) = delete;

    // Fills the record from the file; kUserSettingsLoaded, kUserSettingsNoText
    // (record unchanged) or kUserSettingsInvalid (partly updated, see above,
    // and *error says why). On a failure the resource context is told to keep
    // the file before a save replaces it.
    int Load(std::string* error = nullptr);
    std::string ToJson() const;

    UserSettingsFields Get() const;
    OverlayParams GetOverlay() const;
    template <class Change>
    void Update(Change&& change) {
        std::lock_guard<std::mutex> lock(mutex_);
        change(fields_);
    }

  private:
    ResourceContext* const resourceContext_;
    mutable std::mutex mutex_;
    UserSettingsFields fields_;
};

}  // namespace tarmin
