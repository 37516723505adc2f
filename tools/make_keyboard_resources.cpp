// Generates the keyboard resources of our own under a Resources folder:
//   TarminBoard/TarminBoard.obj      one triangulated group per key, named as
//                                    the engine's key-name table names keys
//   TarminBoard/<skin>/profile.json  and the skin's four images, for the
//                                    skins Graphite and Sandstone
//   movaMask.jpg                     the image shown when there is no camera
//
// Run tools/make_keyboard_resources.sh; its output is committed, so the build
// never runs this.
//
// Model space: centimetres, x to the right, y up out of the key tops (a
// pressed key sinks along -y), z toward the typist; the model is centred on
// x and z and stands on y = 0. Texture coordinates are a projection from
// above: u across the board, v = 1 at its far edge, so every skin image is a
// top view of the whole board.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_easy_font.h>
#include <stb/stb_image_write.h>

namespace {

constexpr float kPitch = 1.9f;   // centimetres per key unit
constexpr float kGap = 0.06f;    // key units between neighbouring caps
constexpr float kTaper = 0.09f;  // key units the top face is inset by
constexpr float kHeight = 0.9f;  // cap height in centimetres
constexpr int kTextureWidth = 1024;

struct Key {
    const char* name;   // the key-name table's name
    const char* label;  // legend printed on the cap, may be empty
    float x, y;         // top-left corner in key units; y grows toward the typist
    float w = 1, h = 1;
};

std::vector<Key> Layout() {
    std::vector<Key> keys;
    auto row = [&](float y, float x, std::vector<Key> items) {
        for (Key k : items) {
            k.x = x;
            k.y = y;
            x += k.w;
            keys.push_back(k);
        }
    };
    auto at = [&](const char* name, const char* label, float x, float y, float w = 1, float h = 1) {
        keys.push_back(Key{name, label, x, y, w, h});
    };

    // Function row, with the media keys above the keypad.
    at("Escape", "Esc", 0, 0);
    const char* f[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"};
    for (int i = 0; i < 12; ++i) at(f[i], f[i], 2 + i + (i / 4) * 0.5f, 0);
    at("Print", "PrtSc", 15.25f, 0);
    at("ScrollLock", "ScrLk", 16.25f, 0);
    at("Pause", "Pause", 17.25f, 0);
    at("Media_Previous", "|<<", 18.5f, 0);
    at("Media_Play", ">||", 19.5f, 0);
    at("Media_Stop", "[]", 20.5f, 0);
    at("Media_Next", ">>|", 21.5f, 0);

    row(1.5f, 0,
        {{"BackQuote", "`"},
         {"Alpha1", "1"},
         {"Alpha2", "2"},
         {"Alpha3", "3"},
         {"Alpha4", "4"},
         {"Alpha5", "5"},
         {"Alpha6", "6"},
         {"Alpha7", "7"},
         {"Alpha8", "8"},
         {"Alpha9", "9"},
         {"Alpha0", "0"},
         {"Minus", "-"},
         {"Equals", "="},
         {"Backspace", "Bksp", 0, 0, 2}});
    row(2.5f, 0,
        {{"Tab", "Tab", 0, 0, 1.5f},
         {"Q", "Q"},
         {"W", "W"},
         {"E", "E"},
         {"R", "R"},
         {"T", "T"},
         {"Y", "Y"},
         {"U", "U"},
         {"I", "I"},
         {"O", "O"},
         {"P", "P"},
         {"LeftBracket", "["},
         {"RightBracket", "]"},
         {"Backslash", "\\", 0, 0, 1.5f}});
    row(3.5f, 0,
        {{"CapsLock", "Caps", 0, 0, 1.75f},
         {"A", "A"},
         {"S", "S"},
         {"D", "D"},
         {"F", "F"},
         {"G", "G"},
         {"H", "H"},
         {"J", "J"},
         {"K", "K"},
         {"L", "L"},
         {"Semicolon", ";"},
         {"Quote", "'"},
         {"Return", "Enter", 0, 0, 2.25f}});
    row(4.5f, 0,
        {{"LeftShift", "Shift", 0, 0, 2.25f},
         {"Z", "Z"},
         {"X", "X"},
         {"C", "C"},
         {"V", "V"},
         {"B", "B"},
         {"N", "N"},
         {"M", "M"},
         {"Comma", ","},
         {"Period", "."},
         {"Slash", "/"},
         {"RightShift", "Shift", 0, 0, 2.75f}});
    row(5.5f, 0,
        {{"LeftControl", "Ctrl", 0, 0, 1.25f},
         {"LeftWindows", "Win", 0, 0, 1.25f},
         {"LeftAlt", "Alt", 0, 0, 1.25f},
         {"Space", "", 0, 0, 6.25f},
         {"RightAlt", "Alt", 0, 0, 1.25f},
         {"RightWindow", "Win", 0, 0, 1.25f},
         {"Menu", "Menu", 0, 0, 1.25f},
         {"RightControl", "Ctrl", 0, 0, 1.25f}});

    // Navigation cluster.
    row(1.5f, 15.25f, {{"Insert", "Ins"}, {"Home", "Home"}, {"PageUp", "PgUp"}});
    row(2.5f, 15.25f, {{"Delete", "Del"}, {"End", "End"}, {"PageDown", "PgDn"}});
    at("UpArrow", "^", 16.25f, 4.5f);
    row(5.5f, 15.25f, {{"LeftArrow", "<"}, {"DownArrow", "v"}, {"RightArrow", ">"}});

    // Keypad; its Enter shares the main Return key's code and is left out.
    row(1.5f, 18.5f,
        {{"NumLock", "Num"}, {"KeypadDivide", "/"}, {"KeypadMultiply", "*"}, {"KeypadMinus", "-"}});
    row(2.5f, 18.5f, {{"Keypad7", "7"}, {"Keypad8", "8"}, {"Keypad9", "9"}});
    at("KeypadPlus", "+", 21.5f, 2.5f, 1, 2);
    row(3.5f, 18.5f, {{"Keypad4", "4"}, {"Keypad5", "5"}, {"Keypad6", "6"}});
    row(4.5f, 18.5f, {{"Keypad1", "1"}, {"Keypad2", "2"}, {"Keypad3", "3"}});
    row(5.5f, 18.5f, {{"Keypad0", "0", 0, 0, 2}, {"KeypadPeriod", "."}});
    return keys;
}

constexpr float kBoardWidth = 22.5f;  // key units
constexpr float kBoardDepth = 6.5f;

struct V3 {
    float x, y, z;
};
V3 Sub(V3 a, V3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 Cross(V3 a, V3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(V3 a, V3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
V3 Normalize(V3 a) {
    float l = std::sqrt(Dot(a, a));
    return {a.x / l, a.y / l, a.z / l};
}

// Model-space centimetres of a point given in key units (x across, z toward
// the typist).
V3 Board(float xUnits, float y, float zUnits) {
    return {(xUnits - kBoardWidth / 2) * kPitch, y, (zUnits - kBoardDepth / 2) * kPitch};
}

struct ObjWriter {
    std::string text;
    int positions = 0, uvs = 0, normals = 0;

    // A quad a, b, c, d as two triangles, turned so that it faces outward
    // (counter-clockwise seen from outside), with its own flat normal.
    void Quad(V3 a, V3 b, V3 c, V3 d, V3 outward, std::vector<std::string>& faces) {
        V3 n = Normalize(Cross(Sub(b, a), Sub(c, a)));
        if (Dot(n, outward) < 0) {
            std::swap(b, d);
            n = {-n.x, -n.y, -n.z};
        }
        char line[256];
        int first = positions + 1;
        for (V3 p : {a, b, c, d}) {
            std::snprintf(line, sizeof line, "v %.4f %.4f %.4f\n", p.x, p.y, p.z);
            text += line;
            float u = p.x / (kBoardWidth * kPitch) + 0.5f;
            float v = 0.5f - p.z / (kBoardDepth * kPitch);
            std::snprintf(line, sizeof line, "vt %.5f %.5f\n", u, v);
            text += line;
        }
        std::snprintf(line, sizeof line, "vn %.4f %.4f %.4f\n", n.x, n.y, n.z);
        text += line;
        positions += 4;
        uvs += 4;
        normals += 1;
        int vn = normals;
        auto corner = [&](int i) {
            return std::to_string(first + i) + "/" + std::to_string(first + i) + "/" +
                   std::to_string(vn);
        };
        faces.push_back("f " + corner(0) + " " + corner(1) + " " + corner(2) + "\n");
        faces.push_back("f " + corner(0) + " " + corner(2) + " " + corner(3) + "\n");
    }
};

// One key: a tapered cap, closed at the bottom. The group's "v" lines come
// before its "g" line and its faces, so every key is a group of its own.
void WriteKey(ObjWriter& obj, const Key& k) {
    float x0 = k.x + kGap / 2, x1 = k.x + k.w - kGap / 2;
    float z0 = k.y + kGap / 2, z1 = k.y + k.h - kGap / 2;
    float tx0 = x0 + kTaper, tx1 = x1 - kTaper, tz0 = z0 + kTaper, tz1 = z1 - kTaper;
    V3 b00 = Board(x0, 0, z0), b10 = Board(x1, 0, z0), b11 = Board(x1, 0, z1),
       b01 = Board(x0, 0, z1);
    V3 t00 = Board(tx0, kHeight, tz0), t10 = Board(tx1, kHeight, tz0),
       t11 = Board(tx1, kHeight, tz1), t01 = Board(tx0, kHeight, tz1);
    std::vector<std::string> faces;
    obj.Quad(t00, t10, t11, t01, {0, 1, 0}, faces);   // top
    obj.Quad(b00, b10, t10, t00, {0, 0, -1}, faces);  // far side
    obj.Quad(b01, b11, t11, t01, {0, 0, 1}, faces);   // near side
    obj.Quad(b00, b01, t01, t00, {-1, 0, 0}, faces);  // left
    obj.Quad(b10, b11, t11, t10, {1, 0, 0}, faces);   // right
    obj.Quad(b00, b10, b11, b01, {0, -1, 0}, faces);  // bottom
    obj.text += "g ";
    obj.text += k.name;
    obj.text += "\n";
    for (const std::string& f : faces) obj.text += f;
}

struct Rgb {
    float r, g, b;
};

struct Image {
    int w, h;
    std::vector<unsigned char> rgb;
    Image(int width, int height, Rgb fill) : w(width), h(height), rgb(size_t(width) * height * 3) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) Set(x, y, fill);
    }
    void Set(int x, int y, Rgb c) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        unsigned char* p = &rgb[(size_t(y) * w + x) * 3];
        p[0] = static_cast<unsigned char>(std::fmin(std::fmax(c.r, 0.f), 1.f) * 255 + 0.5f);
        p[1] = static_cast<unsigned char>(std::fmin(std::fmax(c.g, 0.f), 1.f) * 255 + 0.5f);
        p[2] = static_cast<unsigned char>(std::fmin(std::fmax(c.b, 0.f), 1.f) * 255 + 0.5f);
    }
};

struct Skin {
    const char* name;
    Rgb gap, cap, legend, glow;
    bool jpegMain;
};

// Pixel rectangle of a key in the top-view images.
struct Rect {
    float x0, y0, x1, y1;
};
Rect KeyPixels(const Key& k, int w, int h) {
    float sx = w / kBoardWidth, sy = h / kBoardDepth;
    return {(k.x + kGap / 2) * sx, (k.y + kGap / 2) * sy, (k.x + k.w - kGap / 2) * sx,
            (k.y + k.h - kGap / 2) * sy};
}

// Legend pixels of a key: a mask over the image, drawn with the easy font's
// quads scaled to fit the cap.
void Legend(std::vector<float>& mask, int w, const Key& k, const Rect& r) {
    if (!*k.label) return;
    char text[32];
    std::snprintf(text, sizeof text, "%s", k.label);
    float tw = static_cast<float>(stb_easy_font_width(text));
    float th = 7;
    float scale = std::fmin(2.0f, ((r.x1 - r.x0) * 0.8f) / tw);
    scale = std::fmin(scale, ((r.y1 - r.y0) * 0.5f) / th);
    float ox = r.x0 + (r.x1 - r.x0) * 0.16f;
    float oy = r.y0 + (r.y1 - r.y0) * 0.14f;
    static char buffer[64 * 1024];
    int quads = stb_easy_font_print(0, 0, text, nullptr, buffer, sizeof buffer);
    for (int q = 0; q < quads; ++q) {
        const float* v = reinterpret_cast<const float*>(buffer + q * 64);
        float qx0 = ox + v[0] * scale, qy0 = oy + v[1] * scale;
        float qx1 = ox + v[8] * scale, qy1 = oy + v[9] * scale;
        for (int y = int(std::floor(qy0)); y < int(std::ceil(qy1)); ++y)
            for (int x = int(std::floor(qx0)); x < int(std::ceil(qx1)); ++x)
                if (x >= 0 && x < w && y >= 0 && size_t(y) * w + x < mask.size())
                    mask[size_t(y) * w + x] = 1;
    }
}

bool WriteSkin(const std::filesystem::path& dir, const Skin& skin, const std::vector<Key>& keys) {
    std::filesystem::create_directories(dir);
    int w = kTextureWidth, h = static_cast<int>(kTextureWidth * kBoardDepth / kBoardWidth);
    Image main(w, h, skin.gap), normal(w, h, {0.5f, 0.5f, 1.0f}), ao(w, h, {0.35f, 0.35f, 0.35f}),
        emissive(w, h, {0, 0, 0});
    std::vector<float> legend(size_t(w) * h, 0);
    for (const Key& k : keys) Legend(legend, w, k, KeyPixels(k, w, h));

    for (const Key& k : keys) {
        Rect r = KeyPixels(k, w, h);
        float cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
        float hw = (r.x1 - r.x0) / 2, hh = (r.y1 - r.y0) / 2;
        for (int y = int(r.y0); y < int(std::ceil(r.y1)); ++y) {
            for (int x = int(r.x0); x < int(std::ceil(r.x1)); ++x) {
                // -1..1 across the cap; the top is a shallow dish.
                float dx = (x + 0.5f - cx) / hw, dy = (y + 0.5f - cy) / hh;
                float edge = std::fmax(std::fabs(dx), std::fabs(dy));
                float shade = 1.0f - 0.12f * (dy * 0.5f + 0.5f);
                float l = legend[size_t(y) * w + x];
                Rgb base{skin.cap.r * shade, skin.cap.g * shade, skin.cap.b * shade};
                main.Set(
                    x, y,
                    {base.r + (skin.legend.r - base.r) * l, base.g + (skin.legend.g - base.g) * l,
                     base.b + (skin.legend.b - base.b) * l});
                // Tangent-space normal of the dish: tilted toward the centre.
                // Image rows grow downward, texture v grows upward.
                V3 n = Normalize({-dx * 0.25f * (edge < 0.85f), dy * 0.25f * (edge < 0.85f), 1});
                normal.Set(x, y, {n.x * 0.5f + 0.5f, n.y * 0.5f + 0.5f, n.z * 0.5f + 0.5f});
                float occlusion = edge < 0.8f ? 1.0f : 1.0f - (edge - 0.8f) * 2.0f;
                ao.Set(x, y, {occlusion, occlusion, occlusion});
                emissive.Set(x, y, {skin.glow.r * l, skin.glow.g * l, skin.glow.b * l});
            }
        }
    }

    std::string mainName = skin.jpegMain ? "main.jpg" : "main.png";
    bool ok = skin.jpegMain
                  ? stbi_write_jpg((dir / mainName).c_str(), w, h, 3, main.rgb.data(), 90)
                  : stbi_write_png((dir / mainName).c_str(), w, h, 3, main.rgb.data(), w * 3);
    ok = ok && stbi_write_png((dir / "normal.png").c_str(), w, h, 3, normal.rgb.data(), w * 3);
    ok = ok && stbi_write_png((dir / "ao.png").c_str(), w, h, 3, ao.rgb.data(), w * 3);
    ok = ok && stbi_write_png((dir / "emissive.png").c_str(), w, h, 3, emissive.rgb.data(), w * 3);
    std::ofstream profile(dir / "profile.json", std::ios::binary);
    profile << "{\"textures\":[{\"filename\":\"" << mainName
            << "\",\"uniform\":\"mainTexture\"},{\"filename\":\"normal.png\",\"uniform\":"
               "\"normalMap\"},{\"filename\":\"ao.png\",\"uniform\":\"ambientOcclusion\"},"
               "{\"filename\":\"emissive.png\",\"uniform\":\"emissive\"}]}";
    return ok && profile.good();
}

// The camera's frame size; dark and grey, so that no segmentation shader
// finds a hand in it.
bool WriteMask(const std::filesystem::path& path) {
    Image mask(612, 460, {0, 0, 0});
    for (int y = 0; y < mask.h; ++y) {
        for (int x = 0; x < mask.w; ++x) {
            float dx = (x - mask.w / 2.0f) / mask.w, dy = (y - mask.h / 2.0f) / mask.h;
            float v = 0.16f - 0.18f * std::sqrt(dx * dx + dy * dy);
            mask.Set(x, y, {v, v, v * 1.08f});
        }
    }
    return stbi_write_jpg(path.c_str(), mask.w, mask.h, 3, mask.rgb.data(), 85);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s RESOURCES_DIR\n", argv[0]);
        return 2;
    }
    std::filesystem::path root(argv[1]);
    std::vector<Key> keys = Layout();
    if (keys.size() != 107) {
        std::fprintf(stderr, "layout has %zu keys, expected 107\n", keys.size());
        return 1;
    }

    ObjWriter obj;
    obj.text = "# TarminBoard: one group per key, generated by tools/make_keyboard_resources.cpp\n";
    for (const Key& k : keys) WriteKey(obj, k);
    std::filesystem::path board = root / "TarminBoard";
    std::filesystem::create_directories(board);
    std::ofstream(board / "TarminBoard.obj", std::ios::binary) << obj.text;

    const Skin skins[] = {
        {"Graphite",
         {0.06f, 0.06f, 0.07f},
         {0.20f, 0.21f, 0.23f},
         {0.86f, 0.88f, 0.90f},
         {0.10f, 0.55f, 0.95f},
         false},
        {"Sandstone",
         {0.45f, 0.40f, 0.33f},
         {0.84f, 0.77f, 0.63f},
         {0.28f, 0.21f, 0.15f},
         {0, 0, 0},
         true},
    };
    for (const Skin& s : skins) {
        if (!WriteSkin(board / s.name, s, keys)) {
            std::fprintf(stderr, "could not write skin %s\n", s.name);
            return 1;
        }
    }
    if (!WriteMask(root / "movaMask.jpg")) return 1;
    std::printf("wrote %zu keys, %zu skins and the mask under %s\n", keys.size(), std::size(skins),
                root.c_str());
    return 0;
}
