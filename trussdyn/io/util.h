// Small shared layer of trussdyn: the one way to stop on bad input, the
// sorting helpers of the neighbour indexes, the fast integer text reader, the
// buffered text writer, file opening and raw block I/O, and random helpers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "graph/DynamicGraph.h"

namespace kelo {

namespace util {

// Throws Error(message, status): the command line prints the message and a
// line end on standard error and ends with status.
[[noreturn]] void stop(const std::string& message, int status = 1);

// Pair comparators on the first member only.
template <typename K, typename V>
bool KeyValueCmp(const std::pair<K, V>& a, const std::pair<K, V>& b) {
    return a.first < b.first;
}

template <typename K, typename V>
bool KeyValueCmpGreater(const std::pair<K, V>& a, const std::pair<K, V>& b) {
    return a.first > b.first;
}

// Keeps vec sorted by key: the item goes to its lower-bound place, which gives
// the same order as appending and re-sorting, without the re-sort.
// Returns the all-ones value of V.
template <typename K, typename V>
V InsertIntoVector(std::vector<std::pair<K, V>>& vec, std::pair<K, V>&& item) {
    auto it = std::lower_bound(vec.begin(), vec.end(), item, KeyValueCmp<K, V>);
    vec.insert(it, std::move(item));
    return static_cast<V>(~static_cast<V>(0));
}

// Reads whitespace-separated decimal integers (the "%d" token syntax: an
// optional sign and digits) from a file in large blocks, counting lines.
// A token that does not end at white space or at the end of the file is not
// an integer ("12a", "1.5", "x").
class TextReader {
public:
    enum Status { Ok = 0, End, NotInteger, OutOfRange };

    TextReader();
    ~TextReader();
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;

    // Opens path for reading; false when it cannot be opened (nothing printed).
    bool open(const char* path);
    void close();
    bool isOpen() const { return file_ != nullptr; }
    const std::string& path() const { return path_; }
    // Size of the open file in bytes (0 when unknown).
    unsigned long long fileSize() const { return size_; }

    // Line (1-based) of the last token read, or of the place reading stopped.
    unsigned long long line() const { return line_; }
    // Text of the last token that was not a valid integer (cut to 40 bytes).
    const std::string& badToken() const { return bad_; }

    // Skips white space and reads one integer. End: no token before the end
    // of the file. value is set only when Ok.
    Status next(long long& value);
    // As next, limited to the signed 32-bit range (OutOfRange beyond).
    Status nextInt(int& value);

    // Reads one 32-bit integer or stops: at the end of the file with
    // "<path>: file ends before <what>", on a bad token with
    // "<path>: line L: <what> is not an integer: "<token>"".
    int expectInt(const char* what);
    // Like expectInt but returns false at the end of the file.
    bool optionalInt(int& value, const char* what);

    // Stops with "<path>: line <L>: <problem>".
    [[noreturn]] void fail(const std::string& problem) const;
    // Stops with "<path>: <problem>" (for problems not tied to one line).
    [[noreturn]] void failFile(const std::string& problem) const;

private:
    bool refill();
    int peekChar() {
        if (pos_ == end_ && !refill()) return -1;
        return static_cast<unsigned char>(*pos_);
    }
    [[noreturn]] void failToken(const char* what, Status st);

    std::FILE* file_ = nullptr;
    std::string path_;
    std::vector<char> buf_;
    const char* pos_ = nullptr;
    const char* end_ = nullptr;
    unsigned long long line_ = 1;
    unsigned long long size_ = 0;
    std::string bad_;
};

// Buffered text output to a file or to a standard stream. Numbers are
// formatted by hand; the buffer goes out in large writes.
class BufferedWriter {
public:
    BufferedWriter();
    ~BufferedWriter();
    BufferedWriter(const BufferedWriter&) = delete;
    BufferedWriter& operator=(const BufferedWriter&) = delete;

