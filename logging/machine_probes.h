// Machine-data probes: operating system, processor, memory and graphics
// adapters, from the Linux sources that stand in for the system queries the
// records were designed around: <root>/etc/os-release (or
// <root>/usr/lib/os-release), uname, CPUID (or <root>/proc/cpuinfo),
// <root>/proc/meminfo and <root>/sys/class/drm.
//
// Every probe reads below ProbeSources::root, so tests run them on fixture
// trees. A probe never fails: what it cannot learn stays as its comment says.
// A text longer than kMaxProbeText bytes counts as not delivered.
//
// Thread rules: pure functions of their sources, callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace scribax {

inline constexpr size_t kMaxProbeText = 255;

struct ProbeSources {
    std::string root = "/";
    // uname's machine name; empty: ask uname.
    std::string machine;
    // false: the processor name comes from <root>/proc/cpuinfo only.
    bool useCpuid = true;
};

struct OsInfo {
    std::string osName, osVersion, osBit, osEdition;
};
struct CpuInfo {
    std::string cpuNameSpeed, cpuArchitecture, cpuCores;
};
struct GpuInfo {
    std::string gpuName, gpuVersion, gpuProcessor, gpuMemory, gpuMode, gpuArchitecture;
};

// NAME and VERSION_ID of os-release ("Unknown" each when not delivered), the
// program's bitness, and "Server" when VARIANT_ID names a server, else "Client".
OsInfo CollectOsInfo(const ProbeSources& sources);

// Processor brand (CPUID, else the first "model name" of cpuinfo; empty when
// neither tells), architecture, hardware thread count ("0" when unknown).
CpuInfo CollectCpuInfo(const ProbeSources& sources);

// "x86" for 32-bit x86 machine names, "x64" for x86_64, else "Unknown".
std::string GetCpuArchitecture(const std::string& machine);

// MemTotal of meminfo as "%.2f GB" (GiB); empty when not readable.
std::string CollectRamSize(const ProbeSources& sources);

// The DRM cards (card0, card1, ... in number order); each delivered field of
// a later card overwrites the earlier card's. All empty without cards.
GpuInfo CollectGpuInfo(const ProbeSources& sources);

// A byte count as "%.2f MB" (MiB), through single precision.
std::string FormatMegabytes(uint64_t bytes);
// A KiB count as "%.2f GB" (GiB), through single precision.
std::string FormatGigabytesFromKib(uint64_t kib);

}  // namespace scribax
