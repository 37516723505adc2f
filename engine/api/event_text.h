// Rewrites of request texts for usage events.
//
// Thread rules: pure functions, callable from any thread.
#pragma once

#include <string>

namespace tarmin {

// text with every full stop replaced by a comma ("1.0.0" becomes "1,0,0");
// no other character changes.
std::string ReplaceDotPattern(std::string text);

}  // namespace tarmin
