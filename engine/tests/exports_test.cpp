// The engine library's dynamic symbol table is exactly the functions its
// header exports with C linkage: no engine, platform or standard-library
// symbol leaks.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "testing/test_support.h"

namespace {

// The functions tarmin_overlay.h marks for export, as the build read them.
std::set<std::string> HeaderExports() {
    std::set<std::string> names;
    std::istringstream list(TARMIN_ENGINE_EXPORTS);
    for (std::string name; std::getline(list, name, ',');) names.insert(name);
    return names;
}

TEST(Exports, EngineLibraryExportsOnlyItsCFunctions) {
    const std::set<std::string> allowed = HeaderExports();
    for (const char* name : {"InitOverlay", "StopOverlay", "StartUpdate", "StopUpdate",
                             "GetShouldExitFlag", "GetWSServerStatus", "StopLoggingData"}) {
        EXPECT_TRUE(allowed.count(name)) << name << " is not declared for export";
    }
    std::set<std::string> defined;
    for (const std::string& name : testing_support::DefinedDynamicSymbols(
             testing_support::BinaryDirectory() + "/libTarminOverlay_DLL.so")) {
        EXPECT_TRUE(allowed.count(name)) << "exported but not an engine function: " << name;
        defined.insert(name);
    }
    EXPECT_EQ(defined, allowed);
}

}  // namespace
