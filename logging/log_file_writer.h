// The log file: one JSON array, valid after every record.
//
// A new file holds "[\n]\n"; after records r1..rn it holds "[\n", r1, then
// "\n, " and each further record, then "\n]\n". An append writes separator,
// record and the closing bracket with one write at the bracket's offset; the
// bracket is found from the file's end, so the cost does not grow with the
// file. Written records reach the kernel at once and survive a crash of the
// process. A reused file takes new records into its array only when its last
// non-blank byte is ']'; otherwise nothing is ever written into it.
//
// Several processes may log into one file (two started in the same second
// get the same name): each append holds an advisory lock on the file and,
// when the file's size is no longer the end this writer last left, finds the
// bracket again under it, so no record is lost and the file stays an array.
// A new file appears whole ("[\n]\n") or not at all.
//
// Thread rules: one thread at a time per writer (the logging worker).
#pragma once

#include <cstdint>
#include <string>

namespace scribax {

// Creates path level by level ('/' and '\' both separate levels). True when
// path is a directory afterwards.
bool MakeDirectories(const std::string& path);

class LogFileWriter {
  public:
    LogFileWriter() = default;
    ~LogFileWriter();
    LogFileWriter(const LogFileWriter&) = delete;
    LogFileWriter& operator=(const LogFileWriter&) = delete;

    // Opens folder/fileName (fileName in the current directory when folder is
    // empty or cannot be made a directory; '\' in folder separates levels as
    // '/' does), creating it as an empty array when it does not exist. A file
    // open before is closed first.
    void Open(const std::string& folder, const std::string& fileName);
    // Appends one record text; does nothing when no usable file is open.
    void Append(const std::string& text);
    void Close();

    // Holds the file's lock from construction to destruction, so the appends
    // in between cost one lock and one look at the file; other processes
    // logging into the file wait meanwhile, so keep it to a short run.
    class Batch {
      public:
        explicit Batch(LogFileWriter& writer) : writer_(writer) { writer_.HoldLock(); }
        ~Batch() { writer_.ReleaseLock(); }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

      private:
        LogFileWriter& writer_;
    };

    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }

  private:
    void HoldLock();
    void ReleaseLock();
    bool FindClosingBracket(bool checkHead, int64_t size);
    void AppendAtBracket(const std::string& text, int64_t size);

    std::string folder_, fileName_, path_;
    int fd_ = -1;
    int64_t bracket_ = -1;  // offset of the array's ']'
    bool empty_ = true;     // no record before the bracket yet
    // The file's size when it last ended right behind bracket_ ("]" and one
    // byte) as this writer left or found it; -1 when unknown. Every append
    // from that state, by any process, makes the file longer, so finding the
    // same size again under the lock means nobody wrote since.
    int64_t end_ = -1;
    bool held_ = false;     // a Batch holds the lock
    bool checked_ = false;  // and this writer has looked at the file under it
};

}  // namespace scribax
