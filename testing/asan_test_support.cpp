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

// A report of undefined behaviour says where it was reached from.
extern "C" __attribute__((visibility("default"))) const char* __ubsan_default_options() {
    return "print_stacktrace=1";
}
