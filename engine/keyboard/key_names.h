// Key names by Windows virtual-key code, matched exactly against the group
// names of the keyboard model. Shared by both engine builds.
//
// Thread rules: a built table is plain constant data.
#pragma once

#include <array>

namespace tarmin {

using KeyNameTable = std::array<const char*, 256>;

// Entry of a code without a key name: 19 spaces, which no shape name matches.
extern const char* const kUnnamedKey;

// Fills every entry: the key's name, or kUnnamedKey.
void BuildKeyNameTable(KeyNameTable& table);

}  // namespace tarmin
