// The simulated overlay's PNG snapshot, as a person would look at it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace system_testing {

struct Pixel {
    uint8_t r, g, b, a;
};

struct Image {
    int width = 0, height = 0;
    std::vector<Pixel> pixels;  // rows top first
    const Pixel& At(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

struct Box {
    int left = 0, top = 0, right = -1, bottom = -1;  // inclusive; empty when right < left
    bool Empty() const { return right < left; }
    int Width() const { return right - left + 1; }
    int Height() const { return bottom - top + 1; }
    double CentreX() const { return (left + right) / 2.0; }
    double CentreY() const { return (top + bottom) / 2.0; }
};

std::optional<Image> LoadImage(const std::string& path);

// A snapshot of a frame that began after `since`: the counters beside the
// picture tell when its frame was submitted (on the steady clock, which the
// processes share), and a frame submitted after `since` may have begun
// before it, so this waits for the one after that. Nothing when none came
// within timeout.
std::optional<Image> SnapshotAfter(const std::string& path,
                                   std::chrono::steady_clock::time_point since,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
// The next snapshot that shows what the engine holds now.
std::optional<Image> FreshSnapshot(const std::string& path,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Pixels that are drawn (alpha above zero): on a transparent background with
// the hands hidden, the keyboard.
Box DrawnBox(const Image& image);
size_t DrawnCount(const Image& image);

// Pixels whose colour differs from background by more than tolerance in a
// channel (alpha not looked at): what is drawn on an opaque clear colour.
Box BoxUnlike(const Image& image, Pixel background, int tolerance = 8);

struct Difference {
    size_t count = 0;  // pixels whose channels differ by more than the tolerance
    Box box;
};
Difference Compare(const Image& a, const Image& b, int tolerance = 8);

// Mean colour of the drawn pixels inside box.
struct MeanColour {
    double r = 0, g = 0, b = 0;
    size_t count = 0;
};
MeanColour MeanOf(const Image& image, const Box& box);

// The submission counters the simulator writes beside each snapshot.
struct SubmissionStats {
    uint64_t submissions = 0, failedSubmissions = 0;
    uint64_t monotonicMs = 0;  // when the counted submission was made
};
std::optional<SubmissionStats> ReadSubmissionStats(const std::string& path);

}  // namespace system_testing
