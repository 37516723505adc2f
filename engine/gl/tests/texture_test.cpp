// Textures: row flip and BGRA upload, the sampler state, a JPEG's alpha, and
// a missing file.
#include "gl/texture.h"

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <string>
#include <vector>

#include "gl/tests/gl_test_support.h"
#include "testing/test_support.h"

namespace {

using testing_support::TempDir;

// Level 0 of the texture as B, G, R, A bytes, row 0 (v = 0) first.
std::vector<uint8_t> ReadBack(const tarmin::Texture& t) {
    std::vector<uint8_t> bytes(static_cast<size_t>(t.Width()) * t.Height() * 4);
    glBindTexture(GL_TEXTURE_2D, t.Id());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, bytes.data());
    return bytes;
}

GLint Parameter(GLuint id, GLenum name) {
    GLint value = 0;
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    return value;
}

TEST(LoadImagePixels, GivesTopRowFirstBgra) {
    TempDir dir;
    const uint8_t rgba[] = {255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255};
    std::string path = dir / "rb.png";
    ASSERT_TRUE(stbi_write_png(path.c_str(), 2, 2, 4, rgba, 8));
    int32_t w = -1, h = -1, size = -1;
    auto pixels = tarmin::LoadImagePixels(path, &w, &h, &size);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(size, 16);
    EXPECT_EQ(std::vector<uint8_t>(pixels.get(), pixels.get() + 4),
              (std::vector<uint8_t>{0, 0, 255, 255}));
    EXPECT_FALSE(tarmin::LoadImagePixels(dir / "none.png", &w, &h, &size));
    EXPECT_EQ(w + h + size, 0);
}

// The uniform name is cut to 259 bytes like every name field, never inside a
// character. No image and no GL are needed for the name.
TEST(Texture, LongUniformNameIsCutAtACharacterBoundary) {
    const std::string euro = "\xE2\x82\xAC";
    struct Case {
        std::string name, kept;
    } cases[] = {
        {std::string(300, 'u'), std::string(259, 'u')},
        {std::string(258, 'u') + euro, std::string(258, 'u')},
        {std::string(256, 'u') + euro + "x", std::string(256, 'u') + euro},
        {"mainTexture", "mainTexture"},
    };
    for (const auto& c : cases) {
        tarmin::Texture t("/nonexistent.png", c.name);
        EXPECT_EQ(std::string(t.Uniform()), c.kept) << c.name.size();
    }
}

TEST(Texture, PngIsFlippedSoThatItsBottomRowIsRowZero) {
    REQUIRE_GL();
    TempDir dir;
    // Top row red, bottom row blue.
    const uint8_t rgba[] = {255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255};
    std::string path = dir / "rb.png";
    ASSERT_TRUE(stbi_write_png(path.c_str(), 2, 2, 4, rgba, 8));
    tarmin::Texture t(path, "mainTexture");
    ASSERT_NE(t.Id(), 0u);
    EXPECT_EQ(t.Width(), 2);
    EXPECT_EQ(t.Height(), 2);
    EXPECT_EQ(t.Size(), 16);
    EXPECT_STREQ(t.Uniform(), "mainTexture");
    EXPECT_FALSE(t.Pixels());  // released after the upload
    EXPECT_EQ(ReadBack(t), (std::vector<uint8_t>{255, 0, 0, 255, 255, 0, 0, 255,  // blue
                                                 0, 0, 255, 255, 0, 0, 255, 255}));
    EXPECT_EQ(Parameter(t.Id(), GL_TEXTURE_WRAP_S), GL_CLAMP);
    EXPECT_EQ(Parameter(t.Id(), GL_TEXTURE_WRAP_T), GL_CLAMP);
    EXPECT_EQ(Parameter(t.Id(), GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(Parameter(t.Id(), GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    GLint levels = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &levels);
    EXPECT_EQ(levels, 1);  // mipmaps were built
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(Texture, JpegIsOpaqueAndOddWidthsKeepTheirRows) {
    REQUIRE_GL();
    TempDir dir;
    // 3 x 2, 24-bit: row stride 9 bytes in the file, 12 once 32-bit.
    std::vector<uint8_t> rgb(3 * 2 * 3, 90);
    std::string path = dir / "odd.jpg";
    ASSERT_TRUE(stbi_write_jpg(path.c_str(), 3, 2, 3, rgb.data(), 95));
    tarmin::Texture t(path, "normalMap");
    ASSERT_EQ(t.Size(), 24);
    std::vector<uint8_t> bytes = ReadBack(t);
    for (size_t i = 0; i < bytes.size(); i += 4) {
        EXPECT_EQ(bytes[i + 3], 255);
        EXPECT_NEAR(bytes[i], 90, 4);
    }
}

TEST(Texture, OddWidthPngKeepsEveryPixelOfItsRowsWhenFlipped) {
    REQUIRE_GL();
    TempDir dir;
    // 3 x 2: the top row red, green, blue; the bottom row white, grey, black.
    const uint8_t rgba[] = {255, 0,   0,   255, 0,   255, 0,   255, 0, 0, 255, 255,
                            255, 255, 255, 255, 128, 128, 128, 255, 0, 0, 0,   255};
    std::string path = dir / "3x2.png";
    ASSERT_TRUE(stbi_write_png(path.c_str(), 3, 2, 4, rgba, 12));
    tarmin::Texture t(path, "mainTexture");
    ASSERT_EQ(t.Size(), 24);
    EXPECT_EQ(ReadBack(t),
              (std::vector<uint8_t>{255, 255, 255, 255, 128, 128, 128, 255, 0,   0, 0, 255,
                                    0,   0,   255, 255, 0,   255, 0,   255, 255, 0, 0, 255}));
}

TEST(Texture, MissingFileGivesANamedEmptyTextureWithoutACrash) {
    REQUIRE_GL();
    tarmin::Texture t("/nonexistent/skin.png", "emissive");
    EXPECT_NE(t.Id(), 0u);
    EXPECT_EQ(t.Width(), 0);
    EXPECT_EQ(t.Height(), 0);
    EXPECT_EQ(t.Size(), 0);
    glBindTexture(GL_TEXTURE_2D, t.Id());
    GLint width = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(Parameter(t.Id(), GL_TEXTURE_WRAP_S), GL_CLAMP);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(Texture, LegacyOptionsClampToTheEdgeAndKeepThePixels) {
    REQUIRE_GL();
    TempDir dir;
    const uint8_t rgba[] = {1, 2, 3, 4};
    std::string path = dir / "one.png";
    ASSERT_TRUE(stbi_write_png(path.c_str(), 1, 1, 4, rgba, 4));
    tarmin::TextureOptions legacy;
    legacy.wrap = tarmin::kWrapClampToEdge;
    legacy.keepPixels = true;
    tarmin::Texture t(path, "mainTexture", legacy);
    EXPECT_EQ(Parameter(t.Id(), GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    ASSERT_TRUE(t.Pixels());
    EXPECT_EQ(std::vector<uint8_t>(t.Pixels(), t.Pixels() + 4), (std::vector<uint8_t>{3, 2, 1, 4}));
    GLuint id = t.Id();
    t.Release();
    EXPECT_EQ(t.Id(), 0u);
    EXPECT_FALSE(glIsTexture(id));
}

}  // namespace
