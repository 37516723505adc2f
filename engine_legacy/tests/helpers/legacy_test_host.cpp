// A host of the legacy library for the tests, driving it as a host program
// placed in the legacy folder would:
//   legacy_test_host <settings name> <frames> [snapshot.ppm] [tracker index]
// InitOverlay(settings name), SetKbdTrackerDeviceIndex when an index is
// given, <frames> UpdateOverlay calls, then a report on stdout:
//   window <width>x<height> <viewable|unmapped|none>
//   devices <the devices text>
// and, with a snapshot path, the window's pixels as a binary PPM read back
// with XGetImage; then StopOverlay.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "legacy/tarmin_overlay_legacy.h"

namespace {

Window FindTarminWindow(Display* display) {
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        return 0;
    }
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name) {
            if (std::strcmp(name, "Tarmin") == 0) found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

void Report(const char* snapshotPath) {
    Display* display = XOpenDisplay(nullptr);
    Window window = display ? FindTarminWindow(display) : 0;
    if (!window) {
        std::printf("window 0x0 none\n");
        if (display) XCloseDisplay(display);
        return;
    }
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    std::printf("window %dx%d %s\n", attributes.width, attributes.height,
                attributes.map_state == IsViewable ? "viewable" : "unmapped");
    if (snapshotPath && attributes.map_state == IsViewable) {
        XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height,
                                  AllPlanes, ZPixmap);
        if (image) {
            FILE* out = std::fopen(snapshotPath, "wb");
            std::fprintf(out, "P6\n%d %d\n255\n", image->width, image->height);
            for (int y = 0; y < image->height; ++y) {
                for (int x = 0; x < image->width; ++x) {
                    unsigned long p = XGetPixel(image, x, y);
                    unsigned char rgb[3] = {
                        static_cast<unsigned char>((p & image->red_mask) >> 16),
                        static_cast<unsigned char>((p & image->green_mask) >> 8),
                        static_cast<unsigned char>(p & image->blue_mask)};
                    std::fwrite(rgb, 1, 3, out);
                }
            }
            std::fclose(out);
            XDestroyImage(image);
        }
    }
    XCloseDisplay(display);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <settings name> <frames> [snapshot.ppm] [tracker]\n",
                     argv[0]);
        return 2;
    }
    const int frames = std::atoi(argv[2]);
    const char* snapshot = argc > 3 && argv[3][0] ? argv[3] : nullptr;

    InitOverlay(argv[1]);
    if (argc > 4) SetKbdTrackerDeviceIndex(std::atoi(argv[4]));
    for (int i = 0; i < frames; ++i) UpdateOverlay();
    std::fflush(stdout);
    // The window's last image reaches the X server through the library's
    // own connection; give it a moment before reading it from ours.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Report(snapshot);
    std::vector<char> devices(7507, '\0');
    GetTrackedDevicesAsJsonString(devices.data());
    std::printf("devices %s\n", devices.data());
    std::fflush(stdout);
    StopOverlay();
    return 0;
}
