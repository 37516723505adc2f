// Shader programs from source files: read, compile each stage, link,
// validate. Needs the GL context of the GlWindow current on the calling
// thread with GLEW started.
//
// A stage that cannot be created or compiled ends the process with exit code
// 1 after printing the driver's log: the engine cannot draw without it, and a
// failure must not look like success. Link and validation failures are
// printed and the program is returned all the same.
#pragma once

#include <cstdint>
#include <string>

namespace tarmin {

inline constexpr uint32_t kVertexShaderType = 35633;    // GL_VERTEX_SHADER
inline constexpr uint32_t kFragmentShaderType = 35632;  // GL_FRAGMENT_SHADER

// The whole file, each line followed by "\n" (also a last line without one);
// "" when it cannot be opened, is no regular file or is larger than a text
// file may be.
std::string ReadTextFile(const std::string& path);

// Creates and compiles one stage and attaches it to program; the shader name.
uint32_t CompileShader(uint32_t program, const char* source, uint32_t stageType);

// Builds a program from the two files (full paths), leaves it current with no
// shaders attached and returns it. 0, with "Error creating shader program\n",
// when there is no GL context current or GL makes no program object.
uint32_t LoadShaderProgram(const std::string& vertexPath, const std::string& fragmentPath);

}  // namespace tarmin
