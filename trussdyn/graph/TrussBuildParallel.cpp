// The graph of a truss index load built by several threads: the same lists,
// ids and positions as buildFromTrussRecords, in other steps. The serial
// build fills the lists of both ends of each record as it walks the sorted
// records; here the lists above each node come from the records sorted by
// (a, b), and the lists below each node from a second, stable sort of the
// record indexes by b, so that every slot has one writer.
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "graph/TrussIndexIO.h"
#include "io/Error.h"
#include "par/Region.h"
#include "par/Threads.h"

namespace kelo {

namespace {

// Block t of threads equal blocks of [0, m).
inline std::size_t blockStart(std::size_t m, int threads, int t) {
    return m / static_cast<std::size_t>(threads) * static_cast<std::size_t>(t) +
           std::min<std::size_t>(m % static_cast<std::size_t>(threads), static_cast<std::size_t>(t));
}

// Stable LSD radix sort by key(v[i]) (keyBitsTotal bits), every pass counted
// and scattered by all threads, each over its own block: the bucket offsets
// run bucket by bucket and, within a bucket, block by block, which keeps the
// order of equal digits.
template <typename T, typename Key>
void radixSortParallel(std::vector<T>& v, unsigned keyBitsTotal, Key key, int threads) {
    const std::size_t m = v.size();
    if (m < 2) return;
    const unsigned passes = (keyBitsTotal + 11) / 12;
    const unsigned digit = (keyBitsTotal + passes - 1) / passes;
    const std::size_t buckets = std::size_t{1} << digit;
    const std::uint64_t mask = buckets - 1;
    std::vector<T> other(m);
    std::vector<std::size_t> count(buckets * static_cast<std::size_t>(threads));
    T* src = v.data();
    T* dst = other.data();
    for (unsigned p = 0; p < passes; ++p) {
        const unsigned shift = p * digit;
        bool moves = true;
        // Block t is counted and scattered by whichever thread takes it; the
        // team may be smaller than asked for.
        par::teamRegion(threads, [&] {
            par::forStaticNowait(0, threads, 1, [&](int t) {
                const std::size_t b = blockStart(m, threads, t), e = blockStart(m, threads, t + 1);
                std::size_t* c = &count[static_cast<std::size_t>(t) * buckets];
                std::fill(c, c + buckets, 0);
                for (std::size_t i = b; i < e; ++i) ++c[(key(src[i]) >> shift) & mask];
            });
            par::teamBarrier();
            if (omp_get_thread_num() == 0) {
                std::size_t sum = 0;
                for (std::size_t d = 0; d < buckets; ++d) {
                    std::size_t inBucket = 0;
                    for (int u = 0; u < threads; ++u) {
                        std::size_t& k = count[static_cast<std::size_t>(u) * buckets + d];
                        const std::size_t here = k;
                        k = sum;
                        sum += here;
                        inBucket += here;
                    }
                    if (inBucket == m) moves = false;  // one digit value: nothing moves
                }
            }
            par::teamBarrier();
            if (moves) {
                par::forStaticNowait(0, threads, 1, [&](int t) {
                    const std::size_t b = blockStart(m, threads, t), e = blockStart(m, threads, t + 1);
                    std::size_t* c = &count[static_cast<std::size_t>(t) * buckets];
                    for (std::size_t i = b; i < e; ++i) dst[c[(key(src[i]) >> shift) & mask]++] = src[i];
                });
            }
        });
        if (moves) std::swap(src, dst);
    }
    if (src != v.data()) v.swap(other);
}

// Record k of the sorted records, as the larger end b sees it.
struct BelowRef {
    std::uint32_t b;
    std::uint32_t k;
};

std::string num(long long v) { return std::to_string(v); }

}  // namespace

void buildFromTrussRecordsParallel(DynamicGraph& g, std::uint32_t n, std::vector<TrussRecord>& recs, long long slots,
                                   const char* path, int threads, const std::vector<std::uint32_t>& room) {
    const std::size_t m = recs.size();
    const unsigned bits = keyBits(n);
    const std::uint64_t lowMask = (std::uint64_t{1} << bits) - 1;
    g.n = n;

    radixSortParallel(recs, 2 * bits, [](const TrussRecord& r) { return r.key; }, threads);

    // The first repeat in sorted order, which is the one the serial build meets.
    std::vector<std::size_t> repeatAt(static_cast<std::size_t>(threads), m);
    par::forStatic(threads, std::size_t{1}, m, 0, [&](std::size_t k) {
        std::size_t& first = repeatAt[static_cast<std::size_t>(omp_get_thread_num())];
        if (recs[k - 1].key == recs[k].key && k < first) first = k;
    });
    const std::size_t firstRepeat = *std::min_element(repeatAt.begin(), repeatAt.end());
    if (firstRepeat < m) {
        const TrussRecord& p = recs[firstRepeat - 1];
        const TrussRecord& r = recs[firstRepeat];
        util::stop(std::string(path ? path : "") + ": edge " + num(static_cast<long long>(r.key >> bits)) + " " +
                   num(static_cast<long long>(r.key & lowMask)) + " is listed more than once (edge lines " +
                   num(std::min(p.id, r.id) + 1LL) + " and " + num(std::max(p.id, r.id) + 1LL) + ")");
    }

    // Sorted by b, stably: each node's neighbours below it, ascending.
    std::vector<BelowRef> below(m);
    par::forStatic(threads, std::size_t{0}, m, 0, [&](std::size_t k) {
        below[k] = {static_cast<std::uint32_t>(recs[k].key & lowMask), static_cast<std::uint32_t>(k)};
    });
    radixSortParallel(below, bits, [](const BelowRef& r) { return static_cast<std::uint64_t>(r.b); }, threads);

    // Run lengths: aboveCount[a] records with smaller end a, belowCount[b] with larger end b.
    std::vector<std::uint32_t> aboveCount(n, 0), belowCount(n, 0);
    par::forStatic(threads, std::size_t{0}, m, 0, [&](std::size_t k) {
        const std::uint64_t a = recs[k].key >> bits;
        if (k == 0 || (recs[k - 1].key >> bits) != a) {
            std::size_t e = k + 1;
            while (e < m && (recs[e].key >> bits) == a) ++e;
            aboveCount[a] = static_cast<std::uint32_t>(e - k);
        }
        const std::uint32_t b = below[k].b;
        if (k == 0 || below[k - 1].b != b) {
            std::size_t e = k + 1;
            while (e < m && below[e].b == b) ++e;
            belowCount[b] = static_cast<std::uint32_t>(e - k);
        }
    });

    g.Edges.assign(n, {});
    g.RevPos.assign(n, {});
    par::FirstError error;
    // (An exception must not skip the barrier of a worksharing loop: each
    // iteration keeps its own.)
    par::forDynamic(threads, std::uint32_t{0}, n, 4096, [&](std::uint32_t x) {
        error.guard([&] {
            sizeWithRoom(g.Edges[x], static_cast<std::size_t>(belowCount[x]) + aboveCount[x], room, x);
            sizeWithRoom(g.RevPos[x], static_cast<std::size_t>(belowCount[x]) + aboveCount[x], room, x);
        });
    });
    error.rethrow();
    g.EdgePos.reserve(std::max<std::size_t>(m, static_cast<std::size_t>(slots)));
    g.EdgePos.resize(m);
    auto* edgePos = g.EdgePos.data();

    // The lists above each node, in sorted record order; each thread starts
    // its block inside a run, whose start it finds by binary search.
    par::forStatic(threads, 0, threads, 1, [&](int t) {
        const std::size_t b = blockStart(m, threads, t), e = blockStart(m, threads, t + 1);
        if (b < e) {
            std::uint64_t a = recs[b].key >> bits;
            std::size_t runStart = static_cast<std::size_t>(
                std::lower_bound(recs.begin(), recs.begin() + static_cast<std::ptrdiff_t>(b), a << bits,
                                 [](const TrussRecord& r, std::uint64_t key) { return r.key < key; }) -
                recs.begin());
            for (std::size_t k = b; k < e; ++k) {
                const TrussRecord& r = recs[k];
                if ((r.key >> bits) != a) {
                    a = r.key >> bits;
                    runStart = k;
                }
                const std::uint32_t pa = belowCount[a] + static_cast<std::uint32_t>(k - runStart);
                g.Edges[a][pa] = {static_cast<std::uint32_t>(r.key & lowMask), r.id, r.truss};
                edgePos[r.id] = {static_cast<unsigned>(a), pa};
            }
        }
    });
    // The lists below each node, and the twin positions of both entries.
    par::forStatic(threads, 0, threads, 1, [&](int t) {
        const std::size_t b = blockStart(m, threads, t), e = blockStart(m, threads, t + 1);
        if (b < e) {
            std::uint32_t y = below[b].b;
            std::size_t runStart = static_cast<std::size_t>(
                std::lower_bound(below.begin(), below.begin() + static_cast<std::ptrdiff_t>(b), y,
                                 [](const BelowRef& r, std::uint32_t key) { return r.b < key; }) -
                below.begin());
            for (std::size_t j = b; j < e; ++j) {
                const BelowRef& ref = below[j];
                if (ref.b != y) {
                    y = ref.b;
                    runStart = j;
                }
                const TrussRecord& r = recs[ref.k];
                const std::uint32_t a = static_cast<std::uint32_t>(r.key >> bits);
                const std::uint32_t pa = edgePos[r.id].second;
                const std::uint32_t pb = static_cast<std::uint32_t>(j - runStart);
                g.Edges[y][pb] = {a, r.id, r.truss};
                g.RevPos[y][pb] = pa;
                g.RevPos[a][pa] = pb;
            }
        }
    });
    std::vector<BelowRef>().swap(below);
    std::vector<TrussRecord>().swap(recs);

    g.identityPositions(threads);
    g.EdgeStamp.assign(static_cast<std::size_t>(slots), 0);
    g.EdgeSup.assign(static_cast<std::size_t>(slots), 0);
}

}  // namespace kelo
