// Skin profiles: every skin folder holds "profile.json", naming its images and
// the texture slot (sampler uniform) each fills. ResourceContext::LoadSkinProfiles
// reads the profiles of every skin of the shown keyboard into one texture list
// and one TextureUnitTable per skin.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/settings.h"

namespace tarmin {

struct MovaTexture {
    char filename[kNameFieldSize] = {};   // image file inside the skin folder
    char uniform[kNameFieldSize] = {};    // texture slot it fills
    char directory[kNameFieldSize] = {};  // "Resources\<keyboard>\<skin>"
};

// Indexed by texture unit (0 "mainTexture", 1 "normalMap", 2 "ambientOcclusion",
// 3 "emissive"); each value is a position in the combined MovaTexture list. A
// slot the skin does not fill holds its own unit number, which names no
// texture when the list is that short: users check before indexing.
using TextureUnitTable = std::array<int, 4>;

// One profile text: its (filename, uniform) pairs in file order. False when it
// does not parse or breaks a type rule (the fatal path); *error says what.
bool ParseSkinProfileText(std::string_view text,
                          std::vector<std::pair<std::string, std::string>>* textures,
                          std::string* error = nullptr);

}  // namespace tarmin
