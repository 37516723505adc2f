// Machine-data probes on fixture trees, and a sanity pass on this machine.
#include "logging/machine_probes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <clocale>
#include <string>
#include <thread>

#include "logging/logging_message.h"
#include "testing/test_support.h"

namespace {

using namespace scribax;
using testing_support::TempDir;

// Points the probes at a temporary tree instead of the real root and fixes the machine name, so
// results do not depend on the host. With CPUID off, the CPU name has to come from the tree's
// proc/cpuinfo.
ProbeSources Fixture(const TempDir& dir) {
    ProbeSources s;
    s.root = dir.path();
    s.machine = "x86_64";
    s.useCpuid = false;
    return s;
}

TEST(OsProbe, OsReleaseForms) {
    // These two lengths sit on either side of the limit: kMaxProbeText characters are kept whole,
    // and one more makes the field "Unknown" rather than a shortened name.
    const std::string longName(kMaxProbeText + 1, 'n');
    const std::string fullName(kMaxProbeText, 'n');
    struct Case {
        const char* what;
        std::string osRelease;
        std::string name, version, edition;
    } cases[] = {
        {"double quotes",
         "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian "
         "GNU/Linux\"\nVERSION_ID=\"12\"\n",
         "Debian GNU/Linux", "12", "Client"},
        {"single quotes, server variant", "NAME='Fedora Linux'\nVERSION_ID=39\nVARIANT_ID=server\n",
         "Fedora Linux", "39", "Server"},
        {"escapes in double quotes", "NAME=\"A \\\"q\\\" \\\\ \\$x\"\nVERSION_ID=1.2\n",
         "A \"q\" \\ $x", "1.2", "Client"},
        {"comments, blanks, later line wins",
         "# NAME=no\n\n  NAME=first\nNAME=second\r\nVERSION_ID=\"3\"  \n", "second", "3", "Client"},
        {"no version", "NAME=\"Arch Linux\"\nID=arch\n", "Arch Linux", "Unknown", "Client"},
        {"unterminated quote", "NAME=\"broken\nVERSION_ID=\"7\n", "Unknown", "Unknown", "Client"},
        {"empty value", "NAME=\nVERSION_ID=\"\"\n", "Unknown", "Unknown", "Client"},
        {"over-long name", "NAME=" + longName + "\nVERSION_ID=5\n", "Unknown", "5", "Client"},
        {"longest name", "NAME=" + fullName + "\n", fullName, "Unknown", "Client"},
        {"workstation variant", "NAME=x\nVARIANT_ID=workstation\n", "x", "Unknown", "Client"},
    };
    // Each case gets a fresh folder, so no os-release file carries over. A missing, empty or badly
    // quoted value gives "Unknown", while the edition is "Client" unless VARIANT_ID is server.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.Write("etc/os-release", c.osRelease);
        OsInfo info = CollectOsInfo(Fixture(dir));
        EXPECT_EQ(info.osName, c.name);
        EXPECT_EQ(info.osVersion, c.version);
        EXPECT_EQ(info.osEdition, c.edition);
        EXPECT_EQ(info.osBit, "64");
    }
}

// The steps build on one folder, so their order matters: first no file, then only the vendor file,
// then both. Writing etc/os-release earlier would hide whether the fallback is read at all.
TEST(OsProbe, FallbackFileAndMissingFile) {
    TempDir dir;
    OsInfo none = CollectOsInfo(Fixture(dir));
    EXPECT_EQ(none.osName, "Unknown");
    EXPECT_EQ(none.osVersion, "Unknown");
    EXPECT_EQ(none.osEdition, "Client");
    EXPECT_EQ(none.osBit, "64");

    dir.Write("usr/lib/os-release", "NAME=Vendor\nVERSION_ID=2\n");
    EXPECT_EQ(CollectOsInfo(Fixture(dir)).osName, "Vendor");
    dir.Write("etc/os-release", "NAME=Admin\n");  // /etc wins over the vendor file
    EXPECT_EQ(CollectOsInfo(Fixture(dir)).osName, "Admin");
}

// Only the x86 family has names here; other machine strings, the empty one included, give
// "Unknown".
TEST(CpuProbe, ArchitectureNames) {
    struct Case {
        const char* machine;
        const char* arch;
    } cases[] = {{"x86_64", "x64"},      {"i686", "x86"},       {"i386", "x86"},
                 {"aarch64", "Unknown"}, {"armv7l", "Unknown"}, {"riscv64", "Unknown"},
                 {"", "Unknown"}};
    for (const auto& c : cases) EXPECT_EQ(GetCpuArchitecture(c.machine), c.arch) << c.machine;
}

