// Files and paths: stands in for the module-path, directory and file calls of
// the original platform.
//
// Paths are UTF-8 bytes end to end; nothing here converts character widths or
// touches the locale. Relative resource paths written with '\' are turned into
// '/' by the engine's resource-path resolution, not here.
//
// Thread rules: every function is safe to call from any thread; callers that
// write one file from several threads serialise those writes themselves.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Directory that holds the running executable (no trailing '/'), from
// /proc/self/exe; empty when it cannot be read.
std::string ExecutableDirectory();

// root, '/' and relative with each '\\' of relative turned into '/': the one
// place where names written with '\\' become paths. Empty when root is empty
// or the path would be longer than maxLength bytes; a path is refused, never
// cut, since a cut path names another file.
std::string JoinRelativePath(const std::string& root, std::string_view relative, size_t maxLength);

// True when path names an existing directory (symbolic links followed).
bool IsDirectory(const std::string& path);

// Creates one directory level. True when it was created or already is a
// directory; false when the parent is missing or a non-directory is in the way.
bool MakeDirectory(const std::string& path);

// Bounds for ReadWholeFile: settings, profiles, scenarios and shader sources
// are small texts; models and images may be large, but never unbounded.
constexpr std::size_t kMaxTextFileBytes = std::size_t{4} << 20;
constexpr std::size_t kMaxAssetFileBytes = std::size_t{256} << 20;

// Reads a whole regular file of at most maxBytes bytes. False (and out
// untouched) when it cannot be opened or read, is not a regular file (a FIFO,
// a device, a directory; opening never blocks) or holds more than maxBytes;
// *error (when given) then says why.
bool ReadWholeFile(const std::string& path, std::string* out, std::size_t maxBytes,
                   std::string* error = nullptr);

// Replaces path with bytes: a temporary file in the same folder is written in
// full, synced and renamed over path, so a reader sees the old file or the new
// one, never a mix. A symbolic link is followed: the file it names is
// replaced and the link stays. The new file keeps the permission bits (and,
// where allowed, the owner) of the file it replaces; a new file takes the
// umask. On any failure the old file stays whole, the temporary file is
// removed, false is returned and *error (when given) says why. The first
// save of a path in a process also removes the temporary files of it that a
// killed process left ("<path>.tmp.<pid>.<n>" of a pid that no longer runs).
bool WriteFileAtomically(const std::string& path, std::string_view bytes,
                         std::string* error = nullptr);

// Keeps the regular file path beside itself before it is replaced: as
// path + suffix, or path + suffix + ".1", ".2", ... when that name is taken,
// never over an existing file. The kept name shares the file (a hard link,
// or a copy where links are refused), so replacing path leaves it whole.
// True with *kept the name used; true with *kept empty when path names no
// regular file or an empty one (nothing to keep); false, *error saying why,
// when it could not be kept.
bool KeepFileAside(const std::string& path, const std::string& suffix, std::string* kept,
                   std::string* error = nullptr);

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no
// file opened later becomes standard input, output or error (console lines
// would land in it). Call first thing at start.
void EnsureStandardDescriptors();

}  // namespace platform
