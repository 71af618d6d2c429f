// Loading, dumping, converting and checking truss files (DynamicGraph).
#include "graph/TrussIndexIO.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <new>
#include <tuple>

#include "graph/Blocks2D.h"
#include "graph/PairOrder.h"
#include "io/BlockIO.h"
#include "io/BufferedWriter.h"
#include "io/Console.h"
#include "io/Error.h"
#include "io/ParallelTextReader.h"
#include "io/TextReader.h"
#include "par/Threads.h"

namespace kelo {

namespace {

// Console lines of this unit.
const char kReadTrussIndex[] = "read truss-index\n";
const char kLoadFromTCPIndex[] = "loadFromTCPIndex \n";
const char kTraceReSize[] = "\"re_size\" = re_size\n";
const char kTraceLoad[] = "\"loadFromkTrussIndex\" = loadFromkTrussIndex\n";
const char kTraceRead[] = "\"read\" = read\n";
const char kTraceFinish[] = "\"loadFromkTrussIndex Finish\" = loadFromkTrussIndex Finish\n";
const char kMaxNodeId[] = "max_Node_id = ";
const char kPassed[] = "passed.\n";
constexpr std::uint32_t kProgressStep = 100000;

void printOut(const std::string& s) {
    console::out(s);
    console::flush();
}

void printErr(const std::string& s) { console::err(s); }

// The carriage return makes each report overwrite the one before; 0 counts as a multiple, so the
// first call of a loop already prints.
void progress(std::uint32_t i) {
    if (i % kProgressStep == 0) console::err("\r" + std::to_string(static_cast<int>(i)));
}

std::string num(long long v) { return std::to_string(v); }

using Triple = std::tuple<int, int, int>;

// "u v t\n": one side of a mismatch that Check prints.
std::string tripleLine(const Triple& t) {
    return num(std::get<0>(t)) + " " + num(std::get<1>(t)) + " " + num(std::get<2>(t)) + "\n";
}

// A file can announce sizes no memory can hold; say so instead of aborting.
template <typename F>
void withMemoryGuard(const char* path, F&& body) {
    try {
        body();
    } catch (const std::bad_alloc&) {
        util::stop(std::string(path ? path : "") + ": not enough memory for the graph this file describes");
    }
}

// Largest node id: ids are written and read back as 32-bit signed numbers.
constexpr long long kMaxNodeIdValue = 2147483647;

// Offset in a binary truss file of record i (after the 4-byte count).
long long recordByte(std::size_t i) { return 4 + 12 * static_cast<long long>(i); }

// A binary file holds exactly its blocks; anything after them is refused.
void refuseTrailingBytes(FileHandler& fh, const char* path, const char* what) {
    // The position is taken before the probing fgetc, so the byte that call consumes is still
    // counted in end - at.
    const long at = std::ftell(fh.fd_);
    if (std::fgetc(fh.fd_) == EOF) return;
    std::fseek(fh.fd_, 0, SEEK_END);
    const long end = std::ftell(fh.fd_);
    util::stop(std::string(path) + ": byte " + num(at) + ": " + num(end - at) + " trailing bytes after " + what);
}

// Reports a bad token of edge record k (0-based) of m. Reader: TextReader or
// ParallelTextReader, which report alike.
template <typename Reader>
[[noreturn]] void badRecordToken(const Reader& in, util::TextReader::Status st, long long k, long long m,
                                 const char* field) {
    // Only an end of file is reported against the whole file, with k as the number of complete
    // records; the other cases are reported at the token itself.
    if (st == util::TextReader::End)
        in.failFile("file ends before the " + num(m) + " announced edge lines (found " + num(k) + ")");
    std::string what = std::string(field) + " of edge line " + num(k + 1);
    if (st == util::TextReader::OutOfRange)
        in.fail(what + " is out of the 32-bit integer range: \"" + in.badToken() + "\"");
    in.fail(what + " is not an integer: \"" + in.badToken() + "\"");
}

// Ids a header may announce beyond the largest one its edge lines use (nodes
// without edges): each costs its empty lists, so a short file cannot make the
// loader build tens of millions of them.
constexpr long long kSpareNodeIds = 1LL << 20;

// The line of the token that starts edge record k (0-based), found by reading
// the file again: only needed for a message, so the records keep no lines.
unsigned long long lineOfRecord(const char* path, bool header, std::uint32_t k) {
    util::TextReader in;
    if (!in.open(path)) return 0;
    long long v = 0;
    // A record is three tokens and a header two: with a header, record 4 starts after 2 + 12 = 14
    // tokens. The caller passes the edge id as k, which works because ids are given out in record
    // order.
    const unsigned long long skip = (header ? 2ULL : 0ULL) + 3ULL * k;
    for (unsigned long long i = 0; i < skip; ++i)
        if (in.next(v) != util::TextReader::Ok) return 0;
    if (in.next(v) != util::TextReader::Ok) return 0;
    return in.line();
}

// Truss numbers the graph cannot have: an edge in t - 2 triangles of the
// t-truss has at least t - 1 neighbours at each end.
void refuseImpossibleTruss(const DynamicGraph& g, const char* path, bool header) {
    // The list lengths serve as degrees, so this can run only after the lists are built and
    // repeated edges have been refused.
    std::vector<std::uint32_t> degree(g.Edges.size());
    for (std::size_t v = 0; v < g.Edges.size(); ++v) degree[v] = static_cast<std::uint32_t>(g.Edges[v].size());
    for (std::uint32_t x = 0; x < g.Edges.size(); ++x)
        for (const _WeightNodeEdge& e : g.Edges[x]) {
            // An edge stands in the lists of both its ends; it is tested from the smaller one
            // only.
            if (e.node < x) continue;
            // In a lone triangle both ends of an edge have degree 2, so the bound is 3: truss
            // number 3 passes and 4 is refused.
            const long long bound = static_cast<long long>(std::min(degree[x], degree[e.node])) + 1;
            if (e.truss > bound)
                util::stop(std::string(path) + ": line " + num(lineOfRecord(path, header, e.id)) + ": truss number " +
                           num(e.truss) + " of edge " + num(x) + " " + num(e.node) + " exceeds min(degree) + 1 = " +
                           num(bound));
        }
}

// Reader: TextReader or ParallelTextReader.
template <typename Reader>
void loadTrussIndexWith(Reader& in, DynamicGraph& g, const char* path, long long inc, const DynamicGraph::NodePairs* coming) {
    // With a null path, or when open returns false, the function returns before it has touched g.
    if (!path || !in.open(path)) return;

    // The dumps write "u v t" lines without a header; a first line of three
    // numbers cannot be the header "n m". A file without any number is the
    // empty graph (the dump of a graph without edges).
    const int firstLine = in.tokensOnFirstLine();
    const bool header = firstLine != 3 && firstLine != 0;
    util::TextReader::Status st;
    int n = 0, m = 0;
    // Without a header n and m stay 0, and both the loop below and the node count must avoid
    // relying on them.
    if (header) {
        if ((st = in.nextInt(n)) != util::TextReader::Ok || (st = in.nextInt(m)) != util::TextReader::Ok) {
            if (st == util::TextReader::End) in.failFile("file ends inside the header \"n m\"");
            in.fail("header value is not an integer: \"" + in.badToken() + "\"");
        }
        if (n <= 0) in.fail("header: node count " + num(n) + " is not positive");
        if (m < 0) in.fail("header: edge count " + num(m) + " is not positive");
    }
    const long long slotsOver = inc;
    // The count is added to the number of records to size the per-edge arrays, so it must not
    // shrink them below the edges read.
    if (slotsOver < 0) in.failFile("the number of extra edge slots (" + num(inc) + ") is negative");

    std::vector<TrussRecord> recs;
    // A record takes at least 6 bytes, so a short file cannot make us
    // reserve far more than it holds.
    const unsigned long long fit = in.fileSize() / 6 + 1;
    const unsigned long long want = header ? static_cast<unsigned long long>(m) : fit;
    recs.reserve(static_cast<std::size_t>(std::min(want, fit)));
    // Without a header n is only known at the end: keys are made for ids of
    // 31 bits and remade for the real n below.
    const std::uint32_t un = header ? static_cast<std::uint32_t>(n) : 0x80000000u;
    const unsigned bits = keyBits(un);
    std::uint32_t maxId = 0;
    // With a header exactly m records are read. Without one the loop has no count, and the only
    // normal way out is an end of file in front of a first endpoint.
    for (long long k = 0; !header || k < m; ++k) {
        int a, b, t;
        if ((st = in.nextInt(a)) != util::TextReader::Ok) {
            // The end of the file is acceptable only here, between two records; after a first or
            // second endpoint it means a truncated line.
            if (!header && st == util::TextReader::End) break;
            badRecordToken(in, st, k, m, "first endpoint");
        }
        if ((st = in.nextInt(b)) != util::TextReader::Ok) {
            if (!header && st == util::TextReader::End) in.failFile("file ends inside edge line " + num(k + 1));
            badRecordToken(in, st, k, m, "second endpoint");
        }
        if ((st = in.nextInt(t)) != util::TextReader::Ok) {
            if (!header && st == util::TextReader::End) in.failFile("file ends inside edge line " + num(k + 1));
            badRecordToken(in, st, k, m, "truss number");
        }
        // The conversion turns a negative id into a huge one, -1 into 4294967295, so with a header
        // the single comparison with un refuses both negative and too large ids.
        const std::uint32_t ua = static_cast<std::uint32_t>(a), ub = static_cast<std::uint32_t>(b);
        if (header && (ua >= un || ub >= un))
            in.fail("endpoint " + num(ua >= un ? a : b) + " of edge line " + num(k + 1) +
                    " is not below the node count " + num(n));
        // There is no node count to compare with yet, so the sign is tested directly; it also
        // keeps ids within the 31 bits the provisional keys have room for.
        if (!header && (a < 0 || b < 0))
            in.fail("endpoint " + num(a < 0 ? a : b) + " of edge line " + num(k + 1) + " is negative");
        if (ua == ub) in.fail("edge line " + num(k + 1) + " is a self-loop " + num(a) + " " + num(b));
        if (t < 2) in.fail("truss number " + num(t) + " of edge line " + num(k + 1) + " is below 2");
        maxId = std::max(maxId, std::max(ua, ub));
        // The record index k becomes the edge id. Error messages count from 1 and add one to it.
        recs.push_back(makeTrussRecord(ua, ub, static_cast<std::uint32_t>(k), t, bits));
    }
    if (header) {
        // A header of 2000000 nodes whose largest used id is 99 gives used = 100; the 1999900
        // spare ids exceed 1048576 and the file is refused. This comes before the builder
        // allocates anything per node.
        const long long used = recs.empty() ? 0 : static_cast<long long>(maxId) + 1;
        if (n - used > kSpareNodeIds) {
            in.close();
            util::stop(std::string(path) + ": line 1: header: node count " + num(n) + " is more than " +
                       num(kSpareNodeIds) + " above the node ids the edge lines use (" +
                       (recs.empty() ? std::string("none") : "largest " + num(maxId)) + ")");
        }
    }
    // A file without header and records gives 0 nodes; otherwise the largest id seen sets the
    // count.
    const std::uint32_t nodes = header ? un : (recs.empty() ? 0 : maxId + 1);
    if (!header) {
        const unsigned realBits = keyBits(nodes);
        // The low part of a key is the larger end and the rest the smaller end. For 5 nodes
        // realBits is 3, so edge 2 4 goes from (2 << 31) | 4 to (2 << 3) | 4 = 20. Narrower keys
        // also mean fewer sorting passes.
        const std::uint64_t low = (std::uint64_t{1} << bits) - 1;
        for (auto& r : recs) r.key = ((r.key >> bits) << realBits) | (r.key & low);
    }
    in.close();
    const long long slots = static_cast<long long>(recs.size()) + slotsOver;
    // Counts for each node the coming pairs that touch it, so that its lists can be sized with
    // them in mind. Self-pairs and pairs with an id outside the graph are skipped, as they would
    // index past the array or name no edge. The vector stays empty when no pairs are given.
    std::vector<std::uint32_t> room;
    if (coming && !coming->empty()) {
        room.assign(nodes, 0);
        for (const auto& pr : *coming) {
            if (pr.first == pr.second || pr.first >= nodes || pr.second >= nodes) continue;
            ++room[pr.first];
            ++room[pr.second];
        }
    }
    buildFromTrussRecords(g, nodes, recs, slots, path, room);
    // Comes last because the degrees it compares with exist only once the lists are filled.
    refuseImpossibleTruss(g, path, header);
}

// Less text than this per thread is read by one.
constexpr unsigned long long kBytesPerReader = 1ull << 20;
// Text per thread and window of the parallel reader.
constexpr std::size_t kReaderWindowShare = std::size_t{4} << 20;

// A failing stat gives 0 here instead of an error; the reader that opens the path afterwards deals
// with the file itself.
unsigned long long fileBytes(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0 ? static_cast<unsigned long long>(st.st_size) : 0;
}

// The console line goes out before the file is opened. Both readers then run through the same
// template, so checks and messages do not depend on the number of threads.
void loadTrussIndexText(DynamicGraph& g, const char* path, long long inc, const DynamicGraph::NodePairs* coming = nullptr) {
    printOut(kReadTrussIndex);
    const int threads = util::ParallelTextReader::suits(path) ? par::threadsFor(fileBytes(path), kBytesPerReader) : 1;
    if (threads > 1) {
        util::ParallelTextReader in(threads, par::windowShare(kReaderWindowShare));
        loadTrussIndexWith(in, g, path, inc, coming);
    } else {
        util::TextReader in;
        loadTrussIndexWith(in, g, path, inc, coming);
    }
}

}  // namespace

// Finds the smallest width, at least 1 and at most 32, that holds all ids below n: 5 and 8 nodes
// need 3 bits, 9 need 4. Two ids of this width always fit into one 64-bit key. Code that makes
// keys and code that unpacks them must pass the same n.
unsigned keyBits(std::uint32_t n) {
    unsigned bits = 1;
    while (bits < 32 && (std::uint64_t{1} << bits) < n) ++bits;
    return bits;
}

namespace {

// Stable LSD radix sort of the records by key (the low keyBitsTotal bits),
// with few enough buckets per pass that every write stream stays in cache.
void radixSortByKey(std::vector<TrussRecord>& recs, unsigned keyBitsTotal) {
    const std::size_t m = recs.size();
    if (m < 2) return;
    // The key is cut into digits of at most 12 bits, spread evenly. A million nodes need 20 bits
    // per id, so 40 in all: that gives 4 passes of 10 bits with 1024 buckets each, instead of
    // three full passes and a short one.
    const unsigned passes = (keyBitsTotal + 11) / 12;
    const unsigned digit = (keyBitsTotal + passes - 1) / passes;
    const std::size_t buckets = std::size_t{1} << digit;
    const std::uint64_t mask = buckets - 1;
    // One sweep counts the digits for all passes. This works because a pass only reorders the
    // records and so leaves the counts of the later digits as they are.
    std::vector<std::size_t> count(buckets * passes, 0);
    for (const auto& r : recs)
        for (unsigned p = 0; p < passes; ++p) ++count[p * buckets + ((r.key >> (p * digit)) & mask)];
    std::vector<TrussRecord> other(m);
    TrussRecord* src = recs.data();
    TrussRecord* dst = other.data();
    for (unsigned p = 0; p < passes; ++p) {
        std::size_t* c = &count[p * buckets];
        // If the bucket of the first record holds all m records, the digit is the same everywhere.
        // Skipping the pass also skips the swap, so src still points to the current order.
        if (c[src[0].key >> (p * digit) & mask] == m) continue;  // one digit value: nothing moves
        std::size_t sum = 0;
        // Turns the counts into start positions: 3, 0, 2 becomes 0, 3, 3.
        for (std::size_t b = 0; b < buckets; ++b) {
            const std::size_t k = c[b];
            c[b] = sum;
            sum += k;
        }
        const unsigned shift = p * digit;
        // Records are taken front to back and each bucket fills upwards, so equal digits keep
        // their order. The later passes rely on this to preserve what the earlier digits sorted.
        for (std::size_t i = 0; i < m; ++i) dst[c[(src[i].key >> shift) & mask]++] = src[i];
        std::swap(src, dst);
    }
    // After an odd number of passes that moved records the sorted data lies in the second buffer,
    // so the vectors change places.
    if (src != recs.data()) recs.swap(other);
}

// Fewer records than this per thread are built into lists by one.
constexpr std::size_t kRecordsPerBuilder = 1 << 16;

// Where the next entries of one node go while the lists are filled.
struct NodeFill {
    // The two pointers run in parallel: slot i of rev belongs to slot i of edges. They point into
    // vectors that must not be resized while filling.
    _WeightNodeEdge* edges;
    unsigned* rev;
    std::uint32_t low;  // next slot for a neighbour below the node
    std::uint32_t high;  // next slot for a neighbour above the node
};

}  // namespace

void buildFromTrussRecords(DynamicGraph& g, std::uint32_t n, std::vector<TrussRecord>& recs, long long slots,
                           const char* path, const std::vector<std::uint32_t>& room) {
    const int threads = par::threadsFor(recs.size(), kRecordsPerBuilder);
    // Large inputs go to the parallel builder with the same arguments; the rest of this function
    // is the single-threaded way.
    if (threads > 1) return buildFromTrussRecordsParallel(g, n, recs, slots, path, threads, room);
    const std::size_t m = recs.size();
    const unsigned bits = keyBits(n);
    // Masks out the larger end of an edge; shifting by bits gives the smaller one. Both are right
    // only if the keys were made with keyBits(n) for this n.
    const std::uint64_t lowMask = (std::uint64_t{1} << bits) - 1;
    g.n = n;

    // Sorted by (smaller end a, larger end b), the records give every list
    // in neighbour order: Edges[a] receives its neighbours above a in
    // increasing b, one list after the other, and Edges[b] receives its
    // neighbours below b in increasing a. Neighbours below a node come first
    // in its list, so the lists end up sorted without any per-list sort.
    radixSortByKey(recs, 2 * bits);

    std::vector<NodeFill> fill(n);
    {
        // Each record adds one neighbour above its smaller end and one below its larger end. The
        // two counts fix the length of a list and the place where its upper part begins.
        std::vector<std::uint32_t> below(n, 0), above(n, 0);
        for (const auto& r : recs) {
            ++above[r.key >> bits];
            ++below[r.key & lowMask];
        }
        g.Edges.assign(n, {});
        g.RevPos.assign(n, {});
        for (std::uint32_t x = 0; x < n; ++x) {
            sizeWithRoom(g.Edges[x], static_cast<std::size_t>(below[x]) + above[x], room, x);
            sizeWithRoom(g.RevPos[x], static_cast<std::size_t>(below[x]) + above[x], room, x);
            // A node 5 with neighbours 2, 3 and 9 has below = 2: slots 0 and 1 take 2 and 3, and
            // slot 2 takes 9. The two cursors start at 0 and 2 and never meet the other's part.
            fill[x] = {g.Edges[x].data(), g.RevPos[x].data(), 0, below[x]};
        }
    }
    // Only m entries exist now, but the capacity covers all slots, so edges appended up to that
    // number do not move the array.
    g.EdgePos.reserve(std::max<std::size_t>(m, static_cast<std::size_t>(slots)));
    g.EdgePos.resize(m);
    auto* edgePos = g.EdgePos.data();

    // Fetching runs in two stages. The fill state of the record 16 ahead is requested first, so
    // that it is likely at hand when, 8 records later, it is read to find the slots to request.
    // These are hints only: a cursor may still move before the record's turn without affecting the
    // result.
    constexpr std::size_t kAhead = 8;
    for (std::size_t k = 0; k < m; ++k) {
        // The lists of b are scattered; fetch their fill state and slots early.
        if (k + 2 * kAhead < m) __builtin_prefetch(&fill[recs[k + 2 * kAhead].key & lowMask]);
        if (k + kAhead < m) {
            const TrussRecord& f = recs[k + kAhead];
            const NodeFill& nf = fill[f.key & lowMask];
            __builtin_prefetch(nf.edges + nf.low, 1);
            __builtin_prefetch(nf.rev + nf.low, 1);
            __builtin_prefetch(edgePos + f.id, 1);
        }
        const TrussRecord& r = recs[k];
        const std::uint32_t a = static_cast<std::uint32_t>(r.key >> bits);
        const std::uint32_t b = static_cast<std::uint32_t>(r.key & lowMask);
        // After sorting, two records of one edge are adjacent, so comparing with the previous key
        // finds any repeat. The ids plus one give the edge lines, put in order with min and max
        // for the message.
        if (k != 0 && recs[k - 1].key == r.key)
            util::stop(std::string(path ? path : "") + ": edge " + num(a) + " " + num(b) +
                       " is listed more than once (edge lines " + num(std::min(recs[k - 1].id, r.id) + 1LL) + " and " +
                       num(std::max(recs[k - 1].id, r.id) + 1LL) + ")");
        NodeFill& fa = fill[a];
        NodeFill& fb = fill[b];
        // The entry for b goes into the upper part of a's list and the entry for a into the lower
        // part of b's list. Both positions are needed before either reverse entry can be written.
        const std::uint32_t pa = fa.high++, pb = fb.low++;
        fa.edges[pa] = {b, r.id, r.truss};
        fb.edges[pb] = {a, r.id, r.truss};
        // Keeps the rule that the entry at Edges[a][pa] has its twin at Edges[b][RevPos[a][pa]],
        // and the same the other way round.
        fa.rev[pa] = pb;
        fb.rev[pb] = pa;
        // An edge id leads to its entry in the list of the smaller end; the twin is reached from
        // there through RevPos.
        edgePos[r.id] = {a, pa};
    }
    std::vector<NodeFill>().swap(fill);
    // The vector belongs to the caller, who finds it empty afterwards.
    std::vector<TrussRecord>().swap(recs);

    g.identityPositions(1);
    // Unlike EdgePos, these arrays get an entry for every slot at once, the ids not yet used
    // included.
    g.EdgeStamp.assign(static_cast<std::size_t>(slots), 0);
    g.EdgeSup.assign(static_cast<std::size_t>(slots), 0);
}

void DynamicGraph::loadFromkTrussIndex(const char* path) {
    withMemoryGuard(path, [&] { loadTrussIndexText(*this, path, 0); });
}

void DynamicGraph::loadFromkTrussIndexInc(const char* path, int inc, const NodePairs* coming) {
    withMemoryGuard(path, [&] { loadTrussIndexText(*this, path, inc, coming); });
}

// Row d of the file lists the neighbours of node d, so each edge appears in two rows. The first
// pass copies the rows and gives out ids, the second builds a sorted lookup for each row, the
// third pairs the two entries of an edge, and the last looks for entries left without a partner.
// Later passes depend on the checks of the earlier ones.
void DynamicGraph::loadFromTCPIndex(const char* path, bool) {
    withMemoryGuard(path, [&] {
        printErr(kLoadFromTCPIndex);
        FileHandler fh;
        if (!path || !fh.tryOpen(path, "rb")) return;
        IO::refuseDirectory(fh, path);
        const std::string file(path);
        vector2d<_WeightEdge> v;
        IO::read2D(fh, v, path);
        refuseTrailingBytes(fh, path, "the 2-D vector");
        fh.close();

        // The offsets hold one entry more than there are rows: row d spans offsets[d] up to, but
        // not including, offsets[d + 1].
        const std::uint32_t rows = static_cast<std::uint32_t>(v.offsets.size() - 1);
        n = rows;
        Edges.assign(rows, {});
        NbrPos.assign(rows, {});
        RevPos.assign(rows, {});
        for (std::uint32_t d = 0; d < rows; ++d) {
            const unsigned long b = v.offsets[d], e = v.offsets[d + 1];
            auto& ed = Edges[d];
            ed.reserve(e - b);
            RevPos[d].assign(e - b, 0);
            for (unsigned long k = b; k < e; ++k) {
                const _WeightEdge& r = v.data[k];
                if (r.v >= rows)
                    util::stop(file + ": row " + num(d) + ": neighbour " + num(r.v) + " is not below the row count " +
                               num(rows));
                if (r.v == d) util::stop(file + ": row " + num(d) + ": self-loop");

                std::uint32_t id = kTombstone;  // set when the twin in the smaller row is paired
                // Only the row of the smaller end gives out an id, so an edge gets one id although
                // it is listed twice. Ids follow the order of the rows.
                if (r.v > d) {
                    id = static_cast<std::uint32_t>(EdgePos.size());
                    EdgePos.emplace_back(d, static_cast<unsigned>(ed.size()));
                }
                ed.push_back({r.v, id, r.weight});
            }
        }
        // Frees only the records; the offsets are still needed below to name the byte of a bad
        // truss number.
        std::vector<_WeightEdge>().swap(v.data);
        printErr(kTraceReSize);

        for (std::uint32_t i = 0; i < rows; ++i) {
            progress(i);
            const auto& ei = Edges[i];
            auto& nb = NbrPos[i];
            nb.reserve(ei.size());
            // Edges keeps the order of the file, so each neighbour is stored with its position
            // there. Once sorted by neighbour, the pairs allow a binary search, and repeated
            // neighbours stand side by side.
            for (std::uint32_t j = 0; j < ei.size(); ++j) nb.emplace_back(ei[j].node, j);
            std::sort(nb.begin(), nb.end(), util::KeyValueCmp<unsigned, unsigned>);
            for (std::size_t j = 1; j < nb.size(); ++j)
                if (nb[j].first == nb[j - 1].first)
                    util::stop(file + ": row " + num(i) + ": neighbour " + num(nb[j].first) + " is listed twice");
        }

        for (std::uint32_t k = 0; k < rows; ++k) {
            auto& ek = Edges[k];
            for (std::uint32_t l = 0; l < ek.size(); ++l) {
                const std::uint32_t y = ek[l].node;
                // Each edge is paired once, from its smaller end. y cannot equal k, since
                // self-loops were refused above.
                if (y < k) continue;
                const auto& ny = NbrPos[y];
                // Position 0 is the smallest possible, so the search lands on the entry for k if
                // row y has one.
                auto it = std::lower_bound(ny.begin(), ny.end(), std::make_pair(k, 0u),
                                           util::KeyValueCmp<unsigned, unsigned>);
                if (it == ny.end() || it->first != k)
                    util::stop(file + ": edge " + num(k) + " " + num(y) + " is listed in row " + num(k) + " only");
                const unsigned e = it->second;
                // The truss number is stored in both rows, and the two copies must agree before
                // either is used.
                if (Edges[y][e].truss != ek[l].truss)
                    util::stop(file + ": edge " + num(k) + " " + num(y) + " has truss number " + num(ek[l].truss) +
                               " in row " + num(k) + " and " + num(Edges[y][e].truss) + " in row " + num(y));
                const int t = ek[l].truss;
                // The row lengths are true degrees here, because repeated neighbours were refused.
                // Ends with 3 and 5 neighbours allow a truss number of at most 4.
                const long long bound = static_cast<long long>(std::min(ek.size(), Edges[y].size())) + 1;
                if (t < 2 || t > bound)
                    util::stop(file + ": byte " + num(4 + 12 * static_cast<long long>(v.offsets[k] + l)) + " (row " +
                               num(k) + "): truss number " + num(t) + " of edge " + num(k) + " " + num(y) +
                               (t < 2 ? std::string(" is below 2") : " exceeds min(degree) + 1 = " + num(bound)));
                // Links the two entries to each other and hands the id to the one in the larger
                // row, replacing its tombstone mark.
                RevPos[k][l] = e;
                RevPos[y][e] = l;
                Edges[y][e].id = ek[l].id;
            }
        }
        // The pairing starts from smaller ends and so cannot notice an edge that only the larger
        // row lists. Such an entry still has the tombstone id.
        for (std::uint32_t y = 0; y < rows; ++y)
            for (const auto& en : Edges[y])
                if (en.id == kTombstone)
                    util::stop(file + ": edge " + num(en.node) + " " + num(y) + " is listed in row " + num(y) + " only");
    });
}



namespace {

// Writes one line per edge, ordered by smaller and then larger end. With offset 1 the edge 0 3
// comes out as 1 4. The lines have no header.
void dumpEdges(DynamicGraph& g, const char* path, int offset, bool withTruss) {
    util::BufferedWriter w;
    w.open(path, "w");
    // Unsigned addition wraps around, so a negative offset works too: -1 becomes 4294967295, and
    // adding it to 5 gives 4.
    const unsigned off = static_cast<unsigned>(offset);
    auto byNode = [](const _WeightNodeEdge& a, const _WeightNodeEdge& b) { return a.node < b.node; };
    for (std::uint32_t i = 0; i < g.Edges.size(); ++i) {
        auto& ei = g.Edges[i];
        // Sorting is done in the graph's own lists, not in a copy, and is skipped for lists that
        // are already in order.
        if (!std::is_sorted(ei.begin(), ei.end(), byNode)) std::sort(ei.begin(), ei.end(), byNode);
        for (const auto& e : ei) {
            // The entry in the larger end's list is passed over so that an edge is written once;
            // deleted entries carry the tombstone id.
            if (e.id == kTombstone || e.node <= i) continue;
            w.putInt(static_cast<int>(i + off));
            w.put(' ');
            w.putInt(static_cast<int>(e.node + off));
            if (withTruss) {
                w.put(' ');
                w.putInt(e.truss);
            }
            w.put('\n');
        }
    }
    w.close();
}

}  // namespace

// Three numbers on the first line are what loadTrussIndexWith recognises as a file without header,
// so the output with offset 0 can be loaded again.
void DynamicGraph::dumpTrussIntoTXT(const char* path, int offset) { dumpEdges(*this, path, offset, true); }

void DynamicGraph::dumpSortedEdgeIntoTXT(const char* path, int offset) { dumpEdges(*this, path, offset, false); }

// Reads and checks the binary records, builds plain neighbour lists from them and writes these as
// text next to the input, with _txt added to its name. It replaces n and Edges of this graph on
// the way; the reverse and edge positions are not built, as the dump does not use them.
void DynamicGraph::convertTrussBin2Txt(const char* path, int offset) {
    withMemoryGuard(path, [&] {
        printErr(kTraceLoad);
        FileHandler probe;
        // A path that cannot be opened skips the whole conversion, and just the first and last
        // trace lines are printed.
        if (path && probe.tryOpen(path, "rb")) {
            probe.close();
            printErr(std::string(path) + "\n");
            std::vector<_WeightEdge> recs;
            {
                FileHandler fh;
                fh.open(path, "rb");
                IO::readVector(fh, recs, path);
                refuseTrailingBytes(fh, path, "the records");
            }
            printErr(kTraceRead);
            // minId starts at the largest value so that the first record replaces it. Both
            // extremes are needed for the offset check: a negative offset can push the smallest id
            // below 0, a positive one the largest above the limit.
            std::uint32_t maxId = 0, minId = 0xFFFFFFFFu;
            for (std::size_t i = 0; i < recs.size(); ++i) {
                const _WeightEdge& r = recs[i];
                const std::uint32_t hi = std::max(r.u, r.v);
                if (hi > kMaxNodeIdValue)
                    util::stop(std::string(path) + ": byte " + num(recordByte(i)) + ": node id " + num(hi) +
                               " is above " + num(kMaxNodeIdValue));
                if (r.u == r.v)
                    util::stop(std::string(path) + ": byte " + num(recordByte(i)) + ": self-loop " + num(r.u) + " " +
                               num(r.v));
                if (r.weight < 2)
                    util::stop(std::string(path) + ": byte " + num(recordByte(i)) + ": truss number " +
                               num(r.weight) + " of edge " + num(r.u) + " " + num(r.v) + " is below 2");
                maxId = std::max(maxId, hi);
                minId = std::min(minId, std::min(r.u, r.v));
            }
            // Every id written is id + offset: it must stay a node id.
            if (!recs.empty() && (static_cast<long long>(minId) + offset < 0 ||
                                  static_cast<long long>(maxId) + offset > kMaxNodeIdValue))
                util::stop(std::string(path) + ": offset " + num(offset) + " takes node id " +
                           num(static_cast<long long>(offset) < 0 ? minId : maxId) + " to " +
                           num((offset < 0 ? static_cast<long long>(minId) : static_cast<long long>(maxId)) + offset) +
                           ", outside 0 .. " + num(kMaxNodeIdValue));
            n = maxId + 1;
            printErr(kMaxNodeId + std::to_string(maxId) + "\n");

            // The bound on a truss number needs the degrees of both ends, which are known only
            // after all records have been counted. That is why the truss numbers are tested
            // against it in a second loop.
            std::vector<std::uint32_t> deg(static_cast<std::size_t>(maxId) + 1, 0);
            for (const auto& r : recs) {
                ++deg[r.u];
                ++deg[r.v];
            }
            for (std::size_t i = 0; i < recs.size(); ++i) {
                const _WeightEdge& r = recs[i];
                const long long bound = static_cast<long long>(std::min(deg[r.u], deg[r.v])) + 1;
                if (r.weight > bound)
                    util::stop(std::string(path) + ": byte " + num(recordByte(i)) + ": truss number " +
                               num(r.weight) + " of edge " + num(r.u) + " " + num(r.v) +
                               " exceeds min(degree) + 1 = " + num(bound));
            }
            Edges.assign(static_cast<std::size_t>(maxId) + 1, {});
            // The degrees are the exact list lengths, so the filling below does not reallocate.
            for (std::size_t i = 0; i < Edges.size(); ++i) Edges[i].reserve(deg[i]);
            std::vector<std::uint32_t>().swap(deg);
            // Only the text is wanted: any id other than the tombstone will do.
            const std::uint32_t e = static_cast<std::uint32_t>(EdgePos.size());
            for (const auto& r : recs) {
                // A record may name its ends in either order. The edge is entered in both lists,
                // though the dump writes it from the smaller end only.
                const std::uint32_t x = std::min(r.u, r.v), y = std::max(r.u, r.v);
                Edges[x].push_back({y, e, r.weight});
                Edges[y].push_back({x, e, r.weight});
            }
            std::vector<_WeightEdge>().swap(recs);
            printErr(kTraceReSize);
            auto byNode = [](const _WeightNodeEdge& a, const _WeightNodeEdge& b) { return a.node < b.node; };
            for (std::uint32_t i = 0; i < Edges.size(); ++i) {
                progress(i);
                std::sort(Edges[i].begin(), Edges[i].end(), byNode);
            }
            // The lists have just been sorted by neighbour, so the dump finds them in order and
            // goes straight to writing.
            dumpTrussIntoTXT((std::string(path) + "_txt").c_str(), offset);
        }
        printErr(kTraceFinish);
    });
}



// Compares the graph with a reference text file of lines "a b s" after a header "n m l". Both
// sides become sorted lists of (smaller end, larger end, truss number), so the order of lines and
// of ends does not matter. The graph is left unchanged; the check stops with a message at a
// malformed file or after listing the differences.
void DynamicGraph::Check(const char* path) const {
    const std::string file(path ? path : "");
    auto failCheck = [&](const std::string& why) { util::stop("Check failed: " + file + ": " + why); };
    util::TextReader in;
    if (!path || !in.open(path)) util::stop("Cannot Open File: " + file);
    int rn = 0, rm = 0, rl = 0;
    util::TextReader::Status st;
    if ((st = in.nextInt(rn)) != util::TextReader::Ok || (st = in.nextInt(rm)) != util::TextReader::Ok ||
        (st = in.nextInt(rl)) != util::TextReader::Ok) {
        if (st == util::TextReader::End) in.failFile("file ends inside the header \"n m l\"");
        in.fail("header value is not an integer: \"" + in.badToken() + "\"");
    }
    if (rn <= 0) in.fail("header: node count " + num(rn) + " is not positive");
    if (rm <= 0) in.fail("header: edge count " + num(rm) + " is not positive");
    if (rm > rl) in.fail("header: edge count " + num(rm) + " exceeds " + num(rl));

    std::vector<Triple> answer;
    // The shortest record, such as "0 1 0" at the very end, takes 5 bytes, so the file size limits
    // what an exaggerated edge count can reserve.
    answer.reserve(static_cast<std::size_t>(std::min<unsigned long long>(rm, in.fileSize() / 5 + 1)));
    for (long long k = 0; k < rm; ++k) {
        int a, b, s;
        if ((st = in.nextInt(a)) != util::TextReader::Ok) badRecordToken(in, st, k, rm, "first endpoint");
        if ((st = in.nextInt(b)) != util::TextReader::Ok) badRecordToken(in, st, k, rm, "second endpoint");
        if ((st = in.nextInt(s)) != util::TextReader::Ok) badRecordToken(in, st, k, rm, "level");
        // Ordering the ends lets one test on each side cover both: the smaller must not be
        // negative, the larger must be below rn.
        const int lo = std::min(a, b), hi = std::max(a, b);
        if (lo < 0 || hi >= rn)
            in.fail("endpoint " + num(lo < 0 ? lo : hi) + " of edge line " + num(k + 1) +
                    " is outside 0 .. " + num(rn - 1));
        // The file stores levels that start two below the truss number: level 0 is truss number 2,
        // level 1 is 3.
        answer.emplace_back(lo, hi, s + 2);
    }
    in.close();
    std::sort(answer.begin(), answer.end());
    for (std::size_t j = 1; j < answer.size(); ++j)
        if (!(answer[j - 1] < answer[j]))
            failCheck("edge " + num(std::get<0>(answer[j])) + " " + num(std::get<1>(answer[j])) +
                      " is listed more than once");

    std::vector<Triple> result;
    // Here an edge is taken from the list of its larger end i, which gives the same triple form as
    // above. Deleted entries are left out.
    for (std::uint32_t i = 0; i < Edges.size(); ++i)
        for (const auto& e : Edges[i])
            if (e.id != kTombstone && e.node < i) {
                if (e.node >= Edges.size()) failCheck("graph node " + num(e.node) + " is out of range");
                result.emplace_back(static_cast<int>(e.node), static_cast<int>(i), e.truss);
            }
    std::sort(result.begin(), result.end());

    // The loop below indexes both lists with the same j, so their lengths must agree first.
    if (answer.size() != result.size())
        failCheck("reference lists " + num(static_cast<long long>(answer.size())) + " edges, the graph holds " +
                  num(static_cast<long long>(result.size())));
    std::size_t diff = 0;
    for (std::size_t j = 0; j < answer.size(); ++j) {
        // Both lists are sorted, so equal edge sets line up position by position. A differing pair
        // is printed with the reference line first and the graph's line second.
        if (answer[j] == result[j]) continue;
        ++diff;
        console::out(tripleLine(answer[j]) + tripleLine(result[j]));
    }
    console::flush();
    // The stop comes after the loop and the flush, so that all differences are shown and not just
    // the first.
    if (diff) failCheck(num(static_cast<long long>(diff)) + " of " + num(static_cast<long long>(answer.size())) +
                        " edges differ from the reference");
    printOut(kPassed);
}

}  // namespace kelo
