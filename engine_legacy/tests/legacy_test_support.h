// Fixtures of the legacy engine's tests: folders laid out like the legacy
// output folder, solid-colour images, a clock the test drives, and the
// window's pixels as X shows them (XGetImage from a connection of the
// test's own).
//
// The window is a visible 1280 x 720 one at the screen's origin, so tests
// that map it use an X server of their own: windows of tests running beside
// them would cover it.
#pragma once

#include <stb/stb_image_write.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "legacy/frame_pacing.h"
#include "testing/private_x_server.h"
#include "testing/test_support.h"

// Xlib's macros must come after gtest's templates.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace legacy_test {

inline const std::string kLegacyDir = TARMIN_LEGACY_DIR;
inline const std::string kHost = TARMIN_LEGACY_HOST;
// The legacy folder's model: TarminBoard placed for the fixed camera.
inline const std::string kModel = "TarminBoard/TarminBoard_legacy.obj";
// The keyboard pass's clear colour (0, 0.6, 0.9) in 8 bits.
inline constexpr std::array<int, 3> kClearColor = {0, 153, 230};

// A screen that holds the whole window.
inline std::string UseOwnXServer() {
    return testing_support::UsePrivateXServer("1280x1024x24");
}

using Rgb = std::array<int, 3>;

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // rows top first
    Rgb At(int x, int y) const {
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

struct Rect {
    int x0, y0, x1, y1;  // inclusive, top-left origin
    bool Contains(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// Pixels that are not the clear colour: how many, how many of them lie
// outside allowed, and the box that holds them all.
struct Drawn {
    int inside = 0, outside = 0;
    Rect box = {INT_MAX, INT_MAX, -1, -1};
};
inline Drawn CountDrawn(const Image& image, const Rect& allowed) {
    Drawn d;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (image.At(x, y) == kClearColor) continue;
            (allowed.Contains(x, y) ? d.inside : d.outside)++;
            d.box = {std::min(d.box.x0, x), std::min(d.box.y0, y), std::max(d.box.x1, x),
                     std::max(d.box.y1, y)};
        }
    }
    return d;
}

// Where the fixed camera of the keyboard pass puts the model of the legacy
// folder in the window: the box of its vertices projected, in window pixels,
// one pixel wider each way for rounding. Not clipped to the window, so a
// board that does not fit shows as a box that leaves it.
inline Rect ExpectedKeyboardRect() {
    std::istringstream obj(testing_support::ReadFileOrEmpty(kLegacyDir + "/" + kModel));
    const float k = 0.0174532924f;
    glm::mat4 projection = glm::perspective(60 * k, 16.0f / 9.0f, 0.1f, 3000.0f);
    glm::mat4 view = glm::lookAt(glm::vec3(0, 0, 8), glm::vec3(0, 0, -50), glm::vec3(0, 1, 0));
    glm::mat4 model = glm::rotate(glm::translate(glm::mat4(1), glm::vec3(-26.5f, 5, -30)), 45 * k,
                                  glm::vec3(1, 0, 0));
    glm::mat4 all = projection * view * model;
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    std::string line;
    while (std::getline(obj, line)) {
        glm::vec4 v(0, 0, 0, 1);
        if (std::sscanf(line.c_str(), "v %f %f %f", &v.x, &v.y, &v.z) != 3) continue;
        glm::vec4 clip = all * v;
        float x = (clip.x / clip.w + 1) / 2 * 1280, y = (1 - clip.y / clip.w) / 2 * 720;
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    return {int(std::floor(x0)) - 1, int(std::floor(y0)) - 1, int(std::floor(x1)) + 1,
            int(std::floor(y1)) + 1};
}

inline Image ReadPpm(const std::string& path) {
    std::string bytes = testing_support::ReadFileOrEmpty(path);
    Image image;
    int max = 0, consumed = 0;
    if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &image.width, &image.height, &max, &consumed) !=
        3) {
        return {};
    }
    size_t size = static_cast<size_t>(image.width) * image.height * 3;
    if (bytes.size() < consumed + 1 + size) return {};
    image.rgb.assign(bytes.begin() + consumed + 1, bytes.begin() + consumed + 1 + size);
    return image;
}

