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

// Reads a whole file. False (and out untouched) when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string* out);

// Replaces path with bytes: a temporary file in the same folder is written in
// full, synced and renamed over path, so a reader sees the old file or the new
// one, never a mix. On any failure the old file stays whole, the temporary file
// is removed, false is returned and *error (when given) says why.
bool WriteFileAtomically(const std::string& path, std::string_view bytes,
                         std::string* error = nullptr);

}  // namespace platform
