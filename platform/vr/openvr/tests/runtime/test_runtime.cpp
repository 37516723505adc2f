/*
 * Prepares a config folder that points the OpenVR client library at the test runtime, and loads
 * that runtime to reach its hooks. Both paths start from the same directory, so they lead to the
 * same vrclient.so.
 */
#include "openvr_test_runtime/test_runtime.h"

#include <dlfcn.h>

#include <fstream>
#include <stdexcept>

#include <filesystem>

namespace openvr_test {

std::string RuntimeDirectory() {
    return TARMIN_OPENVR_TEST_RUNTIME;
}

void WriteRuntimePaths(const std::string& configHome) {
    std::filesystem::create_directories(configHome + "/openvr");
    std::ofstream out(configHome + "/openvr/openvrpaths.vrpath", std::ios::trunc);
    out << R"({"runtime":[")" << RuntimeDirectory() << R"("],"config":[")" << configHome
        << R"(/config"],"log":[")" << configHome << R"(/logs"],"version":1})";
    if (!out.flush()) throw std::runtime_error("cannot write the OpenVR path registry");
}

const Hooks& RuntimeHooks() {
    static const Hooks* hooks = [] {
        const std::string path = RuntimeDirectory() + "/bin/linux64/vrclient.so";
        // For a library the process already has loaded, dlopen returns the existing copy, so the
        // hooks act on the simulator the client library is using.
        void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) throw std::runtime_error(::dlerror());
        auto get = reinterpret_cast<const Hooks* (*)()>(::dlsym(library, "TarminTestRuntimeHooks"));
        if (get == nullptr) throw std::runtime_error("vrclient.so has no test hooks");
        // The handle is never closed, which keeps the cached pointer valid; after a throw the
        // static stays unset and the next call tries again.
        return get();
    }();
    return *hooks;
}

}  // namespace openvr_test
