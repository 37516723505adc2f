// The logging library's dynamic symbol table holds the Scribax class and
// nothing else: no internals, no standard-library instantiations.
#include <gtest/gtest.h>

#include <string>

#include "testing/test_support.h"

namespace {

bool IsScribaxClassSymbol(const std::string& name) {
    // Members, and the class's type information should it ever get any.
    for (const char* prefix : {"_ZN7Scribax", "_ZTI7Scribax", "_ZTS7Scribax"}) {
        if (name.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

TEST(Exports, LoggingLibraryExportsOnlyTheScribaxClass) {
    bool initLogging = false;
    for (const std::string& name : testing_support::DefinedDynamicSymbols(
             testing_support::BinaryDirectory() + "/libScribax.so")) {
        EXPECT_TRUE(IsScribaxClassSymbol(name)) << "exported but not the Scribax class: " << name;
        initLogging = initLogging || name.rfind("_ZN7Scribax11InitLogging", 0) == 0;
    }
    EXPECT_TRUE(initLogging) << "Scribax::InitLogging is not exported";
}

}  // namespace
