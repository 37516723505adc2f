// The shared library as an application gets it: what it exports, what it
// loads, and its calls on the overlay's own port.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>

#include "dev_client/tarmin_overlay_dev.h"
#include "scripted_server.h"
#include "testing/test_support.h"

namespace {

std::string LibraryPath() {
    return testing_support::BinaryDirectory() + "/libTarminOverlay_Dev_DLL.so";
}

TEST(DevClientLibrary, ExportsItsEightFunctionsAndNothingElse) {
    auto r = testing_support::RunProcess(
        {"/usr/bin/nm", "-D", "--defined-only", "--format=posix", LibraryPath()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::set<std::string> names;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string name, type;
        fields >> name >> type;
        if (!name.empty()) names.insert(name + " " + type);
    }
    const std::set<std::string> expected = {
        "GetHandsStatus T",
        "GetKeyboardStatus T",
        "Init T",
        "SetHandsColor T",
        "SetHandsRepresentationMode T",
        "SetHandsVisibility T",
        "SetKeyboardVisibility T",
        "Shutdown T",
    };
    EXPECT_EQ(names, expected) << r.out;
}

TEST(DevClientLibrary, NeedsOnlyTheSystemLibraries) {
    auto r = testing_support::RunProcess({"/usr/bin/readelf", "-d", LibraryPath()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::set<std::string> allowed = {"libstdc++.so.6", "libm.so.6", "libgcc_s.so.1",
                                           "libc.so.6", "ld-linux-x86-64.so.2"};
    std::istringstream lines(r.out);
    int needed = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("(NEEDED)") == std::string::npos) continue;
        const auto open = line.find('['), close = line.find(']');
        ASSERT_NE(open, std::string::npos) << line;
        const std::string name = line.substr(open + 1, close - open - 1);
        // A sanitizer build adds its runtimes.
        const bool sanitizer = name.rfind("libtsan.so", 0) == 0 ||
                               name.rfind("libasan.so", 0) == 0 ||
                               name.rfind("libubsan.so", 0) == 0;
        EXPECT_TRUE(allowed.count(name) || sanitizer) << "the client library loads " << name;
        ++needed;
    }
    EXPECT_GT(needed, 0) << r.out;
}

// The exports run in a child so each starts uninitialised.
TEST(DevClientLibrary, BeforeInitTheExportsRefuseWithoutConnecting) {
    auto r = testing_support::RunInChild([] {
        KeyboardStatus keyboard;
        HandsStatus hands{};
        const int32_t results[] = {
            SetKeyboardVisibility(true),
            SetHandsVisibility(true),
            SetHandsRepresentationMode(HANDS_REPRESENTATION_BLUE),
            SetHandsColor(HANDS_REPRESENTATION_GHOST, 300, 0, 0),
            GetKeyboardStatus(&keyboard),
            GetKeyboardStatus(nullptr),
            GetHandsStatus(&hands),
        };
        for (int32_t result : results)
            if (result != 1) return 10 + result;
        return 0;
    });
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");
}

using testing_support::EnterPrivateLoopback;

constexpr int kNoPrivateLoopback = 77;

TEST(DevClientLibrary, ExportsTalkToPort58960) {
    auto r = testing_support::RunInChild([] {
        if (!EnterPrivateLoopback()) return kNoPrivateLoopback;
        dev_client_testing::ScriptedServer server(dev_client_testing::Reply(R"({"error_code":0})"),
                                                  58960);
        int failures = 0;
        const auto expect = [&](bool ok, const char* what) {
            if (!ok) {
                std::printf("failed: %s\n", what);
                ++failures;
            }
        };
        expect(Init() == 0, "Init");
        expect(SetKeyboardVisibility(false) == 0, "SetKeyboardVisibility");
        expect(Shutdown() == 0, "Shutdown");
        expect(SetKeyboardVisibility(true) == 1, "uninitialised after Shutdown");
        const auto c = server.WaitForConnections(3);
        expect(c.size() == 3, "three connections");
        if (c.size() == 3) {
            expect(c[0].target == "/initClient", "Init's route");
            expect(c[0].request == R"({"client_version":"1.0.0"})", "Init's request");
            expect(c[1].target == "/setKeyboardVisibility", "SetKeyboardVisibility's route");
            expect(c[1].request == R"({"visible":false})", "SetKeyboardVisibility's request");
            expect(c[2].target == "/shutdownClient", "Shutdown's route");
            expect(c[2].closeCode == 1000, "close code");
        }
        return failures;
    });
    if (r.exitCode == kNoPrivateLoopback) GTEST_SKIP() << "no network namespace of its own";
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

}  // namespace
