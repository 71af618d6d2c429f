// The TCP index file: one serialised 2-D vector of _WeightEdge records per
// node (record count, records, row-start count, 64-bit row starts), rows being
// the lists Forest[x][a]. No header; the node count comes from the graph.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <omp.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include "graph/DynamicGraph.h"
#include "io/BlockIO.h"
#include "io/BufferedWriter.h"
#include "io/Console.h"
#include "io/Error.h"
#include "par/Region.h"
#include "par/Threads.h"
#include "tcp/RepairOrRebuild.h"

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

// One node's lists where a block's records lie (row starts checked), read
// as a forest without making a vector per list.
struct BlockLists {
    struct List {
        const _WeightEdge* b;
        const _WeightEdge* e;
        const _WeightEdge* begin() const { return b; }
        const _WeightEdge* end() const { return e; }
    };
    const _WeightEdge* records;
    const std::uint64_t* starts;
    std::size_t lists;
    std::size_t size() const { return lists; }
    List operator[](std::size_t a) const { return {records + starts[a], records + starts[a + 1]}; }
};

// Union-find over the positions of one node, reused from node to node.
class PositionSets {
public:
    void reset(std::size_t n) {
        parent_.resize(n);
        for (std::size_t i = 0; i < n; ++i) parent_[i] = static_cast<std::uint32_t>(i);
    }
    std::uint32_t find(std::uint32_t a) {
        while (parent_[a] != a) a = parent_[a] = parent_[parent_[a]];
        return a;
    }
    // False when a and b are already joined (the edge would close a cycle).
    bool unite(std::uint32_t a, std::uint32_t b) {
        a = find(a);
        b = find(b);
        if (a == b) return false;
        parent_[a] = b;
        return true;
    }

private:
    std::vector<std::uint32_t> parent_;
};

// What one pass can afford to check of a forest: every edge stored once in
// each of its two lists with one weight, no cycle, and every edge a live
// triangle of x whose weight is the smallest truss number of its three edges
// now. A forest that passes is a spanning forest of current triangles with
// current weights; whether it is still a maximum one is not checked. The
// scratch arrays live as long as the checker, one file read.
class ForestChecker {
public:
    ForestChecker(const DynamicGraph& g, const char* path) : g_(g), path_(path) {
        while (bits_ < 32 && (std::uint64_t{1} << bits_) < g.Edges.size()) ++bits_;
    }

    template <typename Lists>
    void check(std::size_t x, const Lists& F) {
        checkNode(x, F);
        if (queries_.size() >= kBatch) lookUp();
    }

    // A forest edge whose third edge y-z is still to be looked up.
    struct Query {
        std::uint64_t key;  // (y << bits_) | z
        std::uint32_t x;
        int local;   // the smaller truss number of x-y and x-z
        int weight;  // the weight the file gives
    };
    static constexpr std::size_t kBatch = std::size_t{1} << 17;
    // The third edges queued so far (the parallel reader moves them between
    // checkers, node by node, in node order).
    std::vector<Query>& queries() { return queries_; }

