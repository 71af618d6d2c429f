// The TCP index file: one serialised 2-D vector of _WeightEdge records per
// node (record count, records, row-start count, 64-bit row starts), rows being
// the lists Forest[x][a]. No header; the node count comes from the graph.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <omp.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "graph/DynamicGraph.h"
#include "io/BlockIO.h"
#include "io/Console.h"
#include "io/Error.h"
#include "par/Threads.h"

namespace kelo {

namespace {

const char* const kLoadingLine = "< Loading TCP Graph>";
const char* const kBuildingLine = "BuildTCPGraphInside";
const char* const kDumpingLine = "Dumping TCP";
const char* const kCannotOpen = "Cannot Open File: ";

constexpr std::size_t kIoBuffer = 1 << 22;

[[noreturn]] void refused(const char* path, const std::string& why) {
    util::stop(std::string("TCP index file ") + path + " does not fit the loaded graph: " + why);
}

std::string num(unsigned long long v) { return std::to_string(v); }

// Sequential reader that knows how many bytes are left, so that a count can
// be checked against the file before anything is allocated for it.
class BlockReader {
public:
    BlockReader(FileHandler& fh, unsigned long long size) : fh_(fh), left_(size) {}
    unsigned long long left() const { return left_; }
    bool read(void* dst, unsigned long long bytes) {
        if (bytes > left_) return false;
        if (bytes == 0) return true;
        unsigned long got = IO::ReadBlock(fh_, dst, static_cast<unsigned long>(bytes));
        left_ -= got;
        return got == bytes;
    }

private:
    FileHandler& fh_;
    unsigned long long left_;
};

std::string nodeTag(std::size_t x) { return " (node " + num(x) + ")"; }

// The two counts of one node's block.
struct BlockCounts {
    std::int32_t r = 0;  // records
    std::int32_t p = 0;  // row starts
};

// Reads the counts of node x's block, and its records and row starts through
// in.records(r) and in.rowStarts(p), refusing in the order the fields come.
// One walk for the serial reader (a file) and the parallel one (a window of
// it), so both refuse the same files with the same messages.
template <typename In>
BlockCounts readBlockCounts(In& in, const char* path, std::size_t x, std::size_t nodes, std::size_t deg) {
    if (in.left() == 0)
        refused(path, "it holds per-node blocks for " + num(x) + " nodes, the graph has " + num(nodes));
    BlockCounts c;
    if (!in.read(&c.r, sizeof c.r)) refused(path, "file cut short inside a record count" + nodeTag(x));
    if (c.r < 0) refused(path, "negative record count " + std::to_string(c.r) + nodeTag(x));
    if (static_cast<unsigned long long>(c.r) * sizeof(_WeightEdge) > in.left())
        refused(path, "file cut short: " + num(c.r) + " records announced" + nodeTag(x));
    if (!in.records(c.r)) refused(path, "read error inside the records" + nodeTag(x));
    if (!in.read(&c.p, sizeof c.p)) refused(path, "file cut short inside a row-start count" + nodeTag(x));
    // A forest has one list per position of Edges[x] at most; a node
    // without neighbours keeps one empty list.
    const std::size_t maxLists = deg > 1 ? deg : 1;
    if (c.p < 1 || static_cast<std::size_t>(c.p - 1) > maxLists)
        refused(path, "row-start count " + std::to_string(c.p) + " out of range 1.." + num(maxLists + 1) + nodeTag(x));
    if (static_cast<unsigned long long>(c.p) * sizeof(std::uint64_t) > in.left())
        refused(path, "file cut short: " + num(c.p) + " row starts announced" + nodeTag(x));
    if (!in.rowStarts(c.p)) refused(path, "read error inside the row starts" + nodeTag(x));
    return c;
}

// Checks the row starts and entries of node x's block and makes its forest F
// (shared by both readers, as readBlockCounts).
void forestFromBlock(const char* path, std::size_t x, std::size_t deg, const _WeightEdge* records, std::int32_t r,
                     const std::uint64_t* offsets, std::int32_t p, ForestOfNode& F) {
    if (offsets[0] != 0) refused(path, "row starts do not begin at 0" + nodeTag(x));
    for (std::int32_t i = 1; i < p; ++i)
        if (offsets[i] < offsets[i - 1] || offsets[i] > static_cast<std::uint64_t>(r))
            refused(path, "row start " + num(offsets[i]) + " of row " + num(static_cast<unsigned long long>(i)) +
                              " out of range" + nodeTag(x));
    if (offsets[p - 1] != static_cast<std::uint64_t>(r))
        refused(path, "row starts end at " + num(offsets[p - 1]) + ", not at the record count " + num(r) + nodeTag(x));
    const std::size_t lists = static_cast<std::size_t>(p - 1);
    F.resize(lists);
    for (std::size_t a = 0; a < lists; ++a) {
        const _WeightEdge* b = records + offsets[a];
        const _WeightEdge* e = records + offsets[a + 1];
        for (const _WeightEdge* q = b; q != e; ++q)
            if (q->u != a)
                refused(path, "forest edge " + num(q->u) + "-" + num(q->v) + " stored in list " + num(a) + nodeTag(x));
            else if (q->v >= lists || q->v >= deg)
                refused(path, "forest edge " + num(q->u) + "-" + num(q->v) + " names a position beyond the node's list" +
                                  nodeTag(x));
        F[a].assign(b, e);
    }
}

// The serial reader's source: records and row starts into reused buffers.
class FileBlocks {
public:
    FileBlocks(FileHandler& fh, unsigned long long size) : in_(fh, size) {}
    unsigned long long left() const { return in_.left(); }
    bool read(void* dst, unsigned long long bytes) { return in_.read(dst, bytes); }
    bool records(std::int32_t r) {
        records_.resize(static_cast<std::size_t>(r));
        return in_.read(records_.data(), static_cast<unsigned long long>(r) * sizeof(_WeightEdge));
    }
    bool rowStarts(std::int32_t p) {
        offsets_.resize(static_cast<std::size_t>(p));
        return in_.read(offsets_.data(), static_cast<unsigned long long>(p) * sizeof(std::uint64_t));
    }
    std::vector<_WeightEdge> records_;
    std::vector<std::uint64_t> offsets_;

private:
    BlockReader in_;
};

// The parallel reader's source: a window of the file in memory, walked by
// one thread, which only notes where each block's records and row starts
// are. left() counts to the end of the file.
class WindowBlocks {
public:
    WindowBlocks(const char* buf, unsigned long long fileLeft) : buf_(buf), fileLeft_(fileLeft) {}
    unsigned long long left() const { return fileLeft_ - pos_; }
    std::size_t pos() const { return pos_; }
    bool read(void* dst, unsigned long long bytes) {
        if (bytes > left()) return false;
        std::memcpy(dst, buf_ + pos_, static_cast<std::size_t>(bytes));
        pos_ += static_cast<std::size_t>(bytes);
        return true;
    }
    bool records(std::int32_t r) {
        recordsAt_ = pos_;
        pos_ += static_cast<std::size_t>(r) * sizeof(_WeightEdge);
        return true;
    }
    bool rowStarts(std::int32_t p) {
        startsAt_ = pos_;
        pos_ += static_cast<std::size_t>(p) * sizeof(std::uint64_t);
        return true;
    }
    std::size_t recordsAt_ = 0, startsAt_ = 0;

private:
    const char* buf_;
    unsigned long long fileLeft_;
    std::size_t pos_ = 0;
};

// Whether the block at pos of a window of len bytes can be judged from the
// window alone: it lies in it whole, or its counts alone make it wrong, or
// the window reaches the end of the file (fileLeft: bytes from pos to it).
bool judgeable(const char* buf, std::size_t pos, std::size_t len, unsigned long long fileLeft, std::size_t deg) {
    const std::size_t inWindow = len - pos;
    if (inWindow == fileLeft) return true;
    if (inWindow < sizeof(std::int32_t)) return false;
    std::int32_t r, p;
    std::memcpy(&r, buf + pos, sizeof r);
    if (r < 0) return true;
    const unsigned long long rec = static_cast<unsigned long long>(r) * sizeof(_WeightEdge);
    if (sizeof r + rec > fileLeft) return true;
    if (2 * sizeof r + rec > inWindow) return false;
    std::memcpy(&p, buf + pos + sizeof r + rec, sizeof p);
    const std::size_t maxLists = deg > 1 ? deg : 1;
    if (p < 1 || static_cast<std::size_t>(p - 1) > maxLists) return true;
    const unsigned long long all = 2 * sizeof r + rec + static_cast<unsigned long long>(p) * sizeof(std::uint64_t);
    return all > fileLeft || all <= inWindow;
}

// File bytes per thread and window of the parallel reader.
constexpr std::size_t kWindowShare = std::size_t{4} << 20;
// Fewer file bytes than this per thread are read by one.
constexpr unsigned long long kBytesPerReader = 1ull << 20;

// Index file reading with threads workers: windows of whole blocks, walked by
// one thread (the counts), the blocks of a window then checked and made into
// forests by all. Of the problems found, the one of the first node in file
// order is reported, which is the one the serial reader meets first.
void readBlocksParallel(const char* path, int fd, unsigned long long size, const std::vector<std::vector<_WeightNodeEdge>>& edges,
                        std::vector<ForestOfNode>& loaded, int threads) {
    const std::size_t nodes = edges.size();
    struct Block {
        std::size_t x;
        std::size_t recordsAt, startsAt;
        BlockCounts c;
    };
    std::vector<char> buf;
    std::vector<Block> blocks;
    std::size_t window = par::windowShare(kWindowShare) * static_cast<std::size_t>(threads);
    struct Scratch {
        std::vector<_WeightEdge> records;
        std::vector<std::uint64_t> offsets;
    };
    std::vector<Scratch> scratch(static_cast<std::size_t>(threads));
    unsigned long long start = 0;  // file offset of the window
    std::size_t x = 0;
    for (;;) {
        const std::size_t len = static_cast<std::size_t>(std::min<unsigned long long>(window, size - start));
        if (buf.size() < len) buf.resize(len);
        const std::size_t part = (len + static_cast<std::size_t>(threads) - 1) / static_cast<std::size_t>(threads);
        int shortRead = 0;
#pragma omp parallel for num_threads(threads) schedule(static, 1) reduction(| : shortRead)
        for (int t = 0; t < threads; ++t) {
            std::size_t b = std::min(len, static_cast<std::size_t>(t) * part);
            const std::size_t e = std::min(len, b + part);
            while (b < e) {
                const ssize_t got = ::pread(fd, buf.data() + b, e - b, static_cast<off_t>(start + b));
                if (got <= 0) {
                    shortRead = 1;
                    break;
                }
                b += static_cast<std::size_t>(got);
            }
        }
        if (shortRead) refused(path, "read error (was the file changed while it was read?)");

        // The counts, in file order, up to the first block the window cannot judge.
        blocks.clear();
        WindowBlocks in(buf.data(), size - start);
        std::exception_ptr countsError;
        while (x < nodes && judgeable(buf.data(), in.pos(), len, size - start - in.pos(), edges[x].size())) {
            try {
                const BlockCounts c = readBlockCounts(in, path, x, nodes, edges[x].size());
                blocks.push_back({x, in.recordsAt_, in.startsAt_, c});
            } catch (...) {
                countsError = std::current_exception();
                break;
            }
            ++x;
        }
        if (blocks.empty() && !countsError && x < nodes) {
            window *= 2;  // one block larger than the window
            continue;
        }

        // The blocks themselves, by all threads.
        std::size_t firstBad = blocks.size();
        std::exception_ptr blockError;
        std::mutex mu;
#pragma omp parallel for num_threads(threads) schedule(dynamic, 64)
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            Scratch& s = scratch[static_cast<std::size_t>(omp_get_thread_num())];
            const Block& b = blocks[i];
            try {
                s.records.resize(static_cast<std::size_t>(b.c.r));
                s.offsets.resize(static_cast<std::size_t>(b.c.p));
                if (b.c.r) std::memcpy(s.records.data(), buf.data() + b.recordsAt, s.records.size() * sizeof(_WeightEdge));
                std::memcpy(s.offsets.data(), buf.data() + b.startsAt, s.offsets.size() * sizeof(std::uint64_t));
                forestFromBlock(path, b.x, edges[b.x].size(), s.records.data(), b.c.r, s.offsets.data(), b.c.p,
                                loaded[b.x]);
            } catch (...) {
                std::lock_guard<std::mutex> lock(mu);
                if (i < firstBad) {
                    firstBad = i;
                    blockError = std::current_exception();
                }
            }
        }
        if (blockError) std::rethrow_exception(blockError);
        if (countsError) std::rethrow_exception(countsError);
        start += in.pos();
        if (x == nodes) break;
    }
    if (size - start != 0) refused(path, num(size - start) + " trailing bytes after the last node's block");
    char probe;
    if (::pread(fd, &probe, 1, static_cast<off_t>(size)) > 0) refused(path, "the file grew while it was read");
}

}  // namespace

