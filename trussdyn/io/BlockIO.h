// File opening and raw block I/O of the binary files: every transfer is split
// in pieces of at most 2147483647 bytes; counts and blocks that a file cuts
// short or makes negative are refused with Error naming the file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kelo {

// Owns one open standard I/O stream.
class FileHandler {
public:
    std::FILE* fd_ = nullptr;

    FileHandler() = default;
    ~FileHandler();
    FileHandler(const FileHandler&) = delete;
    FileHandler& operator=(const FileHandler&) = delete;

    // Opens path with an fopen mode. On failure throws Error("Cannot Open
    // File: " + path), on a folder Error(path + ": is a directory"). The
    // flag has no effect.
    void open(const char* path, const char* mode, bool flag = false);
    // Opens without any report; false when the file cannot be opened (a
    // folder opens: see IO::refuseDirectory).
    bool tryOpen(const char* path, const char* mode);
    void close();
};

// Each transfer returns the number of bytes actually moved.
namespace IO {

constexpr unsigned long kMaxChunk = 2147483647UL;

unsigned long WriteBlock(FileHandler& fh, const void* data, unsigned long size);
unsigned long WriteBlockN(FileHandler& fh, const void* data, unsigned long size, unsigned long count);
unsigned long ReadBlock(FileHandler& fh, void* data, unsigned long size);
unsigned long ReadBlockN(FileHandler& fh, void* data, unsigned long size, unsigned long count);

// Reads a 4-byte count. Returns false at the end of the file (count left 0);
// throws Error when the file ends inside the count or the count is negative.
bool readCount(FileHandler& fh, int& count, const char* name);
// Reads count * size bytes or throws Error naming the file ("ends inside a block").
void readExact(FileHandler& fh, void* data, unsigned long size, unsigned long count, const char* name);
// Throws the Error readExact would give when the rest of a regular file is
// shorter than count * size bytes, so that nothing is allocated for a count
// the file cannot hold.
void requireBlock(FileHandler& fh, unsigned long size, unsigned long count, const char* name);

// Reads one serialised vector (4-byte count, then the raw elements) into vec.
// A count of 0, or the end of the file before the count, leaves vec as it was.
// A negative count or a file cut short inside the elements throws Error;
// name (the file's path) is used in that message.
template <typename T>
void readVector(FileHandler& fh, std::vector<T>& vec, const char* name = nullptr) {
    int count = 0;
    if (!readCount(fh, count, name) || count == 0) return;
    requireBlock(fh, sizeof(T), static_cast<unsigned long>(count), name);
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

// A folder opens for reading but reads as an empty file: throws
// Error("<path>: is a directory") when fh holds one (closing it).
void refuseDirectory(FileHandler& fh, const char* path);

// "binary file" when name is null or empty: the file named in messages.
std::string fileLabel(const char* name);

}  // namespace IO

}  // namespace kelo
