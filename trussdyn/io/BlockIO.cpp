// File opening and block transfers of the binary files.
#include "io/BlockIO.h"

#include <sys/stat.h>

#include <string>

#include "io/Error.h"

namespace kelo {

namespace {
const char kCannotOpen[] = "Cannot Open File: ";

}  // namespace

void IO::refuseDirectory(FileHandler& fh, const char* path) {
    struct stat st;
    // A null stream, as a failed tryOpen leaves it, passes through untouched. The check works on
    // the open descriptor, so it judges the very file that later reads will use.
    if (fh.fd_ && ::fstat(fileno(fh.fd_), &st) == 0 && S_ISDIR(st.st_mode)) {
        // Closed before the throw, so a caller that catches the Error holds an empty handler.
        fh.close();
        util::stop(std::string(path) + ": is a directory");
    }
}

FileHandler::~FileHandler() { close(); }

void FileHandler::open(const char* path, const char* mode, bool) {
    close();
    // A null path skips fopen and leaves fd_ null from close(), so it ends in the same error with
    // an empty name.
    if (path) fd_ = std::fopen(path, mode);
    if (!fd_) util::stop(std::string(kCannotOpen) + (path ? path : ""));
    IO::refuseDirectory(*this, path);
}

bool FileHandler::tryOpen(const char* path, const char* mode) {
    close();
    if (path) fd_ = std::fopen(path, mode);
    return fd_ != nullptr;
}

void FileHandler::close() {
    if (fd_) std::fclose(fd_);
    // Cleared so that a second close, such as the destructor after an explicit one, does not call
    // fclose twice on one stream.
    fd_ = nullptr;
}

namespace IO {

std::string fileLabel(const char* name) { return name && *name ? std::string(name) : std::string("binary file"); }

unsigned long WriteBlock(FileHandler& fh, const void* data, unsigned long size) {
    return WriteBlockN(fh, data, size, 1);
}

unsigned long WriteBlockN(FileHandler& fh, const void* data, unsigned long size, unsigned long count) {
    unsigned long total = size * count, done = 0;
    const char* p = static_cast<const char*>(data);
    while (total > 0) {
        // For example, 5000000000 bytes go out as 2147483647, 2147483647 and 705032706.
        unsigned long chunk = total < kMaxChunk ? total : kMaxChunk;
        if (std::fwrite(p, chunk, 1, fh.fd_) != 1) break;
        p += chunk;
        done += chunk;
        total -= chunk;
    }
    return done;
}

unsigned long ReadBlock(FileHandler& fh, void* data, unsigned long size) { return ReadBlockN(fh, data, size, 1); }

unsigned long ReadBlockN(FileHandler& fh, void* data, unsigned long size, unsigned long count) {
    unsigned long total = size * count, done = 0;
    char* p = static_cast<char*>(data);
    while (total > 0) {
        unsigned long chunk = total < kMaxChunk ? total : kMaxChunk;
        // Byte-granular read so that a short read tells how much arrived.
        std::size_t got = std::fread(p, 1, chunk, fh.fd_);
        done += got;
        // A short read means end of file or a read error; done already includes the partial piece.
        if (got != chunk) break;
        p += chunk;
        total -= chunk;
    }
    return done;
}

bool readCount(FileHandler& fh, int& count, const char* name) {
    std::int32_t c = 0;
    unsigned long got = ReadBlock(fh, &c, sizeof(c));
    if (got == 0) {
        count = 0;
        return false;
    }
    // Here 1 to 3 bytes arrived: the file stops within the count, unlike the zero bytes above,
    // which mean no further count.
    if (got != sizeof(c)) util::stop(fileLabel(name) + ": file ends inside a count");
    if (c < 0) util::stop(fileLabel(name) + ": negative count " + std::to_string(c));
    count = c;
    return true;
}

namespace {
[[noreturn]] void endsInsideBlock(const char* name, unsigned long want, unsigned long got) {
    util::stop(fileLabel(name) + ": file ends inside a block (" + std::to_string(want) + " bytes announced, " +
               std::to_string(got) + " present)");
}
}  // namespace

void readExact(FileHandler& fh, void* data, unsigned long size, unsigned long count, const char* name) {
    unsigned long want = size * count;
    unsigned long got = ReadBlockN(fh, data, size, count);
    if (got != want) endsInsideBlock(name, want, got);
}

void requireBlock(FileHandler& fh, unsigned long size, unsigned long count, const char* name) {
    struct stat st;
    // No error here: readExact still catches a shortage once the bytes are read.
    if (::fstat(fileno(fh.fd_), &st) != 0 || !S_ISREG(st.st_mode)) return;  // a pipe: its length is unknown
    // ftell gives the position the next fread starts from; the descriptor's own offset may be
    // further on because stdio reads ahead.
    const long at = std::ftell(fh.fd_);
    if (at < 0) return;
    // Compared before subtracting, since a position past the end would wrap to a huge unsigned
    // value. With 100 bytes and position 4, left is 96, so 30 elements of 4 bytes (120) are
    // refused.
    const unsigned long left = st.st_size > at ? static_cast<unsigned long>(st.st_size - at) : 0;
    const unsigned long want = size * count;
    if (want > left) endsInsideBlock(name, want, left);
}

}  // namespace IO

}  // namespace kelo
