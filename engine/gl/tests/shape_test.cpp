// Shapes: the press animation, the vertex layout as GL reads it, the press
// drop along the model's own y axis, and "printColor".
#include "gl/shape.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gl/tests/gl_test_support.h"

namespace {

using gl_test::kIdentity;

// A rectangle in the z = 0 plane, corners in the quad's order, each corner's
// uv the rectangle's own 0..1; the normal carries (0.25, 0.5, 0.75).
std::vector<float> Rect(float x0, float y0, float x1, float y1) {
    return {x0, y0, 0, 0.25f, 0.5f, 0.75f, 0, 0, x1, y0, 0, 0.25f, 0.5f, 0.75f, 1, 0,
            x1, y1, 0, 0.25f, 0.5f, 0.75f, 1, 1, x0, y1, 0, 0.25f, 0.5f, 0.75f, 0, 1};
}
const uint32_t kRectIndices[6] = {0, 1, 2, 0, 2, 3};

std::unique_ptr<tarmin::Shape> MakeRect(const std::string& name, float x0, float y0, float x1,
                                        float y1) {
    std::vector<float> v = Rect(x0, y0, x1, y1);
    return std::make_unique<tarmin::Shape>(name, v.data(), 32, kRectIndices, 6);
}

constexpr const char* kVertex = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 uvIn;
uniform mat4 model;
uniform mat4 view;
uniform mat4 projection;
out vec2 uv;
out vec3 n;
void main() {
    uv = uvIn;
    n = normal;
    gl_Position = projection * view * model * vec4(position, 1.0);
}
)";
constexpr const char* kUvFragment = R"(#version 330 core
in vec2 uv;
in vec3 n;
layout(location = 0) out vec4 outColor;
void main() { outColor = vec4(uv, n.z, 1.0); }
)";
constexpr const char* kColorFragment = R"(#version 330 core
uniform vec3 printColor;
layout(location = 0) out vec4 outColor;
void main() { outColor = vec4(printColor, 1.0); }
)";

TEST(ShapePress, AngleAndDropFollowTheTable) {
    struct Step {
        bool pressed;
        float angle;
        float drop;
    };
    const Step steps[] = {
        {true, 0.4f, -0.2726f},    {true, 0.8f, -0.5021f},    {true, 1.2f, -0.6524f},
        {true, 1.5707964f, -0.7f}, {true, 1.5707964f, -0.7f}, {false, 0.7707964f, -0.4876f},
        {false, 0.0f, 0.0f},       {false, 0.0f, 0.0f},       {true, 0.4f, -0.2726f},
        {false, 0.0f, 0.0f},
    };
    int i = 0;
    // Made and drawn on a thread with no context: Draw advances the
    // animation only, by the same code as with GL.
    std::thread([&] {
        auto shape = MakeRect("Space", 0, 0, 1, 1);
        for (const Step& step : steps) {
            shape->SetPressed(step.pressed);
            shape->Draw(0, kIdentity, kIdentity, kIdentity);
            EXPECT_FLOAT_EQ(shape->PressAngle(), step.angle) << "step " << i;
            EXPECT_NEAR(shape->PressDrop(), step.drop, 1e-4) << "step " << i;
            ++i;
        }
    }).join();
    EXPECT_EQ(i, 10);
    // The fourth draw lands exactly on pi/2 as a float.
    EXPECT_EQ(steps[3].angle, static_cast<float>(1.5707963267948966));
}

TEST(ShapePress, PressedAndReleasedBeforeADrawDoesNotMove) {
    auto shape = MakeRect("A", 0, 0, 1, 1);
    shape->SetPressed(true);
    shape->SetPressed(false);
    shape->Draw(0, kIdentity, kIdentity, kIdentity);
    EXPECT_EQ(shape->PressAngle(), 0.0f);
    EXPECT_EQ(shape->PressDrop(), 0.0f);
}

TEST(ShapeName, IsCopiedAndCutAt255Bytes) {
    EXPECT_EQ(MakeRect("Space", 0, 0, 1, 1)->GetName(), "Space");
    EXPECT_EQ(MakeRect(std::string(300, 'k'), 0, 0, 1, 1)->GetName(), std::string(255, 'k'));
    // A cut never splits a character: 254 bytes and a 2-byte "é" keep 254.
    std::string accented = std::string(254, 'k') + "\xC3\xA9";
    EXPECT_EQ(MakeRect(accented, 0, 0, 1, 1)->GetName(), std::string(254, 'k'));
}

TEST(ShapeData, IsTheShapesOwnCopy) {
    std::vector<float> v = Rect(0, 0, 1, 1);
    std::vector<uint32_t> i(kRectIndices, kRectIndices + 6);
    tarmin::Shape shape("copy", v.data(), 32, i.data(), 6);
    v[0] = 99;
    i[0] = 99;
    EXPECT_EQ(shape.Vertices()[0], 0.0f);
    EXPECT_EQ(shape.Indices()[0], 0u);
    EXPECT_EQ(shape.VertexFloatCount(), 32);
    EXPECT_EQ(shape.IndexCount(), 6);
    EXPECT_FALSE(shape.Pressed());
}

