// A GL 2D texture made from an image file: the skin textures and the mask
// image. The image is decoded to 32-bit pixels (blue, green, red, alpha, top
// row first), flipped so that texture row 0 is the image's bottom row, and
// uploaded once.
//
// An image that is missing or cannot be decoded gives a texture with a GL name
// and an empty (0 x 0) level 0: it samples as incomplete, and the Scene goes
// on. Without a current GL context nothing is uploaded and Id() stays 0.
//
// Thread rules: construct and release on the thread whose context is current.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tarmin {

inline constexpr int kTextureUniformSize = 260;      // 259 bytes and a NUL
inline constexpr int32_t kWrapClamp = 0x2900;        // GL_CLAMP, the legacy clamp
inline constexpr int32_t kWrapClampToEdge = 0x812F;  // GL_CLAMP_TO_EDGE

// What differs between the engine (the defaults) and the legacy build
// (clamp to edge, pixels kept after upload).
struct TextureOptions {
    bool mipmapped = true;
    int32_t wrap = kWrapClamp;
    bool keepPixels = false;
};

// Decodes an image file: a new array of *size bytes, top row first, or null
// with the three outputs 0 when the file cannot be read or decoded.
std::unique_ptr<uint8_t[]> LoadImagePixels(const std::string& path, int32_t* width, int32_t* height,
                                           int32_t* size);

class Texture {
  public:
    Texture(const std::string& path, const std::string& uniformName,
            const TextureOptions& options = {});
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    // Creates the GL texture from pixels on unit 0 and, unless keepPixels,
    // releases them. Called by the constructor.
    void Upload();

    // Deletes the GL texture; call with its context current. Deleting the
    // context frees it as well.
    void Release();

    bool Mipmapped() const { return mipmapped_; }
    uint32_t Id() const { return id_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    int32_t Size() const { return size_; }
    // Bottom row first; null after upload unless the pixels are kept.
    const uint8_t* Pixels() const { return pixels_.get(); }
    const char* Uniform() const { return uniform_; }

  private:
    bool mipmapped_ = true;
    uint32_t id_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t size_ = 0;
    std::unique_ptr<uint8_t[]> pixels_;
    char uniform_[kTextureUniformSize] = {};
    int32_t wrap_ = kWrapClamp;
    bool keepPixels_ = false;
};

}  // namespace tarmin
