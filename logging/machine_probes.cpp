/*
 * Collects the machine facts by reading small system files below a configurable root, plus CPUID,
 * uname and the thread count. The Collect functions are independent of each other and keep no
 * shared state. Each reads its source through a bounded whole-file read, cuts it into lines and
 * picks out the values it needs with the small parsers above them. What cannot be read or parsed
 * is left at a default, an empty text or, for graphics, the value of an earlier card, so callers
 * get a result rather than an error.
 */
#include "logging/machine_probes.h"

#include <dirent.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "platform/files.h"
#include "platform/json_writer.h"

namespace scribax {
namespace {

// Probe sources are small system files; a bound keeps a FIFO or device in a
// fixture tree (or a huge /proc file) from stalling the start.
constexpr std::size_t kProbeFileBytes = std::size_t{4} << 20;

// Dropping trailing slashes avoids doubled ones: "/" becomes empty and "/fixture/" gives
// "/fixture/etc/os-release". The second argument must begin with a slash.
std::string Under(const ProbeSources& sources, const std::string& absolute) {
    std::string root = sources.root;
    while (!root.empty() && root.back() == '/') root.pop_back();
    return root + absolute;
}

// Accepts 1 to 255 bytes. Empty text counts as not delivered, which lets callers pass on a failed
// lookup without testing it first.
bool Deliverable(const std::string& text) {
    return !text.empty() && text.size() <= kMaxProbeText;
}

std::string TrimRight(std::string s) {
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.pop_back();
    }
    return s;
}

std::string TrimLeft(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return s.substr(i);
}

// The lines of a text file, without their '\n'; no empty line after a final one.
std::vector<std::string> Lines(const std::string& bytes) {
    // "a\n\nb\n" gives "a", "" and "b": inner empty lines are kept.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        lines.push_back(bytes.substr(start, end - start));
        // For a last line without '\n' this lands one past the size, which ends the loop.
        start = end + 1;
    }
    return lines;
}

// The first line of a small file (sysfs attributes), without its line end.
bool ReadFirstLine(const std::string& path, std::string* line) {
    std::string bytes;
    // On failure *line is left untouched. Without any '\n' the search gives npos and the whole
    // text is taken.
    if (!platform::ReadWholeFile(path, &bytes, kProbeFileBytes)) return false;
    *line = TrimRight(bytes.substr(0, bytes.find('\n')));
    return true;
}

// One os-release value: unquoted, 'single-quoted' or "double-quoted" with
// backslash escapes, as the format allows. False for an unterminated quote.
bool ParseOsReleaseValue(const std::string& raw, std::string* value) {
    std::string v = TrimRight(raw);
    if (v.empty() || (v[0] != '"' && v[0] != '\'')) {
        *value = v;
        return true;
    }
    const char quote = v[0];
    std::string out;
    for (size_t i = 1; i < v.size(); ++i) {
        char c = v[i];
        // The first unescaped matching quote ends the value, and whatever follows it on the line
        // is ignored.
        if (c == quote) {
            *value = out;
            return true;
        }
        // A backslash makes the next character literal, so an escaped quote does not end the
        // value. Single-quoted text keeps its backslashes.
        if (quote == '"' && c == '\\' && i + 1 < v.size()) c = v[++i];
        out.push_back(c);
    }
    return false;
}

// Key/value pairs of an os-release file; later lines win.
std::vector<std::pair<std::string, std::string>> ReadOsRelease(const ProbeSources& sources) {
    std::string bytes;
    // The second path is tried only when reading the first fails; the two files are not merged.
    if (!platform::ReadWholeFile(Under(sources, "/etc/os-release"), &bytes, kProbeFileBytes) &&
        !platform::ReadWholeFile(Under(sources, "/usr/lib/os-release"), &bytes, kProbeFileBytes)) {
        return {};
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string& raw : Lines(bytes)) {
        std::string line = TrimLeft(raw);
        if (line.empty() || line[0] == '#') continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        std::string value;
        // A line with an unterminated quote adds no pair, so an earlier pair with the same key
        // stays in force.
        if (ParseOsReleaseValue(line.substr(eq + 1), &value))
            pairs.emplace_back(line.substr(0, eq), value);
    }
    return pairs;
}

std::string Lookup(const std::vector<std::pair<std::string, std::string>>& pairs,
                   const std::string& key) {
    // The scan goes on after a match so that the last duplicate wins. A missing key gives an empty
    // text.
    std::string found;
    for (const auto& [k, v] : pairs) {
        if (k == key) found = v;
    }
    return found;
}