void DynamicGraph::readTCPIndexFile(const char* path) {
    FileHandler fh;
    if (!path || !fh.tryOpen(path, "rb")) util::stop(std::string(kCannotOpen) + (path ? path : ""));
    struct stat st;
    if (fstat(fileno(fh.fd_), &st) != 0 || !S_ISREG(st.st_mode))
        util::stop(std::string("TCP index file ") + path + " is not a readable regular file");
    const unsigned long long size = static_cast<unsigned long long>(st.st_size);
    const std::size_t nodes = Edges.size();
    std::vector<std::vector<std::vector<_WeightEdge>>> loaded(nodes);
    const int threads = par::threadsFor(size, kBytesPerReader);
    if (threads > 1) {
        readBlocksParallel(path, fileno(fh.fd_), size, Edges, loaded, threads);
        Forest.swap(loaded);
        return;
    }
    std::setvbuf(fh.fd_, nullptr, _IOFBF, kIoBuffer);
    FileBlocks in(fh, size);
    for (std::size_t x = 0; x < nodes; ++x) {
        const BlockCounts c = readBlockCounts(in, path, x, nodes, Edges[x].size());
        forestFromBlock(path, x, Edges[x].size(), in.records_.data(), c.r, in.offsets_.data(), c.p, loaded[x]);
    }
    if (in.left() != 0) refused(path, num(in.left()) + " trailing bytes after the last node's block");
    if (std::fgetc(fh.fd_) != EOF) refused(path, "the file grew while it was read");
    Forest.swap(loaded);
}

