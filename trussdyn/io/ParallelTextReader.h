// TextReader's integer stream, parsed by several threads: the file is read in
// windows cut at line ends, each window in chunks cut at line ends, each
// chunk parsed into 32-bit values by its own thread. The caller takes the
// values one by one, in file order, through the calls it would make on a
// TextReader, and gets the same values, statuses, bad token texts and line
// numbers. Lines are counted only when asked for (an error is reported).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "io/TextReader.h"

namespace kelo {
namespace util {

class ParallelTextReader {
public:
    using Status = TextReader::Status;

    // bytesPerThread: window share of one thread (tests make it tiny).
    explicit ParallelTextReader(int threads, std::size_t bytesPerThread = std::size_t{4} << 20);
    // Whether path is a regular file, which this reader needs (TextReader
    // also reads pipes and devices, and fails on a folder as on an empty file).
    static bool suits(const char* path);
    ~ParallelTextReader();
    ParallelTextReader(const ParallelTextReader&) = delete;
    ParallelTextReader& operator=(const ParallelTextReader&) = delete;

    bool open(const char* path);
    void close();
    const std::string& path() const { return path_; }
    unsigned long long fileSize() const { return size_; }

    // As TextReader: the line of the last value read, or of where reading stopped.
    unsigned long long line() const;
    const std::string& badToken() const { return bad_; }

    // As TextReader::tokensOnFirstLine (which tells it), right after open().
    int tokensOnFirstLine() const;

    // As TextReader::nextInt.
    Status nextInt(int& value) {
        if (chunk_ < chunks_.size() && at_ < chunks_[chunk_].values.size()) {
            value = chunks_[chunk_].values[at_++];
            return TextReader::Ok;
        }
        return slowNext(value);
    }

    [[noreturn]] void fail(const std::string& problem) const;
    [[noreturn]] void failFile(const std::string& problem) const;

private:
    struct Chunk {
        std::size_t begin = 0, end = 0;  // byte range in buf_
        std::vector<int> values;
        bool bad = false;              // parsing stopped at a token nextInt refuses
        std::size_t badAt = 0;         // its first byte in buf_
        unsigned long long badLine = 0;  // line ends in the chunk before it
        unsigned long long lineEnds = 0;  // line ends in the chunk (up to the bad token)
        unsigned long long firstLine = 0;  // line of the chunk's first byte
    };

    Status slowNext(int& value);
    // Reads and parses the next window; false at the end of the file.
    bool nextWindow();
    static void parseChunk(const char* buf, Chunk& c);

    int threads_;
    int fd_ = -1;
    std::string path_;
    unsigned long long size_ = 0;
    std::vector<char> buf_;
    std::size_t windowBytes_;
    unsigned long long windowStart_ = 0;  // file offset of buf_[0]
    unsigned long long nextStart_ = 0;    // file offset of the next window
    unsigned long long nextLine_ = 1;     // line of the next window's first byte
    std::vector<Chunk> chunks_;
    std::size_t chunk_ = 0, at_ = 0;  // next value: chunks_[chunk_].values[at_]
    bool atBad_ = false;              // the last call stopped on the bad token of chunk_
    bool atEnd_ = false;
    std::string bad_;
};

}  // namespace util
}  // namespace kelo
