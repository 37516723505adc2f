// The resources we ship, read as the engine reads them: the keyboard model
// with one shape per key of the key-name table, the skins' images, the mask,
// and the six shader programs with the uniforms their passes set.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/resource_context.h"
#include "gl/obj_model.h"
#include "gl/shader.h"
#include "gl/tests/gl_test_support.h"
#include "gl/texture.h"
#include "keyboard/key_names.h"
#include "platform/image.h"
#include "testing/test_support.h"

namespace {

struct Shipped {
    tarmin::ResourceContext resources;
    tarmin::Settings settings;
    Shipped() {
        resources.SetBaseDirectory(testing_support::TestDirectory().c_str());
        settings = resources.LoadSettings();
    }
    std::string Resolve(const std::string& relative) { return resources.ResolvePath(relative); }
};

TEST(ShippedModel, HasOneTriangulatedShapePerNamedKey) {
    REQUIRE_GL();
    Shipped s;
    ASSERT_EQ(s.settings.keyboards.size(), 1u);
    const tarmin::KeyboardEntry& board = s.settings.keyboards[0];
    EXPECT_STREQ(board.name, "TarminBoard");
    EXPECT_STREQ(board.model, "TarminBoard.obj");
    testing::internal::CaptureStdout();
    tarmin::ObjModel model(std::string("Resources\\") + board.name + "\\" + board.model,
                           [&](const std::string& r) { return s.Resolve(r); });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    tarmin::KeyNameTable table;
    tarmin::BuildKeyNameTable(table);
    std::set<std::string> keyNames;
    for (const char* name : table) {
        if (std::string(name) != tarmin::kUnnamedKey) keyNames.insert(name);
    }
    ASSERT_EQ(keyNames.size(), 107u);

    std::set<std::string> shapeNames;
    for (const auto& shape : model.Shapes()) {
        EXPECT_TRUE(shapeNames.insert(shape->GetName()).second) << "repeated " << shape->GetName();
        EXPECT_EQ(shape->IndexCount(), 36) << shape->GetName();  // a closed cap: 12 triangles
        EXPECT_NE(shape->VertexArray(), 0u);
        // Every corner's uv lies on the top-view images.
        for (int i = 0; i < shape->VertexFloatCount(); i += 8) {
            ASSERT_GE(shape->Vertices()[i + 6], 0.0f);
            ASSERT_LE(shape->Vertices()[i + 6], 1.0f);
            ASSERT_GE(shape->Vertices()[i + 7], 0.0f);
            ASSERT_LE(shape->Vertices()[i + 7], 1.0f);
        }
    }
    EXPECT_EQ(shapeNames, keyNames);
}

TEST(ShippedSkins, ProfilesNameFourDecodableImagesEach) {
    REQUIRE_GL();
    Shipped s;
    std::vector<tarmin::TextureUnitTable> tables;
    std::vector<tarmin::MovaTexture> entries = s.resources.LoadSkinProfiles(s.settings, tables);
    ASSERT_EQ(entries.size(), 8u);
    EXPECT_EQ(tables, (std::vector<tarmin::TextureUnitTable>{{0, 1, 2, 3}, {4, 5, 6, 7}}));
    for (const tarmin::MovaTexture& e : entries) {
        tarmin::Texture t(s.Resolve(std::string(e.directory) + "\\" + e.filename), e.uniform);
        EXPECT_GT(t.Width(), 0) << e.directory << " " << e.filename;
        EXPECT_EQ(t.Width(), 1024);
        EXPECT_NE(t.Id(), 0u);
    }
    platform::DecodedImage mask;
    ASSERT_TRUE(platform::DecodeImageFile(s.Resolve("Resources\\movaMask.jpg"), &mask));
    EXPECT_EQ(mask.width, 612);
    EXPECT_EQ(mask.height, 460);
}

TEST(ShippedShaders, BuildQuietlyAndDeclareWhatTheirPassesSet) {
    REQUIRE_GL();
    Shipped s;
    const std::vector<std::string> matrices = {"model", "view", "projection"};
    struct Program {
        const char* vertex;
        const char* fragment;
        std::vector<std::string> uniforms;
    } programs[] = {
        {"simpleShader.vs", "videoShader.fs", {"mainTexture"}},
        {"simpleShader.vs", "simpleShader.fs", {"mainTexture"}},
        {"kbdShader.vs",
         "kbdShader.fs",
         {"printColor", "lightColor", "lightPos", "viewPos", "mainTexture", "normalMap",
          "ambientOcclusion", "emissive"}},
        {"simpleShader.vs",
         "segmentOverKbd.fs",
         {"kbdTexture", "videoTexture", "handsColor", "handsThreshold"}},
        {"simpleShader.vs",
         "segmentOverKbdBlue.fs",
         {"kbdTexture", "videoTexture", "handsColor", "threshold"}},
        {"simpleShader.vs", "segmentOverKbdPassthru.fs", {"kbdTexture", "videoTexture"}},
    };
    std::string dir = s.resources.GetBaseDirectory() + "/Resources/shaders/";
    for (const Program& p : programs) {
        testing::internal::CaptureStdout();
        GLuint program = tarmin::LoadShaderProgram(dir + p.vertex, dir + p.fragment);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << p.fragment;
        ASSERT_NE(program, 0u);
        GLint linked = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        EXPECT_TRUE(linked) << p.fragment;
        EXPECT_EQ(glGetFragDataLocation(program, "outColor"), 0) << p.fragment;
        std::vector<std::string> names = matrices;
        names.insert(names.end(), p.uniforms.begin(), p.uniforms.end());
        for (const std::string& name : names) {
            EXPECT_NE(glGetUniformLocation(program, name.c_str()), -1) << p.fragment << " " << name;
        }
    }
}

// The see-through program: camera pixels where the camera sees skin, the
// keyboard image elsewhere.
TEST(ShippedShaders, SeethruShowsTheCameraOnlyWhereItSeesHands) {
    REQUIRE_GL();
    Shipped s;
    std::string dir = s.resources.GetBaseDirectory() + "/Resources/shaders/";
    GLuint program =
        tarmin::LoadShaderProgram(dir + "simpleShader.vs", dir + "segmentOverKbdPassthru.fs");
    ASSERT_NE(program, 0u);
    auto solid = [](std::vector<uint8_t> left, std::vector<uint8_t> right) {
        std::vector<uint8_t> rgba;
        for (int row = 0; row < 2; ++row) {
            rgba.insert(rgba.end(), left.begin(), left.end());
            rgba.insert(rgba.end(), right.begin(), right.end());
        }
        GLuint t = 0;
        glGenTextures(1, &t);
        glBindTexture(GL_TEXTURE_2D, t);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return t;
    };
    GLuint keyboard = solid({0, 0, 255, 255}, {0, 0, 255, 255});
    GLuint video = solid({224, 172, 140, 255}, {60, 60, 64, 255});  // a hand, a desk
    gl_test::Target target(8);
    glUseProgram(program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, keyboard);
    glUniform1i(glGetUniformLocation(program, "kbdTexture"), 0);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, video);
    glUniform1i(glGetUniformLocation(program, "videoTexture"), 1);
    glActiveTexture(GL_TEXTURE0);
    const float quad[] = {-1, -1, 0, 0, 0, 1, 0, 0, 1,  -1, 0, 0, 0, 1, 1, 0,
                          1,  1,  0, 0, 0, 1, 1, 1, -1, 1,  0, 0, 0, 1, 0, 1};
    const uint32_t indices[] = {0, 1, 2, 0, 2, 3};
    tarmin::Shape shape("quad", quad, 32, indices, 6);
    shape.Draw(program, gl_test::kIdentity, gl_test::kIdentity, gl_test::kIdentity);
    std::array<int, 4> hand = target.Pixel(1, 4), desk = target.Pixel(6, 4);
    EXPECT_NEAR(hand[0], 224, 6);
    EXPECT_NEAR(hand[2], 140, 6);
    EXPECT_EQ(desk, (std::array<int, 4>{0, 0, 255, 255}));
}