std::string CpuidBrand() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    // The first call returns the highest extended leaf in a. The brand text needs leaves
    // 0x80000002 to 0x80000004, so a maximum of 0x80000003 or less is refused.
    if (!__get_cpuid(0x80000000u, &a, &b, &c, &d) || a <= 0x80000003u) return {};
    // Three leaves of 16 bytes make 48; the extra zero byte ends the text even when the brand
    // fills them all.
    char brand[49] = {};
    for (unsigned leaf = 0; leaf < 3; ++leaf) {
        unsigned r[4];
        __cpuid(0x80000002u + leaf, r[0], r[1], r[2], r[3]);
        for (int i = 0; i < 4; ++i) {
            // Registers hold the text low byte first: 0x65746E49 yields "Inte". Leaf 1, register
            // 2, byte 3 goes to index 16 + 8 + 3 = 27.
            for (int k = 0; k < 4; ++k)
                brand[leaf * 16 + i * 4 + k] = static_cast<char>(r[i] >> (8 * k));
        }
    }
    return std::string(brand);  // up to the first NUL, leading blanks kept
#else
    return {};
#endif
}

std::string CpuinfoModelName(const ProbeSources& sources) {
    std::string bytes;
    if (!platform::ReadWholeFile(Under(sources, "/proc/cpuinfo"), &bytes, kProbeFileBytes))
        return {};
    for (const std::string& line : Lines(bytes)) {
        size_t colon = line.find(':');
        // The key is padded with blanks before the colon, hence the trim before comparing.
        // Splitting at the first colon leaves later ones in the name.
        if (colon == std::string::npos || TrimRight(line.substr(0, colon)) != "model name")
            continue;
        std::string name = TrimRight(TrimLeft(line.substr(colon + 1)));
        // The first "model name" decides: an empty or overlong one gives an empty result, without
        // trying the next processor's entry.
        return Deliverable(name) ? name : std::string();
    }
    return {};
}

bool ParseUnsigned(const std::string& text, int base, uint64_t* value) {
    // strtoull would accept a minus sign and wrap the value around, so "-1" is refused here.
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so a stale value would
    // look like a failure.
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), &end, base);
    // Only blanks and tabs may follow the digits: "12 " is accepted, "12x" is not.
    if (errno != 0 || end == text.c_str() || TrimLeft(end) != "") return false;
    *value = v;
    return true;
}

struct DrmEntries {
    std::vector<std::pair<unsigned long, std::string>> cards;  // by number
    std::vector<std::string> connectors;                       // "cardN-NAME", by name
};

DrmEntries ListDrm(const std::string& drm) {
    DrmEntries entries;
    DIR* dir = ::opendir(drm.c_str());
    // A missing directory gives empty lists, which the caller treats as a machine without cards.
    if (!dir) return entries;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name.rfind("card", 0) != 0 || name.size() == 4) continue;
        size_t digits = 4;
        while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
        if (digits == 4) continue;
        // "card0" is a card and "card0-HDMI-A-1" a connector; "card0x" is neither and is dropped.
        if (digits == name.size()) {
            entries.cards.emplace_back(std::strtoul(name.c_str() + 4, nullptr, 10), name);
        } else if (name[digits] == '-') {
            entries.connectors.push_back(name);
        }
    }
    ::closedir(dir);
    // readdir promises no order. The number is compared first, so card2 precedes card10, which
    // sorting by name would reverse.
    std::sort(entries.cards.begin(), entries.cards.end());
    std::sort(entries.connectors.begin(), entries.connectors.end());
    return entries;
}

// The PCI display-controller class as the names of the adapter-architecture
// table: VGA (03 00 00), 8514 (03 00 01), XGA (03 01), any other display class.
std::string ArchitectureFromPciClass(const std::string& pciClass) {
    uint64_t cls = 0;
    // Empty or malformed text ends here, so a card without a class is "Unknown".
    if (!ParseUnsigned(pciClass, 16, &cls)) return "Unknown";
    if (cls == 0x030000) return "VGA";
    if (cls == 0x030001) return "8514A";
    // The tests go from exact to broad. 0x030200 gives 0x0302 here and fails, then 0x03 in the
    // next test and becomes "Other".
    if ((cls >> 8) == 0x0301) return "XGA";
    if ((cls >> 16) == 0x03) return "Other";
    return "Unknown";
}

// A refused value leaves the field as it was; this is what preserves the "Unknown" defaults and
// the values of earlier cards.
void Deliver(std::string& field, const std::string& value) {
    if (Deliverable(value)) field = value;
}

}  // namespace

std::string FormatMegabytes(uint64_t bytes) {
    // The factor is 1/1,048,576, so 8,589,934,592 bytes give "8192.00 MB". A float holds 24
    // significant bits, so large counts are rounded before scaling.
    float mib = static_cast<float>(bytes) * 9.5367431640625e-07f;
    return platform::FormatFixed(mib, 2) + " MB";
}

std::string FormatGigabytesFromKib(uint64_t kib) {
    // KiB to GiB is the same 1/1,048,576 step: 16,777,216 KiB give "16.00 GB".
    float gib = static_cast<float>(kib) * 9.5367431640625e-07f;
    return platform::FormatFixed(gib, 2) + " GB";
}

OsInfo CollectOsInfo(const ProbeSources& sources) {
    OsInfo info;
    info.osName = "Unknown";
    info.osVersion = "Unknown";
    auto pairs = ReadOsRelease(sources);
    Deliver(info.osName, Lookup(pairs, "NAME"));
    Deliver(info.osVersion, Lookup(pairs, "VERSION_ID"));
    info.osBit = std::to_string(sizeof(void*) * 8);
    std::string variant = Lookup(pairs, "VARIANT_ID");
    // A substring match, so "server-core" counts as well; a missing VARIANT_ID gives "Client".
    info.osEdition = variant.find("server") != std::string::npos ? "Server" : "Client";
    return info;
}