// The top-level window titled "Tarmin"; 0 when there is none.
inline Window FindTarminWindow(Display* display) {
    Window root, parent, *children = nullptr, found = 0;
    unsigned count = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name) {
            if (std::string(name) == "Tarmin") found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

// The "Tarmin" window's pixels; empty when it is not viewable.
inline Image GrabTarminWindow() {
    Image image;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return image;
    XSync(display, False);
    Window window = FindTarminWindow(display);
    XWindowAttributes attributes{};
    if (window && XGetWindowAttributes(display, window, &attributes) &&
        attributes.map_state == IsViewable) {
        XImage* x = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes,
                              ZPixmap);
        if (x) {
            image.width = x->width;
            image.height = x->height;
            image.rgb.reserve(static_cast<size_t>(x->width) * x->height * 3);
            for (int y = 0; y < x->height; ++y) {
                for (int column = 0; column < x->width; ++column) {
                    unsigned long p = XGetPixel(x, column, y);
                    image.rgb.push_back(static_cast<uint8_t>((p & x->red_mask) >> 16));
                    image.rgb.push_back(static_cast<uint8_t>((p & x->green_mask) >> 8));
                    image.rgb.push_back(static_cast<uint8_t>(p & x->blue_mask));
                }
            }
            XDestroyImage(x);
        }
    }
    XCloseDisplay(display);
    return image;
}

// A folder laid out like the legacy output folder: its shaders and model
// copied in, keyboard settings and images written by the test.
class Folder {
  public:
    Folder() {
        for (const char* shader :
             {"shader.vs", "shader.fs", "simpleShader.vs", "simpleShader.fs"}) {
            dir_.Write(shader, testing_support::ReadFileOrEmpty(kLegacyDir + "/" + shader));
        }
        testing_support::CopyTree(kLegacyDir + "/TarminBoard", dir_ / "TarminBoard");
    }
    const std::string& path() const { return dir_.path(); }
    std::string Write(const std::string& name, const std::string& bytes) const {
        return dir_.Write(name, bytes);
    }
    // A size x size image of one colour.
    void SolidPng(const std::string& name, Rgb color, int size = 4) const {
        std::vector<uint8_t> rgba;
        for (int i = 0; i < size * size; ++i) {
            rgba.insert(rgba.end(), {static_cast<uint8_t>(color[0]), static_cast<uint8_t>(color[1]),
                                     static_cast<uint8_t>(color[2]), 255});
        }
        stbi_write_png((dir_ / name).c_str(), size, size, 4, rgba.data(), size * 4);
    }
    // Keyboard settings naming the folder's model and the given
    // (file, uniform) textures.
    std::string Settings(const std::vector<std::pair<std::string, std::string>>& textures,
                         const std::string& name = "keyboard_settings.json") const {
        std::string text =
            "{\"keyboard\": \"TarminBoard\\\\TarminBoard_legacy.obj\", \"textures\": [";
        for (size_t i = 0; i < textures.size(); ++i) {
            text += (i ? ", " : "") + std::string("{\"filename\": \"") + textures[i].first +
                    "\", \"uniform\": \"" + textures[i].second + "\"}";
        }
        Write(name, text + "]}");
        return name;
    }
    // The sample's three Graphite textures.
    std::string SampleSettings() const {
        return Settings({{"TarminBoard\\\\Graphite\\\\main.png", "mainTexture"},
                         {"TarminBoard\\\\Graphite\\\\normal.png", "normalMap"},
                         {"TarminBoard\\\\Graphite\\\\ao.png", "ambientOcclusion"}});
    }

  private:
    testing_support::TempDir dir_;
};

// A clock that the test drives: every reading advances it by step
// milliseconds; sleeps are recorded, not slept.
struct FakeClock {
    uint32_t now = 1000;
    uint32_t step = 20;
    std::vector<uint32_t> sleeps;
    tarmin::legacy::FrameClock Clock() {
        return {[this] { return now += step; }, [this](uint32_t ms) { sleeps.push_back(ms); }};
    }
};

}  // namespace legacy_test
