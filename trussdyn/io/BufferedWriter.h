// The one buffered text writer of trussdyn, for the dumps, the query results
// and their console summary. A failed write cuts the file back to the length
// it had when opened (a file it created is removed) and throws Error; so does
// a writer destroyed before close(), so that a run that fails half-way never
// leaves a half-written file.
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
    // Writes to an already open stream that the writer does not own (nothing
    // is cut back there).
    void attach(std::FILE* stream, const std::string& name);

    void put(char c) {
        if (len_ == buf_.size()) drain();
        buf_[len_++] = c;
    }
    void put(const char* s);
    void put(const std::string& s);
    void putInt(long long v);
    void putUInt(unsigned long long v);

    // Hands the buffer to the stream and flushes it.
    void flush();
    // Flushes and closes an owned file. A failed write throws
    // Error("Cannot Write File: " + path) after cutting the file back.
    void close();

private:
    void drain();
    [[noreturn]] void failWrite();
    // Back to the length at open (or removed when created), and closed.
    void cutBack();

    std::FILE* file_ = nullptr;
    bool owned_ = false;
    bool created_ = false;   // the open made the file
    long long startSize_ = 0;  // its length just after the open
    std::string path_;
    std::vector<char> buf_;
    std::size_t len_ = 0;
};

}  // namespace util
}  // namespace kelo