TEST(ShapeDraw, VertexLayoutReachesTheRightCorners) {
    REQUIRE_GL();
    GLuint program = gl_test::BuildProgram(kVertex, kUvFragment);
    ASSERT_NE(program, 0u);
    gl_test::Target target(16);
    glUseProgram(program);
    auto quad = MakeRect("quad", -1, -1, 1, 1);
    ASSERT_NE(quad->VertexArray(), 0u);
    quad->Draw(program, kIdentity, kIdentity, kIdentity);
    // Row 0 is the bottom: uv (0,0) bottom left, (1,0) bottom right, (0,1)
    // top left; blue is the normal's z everywhere.
    auto near = [](std::array<int, 4> p, int r, int g) {
        return std::abs(p[0] - r) <= 24 && std::abs(p[1] - g) <= 24 && std::abs(p[2] - 191) <= 2;
    };
    EXPECT_TRUE(near(target.Pixel(0, 0), 0, 0));
    EXPECT_TRUE(near(target.Pixel(15, 0), 255, 0));
    EXPECT_TRUE(near(target.Pixel(0, 15), 0, 255));
    EXPECT_TRUE(near(target.Pixel(15, 15), 255, 255));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(ShapeDraw, PrintColorReachesThePixels) {
    REQUIRE_GL();
    GLuint program = gl_test::BuildProgram(kVertex, kColorFragment);
    ASSERT_NE(program, 0u);
    gl_test::Target target(8);
    glUseProgram(program);
    auto key = MakeRect("Space", -1, -1, 1, 1);
    key->SetColor(1.0f, 128 / 255.0f, 0.0f);
    key->Draw(program, kIdentity, kIdentity, kIdentity);
    EXPECT_EQ(target.Pixel(4, 4), (std::array<int, 4>{255, 128, 0, 255}));
}

TEST(ShapeDraw, PressDropMovesAlongTheModelsOwnYAxis) {
    REQUIRE_GL();
    GLuint program = gl_test::BuildProgram(kVertex, kColorFragment);
    ASSERT_NE(program, 0u);
    gl_test::Target target(16);
    glUseProgram(program);
    // The model turns by 90 degrees about z, so its y axis points along -x
    // on screen: the key at model y 0.6..1 covers screen x -1..-0.6, and
    // sinking by 0.7 along model y moves it right, to x -0.3..0.1.
    const float turn[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    auto key = MakeRect("A", -1, 0.6f, 1, 1);
    key->SetPressed(true);
    auto covered = [&](int column) { return target.Pixel(column, 8)[3] == 255; };
    for (int draw = 1; draw <= 4; ++draw) {
        target.Clear();
        key->Draw(program, kIdentity, kIdentity, turn);
    }
    EXPECT_FALSE(covered(1));  // x = -0.8
    EXPECT_TRUE(covered(7));   // x = -0.1
    key->SetPressed(false);
    for (int draw = 1; draw <= 2; ++draw) {
        target.Clear();
        key->Draw(program, kIdentity, kIdentity, turn);
    }
    EXPECT_TRUE(covered(1));
    EXPECT_FALSE(covered(7));
}

TEST(ShapeDraw, PrimitiveModeIsPassedToTheDraw) {
    REQUIRE_GL();
    GLuint program = gl_test::BuildProgram(kVertex, kColorFragment);
    ASSERT_NE(program, 0u);
    gl_test::Target target(8);
    glUseProgram(program);
    // Corners at the centres of pixels 1 and 6 on both axes.
    auto key = MakeRect("A", -0.625f, -0.625f, 0.625f, 0.625f);
    key->Draw(GL_POINTS, program, kIdentity, kIdentity, kIdentity);
    // Points at the four corners only: the middle stays clear.
    EXPECT_EQ(target.Pixel(4, 4)[3], 0);
    for (auto [x, y] : {std::pair{1, 1}, {6, 1}, {6, 6}, {1, 6}}) {
        EXPECT_EQ(target.Pixel(x, y)[3], 255) << x << "," << y;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Each matrix goes to the uniform of its own name, untransposed: the
// fragment shows one translation entry of each.
TEST(ShapeDraw, MatricesReachTheirOwnUniforms) {
    REQUIRE_GL();
    const char* vertex = R"(#version 330 core
layout(location = 0) in vec3 position;
uniform mat4 model;
uniform mat4 view;
uniform mat4 projection;
flat out vec3 picked;
void main() {
    picked = vec3(model[3][0], view[3][1], projection[3][2]);
    gl_Position = vec4(position, 1.0);
}
)";
    const char* fragment = R"(#version 330 core
flat in vec3 picked;
layout(location = 0) out vec4 outColor;
void main() { outColor = vec4(picked, 1.0); }
)";
    GLuint program = gl_test::BuildProgram(vertex, fragment);
    ASSERT_NE(program, 0u);
    gl_test::Target target(8);
    glUseProgram(program);
    auto translation = [](float x, float y, float z) {
        std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
        return m;
    };
    // Every matrix carries all three entries, so a swap shows as a wrong
    // channel; a transposed upload shows as 0.
    std::array<float, 16> model = translation(0.2f, 0.9f, 0.9f);
    std::array<float, 16> view = translation(0.9f, 0.6f, 0.9f);
    std::array<float, 16> projection = translation(0.9f, 0.9f, 0.4f);
    auto key = MakeRect("A", -1, -1, 1, 1);
    key->Draw(program, projection.data(), view.data(), model.data());
    std::array<int, 4> p = target.Pixel(4, 4);
    EXPECT_NEAR(p[0], 51, 1);
    EXPECT_NEAR(p[1], 153, 1);
    EXPECT_NEAR(p[2], 102, 1);
}

}  // namespace
