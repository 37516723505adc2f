#include "gl/texture.h"

#include <GL/glew.h>

#include <cstring>

#include "platform/gl_context.h"
#include "platform/image.h"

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
    : mipmapped(options.mipmapped), wrap_(options.wrap), keepPixels_(options.keepPixels) {
    size_t n = std::min(uniformName.size(), static_cast<size_t>(kTextureUniformSize - 1));
    std::memcpy(uniform, uniformName.data(), n);
    uniform[n] = '\0';

    std::unique_ptr<uint8_t[]> decoded = LoadImagePixels(path, &width, &height, &size);
    if (decoded) {
        pixels = std::make_unique<uint8_t[]>(static_cast<size_t>(size));
        size_t stride = static_cast<size_t>(width) * 4;
        for (int32_t row = 0; row < height; ++row) {
            std::memcpy(pixels.get() + stride * (height - 1 - row), decoded.get() + stride * row,
                        stride);
        }
    }
    Upload();
}

void Texture::Upload() {
    if (!platform::HasCurrentGlContext()) return;
    glGenTextures(1, &id);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    mipmapped ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 pixels.get());
    if (mipmapped && pixels) glGenerateMipmap(GL_TEXTURE_2D);
    if (!keepPixels_) pixels.reset();
}

void Texture::Release() {
    if (id != 0 && platform::HasCurrentGlContext()) glDeleteTextures(1, &id);
    id = 0;
}

}  // namespace tarmin
