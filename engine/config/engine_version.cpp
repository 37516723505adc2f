#include "config/engine_version.h"

namespace tarmin {

const std::string& DllVersionMajor = *new std::string("1");
const std::string& DllVersionMinor = *new std::string("0");
const std::string& DllVersionBuild = *new std::string("1");

}  // namespace tarmin