std::string GetCpuArchitecture(const std::string& machine) {
    if (machine == "x86_64" || machine == "amd64") return "x64";
    if (machine == "i386" || machine == "i486" || machine == "i586" || machine == "i686" ||
        machine == "x86") {
        return "x86";
    }
    return "Unknown";
}

CpuInfo CollectCpuInfo(const ProbeSources& sources) {
    CpuInfo info;
    if (sources.useCpuid) info.cpuNameSpeed = CpuidBrand();
    // Reached when CPUID is switched off, unavailable or returns an empty brand.
    if (info.cpuNameSpeed.empty()) info.cpuNameSpeed = CpuinfoModelName(sources);
    std::string machine = sources.machine;
    if (machine.empty()) {
        struct utsname u {};
        // If uname fails, machine stays empty and the architecture becomes "Unknown".
        if (::uname(&u) == 0) machine = u.machine;
    }
    info.cpuArchitecture = GetCpuArchitecture(machine);
    info.cpuCores = std::to_string(std::thread::hardware_concurrency());
    return info;
}

std::string CollectRamSize(const ProbeSources& sources) {
    std::string bytes;
    if (!platform::ReadWholeFile(Under(sources, "/proc/meminfo"), &bytes, kProbeFileBytes))
        return {};
    for (const std::string& raw : Lines(bytes)) {
        if (raw.rfind("MemTotal:", 0) != 0) continue;
        std::string line = TrimRight(TrimLeft(raw.substr(9)));
        // The length test comes first because size() - 3 would wrap around on a shorter text.
        // "8388608 kB" passes and ends as "8.00 GB"; another unit gives an empty result.
        if (line.size() < 3 || line.compare(line.size() - 3, 3, " kB") != 0) return {};
        uint64_t kib = 0;
        if (!ParseUnsigned(TrimRight(line.substr(0, line.size() - 3)), 10, &kib)) return {};
        return FormatGigabytesFromKib(kib);
    }
    return {};
}

GpuInfo CollectGpuInfo(const ProbeSources& sources) {
    GpuInfo info;
    const std::string drm = Under(sources, "/sys/class/drm");
    DrmEntries entries = ListDrm(drm);
    // All cards write into the same info, so the result can combine fields of several cards when a
    // later one delivers only some of them.
    for (const auto& [number, card] : entries.cards) {
        (void)number;
        const std::string device = drm + "/" + card + "/device";
        std::string uevent, driver, pciId, pciClass;
        if (platform::ReadWholeFile(device + "/uevent", &uevent, kProbeFileBytes)) {
            for (const std::string& raw : Lines(uevent)) {
                const std::string line = TrimRight(raw);
                if (line.rfind("DRIVER=", 0) == 0) driver = line.substr(7);
                if (line.rfind("PCI_ID=", 0) == 0) pciId = line.substr(7);
                if (line.rfind("PCI_CLASS=", 0) == 0) pciClass = line.substr(10);
            }
        }
        std::string product;
        ReadFirstLine(device + "/product_name", &product);
        // The read result is not checked because a failed read leaves product empty, which selects
        // the PCI id instead. If neither is deliverable, the name stays.
        Deliver(info.gpuName, Deliverable(product) ? product : pciId);

        // The driver name becomes a path part; anything but a plain name is ignored.
        if (driver.find('/') != std::string::npos || driver == "." || driver == "..")
            driver.clear();
        if (!driver.empty()) {
            std::string version;
            if (ReadFirstLine(Under(sources, "/sys/module/" + driver + "/version"), &version)) {
                Deliver(info.gpuVersion, version);
            }
        }
        Deliver(info.gpuProcessor, driver);

        std::string vram;
        uint64_t vramBytes = 0;
        if (ReadFirstLine(device + "/mem_info_vram_total", &vram) &&
            ParseUnsigned(vram, 10, &vramBytes)) {
            info.gpuMemory = FormatMegabytes(vramBytes);
        }

        for (const auto& connector : entries.connectors) {
            // The dash is part of the comparison so that card1 does not claim "card10-DP-1".
            if (connector.compare(0, card.size() + 1, card + "-") != 0) continue;
            std::string status, mode;
            // Takes the first line of modes from the first connected connector in name order; one
            // without a usable mode is passed over.
            if (ReadFirstLine(drm + "/" + connector + "/status", &status) &&
                status == "connected" && ReadFirstLine(drm + "/" + connector + "/modes", &mode) &&
                Deliverable(mode)) {
                info.gpuMode = mode;
                break;
            }
        }

        // A uevent that was read but names no class still sets "Unknown", replacing an earlier
        // card's value.
        if (!uevent.empty()) info.gpuArchitecture = ArchitectureFromPciClass(pciClass);
    }
    return info;
}

}  // namespace scribax
