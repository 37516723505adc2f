#include "keyboard/key_names.h"

namespace tarmin {

const char* const kUnnamedKey = "                   ";

void BuildKeyNameTable(KeyNameTable& table) {
    table.fill(kUnnamedKey);

    static const char* const kDigits[10] = {"Alpha0", "Alpha1", "Alpha2", "Alpha3", "Alpha4",
                                            "Alpha5", "Alpha6", "Alpha7", "Alpha8", "Alpha9"};
    static const char* const kKeypad[10] = {"Keypad0", "Keypad1", "Keypad2", "Keypad3", "Keypad4",
                                            "Keypad5", "Keypad6", "Keypad7", "Keypad8", "Keypad9"};
    static const char* const kLetters[26] = {"A", "B", "C", "D", "E", "F", "G", "H", "I",
                                             "J", "K", "L", "M", "N", "O", "P", "Q", "R",
                                             "S", "T", "U", "V", "W", "X", "Y", "Z"};
    static const char* const kFunction[12] = {"F1", "F2", "F3", "F4",  "F5",  "F6",
                                              "F7", "F8", "F9", "F10", "F11", "F12"};
    for (int i = 0; i < 10; ++i) table[0x30 + i] = kDigits[i];
    for (int i = 0; i < 26; ++i) table[0x41 + i] = kLetters[i];
    for (int i = 0; i < 10; ++i) table[0x60 + i] = kKeypad[i];
    for (int i = 0; i < 12; ++i) table[0x70 + i] = kFunction[i];

    static const struct {
        int code;
        const char* name;
    } kSingles[] = {
        {0x08, "Backspace"},    {0x09, "Tab"},
        {0x0D, "Return"},       {0x13, "Pause"},
        {0x14, "CapsLock"},     {0x1B, "Escape"},
        {0x20, "Space"},        {0x21, "PageUp"},
        {0x22, "PageDown"},     {0x23, "End"},
        {0x24, "Home"},         {0x25, "LeftArrow"},
        {0x26, "UpArrow"},      {0x27, "RightArrow"},
        {0x28, "DownArrow"},    {0x2C, "Print"},
        {0x2D, "Insert"},       {0x2E, "Delete"},
        {0x5B, "LeftWindows"},  {0x5C, "RightWindow"},
        {0x5D, "Menu"},         {0x6A, "KeypadMultiply"},
        {0x6B, "KeypadPlus"},   {0x6D, "KeypadMinus"},
        {0x6E, "KeypadPeriod"}, {0x6F, "KeypadDivide"},
        {0x90, "NumLock"},      {0x91, "ScrollLock"},
        {0xA0, "LeftShift"},    {0xA1, "RightShift"},
        {0xA2, "LeftControl"},  {0xA3, "RightControl"},
        {0xA4, "LeftAlt"},      {0xA5, "RightAlt"},
        {0xB0, "Media_Next"},   {0xB1, "Media_Previous"},
        {0xB2, "Media_Stop"},   {0xB3, "Media_Play"},
        {0xBA, "Semicolon"},    {0xBB, "Equals"},
        {0xBC, "Comma"},        {0xBD, "Minus"},
        {0xBE, "Period"},       {0xBF, "Slash"},
        {0xC0, "BackQuote"},    {0xDB, "LeftBracket"},
        {0xDC, "Backslash"},    {0xDD, "RightBracket"},
        {0xDE, "Quote"},
    };
    for (const auto& key : kSingles) table[key.code] = key.name;
}

}  // namespace tarmin
