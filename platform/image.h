// Image decoding: stands in for the desktop's image codecs (any format they
// read, converted to 32-bit pixels).
//
// Needs: stb_image (JPEG, PNG, BMP, GIF, TGA, PSD, HDR, PIC, PNM). Every
// image comes out with 4 bytes per pixel in the order blue, green, red, alpha
// (alpha 255 for formats without one), rows of width x 4 bytes without
// padding, top row first, as the original codecs' 32-bit format lays them out.
//
// Does not: flip rows (texture code does that), keep colour profiles, decode
// animation frames beyond the first.
//
// Thread rules: safe from any thread; no state is kept between calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct DecodedImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgra;  // width * height * 4 bytes, top row first
};

// Largest width and height decoded: above every shipped texture, at or below
// what GL implementations take, and a bound on what a small file can cost.
constexpr int kMaxImageSide = 8192;

// False (and *out emptied) when the file cannot be read or decoded, or when
// its header gives a side above kMaxImageSide; that image is refused before
// any pixel is decoded, with a line naming it (name, for bytes) and its size.
bool DecodeImageFile(const std::string& path, DecodedImage* out);
bool DecodeImageBytes(const std::string& bytes, DecodedImage* out, const std::string& name = "");

}  // namespace platform
