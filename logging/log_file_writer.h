// The log file: one JSON array, valid after every record.
//
// A new file holds "[\n]\n"; after records r1..rn it holds "[\n", r1, then
// "\n, " and each further record, then "\n]\n". An append writes separator,
// record and the closing bracket with one write at the bracket's offset, which
// the writer keeps, so its cost does not grow with the file; written records
// reach the kernel at once and survive a crash of the process. A reused file
// takes new records into its array only when its last non-blank byte is ']';
// otherwise nothing is ever written into it.
//
// Thread rules: no lock; one thread at a time (the logging worker).
#pragma once

#include <cstdint>
#include <string>

namespace scribax {

// Creates path level by level ('/' separates levels; '\' only in a path
// without '/'). True when path is a directory afterwards.
bool MakeDirectories(const std::string& path);

class LogFileWriter {
  public:
    LogFileWriter() = default;
    ~LogFileWriter();
    LogFileWriter(const LogFileWriter&) = delete;
    LogFileWriter& operator=(const LogFileWriter&) = delete;

    // Opens folder/fileName (fileName in the current directory when folder is
    // empty or cannot be made a directory), creating it as an empty array when
    // it does not exist. A file open before is closed first.
    void Open(const std::string& folder, const std::string& fileName);
    // Appends one record text; does nothing when no usable file is open.
    void Append(const std::string& text);
    void Close();

    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }

  private:
    bool FindClosingBracket();

    std::string folder_, fileName_, path_;
    int fd_ = -1;
    int64_t bracket_ = -1;  // offset of the array's ']'
    bool empty_ = true;     // no record before the bracket yet
};

}  // namespace scribax
