// The one buffered text writer of trussdyn's files: the dumps and the query
// results. Nothing is lost and nothing is left half written:
// - a file opened "w" that replaces a regular file (or creates one) is
//   written to a temporary beside it (TempFile.h: a run killed half-way
//   leaves a name the next run removes), synced and renamed over it at
//   close(); until then the old file stays as it was;
// - a file opened "ab" (append) is cut back on failure to the length it had
//   when opened (a file the open created is removed);
// - a writer destroyed before close() (a run that fails half-way) drops what
//   it wrote in the same way.
// Failures throw Error; SIGXFSZ is ignored during each write, so a file size
// limit is a failed write, not the end of the process.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace kelo {
namespace util {

class BufferedWriter {
public:
    BufferedWriter();
    ~BufferedWriter();
    BufferedWriter(const BufferedWriter&) = delete;
    BufferedWriter& operator=(const BufferedWriter&) = delete;

    // Opens path with an fopen mode ("w" replaces, "ab" appends); throws
    // Error("Cannot Open File: " + path) when it cannot be opened.
    void open(const char* path, const char* mode = "w");

    void put(char c) {
        if (len_ == buf_.size()) drain();
        buf_[len_++] = c;
    }
    void put(const char* s);
    void put(const std::string& s);
    void putInt(long long v);
    void putUInt(unsigned long long v);
    // Raw bytes (the binary files).
    void write(const void* data, std::size_t size);
    // What a failed write says before ": <reason>" (default "Cannot Write
    // File: <path>").
    void setFailureText(const std::string& text);

    // Hands the buffer to the file.
    void flush();
    // Flushes and closes the file (renaming a replacement into place). A
    // failed write throws Error("Cannot Write File: " + path) after the cut.
    void close();

private:
    void drain();
    [[noreturn]] void failWrite();
    // Drops what this writer wrote: the temporary is removed, an appended
    // file goes back to its length at open (or is removed when created).
    void cutBack();

    std::FILE* file_ = nullptr;
    std::string path_;       // as given, for messages
    std::string temporary_;  // replacement being written ("" when writing in place)
    std::string target_;     // what the temporary is renamed to
    bool created_ = false;   // the open made the file (written in place)
    long long startSize_ = 0;  // its length just after the open
    std::string failureText_;
    std::vector<char> buf_;
    std::size_t len_ = 0;
};

}  // namespace util
}  // namespace kelo
