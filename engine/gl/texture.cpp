#include "gl/texture.h"

#include <GL/glew.h>

#include <cstring>

#include "platform/gl_context.h"
#include "platform/image.h"
#include "platform/json_writer.h"

namespace tarmin {

std::unique_ptr<uint8_t[]> LoadImagePixels(const std::string& path, int32_t* width, int32_t* height,
                                           int32_t* size) {
    *width = *height = *size = 0;
    platform::DecodedImage image;
    if (!platform::DecodeImageFile(path, &image)) return nullptr;
    auto bytes = std::make_unique<uint8_t[]>(image.bgra.size());
    std::memcpy(bytes.get(), image.bgra.data(), image.bgra.size());
    *width = image.width;
    *height = image.height;
    *size = static_cast<int32_t>(image.bgra.size());  // the decoder keeps it below 2^31
    return bytes;
}

Texture::Texture(const std::string& path, const std::string& uniformName,
                 const TextureOptions& options)
    : mipmapped_(options.mipmapped), wrap_(options.wrap), keepPixels_(options.keepPixels) {
    // Cut like every name field, never inside a character.
    size_t n = platform::Utf8PrefixLength(uniformName, kTextureUniformSize - 1);
    std::memcpy(uniform_, uniformName.data(), n);
    uniform_[n] = '\0';

    std::unique_ptr<uint8_t[]> decoded = LoadImagePixels(path, &width_, &height_, &size_);
    if (decoded) {
        pixels_ = std::make_unique<uint8_t[]>(static_cast<size_t>(size_));
        size_t stride = static_cast<size_t>(width_) * 4;
        for (int32_t row = 0; row < height_; ++row) {
            std::memcpy(pixels_.get() + stride * (height_ - 1 - row), decoded.get() + stride * row,
                        stride);
        }
    }
    Upload();
}

void Texture::Upload() {
    if (!platform::HasCurrentGlContext()) return;
    glGenTextures(1, &id_);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, id_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    mipmapped_ ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width_, height_, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 pixels_.get());
    if (mipmapped_ && pixels_) glGenerateMipmap(GL_TEXTURE_2D);
    if (!keepPixels_) pixels_.reset();
}

void Texture::Release() {
    if (id_ != 0 && platform::HasCurrentGlContext()) glDeleteTextures(1, &id_);
    id_ = 0;
}

}  // namespace tarmin
