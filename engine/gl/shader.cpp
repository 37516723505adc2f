#include "gl/shader.h"

#include <GL/glew.h>

#include <cstdio>
#include <cstdlib>

#include "platform/files.h"
#include "platform/gl_context.h"
#include "platform/trace.h"

namespace tarmin {
namespace {

constexpr int kLogSize = 1024;

[[noreturn]] void EndProcess() {
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(1);
}

}  // namespace

std::string ReadTextFile(const std::string& path) {
    std::string text;
    if (!platform::ReadWholeFile(path, &text, platform::kMaxTextFileBytes)) return {};
    if (!text.empty() && text.back() != '\n') text += '\n';
    return text;
}

uint32_t CompileShader(uint32_t program, const char* source, uint32_t stageType) {
    GLuint shader = glCreateShader(stageType);
    if (shader == 0) {
        std::fprintf(stderr, "Error creating shader type %d\n", static_cast<int>(stageType));
        EndProcess();
    }
    GLint length = static_cast<GLint>(std::char_traits<char>::length(source));
    glShaderSource(shader, 1, &source, &length);
    glCompileShader(shader);
    GLint compiled = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (!compiled) {
        char log[kLogSize] = {};
        glGetShaderInfoLog(shader, kLogSize, nullptr, log);
        std::fprintf(stderr, "Error compiling shader type %d: '%s'\n", static_cast<int>(stageType),
                     log);
        EndProcess();
    }
    glAttachShader(program, shader);
    return shader;
}

uint32_t LoadShaderProgram(const std::string& vertexPath, const std::string& fragmentPath) {
    if (!platform::HasCurrentGlContext()) {
        platform::Trace("Error creating shader program\n");
        return 0;
    }
    GLuint program = glCreateProgram();
    if (program == 0) platform::Trace("Error creating shader program\n");

    std::string vertexText = ReadTextFile(vertexPath);
    std::string fragmentText = ReadTextFile(fragmentPath);
    if (vertexText.empty())
        platform::Trace("Error creating vertex shader program: " + vertexPath + "\n");
    if (fragmentText.empty()) {
        platform::Trace("Error creating fragment shader program: " + fragmentPath + "\n");
    }

    GLuint vertexShader = CompileShader(program, vertexText.c_str(), kVertexShaderType);
    GLuint fragmentShader = CompileShader(program, fragmentText.c_str(), kFragmentShaderType);

    GLint ok = 0;
    glLinkProgram(program);
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[kLogSize] = {};
        glGetProgramInfoLog(program, kLogSize, nullptr, log);
        platform::Trace(std::string("Error linking shader program: '") + log + "'\n");
    }
    glValidateProgram(program);
    glGetProgramiv(program, GL_VALIDATE_STATUS, &ok);
    if (!ok) {
        char log[kLogSize] = {};
        glGetProgramInfoLog(program, kLogSize, nullptr, log);
        platform::Trace(std::string("Invalid shader program: '") + log + "'\n");
    }
    glDetachShader(program, vertexShader);
    glDetachShader(program, fragmentShader);
    glUseProgram(program);
    return program;
}

}  // namespace tarmin
