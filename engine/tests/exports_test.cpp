// The engine library exports exactly its C functions; everything else stays hidden.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "testing/test_support.h"

namespace {

std::set<std::string> DefinedDynamicSymbols(const std::string& library) {
    auto r = testing_support::RunProcess({"/usr/bin/nm", "-D", "--defined-only", "--format=posix", library});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::set<std::string> names;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string name, type;
        fields >> name >> type;
        if (type == "T" || type == "W" || type == "D" || type == "B") names.insert(name);
    }
    return names;
}

TEST(Exports, EngineLibraryExportsTheLifeCycleFunctionsWithCLinkage) {
    auto names = DefinedDynamicSymbols(testing_support::BinaryDirectory() + "/libTarminOverlay_DLL.so");
    for (const char* name : {"InitOverlay", "StopOverlay", "StartUpdate", "StopUpdate", "GetShouldExitFlag",
                             "GetWSServerStatus", "StopLoggingData"}) {
        EXPECT_TRUE(names.count(name)) << name << " is not exported";
    }
    for (const auto& name : names) {
        EXPECT_NE(name.rfind("_ZN6tarmin", 0), 0u) << "engine internals leak: " << name;
        EXPECT_NE(name.rfind("_ZN8platform", 0), 0u) << "platform internals leak: " << name;
    }
}

}  // namespace
