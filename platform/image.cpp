#include "platform/image.h"

#include <climits>
#include <cstdlib>

#include "platform/files.h"
#include "platform/trace.h"

// Our own copy of the decoder, private to this file: no symbol clashes with a
// host that links another stb_image.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace platform {

bool DecodeImageBytes(const std::string& bytes, DecodedImage* out, const std::string& name) {
    *out = DecodedImage{};
    if (bytes.empty() || bytes.size() > static_cast<size_t>(INT_MAX)) return false;
    auto data = reinterpret_cast<const stbi_uc*>(bytes.data());
    int length = static_cast<int>(bytes.size());
    int width = 0, height = 0, channels = 0;
    // Size is checked from the header before any pixel memory is taken.
    if (!stbi_info_from_memory(data, length, &width, &height, &channels)) return false;
    if (width <= 0 || height <= 0) return false;
    if (width > kMaxImageSide || height > kMaxImageSide) {
        const std::string side = std::to_string(kMaxImageSide);
        Trace("Image " + (name.empty() ? std::string() : name + " ") + "is " +
              std::to_string(width) + "x" + std::to_string(height) + " pixels, larger than " +
              side + "x" + side + ": not decoded\n");
        return false;
    }
    // Within the bound, 4 bytes a pixel stay far below 2^31.
    const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height) * 4u;

    int w = 0, h = 0;
    stbi_uc* rgba = stbi_load_from_memory(data, length, &w, &h, &channels, 4);
    if (!rgba) return false;
    if (w != width || h != height) {
        stbi_image_free(rgba);
        return false;
    }
    out->width = w;
    out->height = h;
    out->bgra.resize(static_cast<size_t>(size));
    for (size_t i = 0; i < out->bgra.size(); i += 4) {
        out->bgra[i + 0] = rgba[i + 2];
        out->bgra[i + 1] = rgba[i + 1];
        out->bgra[i + 2] = rgba[i + 0];
        out->bgra[i + 3] = rgba[i + 3];
    }
    stbi_image_free(rgba);
    return true;
}

bool DecodeImageFile(const std::string& path, DecodedImage* out) {
    std::string bytes;
    if (!ReadWholeFile(path, &bytes, kMaxAssetFileBytes)) {
        *out = DecodedImage{};
        return false;
    }
    return DecodeImageBytes(bytes, out, path);
}

}  // namespace platform
