// Resource root, path resolution and the data-logging directory.
#include "config/resource_context.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/trace.h"
#include "testing/test_support.h"

namespace {

using tarmin::ResourceContext;
using testing_support::TempDir;

// Every entry under dir, recursively, as paths relative to it.
std::set<std::string> Tree(const std::string& dir, const std::string& prefix = "") {
    std::set<std::string> out;
    DIR* d = opendir(dir.c_str());
    // An unopenable path yields an empty set, the same as an empty folder. This is also what ends
    // the recursion at plain files.
    if (!d) return out;
    while (dirent* ent = readdir(d)) {
        std::string name = ent->d_name;
        // Following "." would list the same folder again and again, and ".." would climb out of
        // it.
        if (name == "." || name == "..") continue;
        out.insert(prefix + name);
        // Each entry is tried as a folder, with no type check. A run1 folder in vudaVideo gives
        // "vudaVideo" and "vudaVideo/run1".
        for (auto& sub : Tree(dir + "/" + name, prefix + name + "/")) out.insert(sub);
    }
    closedir(d);
    return out;
}

// Null, a missing path and a plain file fall back to the executable's folder; an existing
// directory is taken as the root.
TEST(ResourceRoot, GivenDirectoryOnlyWhenItIsOne) {
    TempDir tmp;
    std::string file = tmp.Write("plain.txt", "x");
    const std::string exeDir = platform::ExecutableDirectory();
    struct Case {
        const char* label;
        const char* argument;
        std::string root;
    } cases[] = {
        {"null", nullptr, exeDir},
        {"missing", "/nonexistent/dir", exeDir},
        {"plain file", file.c_str(), exeDir},
        {"directory", tmp.path().c_str(), tmp.path()},
    };
    for (const Case& c : cases) {
        ResourceContext rc;
        rc.SetBaseDirectory(c.argument);
        EXPECT_EQ(rc.GetBaseDirectory(), c.root) << c.label;
        EXPECT_EQ(rc.ResolvePath("Resources\\settings.json"), c.root + "/Resources/settings.json")
            << c.label;
    }
}

// The root is joined as given plus one slash, so a trailing slash leads to "//". POSIX treats that
// as a single separator, which the read at the end relies on.
TEST(ResourceRoot, RelativeAndTrailingSeparatorAreKeptAsPassed) {
    ResourceContext rc;
    rc.SetBaseDirectory(".");
    EXPECT_EQ(rc.ResolvePath("Resources\\a\\b.obj"), "./Resources/a/b.obj");

    TempDir tmp;
    std::string withSlash = tmp.path() + "/";
    rc.SetBaseDirectory(withSlash.c_str());
    EXPECT_EQ(rc.GetBaseDirectory(), withSlash);
    std::string path = rc.ResolvePath("x.txt");
    EXPECT_EQ(path, tmp.path() + "//x.txt");
    tmp.Write("x.txt", "ok");
    EXPECT_EQ(testing_support::ReadFileOrEmpty(path), "ok");
}

TEST(ResourceRoot, PathThatWouldNotFitIsRefusedNotCut) {
    TempDir tmp;
    ResourceContext rc;
    rc.SetBaseDirectory(tmp.path().c_str());
    std::vector<std::string> traces;
    platform::SetTraceSink([&](std::string_view line) { traces.emplace_back(line); });
    // The 1 is the slash between root and name, so this name lands exactly on kMaxPathLength and
    // one more byte goes over it.
    const size_t room = tarmin::kMaxPathLength - tmp.path().size() - 1;
    std::string fits(room, 'a');
    // Starts as true so that the check below shows ResolvePath clearing it on success.
    bool tooLong = true;
    EXPECT_EQ(rc.ResolvePath(fits, &tooLong).size(), tarmin::kMaxPathLength);
    EXPECT_FALSE(tooLong);
    EXPECT_TRUE(traces.empty());
    EXPECT_EQ(rc.ResolvePath(fits + "b", &tooLong), "");
    EXPECT_TRUE(tooLong);
    // The sink refers to the local traces, and the ASSERT below can leave the test early, so the
    // sink is removed first.
    platform::SetTraceSink({});
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0], "Path too long: the full path of " + fits + "b has " +
                             std::to_string(tarmin::kMaxPathLength + 1) + " bytes, more than " +
                             std::to_string(tarmin::kMaxPathLength) + "\n");
}

TEST(ResourceContextUniforms, KnownSlotsAndInsertOnMiss) {
    ResourceContext rc;
    EXPECT_EQ(rc.UniformUnit("mainTexture"), 0);
    EXPECT_EQ(rc.UniformUnit("normalMap"), 1);
    EXPECT_EQ(rc.UniformUnit("ambientOcclusion"), 2);
    EXPECT_EQ(rc.UniformUnit("emissive"), 3);
    // A name outside the four known slots gets unit 0, the same as mainTexture.
    EXPECT_EQ(rc.UniformUnit("specular"), 0);
}

