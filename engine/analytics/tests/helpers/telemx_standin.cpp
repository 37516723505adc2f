// Stand-in for the analytics client in tests: appends what arrives on its
// stdin to a file, by default "received.txt" beside the program itself.
//   --out FILE       append to FILE instead
//   --pid-file FILE  write this process's pid to FILE first
//   --lines N        read byte by byte and end after N lines
//   --never-read     read nothing and wait until killed (or the parent ends)
//   --stall-ms N     read nothing for N milliseconds, then read as usual
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <chrono>

namespace {

std::string BesideMe(const char* name) {
    char self[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return name;
    std::string path(self, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/') + 1) + name;
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t w = ::write(fd, data, size);
        if (w <= 0) return false;
        data += w;
        size -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out = BesideMe("received.txt");
    std::string pidFile;
    long lines = -1;
    bool neverRead = false;
    long stallMs = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--out" && i + 1 < argc)
            out = argv[++i];
        else if (a == "--pid-file" && i + 1 < argc)
            pidFile = argv[++i];
        else if (a == "--lines" && i + 1 < argc)
            lines = std::atol(argv[++i]);
        else if (a == "--never-read")
            neverRead = true;
        else if (a == "--stall-ms" && i + 1 < argc)
            stallMs = std::atol(argv[++i]);
        else {
            std::fprintf(stderr, "telemx_standin: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    if (!pidFile.empty()) {
        std::string text = std::to_string(::getpid()) + "\n";
        std::string tmp = pidFile + ".tmp";
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || !WriteAll(fd, text.data(), text.size())) return 3;
        ::close(fd);
        ::rename(tmp.c_str(), pidFile.c_str());
    }
    if (neverRead) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() == 1) return 0;
        for (;;) ::pause();
    }

    if (stallMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));

    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) return 4;
    char buf[65536];
    const size_t chunk = lines >= 0 ? 1 : sizeof buf;
    long seen = 0;
    for (;;) {
        if (lines >= 0 && seen >= lines) break;
        ssize_t n = ::read(0, buf, chunk);
        if (n <= 0) break;
        if (!WriteAll(fd, buf, static_cast<size_t>(n))) return 5;
        if (lines >= 0 && buf[0] == '\n') ++seen;
    }
    ::close(fd);
    return 0;
}
