// Telling the truss file forms apart, loading the binary form, writing it.
#include "graph/TrussFileFormat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "graph/Compact.h"
#include "graph/TrussIndexIO.h"
#include "io/Console.h"
#include "io/Error.h"

namespace kelo {

namespace {

// Uses the size and first four bytes of a truss file to decide whether it is binary, then either
// builds the graph from its records or hands the path to the text loader. trussFileForm and
// loadTrussFile both decide through binaryCount, so they apply one rule. On the binary path the
// records are read in one go, checked one by one, packed into sort keys and given to
// buildFromTrussRecords. writeBinaryTrussFile produces the layout that path reads: a 4-byte count,
// then the raw records.
const char kReadTrussIndex[] = "read truss-index\n";

std::string num(long long v) { return std::to_string(v); }

// The range from tab to carriage return is codes 9 to 13, so it also takes in newline, vertical
// tab and form feed.
bool textHeaderByte(unsigned char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == ' ' || (c >= '\t' && c <= '\r');
}

// Owns a file descriptor.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// read may deliver fewer bytes than asked for, so the loop goes on until all have arrived. An
// interrupted call is repeated; an end of file before the last byte is a failure.
bool readAll(int fd, void* dst, std::size_t bytes) {
    char* p = static_cast<char*>(dst);
    while (bytes > 0) {
        const ssize_t got = ::read(fd, p, bytes > (1u << 30) ? (1u << 30) : bytes);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        bytes -= static_cast<std::size_t>(got);
    }
    return true;
}

bool writeAll(int fd, const void* src, std::size_t bytes) {
    const char* p = static_cast<const char*>(src);
    while (bytes > 0) {
        const ssize_t put = ::write(fd, p, bytes > (1u << 30) ? (1u << 30) : bytes);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        p += put;
        bytes -= static_cast<std::size_t>(put);
    }
    return true;
}

// The count of a binary truss file, or -1 when the file is not one.
long long binaryCount(int fd, unsigned long long size) {
    unsigned char head[4];
    // pread leaves the file offset alone, which is why loadTrussFile has to seek past the count
    // itself.
    if (size < 4 || ::pread(fd, head, 4, 0) != 4) return -1;
    bool textLike = true;
    for (unsigned char c : head) textLike = textLike && textHeaderByte(c);
    if (textLike) return -1;
    std::int32_t r;
    std::memcpy(&r, head, 4);
    // With a count of 2 the file must be exactly 4 + 24 = 28 bytes. The product is formed in 64
    // bits, so the largest count cannot overflow it.
    if (r < 0 || size != 4 + 12ull * static_cast<unsigned long long>(r)) return -1;
    return r;
}

void loadBinaryTruss(DynamicGraph& g, const std::string& path, int fd, long long count, long long inc) {
    std::vector<_WeightEdge> recs(static_cast<std::size_t>(count));
    if (!readAll(fd, recs.data(), recs.size() * sizeof(_WeightEdge)))
        throw Error(path + ": read error inside the records of the binary truss file");
    std::uint32_t maxId = 0;
    for (std::size_t i = 0; i < recs.size(); ++i) {
        const _WeightEdge& r = recs[i];
        const std::string at = path + ": record " + num(static_cast<long long>(i) + 1) + ": ";
        if (r.u > kMaxNodeId || r.v > kMaxNodeId)
            throw Error(at + "node id " + num(r.u > kMaxNodeId ? r.u : r.v) + " is above the largest node id " +
                        num(kMaxNodeId));
        if (r.u == r.v) throw Error(at + "self-loop " + num(r.u) + " " + num(r.v));
        if (r.weight < 2) throw Error(at + "truss number " + num(r.weight) + " is below 2");
        maxId = std::max(maxId, std::max(r.u, r.v));
    }
    const std::uint32_t n = maxId + 1;
    // The builder unpacks the keys with keyBits(n), so they must be made with the width for this
    // same n.
    const unsigned bits = keyBits(n);
    std::vector<TrussRecord> trecs;
    trecs.reserve(recs.size());
    for (std::size_t i = 0; i < recs.size(); ++i)
        trecs.push_back(makeTrussRecord(recs[i].u, recs[i].v, static_cast<std::uint32_t>(i), recs[i].weight, bits));
    // Gives the raw records back before the lists are built, to keep the memory peak down.
    std::vector<_WeightEdge>().swap(recs);
    buildFromTrussRecords(g, n, trecs, static_cast<long long>(trecs.size()) + inc, path.c_str());
}

}  // namespace

TrussFileForm trussFileForm(const char* path) {
    Fd f;
    f.fd = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat st;
    // A pipe or device has no meaningful size to test the count against, so it goes to the text
    // reader.
    if (f.fd < 0 || fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return TrussFileForm::Text;
    return binaryCount(f.fd, static_cast<unsigned long long>(st.st_size)) >= 0 ? TrussFileForm::Binary
                                                                                : TrussFileForm::Text;
}

void loadTrussFile(DynamicGraph& g, const char* path, long long inc) {
    Fd f;
    f.fd = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat st;
    long long count = -1;
    if (f.fd >= 0 && fstat(f.fd, &st) == 0 && S_ISREG(st.st_mode))
        count = binaryCount(f.fd, static_cast<unsigned long long>(st.st_size));
    if (count < 0) {
        g.loadFromkTrussIndexInc(path, static_cast<int>(inc));
        return;
    }
    console::out(kReadTrussIndex);
    console::flush();
    if (::lseek(f.fd, 4, SEEK_SET) != 4) throw Error(std::string(path) + ": cannot read the binary truss file");
    try {
        loadBinaryTruss(g, path, f.fd, count, inc);
    } catch (const std::bad_alloc&) {
        throw Error(std::string(path) + ": not enough memory for the graph this file describes");
    }
}

void writeBinaryTrussFile(const std::string& path, const std::vector<_WeightEdge>& records) {
    if (records.size() > 2147483647u) throw Error("Cannot write " + path + ": more edges than a count can hold");
    Fd f;
    f.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (f.fd < 0) throw Error("Cannot Open File: " + path);
    const std::int32_t count = static_cast<std::int32_t>(records.size());
    auto fail = [&](const char* what) { throw Error("Cannot write " + path + ": " + what + ": " + std::strerror(errno)); };
    if (!writeAll(f.fd, &count, sizeof count) ||
        !writeAll(f.fd, records.data(), records.size() * sizeof(_WeightEdge)))
        fail("write failed");
    // EINVAL and EROFS are what fsync reports for a target that does not support syncing, so they
    // do not count as a failed write.
    if (::fsync(f.fd) != 0 && errno != EINVAL && errno != EROFS) fail("sync failed");
    const int fd = f.fd;
    // Taking the descriptor out of f first lets the result of close be checked without the
    // destructor closing it a second time.
    f.fd = -1;
    if (::close(fd) != 0) fail("close failed");
}

}  // namespace kelo
