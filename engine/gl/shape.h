// One drawable triangle mesh in GL buffers: a key of the keyboard model (one
// OBJ group) or the Scene's screen quad. It carries its name, its key colour
// ("printColor") and its pressed state; Draw animates a pressed key sinking
// 0.7 along the model's y axis over four draws and rising over two.
//
// Vertex layout: 8 floats per vertex (position 3 at location 0, normal 3 at
// location 1, texture u, v at location 2), 32 bytes, indices unsigned 32-bit.
//
// Thread rules: construct, draw and release on the thread whose GL context is
// current. Without a current context the shape keeps its data and makes no GL
// objects; Draw then only advances the animation. The colour may be set from
// any thread (the key-colour exports and API handlers) and is read whole by
// Draw; the pressed state is set by the keyboard hook on the rendering thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace tarmin {

inline constexpr int kShapeNameSize = 256;  // 255 bytes and a NUL
inline constexpr int kFloatsPerVertex = 8;
inline constexpr uint32_t kTrianglesMode = 0x0004;  // GL_TRIANGLES

class Shape {
  public:
    // Copies name (cut to 255 bytes at a character boundary), the vertices
    // and the indices, and uploads them as static buffers.
    Shape(std::string_view name, const float* vertices, int32_t vertexFloatCount,
          const uint32_t* indices, int32_t indexCount);
    Shape(const Shape&) = delete;
    Shape& operator=(const Shape&) = delete;

    // Advances the press animation, then sets "model" (model x the press
    // drop), "view", "projection" and "printColor" in program, which must be
    // current, and draws the indices with the primitive mode. Matrices are
    // 4x4 floats, column-major.
    void Draw(uint32_t mode, uint32_t program, const float* projection, const float* view,
              const float* model);
    void Draw(uint32_t program, const float* projection, const float* view, const float* model) {
        Draw(kTrianglesMode, program, projection, view, model);
    }

    std::string GetName() const { return name_; }

    void SetColor(float red, float green, float blue);
    std::array<float, 3> GetColor() const;

    // The keyboard hook's key state; Draw moves the key towards it.
    void SetPressed(bool pressed) { pressed_ = pressed; }
    bool Pressed() const { return pressed_.load(); }
    // Radians, 0..pi/2; changed by Draw only.
    float PressAngle() const { return pressAngle_; }
    // The translation along y that the current press angle gives.
    float PressDrop() const;

    // Deletes the GL objects; call with the shape's context current. The
    // context's own deletion frees them as well.
    void Release();

    uint32_t VertexArray() const { return vertexArray_; }
    uint32_t VertexBuffer() const { return vertexBuffer_; }
    uint32_t IndexBuffer() const { return indexBuffer_; }
    const float* Vertices() const { return vertices_.get(); }
    const uint32_t* Indices() const { return indices_.get(); }
    int32_t VertexFloatCount() const { return vertexFloatCount_; }
    int32_t IndexCount() const { return indexCount_; }

  private:
    uint32_t vertexArray_ = 0;
    uint32_t vertexBuffer_ = 0;
    uint32_t indexBuffer_ = 0;
    std::unique_ptr<float[]> vertices_;
    std::unique_ptr<uint32_t[]> indices_;
    int32_t vertexFloatCount_ = 0;
    int32_t indexCount_ = 0;
    char name_[kShapeNameSize] = {};
    float pressAngle_ = 0;
    std::atomic<bool> pressed_{false};

    mutable std::mutex colorMutex_;
    // Nobody colours the quad, and key shapes are made white when registered;
    // white until then keeps an uncoloured shape visible.
    std::array<float, 3> color_{1.0f, 1.0f, 1.0f};
};

}  // namespace tarmin
