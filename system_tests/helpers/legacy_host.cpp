// A host of the legacy engine library as a program placed in its folder
// would be: it starts the engine with the sample keyboard settings and drives
// frames until SIGTERM, then stops it.
//   system_legacy_host <settings name>
// Each SIGUSR1 saves the window's pixels, read back with XGetImage, as
// window-<n>.ppm (n = 1, 2, ...) in the current folder, written whole under
// a temporary name first. "running" is written once the first frames are out.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "legacy/tarmin_overlay_legacy.h"

namespace {

volatile std::sig_atomic_t snapshotsAsked = 0;
volatile std::sig_atomic_t stopAsked = 0;

Window FindWindowNamed(Display* display, Window parent, const char* title) {
    Window root, up, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name) {
            if (std::strcmp(name, title) == 0) found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

bool SaveWindow(Display* display, const std::string& path) {
    Window window = FindWindowNamed(display, DefaultRootWindow(display), "Tarmin");
    XWindowAttributes attributes{};
    if (!window || !XGetWindowAttributes(display, window, &attributes)) return false;
    XImage* image =
        XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return false;
    std::string tmp = path + ".tmp";
    FILE* out = std::fopen(tmp.c_str(), "wb");
    if (!out) {
        XDestroyImage(image);
        return false;
    }
    std::fprintf(out, "P6\n%d %d\n255\n", image->width, image->height);
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            unsigned long p = XGetPixel(image, x, y);
            unsigned char rgb[3] = {static_cast<unsigned char>((p & image->red_mask) >> 16),
                                    static_cast<unsigned char>((p & image->green_mask) >> 8),
                                    static_cast<unsigned char>(p & image->blue_mask)};
            std::fwrite(rgb, 1, 3, out);
        }
    }
    XDestroyImage(image);
    bool ok = std::fclose(out) == 0;
    return ok && std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <keyboard settings file>\n", argv[0]);
        return 2;
    }
    std::signal(SIGUSR1, [](int) { snapshotsAsked = snapshotsAsked + 1; });
    std::signal(SIGTERM, [](int) { stopAsked = 1; });
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no display\n");
        return 3;
    }

    InitOverlay(argv[1]);
    for (int i = 0; i < 20; ++i) UpdateOverlay();
    if (FILE* f = std::fopen("running", "w")) std::fclose(f);

    int saved = 0;
    while (!stopAsked) {
        UpdateOverlay();
        if (saved < snapshotsAsked) {
            ++saved;
            XSync(display, False);
            if (!SaveWindow(display, "window-" + std::to_string(saved) + ".ppm")) {
                std::fprintf(stderr, "cannot read the window back\n");
            }
        }
    }
    StopOverlay();
    XCloseDisplay(display);
    return 0;
}
