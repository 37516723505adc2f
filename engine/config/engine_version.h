// The engine library's version strings, joined with '.' for the API's
// "dll_version" and sent with every analytics line.
//
// Thread rules: built when the library is loaded and never destroyed, so
// other threads may read them during exit.
#pragma once

#include <string>

namespace tarmin {

extern const std::string& DllVersionMajor;
extern const std::string& DllVersionMinor;
extern const std::string& DllVersionBuild;

}  // namespace tarmin
