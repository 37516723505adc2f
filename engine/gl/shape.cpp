#include "gl/shape.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gl_context.h"

namespace tarmin {
namespace {

constexpr double kHalfPi = 1.5707963267948966;
constexpr float kPressStep = 0.4f;
constexpr float kReleaseStep = 0.8f;
constexpr float kMaxDrop = 0.7f;

// Longest prefix of text within limit bytes that does not end inside a UTF-8
// sequence.
size_t Utf8Prefix(std::string_view text, size_t limit) {
    if (text.size() <= limit) return text.size();
    size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

}  // namespace

Shape::Shape(std::string_view shapeName, const float* vertexData, int32_t floatCount,
             const uint32_t* indexData, int32_t count)
    : vertexFloatCount_(std::max(floatCount, 0)), indexCount_(std::max(count, 0)) {
    size_t n = Utf8Prefix(shapeName, kShapeNameSize - 1);
    std::memcpy(name_, shapeName.data(), n);
    name_[n] = '\0';
    vertices_ = std::make_unique<float[]>(static_cast<size_t>(vertexFloatCount_));
    indices_ = std::make_unique<uint32_t[]>(static_cast<size_t>(indexCount_));
    if (vertexFloatCount_)
        std::memcpy(vertices_.get(), vertexData, sizeof(float) * vertexFloatCount_);
    if (indexCount_) std::memcpy(indices_.get(), indexData, sizeof(uint32_t) * indexCount_);

    if (!platform::HasCurrentGlContext()) return;
    glGenVertexArrays(1, &vertexArray_);
    glGenBuffers(1, &vertexBuffer_);
    glGenBuffers(1, &indexBuffer_);
    glBindVertexArray(vertexArray_);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(float)) * vertexFloatCount_,
                 vertices_.get(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(uint32_t)) * indexCount_,
                 indices_.get(), GL_STATIC_DRAW);
    constexpr GLsizei kStride = kFloatsPerVertex * sizeof(float);
    const struct {
        GLuint location;
        GLint size;
        size_t offset;
    } attributes[] = {{0, 3, 0}, {1, 3, 12}, {2, 2, 24}};
    for (const auto& a : attributes) {
        glEnableVertexAttribArray(a.location);
        glVertexAttribPointer(a.location, a.size, GL_FLOAT, GL_FALSE, kStride,
                              reinterpret_cast<const void*>(a.offset));
    }
    glBindVertexArray(0);
}

void Shape::SetColor(float red, float green, float blue) {
    std::lock_guard<std::mutex> lock(colorMutex_);
    color_ = {red, green, blue};
}

std::array<float, 3> Shape::GetColor() const {
    std::lock_guard<std::mutex> lock(colorMutex_);
    return color_;
}

float Shape::PressDrop() const {
    return -kMaxDrop * std::fabs(std::sin(pressAngle_));
}

void Shape::Draw(uint32_t mode, uint32_t program, const float* projection, const float* view,
                 const float* model) {
    if (pressed_.load()) {
        float sum = pressAngle_ + kPressStep;
        pressAngle_ = static_cast<double>(sum) < kHalfPi ? sum : static_cast<float>(kHalfPi);
    } else {
        pressAngle_ = std::max(pressAngle_ - kReleaseStep, 0.0f);
    }
    if (vertexArray_ == 0) return;

    // model x T(0, drop, 0): only the last column changes, by drop times the
    // model's y column.
    float drop = PressDrop();
    float moved[16];
    std::memcpy(moved, model, sizeof moved);
    for (int row = 0; row < 4; ++row) moved[12 + row] += model[4 + row] * drop;

    std::array<float, 3> color = GetColor();
    GLint modelLocation = glGetUniformLocation(program, "model");
    GLint viewLocation = glGetUniformLocation(program, "view");
    GLint projectionLocation = glGetUniformLocation(program, "projection");
    GLint colorLocation = glGetUniformLocation(program, "printColor");
    glUniformMatrix4fv(modelLocation, 1, GL_FALSE, moved);
    glUniformMatrix4fv(viewLocation, 1, GL_FALSE, view);
    glUniformMatrix4fv(projectionLocation, 1, GL_FALSE, projection);
    glUniform3f(colorLocation, color[0], color[1], color[2]);

    glBindVertexArray(vertexArray_);
    glDrawElements(mode, indexCount_, GL_UNSIGNED_INT, nullptr);
    glBindVertexArray(0);
}

void Shape::Release() {
    if (!platform::HasCurrentGlContext()) return;
    if (vertexArray_) glDeleteVertexArrays(1, &vertexArray_);
    if (vertexBuffer_) glDeleteBuffers(1, &vertexBuffer_);
    if (indexBuffer_) glDeleteBuffers(1, &indexBuffer_);
    vertexArray_ = vertexBuffer_ = indexBuffer_ = 0;
}

}  // namespace tarmin
