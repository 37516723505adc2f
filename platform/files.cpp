#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <string_view>

namespace platform {

std::string ExecutableDirectory() {
    std::string buf(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return {};
    buf.resize(static_cast<size_t>(n));
    size_t slash = buf.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : buf.substr(0, slash);
}

std::string JoinRelativePath(const std::string& root, std::string_view relative, size_t maxLength) {
    if (root.empty() || root.size() + 1 + relative.size() > maxLength) return {};
    std::string path = root;
    path.reserve(root.size() + 1 + relative.size());
    path.push_back('/');
    for (char c : relative) path.push_back(c == '\\' ? '/' : c);
    return path;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeDirectory(const std::string& path) {
    if (path.empty()) return false;
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    return errno == EEXIST && IsDirectory(path);
}

bool ReadWholeFile(const std::string& path, std::string* out, std::size_t maxBytes,
                   std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = path + ": " + why;
        return false;
    };
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return fail(std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail("not a regular file");
    }
    // The size is only a hint (files under /proc report 0); the bound holds
    // however much the read yields.
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        return fail("larger than " + std::to_string(maxBytes) + " bytes");
    }
    std::string data;
    data.reserve(static_cast<std::size_t>(st.st_size));
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            int saved = errno;
            ::close(fd);
            return fail(std::strerror(saved));
        }
        if (data.size() + static_cast<std::size_t>(n) > maxBytes) {
            ::close(fd);
            return fail("larger than " + std::to_string(maxBytes) + " bytes");
        }
        data.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    *out = std::move(data);
    return true;
}

void EnsureStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int null = ::open("/dev/null", O_RDWR | O_NOCTTY);
        if (null < 0) return;
        // The lowest free descriptor is fd itself, unless another thread took it.
        if (null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

namespace {

bool Fail(std::string* error, const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
    return false;
}

// The file a chain of symbolic links ends at; path itself when it is no link
// (or names nothing yet, so a dangling link creates the file it names).
bool FollowLinks(const std::string& path, std::string* target, std::string* error) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *target = std::move(current);
            return true;
        }
        std::string link(PATH_MAX, '\0');
        ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= link.size()) {
            return Fail(error, "cannot read the symbolic link " + current);
        }
        link.resize(static_cast<std::size_t>(n));
        if (link[0] != '/') {
            std::size_t slash = current.rfind('/');
            if (slash != std::string::npos) link = current.substr(0, slash + 1) + link;
        }
        current = std::move(link);
    }
    errno = ELOOP;
    return Fail(error, "cannot follow the symbolic links of " + path);
}

// Temporary files of path that a process killed while it saved left behind
// ("<name>.tmp.<pid>.<n>" of a pid that no longer runs). Once per path and
// process: a save never leaves one, so later ones need no look.
void RemoveStaleTemporaries(const std::string& path) {
    static std::mutex mutex;
    static std::set<std::string> swept;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!swept.insert(path).second) return;
    }
    std::size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".tmp.";
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name.substr(0, prefix.size()) != prefix) continue;
        std::string_view rest = name.substr(prefix.size());
        std::size_t dot = rest.find('.');
        if (dot == 0 || dot == std::string_view::npos || dot + 1 == rest.size()) continue;
        auto digits = [](std::string_view t) {
            return t.find_first_not_of("0123456789") == std::string_view::npos;
        };
        if (!digits(rest.substr(0, dot)) || !digits(rest.substr(dot + 1)) || dot > 9) continue;
        pid_t pid = static_cast<pid_t>(std::stol(std::string(rest.substr(0, dot))));
        if (pid <= 0 || pid == ::getpid()) continue;
        if (::kill(pid, 0) == 0 || errno != ESRCH) continue;  // its writer may still run
        std::string stale = folder + std::string(name);
        struct stat st {};
        if (::lstat(stale.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(stale.c_str());
    }
    ::closedir(dir);
}

}  // namespace

bool KeepFileAside(const std::string& path, const std::string& suffix, std::string* kept,
                   std::string* error) {
    kept->clear();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return true;
    for (int n = 0; n < 1000; ++n) {
        std::string name = path + suffix + (n == 0 ? "" : "." + std::to_string(n));
        // The file a link names is the one that will be replaced.
        if (::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            *kept = name;
            return true;
        }
        if (errno == EEXIST) continue;
        if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) {
            return Fail(error, "cannot keep " + path + " as " + name);
        }
        std::string bytes;
        if (!ReadWholeFile(path, &bytes, kMaxAssetFileBytes, error)) return false;
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return Fail(error, "cannot create " + name);
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            done += static_cast<size_t>(w);
        }
        const bool whole = done == bytes.size() && ::fsync(fd) == 0;
        const int saved = errno;
        ::close(fd);
        if (!whole) {
            ::unlink(name.c_str());
            errno = saved ? saved : EIO;
            return Fail(error, "cannot write " + name);
        }
        *kept = name;
        return true;
    }
    errno = EEXIST;
    return Fail(error, "no free name to keep " + path + " under");
}

bool WriteFileAtomically(const std::string& linkOrPath, std::string_view bytes,
                         std::string* error) {
    if (linkOrPath.empty()) {
        errno = ENOENT;
        return Fail(error, "empty path");
    }
    // Renaming over a link would replace the link; the file it names is the
    // one to replace, in its own folder.
    std::string path;
    if (!FollowLinks(linkOrPath, &path, error)) return false;
    RemoveStaleTemporaries(path);
    struct stat old {};
    const bool replaces = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);

    // A name of our own, opened with O_EXCL and mode 0666, lets the kernel
    // apply the umask to a new file; mkstemp would make it private, and
    // reading the umask means changing it, which races with other threads. A
    // replacement starts private and takes the old file's bits before any
    // byte is written.
    static std::atomic<unsigned> counter{0};
    int fd = -1;
    std::string tmp;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tmp = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replaces ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return Fail(error, "cannot create a temporary file beside " + path);
    if (replaces) {
        // The owner only where allowed (root, or a group of our own); before
        // the mode, since a change of owner clears set-id bits.
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
            (void)::fchown(fd, old.st_uid, old.st_gid);
        }
        if (::fchmod(fd, old.st_mode & 07777) != 0) {
            int saved = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            errno = saved;
            return Fail(error, "cannot set the permissions of " + tmp);
        }
    }

    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int saved = errno ? errno : EIO;
            ::close(fd);
            ::unlink(tmp.c_str());
            errno = saved;
            return Fail(error, "cannot write " + tmp);
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) {
        int saved = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        errno = saved;
        return Fail(error, "cannot sync " + tmp);
    }
    if (::close(fd) != 0) {
        int saved = errno;
        ::unlink(tmp.c_str());
        errno = saved;
        return Fail(error, "cannot close " + tmp);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int saved = errno;
        ::unlink(tmp.c_str());
        errno = saved;
        return Fail(error, "cannot replace " + path);
    }
    return true;
}

}  // namespace platform
