// Linked into the test programs of the AddressSanitizer build only.

// LeakSanitizer looks for leaks after main returns, when the GL driver
// (swrast_dri.so and the libLLVM it pulls in) has long been unloaded by
// XCloseDisplay: its allocations would then be reported from "<unknown
// module>", which no suppression can name, and whatever its globals still
// pointed at would count as lost. Keeping every library mapped until exit lets
// the leak check follow the driver's globals and name the driver's own frames.
extern "C" __attribute__((visibility("default"))) int dlclose(void*) {
    return 0;
}

// The runtime's __tls_get_addr hook takes any dynamic TLS block that starts 16
// bytes into a page for an old glibc's and reads its bounds from the 16 bytes
// before it: in this allocator, the chunk header. The leak check then scans
// that made-up range and its tracer dies on SIGSEGV ("LeakSanitizer has
// encountered a fatal error"). libLLVM's 24-byte block, which the main thread
// gets once llvmpipe is running, lands there or not by heap layout alone
// (with 8 llvmpipe threads it does). Without the hook, memory held in dynamic
// TLS is still reached, through the blocks and the DTV that ld.so allocates.
// Programs a test starts get the same through LSAN_OPTIONS (CMakeLists.txt).
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_options() {
    return "intercept_tls_get_addr=0";
}

// A report of undefined behaviour says where it was reached from.
extern "C" __attribute__((visibility("default"))) const char* __ubsan_default_options() {
    return "print_stacktrace=1";
}
