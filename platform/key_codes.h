// Physical keys to Windows virtual-key codes: stands in for the desktop's
// keyboard driver, which reports every key by its virtual-key code and its
// set-1 scan code.
//
// Keys are identified by position, never by the symbol the X keymap gives
// them, so the table is the same whatever layout is active: OEM keys carry
// the codes of their US positions, modifiers their left/right-specific codes
// (0xA0 to 0xA5, never the generic 0x10 to 0x12), and the keypad its numeric
// codes whatever the Num Lock state.
//
// Needs: an X server with evdev key codes (X key code = Linux input code + 8),
// which is what Xorg and Xvfb use. Does not: know about dead keys, AltGr
// layouts or keys that have no virtual-key code.
//
// Thread rules: constant data.
#pragma once

#include <cstdint>
#include <span>

namespace platform {

struct PhysicalKey {
    uint16_t linuxCode = 0;  // Linux input code (KEY_*)
    uint8_t virtualKey = 0;  // Windows virtual-key code
    uint8_t scanCode = 0;    // set-1 make code, without the 0xE0 prefix
    bool extended = false;   // the scan code comes with the 0xE0 prefix
    const char* name = "";   // for diagnostics only
};

// The X key code of the server's evdev keymap for a Linux input code.
constexpr uint32_t kEvdevKeycodeOffset = 8;

// Null when the X key code names no key with a virtual-key code.
const PhysicalKey* FindPhysicalKey(uint32_t xKeycode);

// Every known key, ordered by Linux input code.
std::span<const PhysicalKey> PhysicalKeys();

}  // namespace platform