class DataLogging : public ::testing::Test {
  protected:
    void SetUp() override {
        rc.SetBaseDirectory(root.path().c_str());
        // A named run does not create vudaVideo itself, so the fixture has to.
        testing_support::MakeDirs(root / "vudaVideo");
    }
    TempDir root;
    ResourceContext rc;
};

TEST_F(DataLogging, NamedRunCreatesItsDirectoryOnce) {
    EXPECT_FALSE(rc.GetDataLoggingState().active);
    EXPECT_TRUE(rc.StartDataLogging("run1"));
    auto s = rc.GetDataLoggingState();
    EXPECT_TRUE(s.active);
    EXPECT_EQ(s.directory, root / "vudaVideo/run1");
    EXPECT_EQ(s.trackerPosesPath, root / "vudaVideo/run1/trackerPoses.txt");
    EXPECT_TRUE(platform::IsDirectory(s.directory));
    EXPECT_FALSE(testing_support::FileExists(s.trackerPosesPath)) << "nothing is written into it";

    // A refused start also ends the run in progress: active was true before this call and is false
    // after it.
    EXPECT_FALSE(rc.StartDataLogging("run1")) << "exists already";
    EXPECT_FALSE(rc.GetDataLoggingState().active);

    EXPECT_TRUE(rc.StartDataLogging("run2"));
    rc.StopDataLogging();
    s = rc.GetDataLoggingState();
    EXPECT_FALSE(s.active);
    EXPECT_EQ(s.directory, root / "vudaVideo/run2") << "stop leaves the other fields";
}

TEST_F(DataLogging, WithoutNameTheStartTimeNamesTheRun) {
    EXPECT_TRUE(rc.StartDataLogging(nullptr));
    auto s = rc.GetDataLoggingState();
    // The name is the low 32 bits of the start time read as signed, so it can be negative:
    // 1700000000000 ms gives -807049216.
    std::string expected = std::to_string(static_cast<int32_t>(static_cast<uint32_t>(s.startMs)));
    EXPECT_EQ(s.directory, root / ("vudaVideo/" + expected));
    EXPECT_TRUE(platform::IsDirectory(s.directory));
}

TEST_F(DataLogging, NamesThatLeaveVudaVideoAreRefusedAndCreateNothing) {
    TempDir outside;
    std::string absolute = outside / "x";
    std::string tooLong(tarmin::kMaxPathLength, 'n');
    const char* names[] = {"..",           ".", "a/b", "../escape", "a\\b", absolute.c_str(),
                           tooLong.c_str()};
    // One context takes the names in turn, so each refusal must leave the state empty. The trees
    // are compared once at the end, where a stray folder from an earlier name would still show.
    for (const char* name : names) {
        EXPECT_FALSE(rc.StartDataLogging(name)) << name;
        auto s = rc.GetDataLoggingState();
        EXPECT_FALSE(s.active) << name;
        EXPECT_EQ(s.directory, "") << name;
    }
    EXPECT_EQ(Tree(root.path()), std::set<std::string>{"vudaVideo"});
    EXPECT_TRUE(Tree(outside.path()).empty());
}

// A name the file system refuses (longer than a component may be) is no run.
TEST_F(DataLogging, NameTheFileSystemRefusesStartsNoRun) {
    // Common Linux file systems allow 255 bytes per path component, so creating this folder fails.
    std::string longName(300, 'n');
    EXPECT_FALSE(rc.StartDataLogging(longName.c_str()));
    EXPECT_FALSE(rc.GetDataLoggingState().active);
    EXPECT_EQ(Tree(root.path()), std::set<std::string>{"vudaVideo"});
}

TEST_F(DataLogging, EmptyNameCreatesOnlyVudaVideoItself) {
    // An empty name resolves to vudaVideo itself: creation fails while the folder exists and
    // succeeds once rmdir has removed it.
    EXPECT_FALSE(rc.StartDataLogging("")) << "vudaVideo exists already";
    ::rmdir((root / "vudaVideo").c_str());
    EXPECT_TRUE(rc.StartDataLogging(""));
    EXPECT_EQ(Tree(root.path()), std::set<std::string>{"vudaVideo"});
}

// Only the last folder of the path is created, so a missing parent makes the start fail and leaves
// nothing behind.
TEST(DataLoggingRoot, MissingVudaVideoMeansNoRun) {
    TempDir root;
    ResourceContext rc;
    rc.SetBaseDirectory(root.path().c_str());
    EXPECT_FALSE(rc.StartDataLogging("run1"));
    EXPECT_FALSE(rc.GetDataLoggingState().active);
    EXPECT_TRUE(Tree(root.path()).empty());
}

}  // namespace
