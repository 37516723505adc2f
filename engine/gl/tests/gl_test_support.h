// GL fixtures for the engine's tests: one hidden GlWindow per test process
// (the window class registers once per process) with its context current on
// the main thread, and a small off-screen target to read pixels back from.
//
// CTest runs every test in a process of its own. Tests that fork a child
// (RunInChild) for a fresh X connection or a process end rely on that: a fork
// after GL has started its threads in the same process cannot use GL.
#pragma once

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "gl/gl_window.h"

namespace gl_test {

// The process's window; its context is current on the calling thread, which
// must be the main thread of the test.
inline tarmin::GlWindow& Window() {
    static tarmin::GlWindow* window = [] {
        auto* w = new tarmin::GlWindow;
        w->Create();
        return w;
    }();
    return *window;
}

// Ends the test as failed when Xvfb gave no context, before any GL call.
#define REQUIRE_GL()                                                    \
    do {                                                                \
        if (!gl_test::Window().HasContext()) FAIL() << "no GL context"; \
    } while (0)

// A size x size RGBA8 framebuffer, bound while it lives.
class Target {
  public:
    explicit Target(int size) : size_(size) {
        glGenFramebuffers(1, &framebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glGenTextures(1, &color_);
        glBindTexture(GL_TEXTURE_2D, color_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color_, 0);
        glViewport(0, 0, size, size);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    ~Target() {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer_);
        glDeleteTextures(1, &color_);
    }
    bool Complete() const {
        return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    void Clear() { glClear(GL_COLOR_BUFFER_BIT); }
    // RGBA of the pixel at column x, row y (row 0 at the bottom).
    std::array<int, 4> Pixel(int x, int y) const {
        uint8_t p[4] = {};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2], p[3]};
    }

  private:
    int size_;
    GLuint framebuffer_ = 0;
    GLuint color_ = 0;
};

// Compiles and links a program from sources; 0 and a test failure when it
// does not build.
inline GLuint BuildProgram(const char* vertex, const char* fragment) {
    auto stage = [](GLenum type, const char* source) {
        GLuint s = glCreateShader(type);
        glShaderSource(s, 1, &source, nullptr);
        glCompileShader(s);
        GLint ok = 0;
        glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char log[1024] = {};
            glGetShaderInfoLog(s, sizeof log, nullptr, log);
            ADD_FAILURE() << log;
        }
        return s;
    };
    GLuint program = glCreateProgram();
    glAttachShader(program, stage(GL_VERTEX_SHADER, vertex));
    glAttachShader(program, stage(GL_FRAGMENT_SHADER, fragment));
    glLinkProgram(program);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        ADD_FAILURE() << log;
        return 0;
    }
    return program;
}

inline constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

}  // namespace gl_test
