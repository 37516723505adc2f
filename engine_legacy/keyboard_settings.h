// The legacy build's keyboard settings file: one JSON object naming the OBJ
// keyboard model and its textures, each an image file and the sampler
// uniform it binds to:
//   {"keyboard": "TarminBoard\\TarminBoard.obj",
//    "textures": [{"filename": "TarminBoard\\Graphite\\main.png",
//                  "uniform": "mainTexture"}, ...]}
// Other keys are ignored. File names are relative to the directory the file
// is resolved against (the host executable's) and may be written with '\'.
//
// Thread rules: plain records and a pure reader; callable from any thread.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarmin::legacy {

inline constexpr std::size_t kFieldSize = 260;  // 259 bytes and a NUL

struct MovaTexture {
    char filename[kFieldSize] = {};
    char uniform[kFieldSize] = {};
};

struct KeyboardSettings {
    std::vector<MovaTexture> textures;  // in file order
    char keyboard[kFieldSize] = {};
};

// Why a keyboard settings file could not be read: the file, and what is wrong
// with it.
class KeyboardSettingsError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Reads the file name, resolved against baseDirectory. Throws
// KeyboardSettingsError when the file cannot be read, is not JSON, lacks a
// key, holds a value of another type, or holds a name longer than 259 bytes
// (refused, not cut: a cut name would name another file or uniform).
KeyboardSettings LoadKeyboardSettings(const std::string& baseDirectory, const std::string& name);

// The same rules for a text already read.
KeyboardSettings ParseKeyboardSettings(const std::string& text);

}  // namespace tarmin::legacy
