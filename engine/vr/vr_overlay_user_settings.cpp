// The engine's form of the overlay, kept apart so that a build without user
// settings links none of their code.
#include "config/user_settings.h"
#include "vr/vr_overlay.h"

namespace tarmin {

VrOverlay::VrOverlay(UserSettings* userSettings, TrackedCamera* trackedCamera,
                     const DevicesTextOptions& devicesText)
    : VrOverlay(VrOverlayOptions{[userSettings] {
                                     return userSettings != nullptr ? userSettings->GetOverlay()
                                                                    : OverlayParams{};
                                 },
                                 trackedCamera, devicesText}) {}

}  // namespace tarmin
