// Live keyboard and hands state: visibility, the hands mode and the
// parameters of each mode, the video offset and keyboard rotation, the fixed
// view, the frame's camera matrices, the key colours of the loaded model and
// the key-name table. Moves its persisted part to and from UserSettings.
//
// Thread rules: the state fields live behind one mutex; readers copy them with
// Get(), writers change them with Update(), which runs its function under the
// lock (keep it short: the rendering thread copies the state every frame).
//
// Key colours are kept here, not written into the shapes from other threads:
// the manager stores, for each registered key shape, its name and colour and
// never dereferences the shape. The rendering thread, which owns the shapes,
// copies the colours at the start of a frame with CopyKeyColorsIfChanged and
// writes them into its shapes itself. The scene calls ClearKeyShapes before
// its shapes go away; colour calls from any thread are then no-ops.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/settings.h"
#include "keyboard/key_names.h"

namespace tarmin {

class ResourceContext;
class UserSettings;
class Shape;  // the renderer's key shape; only its address is kept here

// 0 "ghost", 1 "blue", 2 "seethru".
using HandsMode = std::int32_t;
constexpr HandsMode kHandsModeGhost = 0;
constexpr HandsMode kHandsModeBlue = 1;
constexpr HandsMode kHandsModeSeethru = 2;

struct HandsParams {
    float color[3] = {0.0f, 0.6f, 0.8f};  // red, green, blue, 0..1
    float opacity = 1.0f;
    float segmentationThreshold = 0.4f;
};

struct KeyboardState {
    bool keyboardVisible = true;
    bool handsVisible = true;
    HandsMode handsMode = kHandsModeGhost;
    HandsParams currentHandsParams;  // what the hands pass applies
    HandsParams seethruParams;
    HandsParams blueParams;
    HandsParams ghostParams;
    float videoOffset[3] = {0, 0, 0};
    float keyboardPosition[3] = {0, 0, 0};  // stays zero
    float keyboardRotation[3] = {0, 0, 0};  // degrees about x, y, z
    float fixedViewAngles[3] = {25, 0, 0};
    float fixedViewOffset[3] = {0, 3.998f, 6.036f};
    float viewMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // column-major
    float projectionMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// A registered key shape and its name, taken at registration.
struct KeyShapeRef {
    Shape* shape;
    std::string name;
};

// A registered key shape and the colour it is to be drawn with.
struct KeyShapeColor {
    Shape* shape;
    float color[3];
};

class KeyboardManager {
  public:
    // resourceContext, userSettings and settings are the engine's and outlive
    // the manager; settings is where the paired tracker is read (null: none).
    // Loads the user settings; on failure prints
    // "[Error] Keyboard Manager: Loading user settings failed." and keeps defaults.
    KeyboardManager(ResourceContext* resourceContext, UserSettings* userSettings,
                    const SettingsRecord* settings = nullptr);
    KeyboardManager(const KeyboardManager&) = delete;
    KeyboardManager& operator=(const KeyboardManager&) = delete;

    KeyboardState Get() const;
    template <class Change>
    void Update(Change&& change) {
        std::lock_guard<std::mutex> lock(stateMutex_);
        change(state_);
    }

    // Components count by their low 8 bits (256 is 0, -1 is 255), stored /255.
    void SetAllKeysColor(int r, int g, int b);
    void SetKeyColorByName(std::string name, int r, int g, int b);
    void SetKeyColorByScanCode(int code, int r, int g, int b);  // codes outside 0..255 do nothing

    // Indexes the shapes by name (a later one of the same name wins) and
    // makes every one white. S is Shape; a template so that this header needs
    // only its declaration. Rendering thread.
    template <class S>
    void RegisterKeyShapes(std::vector<S*> shapes) {
        std::vector<KeyShapeRef> refs;
        refs.reserve(shapes.size());
        for (S* shape : shapes) refs.push_back({shape, shape->GetName()});
        RegisterKeyShapeRefs(std::move(refs));
    }
    void RegisterKeyShapeRefs(std::vector<KeyShapeRef> shapes);
    void ClearKeyShapes();

    // Rendering thread: when the key colours changed since *version, fills
    // *out with every registered shape (in registration order) and its
    // colour, updates *version and returns true. Start *version at 0.
    bool CopyKeyColorsIfChanged(std::uint64_t* version, std::vector<KeyShapeColor>* out) const;

    // The paired tracker serial of the current Settings; "" when none.
    std::string GetPairedTrackerId() const;

    // Copies the block of the current mode into currentHandsParams; a mode
    // outside 0..2 changes nothing.
    void RefreshCurrentHandsParams();

    int LoadUserSettings(std::string* error = nullptr);
    // Copies the live state into the UserSettings record and writes the file:
    // 0, or the writer's failure code. Saves are serialised.
    int SaveUserSettings();

    // Hands-mode names of the API.
    const std::unordered_map<std::string, int>& HandsModeByName() const { return handsModeByName_; }
    // Built at construction, constant afterwards.
    const KeyNameTable& KeyNames() const { return keyNames_; }

    // The engine's records the manager was made with (null: none).
    ResourceContext* GetResourceContext() const { return resourceContext_; }
    UserSettings* GetUserSettings() const { return userSettings_; }

  private:
    void BuildKeyNameTable();

    const std::unordered_map<std::string, int> handsModeByName_;
    KeyNameTable keyNames_;
    ResourceContext* const resourceContext_;
    UserSettings* const userSettings_;
    const SettingsRecord* const settings_;

    mutable std::mutex stateMutex_;
    KeyboardState state_;

    struct RegisteredKey {
        Shape* shape;
        float color[3];
    };
    mutable std::mutex keyMutex_;
    std::vector<RegisteredKey> keys_;                    // registration order
    std::unordered_map<std::string, size_t> keyShapes_;  // name -> position in keys_
    std::atomic<std::uint64_t> keyColorsVersion_{1};

    std::mutex saveMutex_;
};

}  // namespace tarmin