    // Opens path through the FileHandler rule ("Cannot Open File: " + path,
    // then stop, when it cannot be opened).
    void open(const char* path, const char* mode = "w");
    // Writes to an already open stream that the writer does not own.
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
    // Flushes and closes an owned file; a failed write stops with
    // "Cannot Write File: " + path.
    void close();

private:
    void drain();
    std::FILE* file_ = nullptr;
    bool owned_ = false;
    std::string path_;
    std::vector<char> buf_;
    std::size_t len_ = 0;
};

}  // namespace util

// Owns one open standard I/O stream.
class FileHandler {
public:
    std::FILE* fd_ = nullptr;

    FileHandler() = default;
    ~FileHandler();
    FileHandler(const FileHandler&) = delete;
    FileHandler& operator=(const FileHandler&) = delete;

    // Opens path with an fopen mode. On failure writes "Cannot Open File: "
    // and path to standard error and stops. The flag has no effect.
    void open(const char* path, const char* mode, bool flag = false);
    // Opens without any report; false when the file cannot be opened.
    bool tryOpen(const char* path, const char* mode);
    void close();
};

// Raw block transfers; every transfer is split in pieces of at most
// 2147483647 bytes. Each returns the number of bytes actually moved.
namespace IO {

constexpr unsigned long kMaxChunk = 2147483647UL;

unsigned long WriteBlock(FileHandler& fh, const void* data, unsigned long size);
unsigned long WriteBlockN(FileHandler& fh, const void* data, unsigned long size, unsigned long count);
unsigned long ReadBlock(FileHandler& fh, void* data, unsigned long size);
unsigned long ReadBlockN(FileHandler& fh, void* data, unsigned long size, unsigned long count);

// Reads a 4-byte count. Returns false at the end of the file (count left 0);
// stops when the file ends inside the count or the count is negative.
bool readCount(FileHandler& fh, int& count, const char* name);
// Reads count * size bytes or stops naming the file ("ends inside a block").
void readExact(FileHandler& fh, void* data, unsigned long size, unsigned long count, const char* name);

// Reads one serialised vector (4-byte count, then the raw elements) into vec.
// A count of 0, or the end of the file before the count, leaves vec as it was.
// A negative count or a file cut short inside the elements stops the program;
// name (the file's path) is used in that message.
template <typename T>
void readVector(FileHandler& fh, std::vector<T>& vec, const char* name = nullptr) {
    int count = 0;
    if (!readCount(fh, count, name) || count == 0) return;
    vec.resize(static_cast<std::size_t>(count));
    readExact(fh, vec.data(), sizeof(T), static_cast<unsigned long>(count), name);
}

// Writes one serialised vector.
template <typename T>
void writeVector(FileHandler& fh, const std::vector<T>& vec) {
    std::int32_t count = static_cast<std::int32_t>(vec.size());
    WriteBlock(fh, &count, sizeof(count));
    if (count != 0) WriteBlockN(fh, vec.data(), sizeof(T), vec.size());
}

// Reads one serialised 2-D vector into out (replacing its content). Returns
// false when the file ended before the first count (out is then empty with
// offsets {0}). Stops, naming the file, on a negative count, a file cut short
// inside a block, or row starts that do not begin at 0, decrease, or do not
// end at the record count.
bool read2D(FileHandler& fh, vector2d<_WeightEdge>& out, const char* name = nullptr);
// Writes v as one serialised 2-D vector (its records, then its row starts).
void write2D(FileHandler& fh, const vector2d<_WeightEdge>& v);
// Writes the lists as one serialised 2-D vector: lists concatenated as the
// records, their running lengths (starting with 0) as the row starts.
void write2D(FileHandler& fh, const std::vector<std::vector<_WeightEdge>>& lists);

}  // namespace IO

// Wider random numbers from several draws of rand().
struct Sample {
    static std::uint32_t rand30();
    static std::uint64_t rand60();
};

}  // namespace kelo
