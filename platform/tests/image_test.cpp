// Image decoding: byte order, row order, alpha of formats without one, and
// files that must fail without reading outside anything.
#include "platform/image.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "platform/trace.h"
#include "testing/test_support.h"

namespace {

void AppendBigEndian(std::string& s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>(v >> shift));
}

// The signature and a header chunk claiming the given size, and no pixels.
std::string PngHeaderOnly(uint32_t width, uint32_t height) {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    AppendBigEndian(png, 13);
    png += "IHDR";
    AppendBigEndian(png, width);
    AppendBigEndian(png, height);
    png += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA
    AppendBigEndian(png, 0);                        // CRC, not checked
    return png;
}

void AppendChunk(std::string& png, const char* type, const std::string& data) {
    AppendBigEndian(png, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    png += body;
    AppendBigEndian(png, static_cast<uint32_t>(
                             crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

// A whole, decodable grey PNG of one shade. Streamed through the compressor
// row by row, so even a huge one costs a few kilobytes of file and memory.
std::string SolidGreyPng(uint32_t width, uint32_t height) {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    AppendBigEndian(header, width);
    AppendBigEndian(header, height);
    header += std::string("\x08\x00\x00\x00\x00", 5);  // 8 bits, grey
    AppendChunk(png, "IHDR", header);
    z_stream z{};
    deflateInit(&z, Z_BEST_SPEED);
    std::string row(width + 1, '\x80');
    row[0] = '\0';  // no filter
    std::string compressed;
    char buffer[1 << 16];
    for (uint32_t y = 0; y < height; ++y) {
        z.next_in = reinterpret_cast<Bytef*>(row.data());
        z.avail_in = static_cast<uInt>(row.size());
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            compressed.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    AppendChunk(png, "IDAT", compressed);
    AppendChunk(png, "IEND", "");
    return png;
}

TEST(DecodeImage, PngComesOutBgraTopRowFirst) {
    testing_support::TempDir dir;
    // Top row red then translucent green, bottom row blue then white.
    const uint8_t rgba[] = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 255, 255, 255, 255};
    std::string path = dir / "2x2.png";
    ASSERT_TRUE(stbi_write_png(path.c_str(), 2, 2, 4, rgba, 8));
    platform::DecodedImage image;
    ASSERT_TRUE(platform::DecodeImageFile(path, &image));
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.bgra, (std::vector<uint8_t>{0, 0, 255, 255, 0, 255, 0, 128, 255, 0, 0, 255, 255,
                                                255, 255, 255}));
}

TEST(DecodeImage, JpegAndGreyPngAreOpaque) {
    testing_support::TempDir dir;
    std::vector<uint8_t> rgb(8 * 8 * 3, 200);
    std::string jpeg = dir / "a.jpg";
    ASSERT_TRUE(stbi_write_jpg(jpeg.c_str(), 8, 8, 3, rgb.data(), 90));
    std::string grey = dir / "g.png";
    ASSERT_TRUE(stbi_write_png(grey.c_str(), 8, 8, 1, rgb.data(), 8));
    for (const std::string& path : {jpeg, grey}) {
        platform::DecodedImage image;
        ASSERT_TRUE(platform::DecodeImageFile(path, &image)) << path;
        ASSERT_EQ(image.bgra.size(), 8u * 8u * 4u);
        for (size_t i = 3; i < image.bgra.size(); i += 4) ASSERT_EQ(image.bgra[i], 255) << path;
        EXPECT_NEAR(image.bgra[0], 200, 3);
    }
}

TEST(DecodeImage, UnreadableInputFailsWithAnEmptyImage) {
    testing_support::TempDir dir;
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"not an image", "just some text, no image here"},
        {"header without pixels", PngHeaderOnly(4, 4)},
        {"pixel data past 2^31 bytes", PngHeaderOnly(65536, 65536)},
        {"zero width", PngHeaderOnly(0, 4)},
    };
    for (const Case& c : cases) {
        platform::DecodedImage image;
        image.width = 7;
        EXPECT_FALSE(platform::DecodeImageBytes(c.bytes, &image)) << c.what;
        EXPECT_EQ(image.width, 0) << c.what;
        EXPECT_EQ(image.height, 0) << c.what;
        EXPECT_TRUE(image.bgra.empty()) << c.what;
    }
    platform::DecodedImage image;
    EXPECT_FALSE(platform::DecodeImageFile(dir / "missing.png", &image));
}

// A small file may hold an image far larger than any texture: it is refused
// from its header, with a line naming the file and its size, before a pixel
// is decoded.
TEST(DecodeImage, ImageLargerThanAnyTextureIsRefusedBeforeDecoding) {
    testing_support::TempDir dir;
    struct Case {
        uint32_t width, height;
        bool decoded;
    } cases[] = {
        {8192, 1, true},
        {1, 8192, true},
        {8193, 1, false},
        {1, 8193, false},
        {12000, 12000, false},
    };
    for (const Case& c : cases) {
        const std::string label = std::to_string(c.width) + "x" + std::to_string(c.height);
        const std::string path = dir.Write(label + ".png", SolidGreyPng(c.width, c.height));
        std::string traced;
        platform::SetTraceSink([&](std::string_view line) { traced += line; });
        platform::DecodedImage image;
        const bool decoded = platform::DecodeImageFile(path, &image);
        platform::SetTraceSink({});
        EXPECT_EQ(decoded, c.decoded) << label;
        if (c.decoded) {
            EXPECT_EQ(image.bgra.size(), size_t{8192} * 4) << label;
            EXPECT_EQ(image.bgra[0], 0x80) << label;
            EXPECT_EQ(traced, "") << label;
        } else {
            EXPECT_TRUE(image.bgra.empty()) << label;
            EXPECT_EQ(traced, "Image " + path + " is " + label +
                                  " pixels, larger than 8192x8192: not decoded\n")
                << label;
        }
    }
}

}  // namespace