// The video program shows a camera frame, uploaded top row first, with its
// top at the top of the quad, as the keyboard it is combined with is drawn.
// The mask shown in place of the camera looks the same either way up.
TEST(ShippedShaders, VideoShowsTheCameraFrameUpright) {
    REQUIRE_GL();
    Shipped s;
    std::string dir = s.resources.GetBaseDirectory() + "/Resources/shaders/";
    GLuint program = tarmin::LoadShaderProgram(dir + "simpleShader.vs", dir + "videoShader.fs");
    ASSERT_NE(program, 0u);
    // Two rows as the camera sends them: the top one red, the bottom one blue.
    const uint8_t frame[] = {255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255};
    gl_test::Target target(8);  // binds its own texture, so it comes first
    GLuint video = 0;
    glGenTextures(1, &video);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, video);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, frame);
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "mainTexture"), 0);
    const float quad[] = {-1, -1, 0, 0, 0, 1, 0, 0, 1,  -1, 0, 0, 0, 1, 1, 0,
                          1,  1,  0, 0, 0, 1, 1, 1, -1, 1,  0, 0, 0, 1, 0, 1};
    const uint32_t indices[] = {0, 1, 2, 0, 2, 3};
    tarmin::Shape shape("quad", quad, 32, indices, 6);
    shape.Draw(program, gl_test::kIdentity, gl_test::kIdentity, gl_test::kIdentity);
    EXPECT_EQ(target.Pixel(3, 6), (std::array<int, 4>{255, 0, 0, 255})) << "top of the quad";
    EXPECT_EQ(target.Pixel(3, 1), (std::array<int, 4>{0, 0, 255, 255})) << "bottom of the quad";
    glDeleteTextures(1, &video);

    platform::DecodedImage mask;
    ASSERT_TRUE(platform::DecodeImageFile(s.Resolve("Resources\\movaMask.jpg"), &mask));
    for (int y = 0; y < mask.height / 2; y += 23) {
        for (int x = 0; x < mask.width; x += 51) {
            size_t top = (size_t(y) * mask.width + x) * 4;
            size_t bottom = (size_t(mask.height - 1 - y) * mask.width + x) * 4;
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(mask.bgra[top + c], mask.bgra[bottom + c], 3) << x << "," << y;
            }
        }
    }
}

}  // namespace
