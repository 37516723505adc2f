#include "platform/key_codes.h"

#include <algorithm>
#include <array>

namespace platform {
namespace {

constexpr bool E = true;   // extended: sent with the 0xE0 prefix
constexpr bool N = false;  // not extended

// Linux input code, virtual-key code, scan code, extended, name.
constexpr PhysicalKey kKeys[] = {
    {1, 0x1B, 0x01, N, "Escape"},
    {2, 0x31, 0x02, N, "1"},
    {3, 0x32, 0x03, N, "2"},
    {4, 0x33, 0x04, N, "3"},
    {5, 0x34, 0x05, N, "4"},
    {6, 0x35, 0x06, N, "5"},
    {7, 0x36, 0x07, N, "6"},
    {8, 0x37, 0x08, N, "7"},
    {9, 0x38, 0x09, N, "8"},
    {10, 0x39, 0x0A, N, "9"},
    {11, 0x30, 0x0B, N, "0"},
    {12, 0xBD, 0x0C, N, "Minus"},
    {13, 0xBB, 0x0D, N, "Equal"},
    {14, 0x08, 0x0E, N, "Backspace"},
    {15, 0x09, 0x0F, N, "Tab"},
    {16, 0x51, 0x10, N, "Q"},
    {17, 0x57, 0x11, N, "W"},
    {18, 0x45, 0x12, N, "E"},
    {19, 0x52, 0x13, N, "R"},
    {20, 0x54, 0x14, N, "T"},
    {21, 0x59, 0x15, N, "Y"},
    {22, 0x55, 0x16, N, "U"},
    {23, 0x49, 0x17, N, "I"},
    {24, 0x4F, 0x18, N, "O"},
    {25, 0x50, 0x19, N, "P"},
    {26, 0xDB, 0x1A, N, "LeftBrace"},
    {27, 0xDD, 0x1B, N, "RightBrace"},
    {28, 0x0D, 0x1C, N, "Enter"},
    {29, 0xA2, 0x1D, N, "LeftCtrl"},
    {30, 0x41, 0x1E, N, "A"},
    {31, 0x53, 0x1F, N, "S"},
    {32, 0x44, 0x20, N, "D"},
    {33, 0x46, 0x21, N, "F"},
    {34, 0x47, 0x22, N, "G"},
    {35, 0x48, 0x23, N, "H"},
    {36, 0x4A, 0x24, N, "J"},
    {37, 0x4B, 0x25, N, "K"},
    {38, 0x4C, 0x26, N, "L"},
    {39, 0xBA, 0x27, N, "Semicolon"},
    {40, 0xDE, 0x28, N, "Apostrophe"},
    {41, 0xC0, 0x29, N, "Grave"},
    {42, 0xA0, 0x2A, N, "LeftShift"},
    {43, 0xDC, 0x2B, N, "Backslash"},
    {44, 0x5A, 0x2C, N, "Z"},
    {45, 0x58, 0x2D, N, "X"},
    {46, 0x43, 0x2E, N, "C"},
    {47, 0x56, 0x2F, N, "V"},
    {48, 0x42, 0x30, N, "B"},
    {49, 0x4E, 0x31, N, "N"},
    {50, 0x4D, 0x32, N, "M"},
    {51, 0xBC, 0x33, N, "Comma"},
    {52, 0xBE, 0x34, N, "Dot"},
    {53, 0xBF, 0x35, N, "Slash"},
    {54, 0xA1, 0x36, N, "RightShift"},
    {55, 0x6A, 0x37, N, "KeypadAsterisk"},
    {56, 0xA4, 0x38, N, "LeftAlt"},
    {57, 0x20, 0x39, N, "Space"},
    {58, 0x14, 0x3A, N, "CapsLock"},
    {59, 0x70, 0x3B, N, "F1"},
    {60, 0x71, 0x3C, N, "F2"},
    {61, 0x72, 0x3D, N, "F3"},
    {62, 0x73, 0x3E, N, "F4"},
    {63, 0x74, 0x3F, N, "F5"},
    {64, 0x75, 0x40, N, "F6"},
    {65, 0x76, 0x41, N, "F7"},
    {66, 0x77, 0x42, N, "F8"},
    {67, 0x78, 0x43, N, "F9"},
    {68, 0x79, 0x44, N, "F10"},
    // The desktop's driver reports Num Lock with the extended flag and Pause
    // (an 0xE1 sequence) without it, both on scan code 0x45.
    {69, 0x90, 0x45, E, "NumLock"},
    {70, 0x91, 0x46, N, "ScrollLock"},
    {71, 0x67, 0x47, N, "Keypad7"},
    {72, 0x68, 0x48, N, "Keypad8"},
    {73, 0x69, 0x49, N, "Keypad9"},
    {74, 0x6D, 0x4A, N, "KeypadMinus"},
    {75, 0x64, 0x4B, N, "Keypad4"},
    {76, 0x65, 0x4C, N, "Keypad5"},
    {77, 0x66, 0x4D, N, "Keypad6"},
    {78, 0x6B, 0x4E, N, "KeypadPlus"},
    {79, 0x61, 0x4F, N, "Keypad1"},
    {80, 0x62, 0x50, N, "Keypad2"},
    {81, 0x63, 0x51, N, "Keypad3"},
    {82, 0x60, 0x52, N, "Keypad0"},
    {83, 0x6E, 0x53, N, "KeypadDot"},
    {86, 0xE2, 0x56, N, "102nd"},
    {87, 0x7A, 0x57, N, "F11"},
    {88, 0x7B, 0x58, N, "F12"},
    {89, 0xC1, 0x73, N, "Ro"},
    {92, 0x1C, 0x79, N, "Henkan"},
    {94, 0x1D, 0x7B, N, "Muhenkan"},
    {96, 0x0D, 0x1C, E, "KeypadEnter"},
    {97, 0xA3, 0x1D, E, "RightCtrl"},
    {98, 0x6F, 0x35, E, "KeypadSlash"},
    {99, 0x2C, 0x37, E, "SysRq"},
    {100, 0xA5, 0x38, E, "RightAlt"},
    {102, 0x24, 0x47, E, "Home"},
    {103, 0x26, 0x48, E, "Up"},
    {104, 0x21, 0x49, E, "PageUp"},
    {105, 0x25, 0x4B, E, "Left"},
    {106, 0x27, 0x4D, E, "Right"},
    {107, 0x23, 0x4F, E, "End"},
    {108, 0x28, 0x50, E, "Down"},
    {109, 0x22, 0x51, E, "PageDown"},
    {110, 0x2D, 0x52, E, "Insert"},
    {111, 0x2E, 0x53, E, "Delete"},
    {113, 0xAD, 0x20, E, "Mute"},
    {114, 0xAE, 0x2E, E, "VolumeDown"},
    {115, 0xAF, 0x30, E, "VolumeUp"},
    {119, 0x13, 0x45, N, "Pause"},
    {121, 0x6C, 0x7E, N, "KeypadComma"},
    {125, 0x5B, 0x5B, E, "LeftMeta"},
    {126, 0x5C, 0x5C, E, "RightMeta"},
    {127, 0x5D, 0x5D, E, "Compose"},
    {128, 0xA9, 0x68, E, "Stop"},
    {140, 0xB7, 0x21, E, "Calc"},
    {142, 0x5F, 0x5F, E, "Sleep"},
    {155, 0xB4, 0x6C, E, "Mail"},
    {156, 0xAB, 0x66, E, "Bookmarks"},
    {157, 0xB6, 0x6B, E, "Computer"},
    {158, 0xA6, 0x6A, E, "Back"},
    {159, 0xA7, 0x69, E, "Forward"},
    {163, 0xB0, 0x19, E, "NextSong"},
    {164, 0xB3, 0x22, E, "PlayPause"},
    {165, 0xB1, 0x10, E, "PreviousSong"},
    {166, 0xB2, 0x24, E, "StopCd"},
    {172, 0xAC, 0x32, E, "HomePage"},
    {173, 0xA8, 0x67, E, "Refresh"},
    {183, 0x7C, 0x64, N, "F13"},
    {184, 0x7D, 0x65, N, "F14"},
    {185, 0x7E, 0x66, N, "F15"},
    {186, 0x7F, 0x67, N, "F16"},
    {187, 0x80, 0x68, N, "F17"},
    {188, 0x81, 0x69, N, "F18"},
    {189, 0x82, 0x6A, N, "F19"},
    {190, 0x83, 0x6B, N, "F20"},
    {191, 0x84, 0x6C, N, "F21"},
    {192, 0x85, 0x6D, N, "F22"},
    {193, 0x86, 0x6E, N, "F23"},
    {194, 0x87, 0x76, N, "F24"},
    {217, 0xAA, 0x65, E, "Search"},
};

// X key codes are 8..255.
using KeycodeIndex = std::array<const PhysicalKey*, 256>;

KeycodeIndex BuildIndex() {
    KeycodeIndex index{};
    for (const PhysicalKey& key : kKeys) {
        uint32_t xKeycode = key.linuxCode + kEvdevKeycodeOffset;
        if (xKeycode < index.size()) index[xKeycode] = &key;
    }
    return index;
}

}  // namespace

const PhysicalKey* FindPhysicalKey(uint32_t xKeycode) {
    static const KeycodeIndex index = BuildIndex();
    return xKeycode < index.size() ? index[xKeycode] : nullptr;
}

std::span<const PhysicalKey> PhysicalKeys() {
    return kKeys;
}

}  // namespace platform
