// The OBJ reader: groups, indices across the file, line ends, comments, faces
// it cannot read, and the model files as the engine opens them.
#include "gl/obj_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gl/tests/gl_test_support.h"
#include "testing/test_support.h"

namespace {

using tarmin::ParseObjText;

// Three positions, three uvs, one normal: the triangle data every case
// below builds on.
const std::string kTriangleData = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nvn 0 0 1\n";

struct Expect {
    std::vector<std::string> names;
    std::vector<size_t> corners;  // face corners per group
    bool faceError = false;
};

struct Case {
    const char* what;
    std::string text;
    Expect expect;
};

TEST(ParseObjText, GroupsAndFailuresAsTheReaderSeesThem) {
    const std::string second = "v 0 0 1\nv 1 0 1\nv 0 1 1\nvt 0.5 0.5\nvn 1 0 0\n";
    const Case cases[] = {
        {"one triangle", kTriangleData + "g KeyA\nf 1/1/1 2/2/1 3/3/1\n", {{"KeyA"}, {3}}},
        {"two groups with their own v lines",
         kTriangleData + "g A\nf 1/1/1 2/2/1 3/3/1\n" + second + "g B\nf 4/4/2 5/4/2 6/4/2\n",
         {{"A", "B"}, {3, 3}}},
        {"g without v between renames the pending group",
         kTriangleData + "g A\nf 1/1/1 2/2/1 3/3/1\ng B\nf 3/3/1 2/2/1 1/1/1\n",
         {{"B"}, {6}}},
        {"faces before the first g join the first group",
         kTriangleData + "f 1/1/1 2/2/1 3/3/1\n" + second + "g A\nf 4/4/2 5/4/2 6/4/2\n",
         {{"A"}, {6}}},
        {"unnamed faces at the end are no shape", kTriangleData + "f 1/1/1 2/2/1 3/3/1\n", {}},
        {"CRLF line ends",
         "v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nvt 0 0\r\nvn 0 0 1\r\ng Space\r\n"
         "f 1/1/1 2/1/1 3/1/1\r\n",
         {{"Space"}, {3}}},
        {"comments add nothing",
         "# v 9 9 9\n" + kTriangleData +
             "# g Hidden\ng A # trailing\n"
             "f 1/1/1 2/2/1 3/3/1 # f 1/1/1\n" +
             "#v 5 5 5\n",
         {{"A"}, {3}}},
        {"a comment v between faces does not end the group",
         kTriangleData + "g A\nf 1/1/1 2/2/1 3/3/1\n# v 9 9 9\ng B\nf 3/3/1 2/2/1 1/1/1\n",
         {{"B"}, {6}}},
        {"a comment v adds no position",
         kTriangleData + "# v 9 9 9\ng A\nf 1/1/1 2/2/1 4/3/1\n",
         {{}, {}, true}},
        {"other statements are skipped",
         "mtllib k.mtl\no Board\n" + kTriangleData +
             "s off\nusemtl Cap\ng A\nf 1/1/1 2/2/1 3/3/1\n",
         {{"A"}, {3}}},
        {"a quad stops reading, keeping groups before it",
         kTriangleData + "g A\nf 1/1/1 2/2/1 3/3/1\n" + second + "g B\nf 4/4/2 5/4/2 6/4/2 1/1/1\n",
         {{"A"}, {3}, true}},
        {"a corner without texture index",
         kTriangleData + "g A\nf 1//1 2//1 3//1\n",
         {{}, {}, true}},
        {"a corner without normal index", kTriangleData + "g A\nf 1/1 2/2 3/3\n", {{}, {}, true}},
        {"two corners", kTriangleData + "g A\nf 1/1/1 2/2/1\n", {{}, {}, true}},
        {"a position not read yet", kTriangleData + "g A\nf 1/1/1 2/2/1 4/3/1\n", {{}, {}, true}},
        {"a normal not read yet", kTriangleData + "g A\nf 1/1/1 2/2/1 3/3/2\n", {{}, {}, true}},
        {"index zero", kTriangleData + "g A\nf 0/1/1 2/2/1 3/3/1\n", {{}, {}, true}},
        {"a negative index", kTriangleData + "g A\nf -1/1/1 2/2/1 3/3/1\n", {{}, {}, true}},
        {"an index past the lists counted later",
         "g A\nf 1/1/1 2/2/1 3/3/1\n" + kTriangleData,
         {{}, {}, true}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases) {
        tarmin::ObjParseResult r = ParseObjText(c.text);
        std::vector<std::string> names;
        std::vector<size_t> corners;
        for (const auto& g : r.groups) {
            names.push_back(g.name);
            corners.push_back(g.indices.size());
            EXPECT_EQ(g.vertices.size(), g.indices.size() * 8) << c.what;
            for (size_t i = 0; i < g.indices.size(); ++i) EXPECT_EQ(g.indices[i], i) << c.what;
        }
        EXPECT_EQ(names, c.expect.names) << c.what;
        EXPECT_EQ(corners, c.expect.corners) << c.what;
        EXPECT_EQ(r.faceError, c.expect.faceError) << c.what;
    }
}

TEST(ParseObjText, CornersCarryPositionNormalAndUvOfTheirIndices) {
    const std::string text =
        "v 1 2 3\nv 4 5 6\nv 7 8 9\nvt 0.1 0.2\nvt 0.3 0.4\nvn 0 0 1\nvn 0 1 0\n"
        "v -1 -2 -3\ng KeyA\nf 4/2/2 1/1/1 2/2/1\n";
    tarmin::ObjParseResult r = ParseObjText(text);
    ASSERT_EQ(r.groups.size(), 1u);
    EXPECT_EQ(r.groups[0].vertices,
              (std::vector<float>{-1, -2, -3,   0,    1, 0, 0.3f, 0.4f, 1, 2, 3,    0,
                                  0,  1,  0.1f, 0.2f, 4, 5, 6,    0,    0, 1, 0.3f, 0.4f}));
}

TEST(ParseObjText, LongWordsAndNamesAreReadWhole) {
    const std::string longName(600, 'n');
    tarmin::ObjParseResult r = ParseObjText(kTriangleData + std::string(5000, 'x') + "\ng " +
                                            longName + "\nf 1/1/1 2/2/1 3/3/1\n");
    ASSERT_EQ(r.groups.size(), 1u);
    EXPECT_EQ(r.groups[0].name, longName);
}

TEST(ObjModel, FileIsResolvedReadAndTurnedIntoShapes) {
    testing_support::TempDir dir;
    dir.Write("Resources/Board/Board.obj",
              kTriangleData + "g A\nf 1/1/1 2/2/1 3/3/1\nv 0 0 1\ng B\nf 4/1/1 2/2/1 3/3/1\n");
    std::string asked;
    auto resolve = [&](const std::string& relative) {
        asked = relative;
        return dir / "Resources/Board/Board.obj";
    };
    testing::internal::CaptureStdout();
    tarmin::ObjModel model("Resources\\Board\\Board.obj", resolve);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(asked, "Resources\\Board\\Board.obj");
    ASSERT_EQ(model.Shapes().size(), 2u);
    EXPECT_EQ(model.Shapes()[0]->GetName(), "A");
    EXPECT_EQ(model.Shapes()[1]->GetName(), "B");
    EXPECT_EQ(model.Shapes()[1]->VertexFloatCount(), 24);
    EXPECT_EQ(model.ShapeList(),
              (std::vector<tarmin::Shape*>{model.Shapes()[0].get(), model.Shapes()[1].get()}));
}

TEST(ObjModel, MissingFileAndBadFaceAreReported) {
    testing_support::TempDir dir;
    auto at = [&](std::string path) { return [path](const std::string&) { return path; }; };
    testing::internal::CaptureStdout();
    tarmin::ObjModel missing("x.obj", at(dir / "none.obj"));
    tarmin::ObjModel unresolved("x.obj", at(""));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string(tarmin::kObjOpenFailedMessage) + tarmin::kObjOpenFailedMessage);
    EXPECT_TRUE(missing.Shapes().empty());
    EXPECT_TRUE(unresolved.Shapes().empty());

    std::string quad = dir.Write("quad.obj", kTriangleData + "g A\nf 1/1/1 2/2/1 3/3/1\n" +
                                                 "v 1 1 0\ng B\nf 1/1/1 2/2/1 4/3/1 3/3/1\n");
    testing::internal::CaptureStdout();
    tarmin::ObjModel model("quad.obj", at(quad));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "File can't be read by our parser : triangulate the mesh, export uvs and normals, "
              "and set point groups off (if using Maya)\n");
    ASSERT_EQ(model.Shapes().size(), 1u);
    EXPECT_EQ(model.Shapes()[0]->GetName(), "A");

    std::string empty = dir.Write("empty.obj", "");
    testing::internal::CaptureStdout();
    tarmin::ObjModel none("empty.obj", at(empty));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(none.Shapes().empty());
}

}  // namespace