void DynamicGraph::writeTCPIndexFile(const char* path) const {
    const std::string target = path ? path : "";
    std::string tmp = target + ".tmp.XXXXXX";
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) util::stop(std::string(kCannotOpen) + target);
    tmp = name.data();
    // mkstemp creates the file private; give it the mode a plain create would.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    FileHandler fh;
    fh.fd_ = fdopen(fd, "wb");
    if (!fh.fd_) {
        ::close(fd);
        unlink(tmp.c_str());
        util::stop(std::string(kCannotOpen) + target);
    }
    std::setvbuf(fh.fd_, nullptr, _IOFBF, kIoBuffer);
    // Past a file size limit the kernel would end the process by signal and
    // leave the temporary behind; ignored, the write fails and is reported.
    struct SignalGuard {
        void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
        ~SignalGuard() { std::signal(SIGXFSZ, previous); }
    } guard;
    auto fail = [&](const std::string& why) {
        int err = errno;
        fh.close();
        unlink(tmp.c_str());
        util::stop("Cannot write TCP index file " + target + ": " + why + (err ? std::string(": ") + std::strerror(err) : ""));
    };

    std::vector<_WeightEdge> records;
    std::vector<std::uint64_t> offsets;
    for (std::size_t x = 0; x < Forest.size(); ++x) {
        const auto& F = Forest[x];
        records.clear();
        offsets.assign(1, 0);
        for (const auto& list : F) {
            records.insert(records.end(), list.begin(), list.end());
            offsets.push_back(records.size());
        }
        if (records.size() > 2147483647u || offsets.size() > 2147483647u) {
            errno = 0;
            fail("node " + num(x) + " has more forest entries than a count can hold");
        }
        std::int32_t r = static_cast<std::int32_t>(records.size());
        std::int32_t p = static_cast<std::int32_t>(offsets.size());
        errno = 0;
        bool ok = IO::WriteBlock(fh, &r, sizeof r) == sizeof r;
        if (ok && r) ok = IO::WriteBlockN(fh, records.data(), sizeof(_WeightEdge), records.size()) ==
                          records.size() * sizeof(_WeightEdge);
        if (ok) ok = IO::WriteBlock(fh, &p, sizeof p) == sizeof p;
        if (ok) ok = IO::WriteBlockN(fh, offsets.data(), sizeof(std::uint64_t), offsets.size()) ==
                     offsets.size() * sizeof(std::uint64_t);
        if (!ok) fail("write failed at node " + num(x));
    }
    errno = 0;
    if (std::fflush(fh.fd_) != 0) fail("write failed");
    if (fsync(fileno(fh.fd_)) != 0 && errno != EINVAL && errno != EROFS) fail("sync failed");
    std::FILE* f = fh.fd_;
    fh.fd_ = nullptr;
    if (std::fclose(f) != 0) {
        const int err = errno;
        unlink(tmp.c_str());
        util::stop("Cannot write TCP index file " + target + ": close failed: " + std::strerror(err));
    }
    if (std::rename(tmp.c_str(), target.c_str()) != 0) {
        int err = errno;
        unlink(tmp.c_str());
        util::stop("Cannot write TCP index file " + target + ": rename failed: " + std::strerror(err));
    }
}

void DynamicGraph::BuildTCPGraph(const char* path) {
    Forest.resize(Edges.size());
    FileHandler probe;
    if (path && probe.tryOpen(path, "rb")) {
        probe.close();
        console::err(std::string(kLoadingLine) + "\n");
        readTCPIndexFile(path);
        return;
    }
    console::err(std::string(kBuildingLine) + "\n");
    BuildTCPGraphInside();
    if (!path) return;
    console::out(std::string(kDumpingLine) + "\n");
    console::flush();
    writeTCPIndexFile(path);
}

}  // namespace kelo