// The first "model name" line counts, so the second processor's name is ignored. A missing or
// over-long name gives an empty string, not the "Unknown" that the OS fields use.
TEST(CpuProbe, NameFromCpuinfo) {
    const std::string longName(kMaxProbeText + 1, 'c');
    struct Case {
        std::string cpuinfo, name;
    } cases[] = {
        {"processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Core(TM) i7-9700K CPU "
         "@ 3.60GHz\n"
         "processor\t: 1\nmodel name\t: second\n",
         "Intel(R) Core(TM) i7-9700K CPU @ 3.60GHz"},
        {"processor\t: 0\nBogoMIPS\t: 48.00\n", ""},
        {"model name\t: " + longName + "\n", ""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        dir.Write("proc/cpuinfo", c.cpuinfo);
        ProbeSources s = Fixture(dir);
        s.machine = "aarch64";
        CpuInfo info = CollectCpuInfo(s);
        EXPECT_EQ(info.cpuNameSpeed, c.name);
        EXPECT_EQ(info.cpuArchitecture, "Unknown");
        // The core count comes from the running host and not from the fixture: the first case
        // lists two processors, yet the host's own count is expected.
        EXPECT_EQ(info.cpuCores, std::to_string(std::thread::hardware_concurrency()));
    }
}

// The figure is kB divided by 1048576: 24678072 gives 23.534..., written "23.53 GB". The key must
// match from the start of the line, the kB unit is required, and a last line without a newline
// still counts. What cannot be read gives an empty string.
TEST(RamProbe, MemTotal) {
    struct Case {
        std::string meminfo, ram;
    } cases[] = {
        {"MemTotal:       16777216 kB\nMemFree:         1000 kB\n", "16.00 GB"},
        {"MemTotal:       24678072 kB\n", "23.53 GB"},
        {"MemFree: 5 kB\nMemTotal: 1048576 kB", "1.00 GB"},
        {"XMemTotal: 99 kB\nMemTotal: 2097152 kB\n", "2.00 GB"},
        {"MemTotal: abc kB\n", ""},
        {"MemTotal: 16777216\n", ""},
        {"MemTotal: -5 kB\n", ""},
        {"MemFree: 5 kB\n", ""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        dir.Write("proc/meminfo", c.meminfo);
        EXPECT_EQ(CollectRamSize(Fixture(dir)), c.ram) << c.meminfo;
    }
    TempDir empty;
    EXPECT_EQ(CollectRamSize(Fixture(empty)), "");
    // A FIFO in a source's place is no file: the probe must not wait on it.
    TempDir fifo;
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
    // probe that opened it plainly would hang the test.
    testing_support::MakeDirs(fifo / "proc");
    ASSERT_EQ(::mkfifo((fifo / "proc/meminfo").c_str(), 0600), 0);
    EXPECT_EQ(CollectRamSize(Fixture(fifo)), "");
}

// Shared by the plain and the locale test, so both check the same texts. The ull suffix matters:
// 4096 * 1048576 is 2^32 and would overflow int.
void ExpectSizes() {
    EXPECT_EQ(FormatMegabytes(4096ull * 1048576 - 1048576), "4095.00 MB");
    EXPECT_EQ(FormatMegabytes(1572864), "1.50 MB");
    EXPECT_EQ(FormatMegabytes(0), "0.00 MB");
    EXPECT_EQ(FormatGigabytesFromKib(16777216), "16.00 GB");
    EXPECT_EQ(FormatGigabytesFromKib(24678072), "23.53 GB");
}

TEST(Formatting, Sizes) {
    ExpectSizes();
}

// The sizes go into a JSON record: a host's comma-decimal locale must not
// change them.
TEST(Formatting, SizesIgnoreTheProcessLocale) {
    // The returned pointer refers to storage that a later setlocale call may overwrite, so the
    // name is copied before the locale changes.
    std::string saved = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (scripts/install-deps.sh makes it)";
    }
    // The checks inside are EXPECTs, which do not return early on failure, so the restoring call
    // below is still reached. The locale belongs to the whole process and would otherwise leak
    // into later tests.
    ExpectSizes();
    std::setlocale(LC_ALL, saved.c_str());
}

// One DRM card as the kernel shows it.
void WriteCard(const TempDir& dir, const std::string& card, const std::string& uevent) {
    // The driver, PCI class and PCI id are lines of this uevent text; a test leaves a line out to
    // make that fact unknown.
    dir.Write("sys/class/drm/" + card + "/device/uevent", uevent);
    dir.Write("sys/class/drm/" + card + "/dev", "226:0\n");
}

TEST(GpuProbe, NoAdapters) {
    TempDir dir;
    GpuInfo none = CollectGpuInfo(Fixture(dir));
    // The drm folder now exists but holds only a version file and a render node, neither of which
    // may be taken for a card.
    dir.Write("sys/class/drm/version", "drm 1.1.0\n");
    dir.Write("sys/class/drm/renderD128/dev", "226:128\n");
    GpuInfo noCards = CollectGpuInfo(Fixture(dir));
    for (const GpuInfo& g : {none, noCards}) {
        // The joined string is empty only if all six fields are.
        EXPECT_EQ(
            g.gpuName + g.gpuVersion + g.gpuProcessor + g.gpuMemory + g.gpuMode + g.gpuArchitecture,
            "");
    }
}

// Each field has its own source: the product name is preferred to the PCI id, the version comes
// from the folder of the module named by DRIVER, and the mode is the first line of the connected
// output. Memory is bytes over 1048576, so 17163091968 gives 16368.00 MB.
TEST(GpuProbe, OneAdapter) {
    TempDir dir;
    WriteCard(dir, "card0",
              "DRIVER=amdgpu\nPCI_CLASS=30000\nPCI_ID=1002:73BF\nPCI_SLOT_NAME=0000:03:00.0\n");
    dir.Write("sys/class/drm/card0/device/product_name", "Radeon RX 6800\n");
    dir.Write("sys/class/drm/card0/device/mem_info_vram_total", "17163091968\n");
    dir.Write("sys/module/amdgpu/version", "5.18.13\n");
    dir.Write("sys/class/drm/card0-DP-1/status", "disconnected\n");
    dir.Write("sys/class/drm/card0-DP-1/modes", "");
    dir.Write("sys/class/drm/card0-HDMI-A-1/status", "connected\n");
    dir.Write("sys/class/drm/card0-HDMI-A-1/modes", "2560x1440\n1920x1080\n");
    GpuInfo g = CollectGpuInfo(Fixture(dir));
    EXPECT_EQ(g.gpuName, "Radeon RX 6800");
    EXPECT_EQ(g.gpuVersion, "5.18.13");
    EXPECT_EQ(g.gpuProcessor, "amdgpu");
    EXPECT_EQ(g.gpuMemory, "16368.00 MB");
    EXPECT_EQ(g.gpuMode, "2560x1440");
    EXPECT_EQ(g.gpuArchitecture, "VGA");
}

// Cards are merged field by field. card1 replaces the name, driver and architecture, but has no
// memory figure, driver version or connected output, so those three stay as card0 gave them.
TEST(GpuProbe, TwoAdaptersTheLaterWinsWhereItTells) {
    TempDir dir;
    WriteCard(dir, "card0", "DRIVER=amdgpu\nPCI_CLASS=30000\nPCI_ID=1002:73BF\n");
    dir.Write("sys/class/drm/card0/device/mem_info_vram_total",
              std::to_string(4095ull << 20) + "\n");
    dir.Write("sys/module/amdgpu/version", "5.1\n");
    dir.Write("sys/class/drm/card0-DP-1/status", "connected\n");
    dir.Write("sys/class/drm/card0-DP-1/modes", "3840x2160\n");
    WriteCard(dir, "card1", "DRIVER=i915\nPCI_CLASS=38000\nPCI_ID=8086:9A49\n");
    dir.Write("sys/class/drm/card1/device/product_name",
              std::string(kMaxProbeText + 1, 'p') + "\n");
    dir.Write("sys/class/drm/card1-eDP-1/status", "disconnected\n");
    GpuInfo g = CollectGpuInfo(Fixture(dir));
    EXPECT_EQ(g.gpuName, "8086:9A49");  // over-long product name: the id instead
    EXPECT_EQ(g.gpuVersion, "5.1");     // card1's driver has no version
    EXPECT_EQ(g.gpuProcessor, "i915");
    EXPECT_EQ(g.gpuMemory, "4095.00 MB");
    EXPECT_EQ(g.gpuMode, "3840x2160");
    EXPECT_EQ(g.gpuArchitecture, "Other");
}

// Cards are taken by number, so card10 comes last and its driver wins. Sorted as text the order
// would be card1, card10, card2, and the driver would be "earlier".
TEST(GpuProbe, CardsInNumberOrderAndOverLongTexts) {
    TempDir dir;
    WriteCard(dir, "card10", "DRIVER=last\nPCI_ID=" + std::string(kMaxProbeText + 1, '1') + "\n");
    WriteCard(dir, "card2", "DRIVER=earlier\nPCI_ID=2222:2222\nPCI_CLASS=30100\n");
    WriteCard(dir, "card1", "DRIVER=../../etc\nPCI_ID=1111:1111\nPCI_CLASS=30001\n");
    GpuInfo g = CollectGpuInfo(Fixture(dir));
    EXPECT_EQ(g.gpuName, "2222:2222");  // card10's id is too long
    EXPECT_EQ(g.gpuProcessor, "last");
    // Unlike the name, the architecture is not kept from an earlier card: card2's class 30100
    // would have given "XGA".
    EXPECT_EQ(g.gpuArchitecture, "Unknown");  // card10 has no class
}

// The class is compared as a number, so "30000" and "030000" agree. Display classes without a name
// of their own give "Other"; a class outside the display group, or text that is no number, gives
// "Unknown".
TEST(GpuProbe, ArchitectureFromPciClass) {
    struct Case {
        const char* cls;
        const char* arch;
    } cases[] = {{"30000", "VGA"},   {"030000", "VGA"},  {"30001", "8514A"},   {"30100", "XGA"},
                 {"30200", "Other"}, {"38000", "Other"}, {"20000", "Unknown"}, {"zz", "Unknown"}};
    for (const auto& c : cases) {
        TempDir dir;
        WriteCard(dir, "card0", std::string("DRIVER=d\nPCI_CLASS=") + c.cls + "\n");
        EXPECT_EQ(CollectGpuInfo(Fixture(dir)).gpuArchitecture, c.arch) << c.cls;
    }
}

TEST(MachineRecord, FilledFromTheProbes) {
    TempDir dir;
    dir.Write("etc/os-release", "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n");
    dir.Write("proc/meminfo", "MemTotal: 16777216 kB\n");
    dir.Write("proc/cpuinfo", "model name\t: Test CPU\n");
    WriteCard(dir, "card0", "DRIVER=virtio_gpu\nPCI_ID=1AF4:1050\nPCI_CLASS=30000\n");
    // Building the record from the sources runs the OS, CPU, RAM and GPU probes at once. This card
    // has no product name or memory file, so its name is the PCI id and its memory stays empty.
    LoggingMessageMachineData record(Fixture(dir));
    EXPECT_EQ(record.type, 1);
    EXPECT_EQ(record.GetOsName(), "Debian GNU/Linux");
    EXPECT_EQ(record.GetOsVersion(), "12");
    EXPECT_EQ(record.GetCpuNameSpeed(), "Test CPU");
    EXPECT_EQ(record.GetCpuArchitecture(), "x64");
    EXPECT_EQ(record.GetRamSize(), "16.00 GB");
    EXPECT_EQ(record.GetGpuName(), "1AF4:1050");
    EXPECT_EQ(record.GetGpuProcessor(), "virtio_gpu");
    EXPECT_EQ(record.GetGpuMemory(), "");
}

// The default constructor probes the real machine, so mostly presence is checked. No GPU field is,
// since a machine may have no adapter.
TEST(MachineRecord, ThisMachine) {
    LoggingMessageMachineData record;
    EXPECT_FALSE(record.GetOsName().empty());
    EXPECT_EQ(record.GetOsBit(), "64");
    EXPECT_NE(record.GetCpuCores(), "");
    EXPECT_NE(record.GetRamSize(), "");
#if defined(__x86_64__)
    // Checked only on x86_64 builds, because elsewhere cpuinfo may have no model name and the
    // field is then empty.
    EXPECT_NE(record.GetCpuNameSpeed(), "");  // CPUID brand
    EXPECT_EQ(record.GetCpuArchitecture(), "x64");
#endif
}

}  // namespace