    // The checks of check() that need only x's forest; its third edges are
    // queued, not looked up.
    template <typename Lists>
    void checkNode(std::size_t x, const Lists& F) {
        const std::size_t lists = F.size();
        const auto& ex = g_.Edges[x];
        // Forward copies (a -> b, a < b) bucketed by b, to be met by the
        // backward copies stored in list b.
        start_.assign(lists + 1, 0);
        for (std::size_t a = 0; a < lists; ++a)
            for (const _WeightEdge& e : F[a])
                if (e.v > a) ++start_[e.v + 1];
        for (std::size_t b = 0; b < lists; ++b) start_[b + 1] += start_[b];
        bucket_.resize(start_[lists]);
        fill_.assign(start_.begin(), start_.end() - 1);
        for (std::size_t a = 0; a < lists; ++a)
            for (const _WeightEdge& e : F[a])
                if (e.v > a) bucket_[fill_[e.v]++] = {static_cast<std::uint32_t>(a), e.v, e.weight};
        if (mark_.size() < lists) {
            mark_.resize(lists, 0);
            markWeight_.resize(lists, 0);
        }
        for (std::size_t b = 0; b < lists; ++b) {
            ++stamp_;
            for (std::size_t i = start_[b]; i < start_[b + 1]; ++i) {
                mark_[bucket_[i].u] = stamp_;
                markWeight_[bucket_[i].u] = bucket_[i].weight;
            }
            std::size_t back = 0;
            for (const _WeightEdge& e : F[b]) {
                if (e.v > b) continue;
                ++back;
                if (mark_[e.v] != stamp_)
                    fail(x, e.v, b, storedIn(F[e.v], static_cast<std::uint32_t>(b))
                                        ? "is not stored exactly once in each of its two lists"
                                        : "is stored in list " + num(b) + " only");
                if (markWeight_[e.v] != e.weight)
                    fail(x, e.v, b, "has weights " + std::to_string(markWeight_[e.v]) + " and " +
                                        std::to_string(e.weight) + " in its two lists");
                mark_[e.v] = 0;  // matched: a second backward copy finds no partner
            }
            if (back != start_[b + 1] - start_[b]) {
                for (std::size_t i = start_[b]; i < start_[b + 1]; ++i)
                    if (!storedIn(F[b], bucket_[i].u))
                        fail(x, bucket_[i].u, b, "is stored in list " + num(bucket_[i].u) + " only");
                fail(x, bucket_[start_[b]].u, b, "is not stored exactly once in each of its two lists");
            }
        }
        sets_.reset(lists);
        for (std::size_t a = 0; a < lists; ++a)
            for (const _WeightEdge& e : F[a]) {
                if (e.v < a) continue;
                const _WeightNodeEdge& ey = ex[a];  // a list with entries is a position of x
                if (!sets_.unite(static_cast<std::uint32_t>(a), e.v)) fail(x, a, e.v, "closes a cycle");
                const _WeightNodeEdge& ez = ex[e.v];
                if (!isLive(ey) || !isLive(ez)) fail(x, a, e.v, "touches a deleted neighbour");
                // The third edge y-z is looked up later, with many others in
                // the order of y and z, so that each list is read in one sweep.
                queries_.push_back({(static_cast<std::uint64_t>(ey.node) << bits_) | ez.node,
                                    static_cast<std::uint32_t>(x), std::min(ey.truss, ez.truss), e.weight});
            }
    }

    // Checks the third edges of the forest edges queued so far.
    void lookUp() {
        sortQueries();
        const std::uint64_t low = (std::uint64_t{1} << bits_) - 1;
        std::size_t i = 0;
        while (i < queries_.size()) {
            const NodeIndex y = static_cast<NodeIndex>(queries_[i].key >> bits_);
            const auto& ey = g_.Edges[y];
            std::size_t p = 0;
            for (; i < queries_.size() && (queries_[i].key >> bits_) == y; ++i) {
                const Query& q = queries_[i];
                const NodeIndex z = static_cast<NodeIndex>(q.key & low);
                // Galloping from the last place: the z of one y come in order.
                std::size_t step = 1, hi = p;
                while (hi < ey.size() && ey[hi].node < z) {
                    p = hi + 1;
                    hi += step;
                    step *= 2;
                }
                if (hi > ey.size()) hi = ey.size();
                while (p < hi) {
                    const std::size_t mid = (p + hi) / 2;
                    if (ey[mid].node < z) p = mid + 1; else hi = mid;
                }
                const _WeightNodeEdge* yz = p < ey.size() && ey[p].node == z && isLive(ey[p]) ? &ey[p] : nullptr;
                if (!yz) {
                    // Lists changed since the load may be out of order.
                    const unsigned pos = g_.positionOf(y, z);
                    if (pos != kNoPosition && isLive(ey[pos]) && ey[pos].node == z) yz = &ey[pos];
                }
                if (!yz)
                    refused(path_, "forest edge joining neighbours " + num(y) + " and " + num(z) +
                                       " that close no triangle with the node (node " + num(q.x) + ")");
                const int w = std::min(q.local, yz->truss);
                if (q.weight != w)
                    refused(path_, "forest edge joining neighbours " + num(y) + " and " + num(z) + " has weight " +
                                       std::to_string(q.weight) + ", its triangle " + std::to_string(w) + " (node " +
                                       num(q.x) + ")");
            }
        }
        queries_.clear();
    }

private:
    template <typename List>
    static bool storedIn(const List& list, std::uint32_t v) {
        for (const _WeightEdge& e : list)
            if (e.v == v) return true;
        return false;
    }

