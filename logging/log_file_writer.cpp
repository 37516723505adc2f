#include "logging/log_file_writer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <string>

#include "platform/files.h"

namespace scribax {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool WriteAllAt(int fd, const char* data, size_t size, int64_t offset) {
    while (size > 0) {
        ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

bool MakeLevels(const std::string& path) {
    if (path.empty()) return false;
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    if (errno == EEXIST) return platform::IsDirectory(path);
    if (errno != ENOENT) return false;
    size_t sep = path.rfind('/');
    if (sep == std::string::npos || sep == 0) return false;
    if (!MakeLevels(path.substr(0, sep))) return false;
    return ::mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && platform::IsDirectory(path));
}

// An advisory lock on the whole file: every process that logs into the same
// file appends under it, so none writes where another's bracket was. False
// where there are no locks (some network file systems): go on unlocked.
bool LockFile(int fd) {
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

class FileLock {
  public:
    explicit FileLock(int fd) : fd_(LockFile(fd) ? fd : -1) {}
    ~FileLock() {
        if (fd_ >= 0) ::flock(fd_, LOCK_UN);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

  private:
    int fd_;
};

bool CreateDirectly(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool written = WriteAllAt(fd, "[\n]\n", 4, 0);
    int saved = errno;
    ::close(fd);
    if (!written) {
        ::unlink(path.c_str());
        errno = saved;
    }
    return written;
}

// Makes path as an empty array, whole or not at all: the bytes go into a
// temporary file that is then linked under the name, so neither a full disk
// nor a process opening the file at that moment ever finds it empty. False
// with errno EEXIST when the name exists already.
bool CreateEmptyArray(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    std::string tmp = path + ".new." + std::to_string(::getpid()) + "." + std::to_string(counter++);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return CreateDirectly(path);
    bool written = WriteAllAt(fd, "[\n]\n", 4, 0);
    int saved = errno;
    ::close(fd);
    if (!written) {
        ::unlink(tmp.c_str());
        errno = saved;
        return false;
    }
    int linked = ::link(tmp.c_str(), path.c_str());
    saved = errno;
    ::unlink(tmp.c_str());
    if (linked == 0) return true;
    errno = saved;
    if (saved == EEXIST) return false;
    return CreateDirectly(path);  // a file system without hard links
}

// Keeps the log off descriptors 0 to 2: with one of them closed at start, the
// file would otherwise receive what the process prints.
int AboveStandardDescriptors(int fd) {
    if (fd < 0 || fd > 2) return fd;
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

}  // namespace

bool MakeDirectories(const std::string& path) {
    std::string levels = path;
    for (char& c : levels) {
        if (c == '\\') c = '/';
    }
    return MakeLevels(levels);
}

LogFileWriter::~LogFileWriter() {
    Close();
}

void LogFileWriter::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    bracket_ = -1;
    empty_ = true;
    end_ = -1;
    held_ = checked_ = false;  // closing the file let its lock go
}

void LogFileWriter::HoldLock() {
    if (fd_ < 0 || held_) return;
    held_ = LockFile(fd_);
    checked_ = false;
}

void LogFileWriter::ReleaseLock() {
    if (held_ && fd_ >= 0) ::flock(fd_, LOCK_UN);
    held_ = checked_ = false;
}

void LogFileWriter::Open(const std::string& folder, const std::string& fileName) {
    Close();
    folder_ = folder;
    fileName_ = fileName;
    path_ = fileName;
    if (!folder.empty()) {
        // Both separators divide levels: the folder may be written either way.
        std::string levels = folder;
        for (char& c : levels) {
            if (c == '\\') c = '/';
        }
        MakeDirectories(levels);
        if (platform::IsDirectory(levels)) path_ = levels + "/" + fileName;
    }

    fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0 && errno == ENOENT) {
        // A file that appeared meanwhile is reused, never truncated.
        if (CreateEmptyArray(path_) || errno == EEXIST) {
            fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
        }
    }
    fd_ = AboveStandardDescriptors(fd_);
    if (fd_ < 0) return;
    struct stat st {};
    bool usable = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    if (usable) {
        FileLock lock(fd_);
        usable = ::fstat(fd_, &st) == 0 && FindClosingBracket(true, st.st_size);
    }
    if (!usable) Close();
}

// Reads the file's ends: it must open with '[' (checked with checkHead) and
// its last non-blank byte must be ']'; the last non-blank byte before that
// tells whether the array holds a record. Neither end needs the middle.
bool LogFileWriter::FindClosingBracket(bool checkHead, int64_t size) {
    char block[4096];
    int64_t blockStart = 0, blockEnd = 0;  // [blockStart, blockEnd) is loaded
    auto byteAt = [&](int64_t at, char* c) {
        if (at < blockStart || at >= blockEnd) {
            blockEnd = at + 1;
            blockStart =
                blockEnd > static_cast<int64_t>(sizeof block) ? blockEnd - sizeof block : 0;
            ssize_t n = ::pread(fd_, block, static_cast<size_t>(blockEnd - blockStart), blockStart);
            if (n != blockEnd - blockStart) return false;
        }
        *c = block[at - blockStart];
        return true;
    };
    // Offset of the last non-blank byte at or before from; -1 when none or unreadable.
    auto lastNonBlank = [&](int64_t from, char* c) -> int64_t {
        for (int64_t at = from; at >= 0; --at) {
            if (!byteAt(at, c)) return -1;
            if (!IsBlank(*c)) return at;
        }
        return -1;
    };
    char c = 0;
    int64_t bracket = lastNonBlank(size - 1, &c);
    if (bracket < 0 || c != ']') return false;
    int64_t before = lastNonBlank(bracket - 1, &c);
    if (before < 0) return false;
    const bool empty = (c == '[');
    for (int64_t at = 0; checkHead && at <= before; ++at) {
        char head = 0;
        ssize_t n = ::pread(fd_, &head, 1, at);
        if (n != 1) return false;
        if (IsBlank(head)) continue;
        if (head != '[') return false;
        break;
    }
    bracket_ = bracket;
    empty_ = empty;
    end_ = bracket + 2 == size ? size : -1;
    return true;
}

void LogFileWriter::Append(const std::string& text) {
    if (fd_ < 0) return;
    bool usable = true;
    {
        std::optional<FileLock> lock;
        if (!held_) lock.emplace(fd_);
        int64_t size = end_;
        // Under a held lock the file stays as this writer's last append left it.
        if (!checked_ || end_ < 0) {
            struct stat st {};
            usable = ::fstat(fd_, &st) == 0;
            size = st.st_size;
            // Another process may have appended since: then the bracket is
            // found again under the lock, reading only the file's ends.
            if (usable && size != end_)
                usable = FindClosingBracket(false, size);  // appends never change the head
        }
        if (usable) {
            AppendAtBracket(text, size);
            checked_ = held_;
        }
    }
    if (!usable) Close();  // no longer an array: nothing more goes into it
}

void LogFileWriter::AppendAtBracket(const std::string& text, int64_t size) {
    // A blank record is no element: a separator before it would leave a
    // trailing comma.
    bool blank = true;
    for (char c : text) {
        if (!IsBlank(c)) {
            blank = false;
            break;
        }
    }
    // Separator, record and closing bracket go out as one write.
    static const char kSeparator[] = ", ";
    static const char kTail[] = "\n]\n";
    iovec parts[3] = {
        {const_cast<char*>(kSeparator), empty_ || blank ? 0u : 2u},
        {const_cast<char*>(text.data()), text.size()},
        {const_cast<char*>(kTail), 3},
    };
    const size_t total = parts[0].iov_len + text.size() + 3;
    ssize_t n;
    do {
        n = ::pwritev(fd_, parts, 3, static_cast<off_t>(bracket_));
    } while (n < 0 && errno == EINTR);
    bool whole = n == static_cast<ssize_t>(total);
    if (n > 0 && !whole) {
        std::string rest = std::string(kSeparator, parts[0].iov_len) + text + kTail;
        whole = WriteAllAt(fd_, rest.data() + n, total - static_cast<size_t>(n), bracket_ + n);
    }
    if (whole) {
        // Bytes of a blank tail beyond what was written stay behind.
        const int64_t end = std::max(size, bracket_ + static_cast<int64_t>(total));
        bracket_ += static_cast<int64_t>(total) - 2;
        end_ = end == bracket_ + 2 ? end : -1;
        if (!blank) empty_ = false;
        return;
    }
    // A short write (disk full, size limit) must not leave half a record
    // behind the last complete one: put the bracket back where it was.
    end_ = -1;
    if (WriteAllAt(fd_, "]\n", 2, bracket_) &&
        ::ftruncate(fd_, static_cast<off_t>(bracket_ + 2)) == 0) {
        end_ = bracket_ + 2;
    }
}

}  // namespace scribax
