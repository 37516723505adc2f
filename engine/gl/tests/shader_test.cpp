// Shader programs from files: reading, a good program, link and validation
// reports, and the stage failures that end the process.
#include "gl/shader.h"

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "gl/tests/gl_test_support.h"
#include "testing/test_support.h"

namespace {

using testing_support::TempDir;

constexpr const char* kVertex = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 2) in vec2 uvIn;
out vec2 uv;
void main() { uv = uvIn; gl_Position = vec4(position, 1.0); }
)";
constexpr const char* kFragment = R"(#version 330 core
in vec2 uv;
layout(location = 0) out vec4 outColor;
void main() { outColor = vec4(uv, 0.0, 1.0); }
)";

TEST(ReadTextFile, EndsEveryLineWithANewline) {
    TempDir dir;
    EXPECT_EQ(tarmin::ReadTextFile(dir.Write("two.vs", "line one\nline two")),
              "line one\nline two\n");
    EXPECT_EQ(tarmin::ReadTextFile(dir.Write("crlf.vs", "a\r\n\nb\n")), "a\r\n\nb\n");
    EXPECT_EQ(tarmin::ReadTextFile(dir.Write("empty.vs", "")), "");
    EXPECT_EQ(tarmin::ReadTextFile(dir / "missing.vs"), "");
    // A FIFO would block the reader; a device would never end.
    ASSERT_EQ(::mkfifo((dir / "fifo.vs").c_str(), 0600), 0);
    EXPECT_EQ(tarmin::ReadTextFile(dir / "fifo.vs"), "");
    ASSERT_EQ(::symlink("/dev/zero", (dir / "zero.vs").c_str()), 0);
    EXPECT_EQ(tarmin::ReadTextFile(dir / "zero.vs"), "");
}

TEST(LoadShaderProgram, GoodProgramIsLinkedCurrentAndHasNoShadersAttached) {
    REQUIRE_GL();
    TempDir dir;
    // No final newline: the reader adds one, and the compiler accepts it.
    std::string fragment(kFragment);
    fragment.pop_back();
    testing::internal::CaptureStdout();
    GLuint program =
        tarmin::LoadShaderProgram(dir.Write("a.vs", kVertex), dir.Write("a.fs", fragment));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_NE(program, 0u);
    GLint value = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &value);
    EXPECT_EQ(static_cast<GLuint>(value), program);
    glGetProgramiv(program, GL_LINK_STATUS, &value);
    EXPECT_EQ(value, GL_TRUE);
    glGetProgramiv(program, GL_ATTACHED_SHADERS, &value);
    EXPECT_EQ(value, 0);
}

TEST(LoadShaderProgram, LinkErrorIsPrintedAndTheProgramStillReturned) {
    REQUIRE_GL();
    TempDir dir;
    // The stages disagree on the type of the value passed between them.
    const char* fragment = R"(#version 330 core
in vec3 uv;
layout(location = 0) out vec4 outColor;
void main() { outColor = vec4(uv, 1.0); }
)";
    testing::internal::CaptureStdout();
    GLuint program =
        tarmin::LoadShaderProgram(dir.Write("a.vs", kVertex), dir.Write("b.fs", fragment));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Error linking shader program: '", 0), 0u) << out;
    EXPECT_NE(out.find("'\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Invalid shader program: '"), std::string::npos) << out;
    EXPECT_NE(program, 0u);
    EXPECT_TRUE(glIsProgram(program));
    // GL refuses to make an unlinked program current (the call is still made).
    glGetError();
}

TEST(LoadShaderProgram, NoContextOnTheThreadGivesNoProgram) {
    REQUIRE_GL();
    GLuint program = 1;
    testing::internal::CaptureStdout();
    std::thread([&] { program = tarmin::LoadShaderProgram("/x.vs", "/x.fs"); }).join();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error creating shader program\n");
    EXPECT_EQ(program, 0u);
}

// Stage failures end the process, so they run in a child with its own window.
testing_support::ProcessResult LoadInChild(const std::string& vertex, const std::string& fragment) {
    return testing_support::RunInChild([&] {
        tarmin::GlWindow window;
        window.Create();
        CHILD_CHECK(window.HasContext());
        tarmin::LoadShaderProgram(vertex, fragment);
        return 0;
    });
}

TEST(LoadShaderProgram, CompileErrorEndsTheProcessWithCodeOneAndTheLog) {
    TempDir dir;
    auto r =
        LoadInChild(dir.Write("a.vs", kVertex),
                    dir.Write("bad.fs", "#version 330 core\nvoid main() { this is not glsl }\n"));
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(r.err.rfind("Error compiling shader type 35632: '", 0), 0u) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - 2), "'\n");
    EXPECT_GT(r.err.size(), std::string("Error compiling shader type 35632: ''\n").size());
}

TEST(LoadShaderProgram, MissingFragmentFileIsReportedThenFailsToCompile) {
    TempDir dir;
    std::string missing = dir / "missing.fs";
    auto r = LoadInChild(dir.Write("a.vs", kVertex), missing);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(r.out, "Error creating fragment shader program: " + missing + "\n");
    EXPECT_EQ(r.err.rfind("Error compiling shader type 35632: '", 0), 0u) << r.err;
}

TEST(LoadShaderProgram, MissingVertexFileIsReportedWithItsPath) {
    TempDir dir;
    std::string missing = dir / "missing.vs";
    auto r = LoadInChild(missing, dir.Write("a.fs", kFragment));
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(r.out, "Error creating vertex shader program: " + missing + "\n");
    EXPECT_EQ(r.err.rfind("Error compiling shader type 35633: '", 0), 0u) << r.err;
}

}  // namespace