    // Stable LSD radix sort of the queries by key (2 * bits_ bits).
    void sortQueries() {
        const std::size_t m = queries_.size();
        if (m < 2) return;
        const unsigned total = 2 * bits_;
        const unsigned passes = (total + 10) / 11;
        const unsigned digit = (total + passes - 1) / passes;
        const std::size_t buckets = std::size_t{1} << digit;
        const std::uint64_t mask = buckets - 1;
        other_.resize(m);
        count_.resize(buckets);
        Query* src = queries_.data();
        Query* dst = other_.data();
        for (unsigned p = 0; p < passes; ++p) {
            const unsigned shift = p * digit;
            std::fill(count_.begin(), count_.end(), 0);
            for (std::size_t i = 0; i < m; ++i) ++count_[(src[i].key >> shift) & mask];
            std::size_t sum = 0;
            for (std::size_t b = 0; b < buckets; ++b) {
                const std::size_t k = count_[b];
                count_[b] = sum;
                sum += k;
            }
            for (std::size_t i = 0; i < m; ++i) dst[count_[(src[i].key >> shift) & mask]++] = src[i];
            std::swap(src, dst);
        }
        if (src != queries_.data()) queries_.swap(other_);
    }

    [[noreturn]] void fail(std::size_t x, std::size_t a, std::size_t b, const std::string& why) const {
        refused(path_, "forest edge " + num(std::min(a, b)) + "-" + num(std::max(a, b)) + " " + why + " (node " +
                           num(x) + ")");
    }

    const DynamicGraph& g_;
    const char* path_;
    std::vector<std::size_t> start_, fill_;
    std::vector<_WeightEdge> bucket_;  // {a, b, weight} of the forward copies
    std::vector<std::uint64_t> mark_;
    std::vector<int> markWeight_;
    std::uint64_t stamp_ = 0;
    PositionSets sets_;
    unsigned bits_ = 1;
    std::vector<Query> queries_, other_;
    std::vector<std::size_t> count_;
};

// Writes the forests, one serialised 2-D vector per node, to an open writer;
// with release, each node's forest is given back once written (while its
// lists are still in cache, where an end-of-run teardown meets them cold).
template <typename Forests>
void putForests(Forests& forests, util::BufferedWriter& w, const std::string& target, bool release) {
    std::vector<std::uint64_t> offsets;
    for (std::size_t x = 0; x < forests.size(); ++x) {
        auto& F = forests[x];
        offsets.assign(1, 0);
        for (const auto& list : F) offsets.push_back(offsets.back() + list.size());
        if (offsets.back() > 2147483647u || offsets.size() > 2147483647u)
            util::stop("Cannot write TCP index file " + target + ": node " + num(x) +
                       " has more forest entries than a count can hold");
        const std::int32_t r = static_cast<std::int32_t>(offsets.back());
        const std::int32_t p = static_cast<std::int32_t>(offsets.size());
        w.write(&r, sizeof r);
        for (const auto& list : F)
            if (!list.empty()) w.write(list.data(), list.size() * sizeof(_WeightEdge));
        w.write(&p, sizeof p);
        w.write(offsets.data(), offsets.size() * sizeof(std::uint64_t));
        if constexpr (!std::is_const<Forests>::value)
            if (release) ForestOfNode().swap(F);
    }
}

void putTCPIndex(const std::vector<std::vector<std::vector<_WeightEdge>>>& forests, util::BufferedWriter& w,
                 const std::string& target) {
    putForests(forests, w, target, false);
}

void openTCPIndex(util::BufferedWriter& w, const std::string& target) {
    w.open(target.c_str(), "w");
    w.setFailureText("Cannot write TCP index file " + target + ": write failed");
}

}  // namespace

