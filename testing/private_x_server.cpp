/*
 * Starts an Xvfb as a child process, reads the display number it picks from a pipe and puts the
 * name into DISPLAY. The static in UsePrivateXServer makes this happen once per process. g_server
 * holds the child's pid from the fork until StopServer has reaped it, either at exit or right
 * after a start that gave no number.
 */
#include "testing/private_x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace testing_support {
namespace {

pid_t g_server = -1;

void StopServer() {
    if (g_server <= 0) return;
    ::kill(g_server, SIGTERM);
    ::waitpid(g_server, nullptr, 0);
    g_server = -1;
}

std::string StartServer(const std::string& screen) {
    int pipeFds[2];
    // Plain pipe without close-on-exec, since the write end must still be open in Xvfb after the
    // exec.
    if (::pipe(pipeFds) != 0) return "";
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) return "";
    if (pid == 0) {
        // The server goes with the test process, however that ends.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A parent that died before the prctl would send no death signal; the changed parent pid
        // shows it.
        if (::getppid() != parent) ::_exit(127);
        ::close(pipeFds[0]);
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::string fd = std::to_string(pipeFds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
                 "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    g_server = pid;
    std::atexit(StopServer);

    // The server writes its display number and a newline once it accepts
    // connections.
    std::string number;
    for (;;) {
        pollfd p{pipeFds[0], POLLIN, 0};
        // The 20 seconds apply to each byte. End of file, when Xvfb dies early, ends the loop
        // through the read below.
        if (::poll(&p, 1, 20000) <= 0) break;
        char c;
        if (::read(pipeFds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    ::close(pipeFds[0]);
    if (number.empty()) {
        StopServer();
        return "";
    }
    return ":" + number;
}

}  // namespace

std::string UsePrivateXServer(const std::string& screen) {
    // A failed start is kept as well: later calls return "" without another try, and DISPLAY stays
    // as it was.
    static const std::string display = [&] {
        std::string name = StartServer(screen);
        if (!name.empty()) ::setenv("DISPLAY", name.c_str(), 1);
        return name;
    }();
    return display;
}

}  // namespace testing_support
