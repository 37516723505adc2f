/*
 * Waits for overlay pictures, loads them and measures what they show. The waiting side polls the
 * counters file beside the picture and decodes the picture only once two different submissions
 * after the given moment have been seen. The measuring side scans pixels into inclusive boxes,
 * counts and means, and reports an empty result when nothing matches. The functions keep no state
 * between calls, so a loaded image can be measured repeatedly and in any order.
 */
#include "system_testing/snapshot.h"

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/image.h"
#include "testing/test_support.h"

namespace system_testing {

std::optional<Image> LoadImage(const std::string& path) {
    platform::DecodedImage decoded;
    if (!platform::DecodeImageFile(path, &decoded)) return std::nullopt;
    Image image;
    image.width = decoded.width;
    image.height = decoded.height;
    image.pixels.resize(size_t(decoded.width) * decoded.height);
    // The decoder delivers blue first: the bytes 10, 20, 30, 255 become r 30, g 20, b 10, a 255.
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        const uint8_t* p = &decoded.bgra[i * 4];
        image.pixels[i] = Pixel{p[2], p[1], p[0], p[3]};
    }
    return image;
}

// With since at 1000 ms, counters reading 990 are ignored, 1005 is only remembered, and 1016
// releases the picture. Reading 1005 again changes nothing, because the second value must be
// greater than the first.
std::optional<Image> SnapshotAfter(const std::string& path,
                                   std::chrono::steady_clock::time_point since,
                                   std::chrono::milliseconds timeout) {
    using std::chrono::milliseconds;
    // Cut to whole milliseconds, the unit of the counters. The comparison below is strict, so a
    // submission stamped with the same millisecond as since does not count.
    const uint64_t sinceMs =
        uint64_t(std::chrono::duration_cast<milliseconds>(since.time_since_epoch()).count());
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::optional<uint64_t> first;
    while (std::chrono::steady_clock::now() < deadline) {
        // The counters are written after their picture, so the picture is
        // at least as new as they say.
        auto stats = ReadSubmissionStats(path + ".json");
        // Counters that can't be read count as not there yet, and the next round tries again.
        if (stats && stats->monotonicMs > sinceMs) {
            if (!first) {
                first = stats->monotonicMs;
            } else if (stats->monotonicMs > *first) {
                // A picture that fails to decode ends the wait at once with nothing; there is no
                // second try.
                return LoadImage(path);
            }
        }
        std::this_thread::sleep_for(milliseconds(20));
    }
    return std::nullopt;
}

std::optional<Image> FreshSnapshot(const std::string& path, std::chrono::milliseconds timeout) {
    return SnapshotAfter(path, std::chrono::steady_clock::now(), timeout);
}

Box DrawnBox(const Image& image) {
    // The box starts inside out, so the first drawn pixel sets all four edges. Drawn pixels at
    // (1,0) and (2,2) give left 1, top 0, right 2, bottom 2: width 2, height 3.
    Box box{image.width, image.height, -1, -1};
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (image.At(x, y).a == 0) continue;
            box.left = std::min(box.left, x);
            box.right = std::max(box.right, x);
            box.top = std::min(box.top, y);
            box.bottom = std::max(box.bottom, y);
        }
    }
    // right is still -1 when no pixel matched. The default box has width and height 0, while the
    // untouched start box of an image 640 wide would report a width of -640.
    if (box.right < 0) return Box{};
    return box;
}

size_t DrawnCount(const Image& image) {
    return size_t(std::count_if(image.pixels.begin(), image.pixels.end(),
                                [](const Pixel& p) { return p.a != 0; }));
}

Box BoxUnlike(const Image& image, Pixel background, int tolerance) {
    Box box{image.width, image.height, -1, -1};
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const Pixel& p = image.At(x, y);
            // A pixel is background only when all three channels are close enough. With tolerance
            // 8 and a background channel of 100, 108 still passes and 109 puts the pixel in the
            // box. The channels widen to int before subtracting, so the difference can go negative
            // without wrapping.
            if (std::abs(p.r - background.r) <= tolerance &&
                std::abs(p.g - background.g) <= tolerance &&
                std::abs(p.b - background.b) <= tolerance) {
                continue;
            }
            box.left = std::min(box.left, x);
            box.right = std::max(box.right, x);
            box.top = std::min(box.top, y);
            box.bottom = std::max(box.bottom, y);
        }
    }
    if (box.right < 0) return Box{};
    return box;
}

Difference Compare(const Image& a, const Image& b, int tolerance) {
    Difference d;
    // Images of different sizes are not compared pixel by pixel: the larger area is the count and
    // the box spans both. For 4x3 against 2x5 that is a count of 12 and a box from (0,0) to (3,4).
    if (a.width != b.width || a.height != b.height) {
        d.count = size_t(std::max(a.width * a.height, b.width * b.height));
        d.box = Box{0, 0, std::max(a.width, b.width) - 1, std::max(a.height, b.height) - 1};
        return d;
    }
    d.box = Box{a.width, a.height, -1, -1};
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            const Pixel& p = a.At(x, y);
            const Pixel& q = b.At(x, y);
            // Alpha is compared as well, so a pixel that only changed its opacity counts as
            // different.
            if (std::abs(p.r - q.r) <= tolerance && std::abs(p.g - q.g) <= tolerance &&
                std::abs(p.b - q.b) <= tolerance && std::abs(p.a - q.a) <= tolerance) {
                continue;
            }
            ++d.count;
            d.box.left = std::min(d.box.left, x);
            d.box.right = std::max(d.box.right, x);
            d.box.top = std::min(d.box.top, y);
            d.box.bottom = std::max(d.box.bottom, y);
        }
    }
    if (d.count == 0) d.box = Box{};
    return d;
}

MeanColour MeanOf(const Image& image, const Box& box) {
    MeanColour m;
    // The box is clipped to the image, so it may reach past the edges. An empty default box runs
    // no rounds and leaves the count at 0.
    for (int y = std::max(box.top, 0); y <= std::min(box.bottom, image.height - 1); ++y) {
        for (int x = std::max(box.left, 0); x <= std::min(box.right, image.width - 1); ++x) {
            const Pixel& p = image.At(x, y);
            if (p.a == 0) continue;
            m.r += p.r;
            m.g += p.g;
            m.b += p.b;
            ++m.count;
        }
    }
    // With no drawn pixel the means stay 0, so count is what tells this apart from black.
    if (m.count > 0) {
        m.r /= double(m.count);
        m.g /= double(m.count);
        m.b /= double(m.count);
    }
    return m;
}

std::optional<SubmissionStats> ReadSubmissionStats(const std::string& path) {
    std::string text = testing_support::ReadFileOrEmpty(path);
    // A missing or half-written file yields a discarded value instead of an exception, which lets
    // SnapshotAfter poll while the file is being replaced.
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    try {
        // at() throws on a missing key and get() on a value that is not a number; both end as
        // nothing below.
        return SubmissionStats{j.at("submissions").get<uint64_t>(),
                               j.at("failedSubmissions").get<uint64_t>(),
                               j.at("monotonicMs").get<uint64_t>()};
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace system_testing