namespace {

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

// Checks the row starts and entries of node x's block (shared by both
// readers and the stored read, as readBlockCounts).
void checkBlock(const char* path, std::size_t x, std::size_t deg, const _WeightEdge* records, std::int32_t r,
                const std::uint64_t* offsets, std::int32_t p) {
    if (offsets[0] != 0) refused(path, "row starts do not begin at 0" + nodeTag(x));
    for (std::int32_t i = 1; i < p; ++i)
        if (offsets[i] < offsets[i - 1] || offsets[i] > static_cast<std::uint64_t>(r))
            refused(path, "row start " + num(offsets[i]) + " of row " + num(static_cast<unsigned long long>(i)) +
                              " out of range" + nodeTag(x));
    if (offsets[p - 1] != static_cast<std::uint64_t>(r))
        refused(path, "row starts end at " + num(offsets[p - 1]) + ", not at the record count " + num(r) + nodeTag(x));
    const std::size_t lists = static_cast<std::size_t>(p - 1);
    for (std::size_t a = 0; a < lists; ++a) {
        const _WeightEdge* b = records + offsets[a];
        const _WeightEdge* e = records + offsets[a + 1];
        for (const _WeightEdge* q = b; q != e; ++q) {
            if (q->u != a)
                refused(path, "forest edge " + num(q->u) + "-" + num(q->v) + " stored in list " + num(a) + nodeTag(x));
            if (q->v >= lists || q->v >= deg)
                refused(path, "forest edge " + num(q->u) + "-" + num(q->v) + " names a position beyond the node's list" +
                                  nodeTag(x));
            if (q->v == q->u) refused(path, "forest edge " + num(q->u) + "-" + num(q->v) + " is a loop" + nodeTag(x));
        }
    }
}

// The forest of a checked block.
void fillForest(const _WeightEdge* records, const std::uint64_t* offsets, std::int32_t p, ForestOfNode& F) {
    const std::size_t lists = static_cast<std::size_t>(p - 1);
    F.resize(lists);
    for (std::size_t a = 0; a < lists; ++a) F[a].assign(records + offsets[a], records + offsets[a + 1]);
}

// checkBlock, then the forest made.
void forestFromBlock(const char* path, std::size_t x, std::size_t deg, const _WeightEdge* records, std::int32_t r,
                     const std::uint64_t* offsets, std::int32_t p, ForestOfNode& F) {
    checkBlock(path, x, deg, records, r, offsets, p);
    fillForest(records, offsets, p, F);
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

// The index file read with threads workers, refusing what the serial reader
// refuses with the message it gives first. Per window of whole blocks: one
// thread walks the counts in order; all check the blocks and the forests
// (each with its own checker) and note each node's first problem and its
// third edges; then, node by node in file order, the first problem is
// thrown or the third edges are queued on the one checker that looks them up
// in the batches the serial reader makes.
void readBlocksParallel(const DynamicGraph& g, const char* path, int fd, unsigned long long size,
                        std::vector<ForestOfNode>& loaded, int threads) {
    const std::size_t nodes = g.Edges.size();
    using Query = ForestChecker::Query;
    struct Block {
        std::size_t x;
        std::size_t recordsAt, startsAt;
        BlockCounts c;
        std::exception_ptr error;
        std::vector<Query> queries;
    };
    struct Scratch {
        std::vector<_WeightEdge> records;
        std::vector<std::uint64_t> offsets;
    };
    std::vector<char> buf;
    std::vector<Block> blocks;
    std::vector<Scratch> scratch(static_cast<std::size_t>(threads));
    std::vector<ForestChecker> checkers(static_cast<std::size_t>(threads), ForestChecker(g, path));
    ForestChecker batches(g, path);
    std::size_t window = par::windowShare(kWindowShare) * static_cast<std::size_t>(threads);
    unsigned long long start = 0;  // file offset of the window
    std::size_t x = 0;
    for (;;) {
        const std::size_t len = static_cast<std::size_t>(std::min<unsigned long long>(window, size - start));
        if (buf.size() < len) buf.resize(len);
        const std::size_t part = (len + static_cast<std::size_t>(threads) - 1) / static_cast<std::size_t>(threads);
        std::atomic<bool> shortRead{false};
        par::forStatic(threads, 0, threads, 1, [&](int t) {
            std::size_t b = std::min(len, static_cast<std::size_t>(t) * part);
            const std::size_t e = std::min(len, b + part);
            while (b < e) {
                const ssize_t got = ::pread(fd, buf.data() + b, e - b, static_cast<off_t>(start + b));
                if (got <= 0) {
                    shortRead = true;
                    break;
                }
                b += static_cast<std::size_t>(got);
            }
        });
        if (shortRead) refused(path, "read error (was the file changed while it was read?)");

        // The counts, in file order, up to the first block the window cannot judge.
        blocks.clear();
        WindowBlocks in(buf.data(), size - start);
        std::exception_ptr countsError;
        while (x < nodes && judgeable(buf.data(), in.pos(), len, size - start - in.pos(), g.Edges[x].size())) {
            try {
                const BlockCounts c = readBlockCounts(in, path, x, nodes, g.Edges[x].size());
                blocks.push_back({x, in.recordsAt_, in.startsAt_, c, nullptr, {}});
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

        par::forDynamic(threads, std::size_t{0}, blocks.size(), 64, [&](std::size_t i) {
            const std::size_t t = static_cast<std::size_t>(omp_get_thread_num());
            Scratch& s = scratch[t];
            ForestChecker& checker = checkers[t];
            Block& b = blocks[i];
            try {
                s.records.resize(static_cast<std::size_t>(b.c.r));
                s.offsets.resize(static_cast<std::size_t>(b.c.p));
                if (b.c.r) std::memcpy(s.records.data(), buf.data() + b.recordsAt, s.records.size() * sizeof(_WeightEdge));
                std::memcpy(s.offsets.data(), buf.data() + b.startsAt, s.offsets.size() * sizeof(std::uint64_t));
                forestFromBlock(path, b.x, g.Edges[b.x].size(), s.records.data(), b.c.r, s.offsets.data(), b.c.p,
                                loaded[b.x]);
                checker.queries().clear();
                checker.checkNode(b.x, loaded[b.x]);
                b.queries = checker.queries();
            } catch (...) {
                b.error = std::current_exception();
            }
        });
        for (Block& b : blocks) {
            if (b.error) std::rethrow_exception(b.error);
            auto& q = batches.queries();
            q.insert(q.end(), b.queries.begin(), b.queries.end());
            std::vector<Query>().swap(b.queries);
            if (q.size() >= ForestChecker::kBatch) batches.lookUp();
        }
        if (countsError) std::rethrow_exception(countsError);
        start += in.pos();
        if (x == nodes) break;
    }
    batches.lookUp();
    if (size - start != 0) refused(path, num(size - start) + " trailing bytes after the last node's block");
    char probe;
    if (::pread(fd, &probe, 1, static_cast<off_t>(size)) > 0) refused(path, "the file grew while it was read");
}

}  // namespace

namespace {

// Opens the index file at path for a reader: its size, or the refusal.
unsigned long long openIndexFile(FileHandler& fh, const char* path) {
    if (!path || !fh.tryOpen(path, "rb")) util::stop(std::string(kCannotOpen) + (path ? path : ""));
    struct stat st;
    if (fstat(fileno(fh.fd_), &st) != 0 || !S_ISREG(st.st_mode))
        util::stop(std::string("TCP index file ") + path + " is not a readable regular file" +
                   (S_ISDIR(st.st_mode) ? ": it is a directory" : ""));
    return static_cast<unsigned long long>(st.st_size);
}

// The serial reader's walk and checks over the whole file read in one block,
// which is kept with each node's block offset instead of being made into
// forests.
void readStored(const DynamicGraph& g, const char* path, int fd, unsigned long long size,
                tcp::StoredForests& out) {
    const std::size_t nodes = g.Edges.size();
    // Not cleared first: the read fills every byte.
    std::unique_ptr<char[]> bytes(new char[static_cast<std::size_t>(size) + 1]);
    for (std::size_t got = 0; got < size;) {
        const ssize_t n = ::read(fd, bytes.get() + got, static_cast<std::size_t>(size) - got);
        if (n <= 0) refused(path, "read error (was the file changed while it was read?)");
        got += static_cast<std::size_t>(n);
    }
    std::vector<std::size_t> blockAt(nodes);
    std::vector<_WeightEdge> records;
    std::vector<std::uint64_t> starts;
    WindowBlocks in(bytes.get(), size);
    ForestChecker checker(g, path);
    for (std::size_t x = 0; x < nodes; ++x) {
        blockAt[x] = in.pos();
        const std::size_t deg = g.Edges[x].size();
        const BlockCounts c = readBlockCounts(in, path, x, nodes, deg);
        records.resize(static_cast<std::size_t>(c.r));
        starts.resize(static_cast<std::size_t>(c.p));
        if (c.r) std::memcpy(records.data(), bytes.get() + in.recordsAt_, records.size() * sizeof(_WeightEdge));
        std::memcpy(starts.data(), bytes.get() + in.startsAt_, starts.size() * sizeof(std::uint64_t));
        checkBlock(path, x, deg, records.data(), c.r, starts.data(), c.p);
        checker.check(x, BlockLists{records.data(), starts.data(), static_cast<std::size_t>(c.p - 1)});
    }
    checker.lookUp();
    if (in.left() != 0) refused(path, num(in.left()) + " trailing bytes after the last node's block");
    char probe;
    if (::read(fd, &probe, 1) > 0) refused(path, "the file grew while it was read");
    out.bytes = std::move(bytes);
    out.blockAt.swap(blockAt);
}

}  // namespace

void loadTCPIndexForBatch(TCPGraph& g, const char* path) {
    {
        FileHandler probe;
        if (!path || !probe.tryOpen(path, "rb")) {
            g.BuildTCPGraph(path);
            return;
        }
        // The parallel reader is faster than one thread on the whole file.
        struct stat st;
        if (fstat(fileno(probe.fd_), &st) == 0 && S_ISREG(st.st_mode) &&
            par::threadsFor(static_cast<unsigned long long>(st.st_size), kBytesPerReader) > 1) {
            probe.close();
            g.BuildTCPGraph(path);
            return;
        }
    }
    g.Forest.resize(g.Edges.size());
    console::err(std::string(kLoadingLine) + "\n");
    FileHandler fh;
    const unsigned long long size = openIndexFile(fh, path);
    tcp::StoredForests stored;
    readStored(g, path, fileno(fh.fd_), size, stored);
    std::swap(g.storedForests, stored);
}

struct IndexCheckBeside::State {
    std::string path;
    FileHandler fh;
    unsigned long long size = 0;
    // The rows and position lists of the graph as loaded: all the check reads.
    DynamicGraph graph;
    tcp::StoredForests stored;
    std::exception_ptr error;
    std::thread thread;
    bool opened = false, done = false;

    void read() {
        try {
            readStored(graph, path.c_str(), fileno(fh.fd_), size, stored);
        } catch (...) {
            error = std::current_exception();
        }
        fh.close();
        // The copy is needed no longer: its memory goes before the forests'.
        decltype(graph.Edges)().swap(graph.Edges);
        decltype(graph.NbrPos)().swap(graph.NbrPos);
    }
};

IndexCheckBeside::IndexCheckBeside() : s_(new State) {}

IndexCheckBeside::~IndexCheckBeside() {
    if (s_->thread.joinable()) s_->thread.join();
}

bool IndexCheckBeside::open(TCPGraph& g, const char* path) {
    {
        FileHandler probe;
        if (!path || !probe.tryOpen(path, "rb")) return false;
    }
    g.Forest.resize(g.Edges.size());
    console::err(std::string(kLoadingLine) + "\n");
    s_->path = path;
    s_->size = openIndexFile(s_->fh, path);
    s_->graph.Edges = g.Edges;
    s_->graph.NbrPos = g.NbrPos;
    s_->opened = true;
    return true;
}

void IndexCheckBeside::run() {
    if (!s_->opened || s_->done || s_->thread.joinable()) return;
    State* s = s_.get();
    try {
        s_->thread = std::thread([s] { s->read(); });
    } catch (const std::system_error&) {
        // No thread to be had: finish() reads in the caller's.
    }
}

void IndexCheckBeside::finish(TCPGraph& g) {
    if (!s_->opened) return;
    if (!s_->done) {
        if (s_->thread.joinable())
            s_->thread.join();
        else
            s_->read();
        s_->done = true;
        if (!s_->error) std::swap(g.storedForests, s_->stored);
    }
    if (s_->error) std::rethrow_exception(s_->error);
}

void takeStoredForests(TCPGraph& g) {
    tcp::StoredForests& s = g.storedForests;
    if (!s.pending()) return;
    const std::size_t nodes = s.blockAt.size();
    if (g.Forest.size() < nodes) g.Forest.resize(nodes);
    std::vector<_WeightEdge> records;
    std::vector<std::uint64_t> starts;
    for (std::size_t x = 0; x < nodes; ++x) {
        // Checked when read: counts and row starts are known to fit.
        std::size_t at = s.blockAt[x];
        std::int32_t r, p;
        std::memcpy(&r, s.bytes.get() + at, sizeof r);
        at += sizeof r;
        records.resize(static_cast<std::size_t>(r));
        if (r) std::memcpy(records.data(), s.bytes.get() + at, records.size() * sizeof(_WeightEdge));
        at += records.size() * sizeof(_WeightEdge);
        std::memcpy(&p, s.bytes.get() + at, sizeof p);
        at += sizeof p;
        starts.resize(static_cast<std::size_t>(p));
        std::memcpy(starts.data(), s.bytes.get() + at, starts.size() * sizeof(std::uint64_t));
        ForestOfNode F;
        fillForest(records.data(), starts.data(), p, F);
        g.Forest[x].swap(F);
    }
    s.clear();
}

void DynamicGraph::readTCPIndexFile(const char* path) {
    FileHandler fh;
    const unsigned long long size = openIndexFile(fh, path);
    const std::size_t nodes = Edges.size();
    std::vector<std::vector<std::vector<_WeightEdge>>> loaded(nodes);
    const int threads = par::threadsFor(size, kBytesPerReader);
    if (threads > 1) {
        readBlocksParallel(*this, path, fileno(fh.fd_), size, loaded, threads);
        Forest.swap(loaded);
        return;
    }
    std::setvbuf(fh.fd_, nullptr, _IOFBF, kIoBuffer);
    FileBlocks in(fh, size);
    ForestChecker checker(*this, path);
    for (std::size_t x = 0; x < nodes; ++x) {
        const BlockCounts c = readBlockCounts(in, path, x, nodes, Edges[x].size());
        forestFromBlock(path, x, Edges[x].size(), in.records_.data(), c.r, in.offsets_.data(), c.p, loaded[x]);
        checker.check(x, loaded[x]);
    }
    checker.lookUp();
    if (in.left() != 0) refused(path, num(in.left()) + " trailing bytes after the last node's block");
    if (std::fgetc(fh.fd_) != EOF) refused(path, "the file grew while it was read");
    Forest.swap(loaded);
}

void DynamicGraph::writeTCPIndexFile(const char* path) const {
    const std::string target = path ? path : "";
    util::BufferedWriter w;
    openTCPIndex(w, target);
    putTCPIndex(Forest, w, target);
    w.close();
}

void writeTCPIndexReleasing(DynamicGraph& g, const char* path) {
    const std::string target = path ? path : "";
    util::BufferedWriter w;
    openTCPIndex(w, target);
    putForests(g.Forest, w, target, true);
    w.close();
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
    // The temporary is made before the build, so that a folder where the
    // index cannot be written stops the run before the expensive part.
    util::BufferedWriter w;
    if (path) openTCPIndex(w, path);
    console::err(std::string(kBuildingLine) + "\n");
    BuildTCPGraphInside();
    if (!path) return;
    console::out(std::string(kDumpingLine) + "\n");
    console::flush();
    putTCPIndex(Forest, w, path);
    w.close();
}

}  // namespace kelo
