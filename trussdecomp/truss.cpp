// Truss decomposition by bucket peeling, in two forms with the same truss
// numbers:
//  - with the peel order (store_settings.peel_order): the observable order
//    of the plain algorithm (vector buckets with stale duplicates, scan of
//    the shorter original list, eset probes), computed on faster structures.
//    Each bucket is a linked list that an edge leaves when its support
//    drops, which keeps exactly the live entries of the plain vector bucket,
//    in the same order. The triangles of a peeled edge come from
//    intersecting the two neighbour-sorted lists; sorting them by the id of
//    the edge on the scanned side gives the plain scan's order. inde records
//    this order. Always on one thread.
//  - without it (the command line): level-synchronous peeling on any number
//    of threads, one included, which needs no ordered buckets at all, on
//    nodes and edges renamed for locality (see rename_for_peel).
// Both count supports by one oriented triangle listing and work on g itself,
// each list sorted by neighbour and compacted as peeled edges pile up; g is
// refilled from eg afterwards, exactly as loaded.
#include "truss.h"

#include <omp.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>
#if defined(__GLIBC__)
#include <malloc.h>  // malloc_trim
#endif

#include "buffered_writer.h"
#include "graph_store.h"
#include "parallel.h"

namespace {

const char* const kSummaryLine = "dmax=%d, maxtruss=%d \n";

// Rounds below this size whose lists to merge hold fewer than 32 times as
// many entries, level scans below 32 times it, and the whole decomposition
// of a graph with fewer than 32 times as many edges (128 times, when an
// empty threaded step is slow) run on the calling
// thread: a parallel step costs a fork or a few barriers, and on a shared
// or virtual machine waking a thread, or waiting at a barrier for one that
// was descheduled, often takes milliseconds, more than such a step's work.
constexpr std::size_t kParallelRound = 2048;
// List entries a round's edge counts for besides the entries of its lists
// (its own records and supports), in the work estimate of a round.
constexpr std::size_t kEdgeWork = 16;
// Adaptive bounds of the level peel: the largest factor, the one-thread
// cost of a unit of work assumed until kRateSample units were timed.
constexpr std::size_t kMaxScale = 256;
constexpr double kGuessNs = 5;
constexpr double kRateSample = 1e6;
// A fork and a barrier on threads that are all on their cores take a few
// to a few tens of microseconds.
constexpr std::chrono::microseconds kSlowStep(500);

// The adjacency as the decomposition reads it, kept in g's own buffers (no
// second copy of the graph): each list sorted by neighbour, with x's buffer
// holding first its neighbours and then, at the same positions, their edge
// ids, as two int arrays. Searches and merges thus read 4 bytes per entry
// instead of 8, and ids only on a match. g is refilled from eg afterwards.
// Only the live head [0, len[x]) of a list counts; entries of peeled edges
// are flagged in place (id = ~id, negative) and dropped by compaction once
// they are a quarter of the head.

struct Lists {
    // What a search reads of a node, in one record: one cache miss per end.
    struct Node {
        int* key;           // neighbours; the ids follow at key + cap
        std::uint32_t cap;  // loaded degree
        std::uint32_t len;  // live head
    };
    std::vector<Node> nd;
    std::vector<std::uint32_t> dead;  // flagged entries in the head
    int* key(int x) const { return nd[x].key; }
    std::uint32_t cap(int x) const { return nd[x].cap; }
    std::uint32_t len(int x) const { return nd[x].len; }
    int* ids(int x) const { return nd[x].key + nd[x].cap; }
    // Position of the entry toward y in the live head of x's list.
    std::uint32_t find(int x, int y) const {
        const int* k = key(x);
        return static_cast<std::uint32_t>(std::lower_bound(k, k + len(x), y) - k);
    }
    void flag(int x, int y) {
        int& v = ids(x)[find(x, y)];
        v = ~v;
    }
    // Drops flagged entries from the live head of x's list, keeping the
    // order of the rest.
    void compact(int x) {
        int* k = key(x);
        int* d = ids(x);
        std::uint32_t w = 0;
        for (std::uint32_t i = 0, e = len(x); i < e; ++i)
            if (d[i] >= 0) {
                k[w] = k[i];
                d[w++] = d[i];
            }
        nd[x].len = w;
        dead[x] = 0;
    }
};

bool by_node(const endpoint& a, const endpoint& b) { return a.node < b.node; }

// Splits every list of g into its two halves, sorted by neighbour when
// `sorted` (the level peel sorts them under its own names instead; the
// support count reads them in any order).
void make_lists(Lists& L, int threads, bool sorted) {
    const std::size_t N = static_cast<std::size_t>(n) + 1;
    L.nd.assign(N, Lists::Node{nullptr, 0, 0});
    L.dead.assign(N, 0);
    par_region(threads, true, [&] {
        std::vector<int> tmp;
        par_for_nowait(static_cast<long long>(N), 256, [&](long long x) {
            std::vector<endpoint>& v = g[x];
            const std::size_t d = v.size();
            if (sorted && d > 1) std::sort(v.begin(), v.end(), by_node);
            tmp.resize(2 * d);
            for (std::size_t i = 0; i < d; ++i) {
                tmp[i] = v[i].node;
                tmp[d + i] = v[i].value;
            }
            if (d) std::memcpy(static_cast<void*>(v.data()), tmp.data(), 2 * d * sizeof(int));
            L.nd[x].key = reinterpret_cast<int*>(v.data());
            L.nd[x].cap = L.nd[x].len = static_cast<std::uint32_t>(d);
        });
    });
}

// Per-edge triangle counts into sup: each triangle is met once from its
// lowest-ranked corner, ranking nodes by (degree, id). The oriented lists
// name nodes by rank, so the marks of the high-degree nodes, which most
// lists point to, share a few cache lines. Counts are kept by position in
// the oriented lists, so that two of the three increments of a triangle
// land in the two short lists being intersected rather than anywhere in sup.
void count_supports(const Lists& L, int E, int threads) {
    // Ranks by a counting sort on degree; ids ascend within a degree.
    std::vector<std::uint32_t> rank(static_cast<std::size_t>(n) + 1), order(static_cast<std::size_t>(n) + 1);
    {
        std::vector<std::uint32_t> at(static_cast<std::size_t>(dmax) + 2, 0);
        for (int x = 0; x < n; ++x) ++at[L.cap(x) + 1];
        for (int d = 0; d <= dmax; ++d) at[d + 1] += at[d];
        for (int x = 0; x < n; ++x) {
            const std::uint32_t r = at[L.cap(x)]++;
            rank[x] = r;
            order[r] = static_cast<std::uint32_t>(x);
        }
    }
    std::vector<std::uint32_t> off(static_cast<std::size_t>(n) + 1, 0);
    par_for(threads, n, 1024, [&](long long r) {
        const int x = static_cast<int>(order[r]);
        std::uint32_t c = 0;
        for (const int* k = L.key(x), *e = k + L.cap(x); k < e; ++k) c += rank[*k] > r;
        off[r] = c;
    });
    std::uint32_t acc = 0;
    for (int r = 0; r < n; ++r) {
        const std::uint32_t c = off[r];
        off[r] = acc;
        acc += c;
    }
    off[n] = acc;
    std::vector<int> out(static_cast<std::size_t>(E));  // rank of the higher-ranked neighbour
    std::vector<int> edge_at(static_cast<std::size_t>(E));
    par_for(threads, n, 1024, [&](long long r) {
        const int x = static_cast<int>(order[r]);
        std::uint32_t at = off[r];
        const int* k = L.key(x);
        const int* d = L.ids(x);
        for (std::uint32_t i = 0, c = L.cap(x); i < c; ++i)
            if (rank[k[i]] > r) {
                out[at] = static_cast<int>(rank[k[i]]);
                edge_at[at++] = d[i];
            }
    });
    std::vector<std::uint32_t>().swap(rank);
    std::vector<std::uint32_t>().swap(order);
    std::vector<int> count(static_cast<std::size_t>(E), 0);
    // The triangles closed at u by its oriented list, counted through add(slot,
    // amount); mark is the caller's scratch, zero outside the call, and own
    // holds the counts of u's own slots until the end, so that a triangle
    // costs one add to shared counts instead of three.
    auto count_at = [&](int u, std::vector<std::uint32_t>& mark, std::vector<int>& own, auto add) {
        const std::uint32_t b = off[u], e = off[u + 1];
        if (e - b < 2) return;
        if (own.size() < e - b) own.resize(e - b, 0);
        for (std::uint32_t i = b; i < e; ++i) mark[out[i]] = i - b + 1;
        for (std::uint32_t i = b; i < e; ++i) {
            const int v = out[i];
            int found = 0;
            for (std::uint32_t j = off[v], je = off[v + 1]; j < je; ++j) {
                const std::uint32_t k = mark[out[j]];
                if (k) {
                    ++found;
                    add(j, 1);
                    ++own[k - 1];
                }
            }
            own[i - b] += found;
        }
        for (std::uint32_t i = b; i < e; ++i) {
            mark[out[i]] = 0;
            if (own[i - b]) add(i, own[i - b]);
            own[i - b] = 0;
        }
    };
    if (threads <= 1) {
        std::vector<std::uint32_t> mark(static_cast<std::size_t>(n) + 1, 0);
        std::vector<int> own;
        for (int u = 0; u < n; ++u) count_at(u, mark, own, [&](std::uint32_t at, int by) { count[at] += by; });
    } else {
        par_region(threads, true, [&] {
            std::vector<std::uint32_t> mark(static_cast<std::size_t>(n) + 1, 0);
            std::vector<int> own;
            par_for_nowait(n, 64, [&](long long u) {
                count_at(static_cast<int>(u), mark, own,
                         [&](std::uint32_t at, int by) { __atomic_fetch_add(&count[at], by, __ATOMIC_RELAXED); });
            });
        });
    }
    par_for(threads, E, 0, [&](long long p) { sup[edge_at[p]] = count[p]; });
}

// The level peel's own names: nodes by falling degree (ids ascending within
// a degree), edges by their higher-named end, then the other. The hubs' node
// records share cache lines, and so do the supports of a short list's edges
// toward the hubs, where the loaded names scatter them over the whole graph
// (numbering along the lower-named end measured a few per cent slower);
// truss numbers do not depend on names. Renames L in place (keys, ids, each
// list re-sorted); off[x] gets the first id of x's edges toward lower names,
// which head its list. Until restore_loaded_names, eg[i] holds the renamed ends of edge i
// and truss[i] its loaded id (no extra array at the peel's peak); orig gets
// each node's loaded id.
void rename_for_peel(Lists& L, int E, int threads, std::vector<int>& orig, std::vector<std::uint32_t>& off) {
    const std::size_t N = static_cast<std::size_t>(n) + 1;
    std::vector<int> name(N);
    {
        std::vector<std::uint32_t> at(static_cast<std::size_t>(dmax) + 2, 0);
        for (int x = 0; x < n; ++x) ++at[static_cast<std::size_t>(dmax) - L.cap(x) + 1];
        for (int d = 0; d <= dmax; ++d) at[d + 1] += at[d];
        for (int x = 0; x < n; ++x) name[x] = static_cast<int>(at[static_cast<std::size_t>(dmax) - L.cap(x)]++);
        name[n] = n;
    }
    {
        std::vector<Lists::Node> nd(N);
        for (std::size_t x = 0; x < N; ++x) nd[name[x]] = L.nd[x];
        L.nd.swap(nd);
    }
    off.assign(N + 1, 0);
    par_region(threads, true, [&] {
        std::vector<std::uint64_t> tmp;
        par_for_nowait(static_cast<long long>(N), 256, [&](long long x) {
            int* k = L.key(static_cast<int>(x));
            int* d = L.ids(static_cast<int>(x));
            const std::uint32_t c = L.cap(static_cast<int>(x));
            tmp.resize(c);
            for (std::uint32_t i = 0; i < c; ++i)
                tmp[i] = static_cast<std::uint64_t>(name[k[i]]) << 32 | static_cast<std::uint32_t>(d[i]);
            std::sort(tmp.begin(), tmp.end());
            std::uint32_t up = 0;
            for (std::uint32_t i = 0; i < c; ++i) {
                k[i] = static_cast<int>(tmp[i] >> 32);
                d[i] = static_cast<int>(static_cast<std::uint32_t>(tmp[i]));
                up += k[i] < x;
            }
            off[x + 1] = up;
        });
    });
    for (std::size_t x = 0; x < N; ++x) off[x + 1] += off[x];
    orig.resize(N);
    for (std::size_t x = 0; x < N; ++x) orig[name[x]] = static_cast<int>(x);
    std::vector<int>().swap(name);
    std::vector<int> renamed(static_cast<std::size_t>(E));
    // The entries toward lower names are each list's head, in new id order.
    par_for(threads, static_cast<long long>(N), 256, [&](long long x) {
        const int* k = L.key(static_cast<int>(x));
        const int* d = L.ids(static_cast<int>(x));
        std::uint32_t id = off[x];
        for (std::uint32_t i = 0, e = off[x + 1] - off[x]; i < e; ++i, ++id) {
            renamed[d[i]] = static_cast<int>(id);
            truss[id] = d[i];
            eg[id] = edge_record{k[i], static_cast<int>(x)};
        }
    });
    par_for(threads, static_cast<long long>(N), 256, [&](long long x) {
        int* d = L.ids(static_cast<int>(x));
        for (std::uint32_t i = 0, c = L.cap(static_cast<int>(x)); i < c; ++i) d[i] = renamed[d[i]];
    });
}

// Per-edge triangle counts into sup, on the names of rename_for_peel, where
// the head [0, off[x + 1] - off[x]) of x's list holds its lower names (the
// higher degrees) and the edges of that head are numbered off[x] on. Each
// triangle x > y > z is met once, from its middle corner y: y's head is
// marked, and every x above y reads its own head up to y, whose position the
// edge id tells. Those reads are almost always the shorter side of the
// wedge, they run along one list, and the marks they probe are the hubs'
// (small names, few cache lines). The counts of y's head stay in own until
// y is done.
void count_supports_named(const Lists& L, int E, int threads, const std::vector<std::uint32_t>& off) {
    int* const cnt = sup;
    par_for(threads, E, 0, [&](long long e) { cnt[e] = 0; });
    auto count_at = [&](int y, std::vector<std::uint32_t>& mark, std::vector<int>& own, std::vector<std::uint64_t>& hit, auto add) {
        const std::uint32_t up = off[y + 1] - off[y], c = L.cap(y);
        if (up == 0 || up == c) return;  // no corner below y, or none above
        const int* k = L.key(y);
        const int* d = L.ids(y);
        if (own.size() < up) own.resize(up, 0);
        for (std::uint32_t j = 0; j < up; ++j) mark[k[j]] = j + 1;
        // The upper corners' records, then their lists and counts, are
        // fetched ahead: each x is a fresh place in memory.
        constexpr std::uint32_t kFar = 16, kNear = 8;
        for (std::uint32_t p = up; p < c && p < up + kFar; ++p) {
            __builtin_prefetch(&L.nd[k[p]]);
            __builtin_prefetch(&off[k[p]]);
        }
        for (std::uint32_t p = up; p < c; ++p) {
            if (p + kFar < c) {
                __builtin_prefetch(&L.nd[k[p + kFar]]);
                __builtin_prefetch(&off[k[p + kFar]]);
            }
            if (p + kNear < c) {
                const int xn = k[p + kNear];
                __builtin_prefetch(L.key(xn));
                __builtin_prefetch(&cnt[off[xn]], 1);
            }
            const int x = k[p];
            const std::uint32_t b = off[x], i = static_cast<std::uint32_t>(d[p]) - b;
            const int* kx = L.key(x);
            // Hits are gathered without a branch (about a third of the
            // probes hit, at random), then counted.
            if (hit.size() < i) hit.resize(i);
            std::uint32_t nh = 0;
            for (std::uint32_t t = 0; t < i; ++t) {
                const std::uint32_t at = mark[kx[t]];
                hit[nh] = static_cast<std::uint64_t>(t) << 32 | at;
                nh += at != 0;
            }
            for (std::uint32_t h = 0; h < nh; ++h) {
                add(b + static_cast<std::uint32_t>(hit[h] >> 32), 1);
                ++own[static_cast<std::uint32_t>(hit[h]) - 1];
            }
            if (nh) add(static_cast<std::uint32_t>(d[p]), static_cast<int>(nh));
        }
        for (std::uint32_t j = 0; j < up; ++j) {
            mark[k[j]] = 0;
            if (own[j]) add(off[y] + j, own[j]);
            own[j] = 0;
        }
    };
    if (threads <= 1) {
        std::vector<std::uint32_t> mark(static_cast<std::size_t>(n) + 1, 0);
        std::vector<int> own;
        std::vector<std::uint64_t> hit;
        for (int y = 0; y < n; ++y) count_at(y, mark, own, hit, [&](std::uint32_t at, int by) { cnt[at] += by; });
    } else {
        par_region(threads, true, [&] {
            std::vector<std::uint32_t> mark(static_cast<std::size_t>(n) + 1, 0);
            std::vector<int> own;
            std::vector<std::uint64_t> hit;
            par_for_nowait(n, 16, [&](long long y) {
                count_at(static_cast<int>(y), mark, own, hit,
                         [&](std::uint32_t at, int by) { __atomic_fetch_add(&cnt[at], by, __ATOMIC_RELAXED); });
            });
        });
    }
}

// Puts eg back in loaded ids and names after rename_for_peel and the level
// peel, and truss in loaded ids from the peel's supports (~truss number).
// One array at a time, each old one released before the next is made, so
// that this stays below the peak of the support count.
void restore_loaded_names(int E, int threads, const std::vector<int>& orig) {
    edge_record* back = new edge_record[static_cast<std::size_t>(E)];
    par_for(threads, E, 0, [&](long long i) {
        const int a = orig[eg[i].u], b = orig[eg[i].v];
        back[truss[i]] = edge_record{std::min(a, b), std::max(a, b)};
    });
    delete[] eg;
    eg = back;
    int* tr = new int[static_cast<std::size_t>(E)];
    par_for(threads, E, 0, [&](long long i) { tr[truss[i]] = ~sup[i]; });
    delete[] sup;
    sup = nullptr;
    delete[] truss;
    truss = tr;
}

// First position in [p, e) whose key is not below x (sorted keys), found by
// doubling steps from p: cheap when the answer is near.
inline std::uint32_t gallop(const int* k, std::uint32_t p, std::uint32_t e, int x) {
    std::uint32_t step = 1, lo = p;
    while (p < e && k[p] < x) {
        lo = p + 1;
        p = (e - p > step) ? p + step : e;
        step *= 2;
    }
    // The answer is in [lo, p]: a binary search whose steps are conditional
    // moves, since each comparison is a coin toss for the branch predictor.
    const int* b = k + lo;
    for (std::uint32_t n = p - lo; n > 0;) {
        const std::uint32_t half = n / 2;
        b = b[half] < x ? b + (n - half) : b;
        n = half;
    }
    return static_cast<std::uint32_t>(b - k);
}

// Beyond this length ratio the shorter list gallops through the longer one
// instead of a plain merge.
constexpr std::uint32_t kGallopRatio = 4;

// Calls hit(ia, ib) with the two edge ids of every common neighbour of the
// live heads of x's and y's lists, until hit returns false.
template <class Hit>
inline void for_common(const Lists& L, int x, int y, Hit&& hit) {
    std::uint32_t la = L.len(x), lb = L.len(y);
    if (la == 0 || lb == 0) return;
    const int *ka = L.key(x), *kb = L.key(y);
    const int *da = L.ids(x), *db = L.ids(y);
    std::uint32_t i = 0, j = 0;
    if (la * kGallopRatio < lb) {
        for (; i < la && j < lb; ++i) {
            j = gallop(kb, j, lb, ka[i]);
            if (j < lb && kb[j] == ka[i] && !hit(da[i], db[j++])) return;
        }
    } else if (lb * kGallopRatio < la) {
        for (; j < lb && i < la; ++j) {
            i = gallop(ka, i, la, kb[j]);
            if (i < la && ka[i] == kb[j] && !hit(da[i++], db[j])) return;
        }
    } else {
#if defined(__SSE2__)
        // Four entries of each side at a time: every pair of the two blocks
        // is compared at once, and the block with the smaller last key
        // moves on (both on a tie). Hits come in ascending keys, as below.
        while (i + 4 <= la && j + 4 <= lb) {
            const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ka + i));
            const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kb + j));
            const __m128i eq = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi32(va, vb), _mm_cmpeq_epi32(va, _mm_shuffle_epi32(vb, 0x39))),
                _mm_or_si128(_mm_cmpeq_epi32(va, _mm_shuffle_epi32(vb, 0x4e)),
                             _mm_cmpeq_epi32(va, _mm_shuffle_epi32(vb, 0x93))));
            int mask = _mm_movemask_ps(_mm_castsi128_ps(eq));
            while (mask) {
                const int t = __builtin_ctz(static_cast<unsigned>(mask));
                mask &= mask - 1;
                const int a = ka[i + t];
                std::uint32_t q = j;
                while (kb[q] != a) ++q;
                if (!hit(da[i + t], db[q])) return;
            }
            const int amax = ka[i + 3], bmax = kb[j + 3];
            i += amax <= bmax ? 4 : 0;
            j += bmax <= amax ? 4 : 0;
        }
#endif
        // Which side advances is data, not a jump: the comparisons of two
        // lists of similar length are unpredictable.
        while (i < la && j < lb) {
            const int a = ka[i], b = kb[j];
            if (a == b && !hit(da[i], db[j])) return;
            i += a <= b;
            j += b <= a;
        }
    }
}

// Buckets of edges by current support; each a doubly linked list in append
// order. An edge's support and links share one record, so that lowering an
// edge touches one place in memory for its own state.
struct Buckets {
    struct Rec {
        int st;  // current support; -1 once peeled
        int next;
        int prev;
    };
    std::vector<int> head, tail;
    std::vector<Rec> r;
    Buckets(int levels, int E) : head(levels, -1), tail(levels, -1), r(E, Rec{0, -1, -1}) {}
    void append(int e, int s) {
        r[e].prev = tail[s];
        r[e].next = -1;
        if (tail[s] >= 0) r[tail[s]].next = e;
        else head[s] = e;
        tail[s] = e;
    }
    void unlink(int e, int s) {
        int p = r[e].prev, q = r[e].next;
        if (p >= 0) r[p].next = q;
        else head[s] = q;
        if (q >= 0) r[q].prev = p;
        else tail[s] = p;
    }
    int pop(int s) {
        int e = head[s];
        if (e < 0) return -1;
        head[s] = r[e].next;
        if (head[s] >= 0) r[head[s]].prev = -1;
        else tail[s] = -1;
        return e;
    }
};

// The peel in the plain algorithm's order, recorded in inde.
void peel_serial(Lists& L, int E) {
    // Buckets start by lower endpoint, then by edge id (the loaded order of
    // g): a counting sort of the ids on eg[e].u.
    Buckets bk(dmax + 1, E);
    {
        std::vector<int> first(static_cast<std::size_t>(n) + 1, 0), by_low(static_cast<std::size_t>(E));
        for (int e = 0; e < E; ++e) ++first[eg[e].u + 1];
        for (int x = 0; x < n; ++x) first[x + 1] += first[x];
        for (int e = 0; e < E; ++e) by_low[first[eg[e].u]++] = e;
        for (int e : by_low) {
            const int s = sup[e];
            if (s > maxsup) maxsup = s;
            bk.r[e].st = s;
            bk.append(e, s);
        }
    }
    delete[] sup;
    sup = nullptr;
    inde = new std::vector<endpoint>[static_cast<std::size_t>(n) + 1];
    for (int x = 0; x < n; ++x) inde[x].reserve(L.cap(x));
    std::vector<std::pair<int, int>> hits;  // (edge on a's side, edge on b's side)

    for (int s = 0; s <= maxsup; ++s) {
        auto lower = [&](int e) {
            const int x = bk.r[e].st;
            if (x > s) {
                bk.unlink(e, x);
                bk.r[e].st = x - 1;
                bk.append(e, x - 1);
            }
        };
        for (int pos; (pos = bk.pop(s)) >= 0;) {
            const int tr = s + 2;
            if (tr > maxtruss) maxtruss = tr;
            const int u = eg[pos].u, v = eg[pos].v;
            truss[pos] = tr;
            nodetruss[u] = tr;
            nodetruss[v] = tr;
            bk.r[pos].st = -1;
            inde[u].push_back(endpoint{v, tr});
            inde[v].push_back(endpoint{u, tr});
            // The plain scan walks the shorter original list (the larger id's
            // on a tie) and lowers b-w before a-w for each triangle.
            int a = v, b = u;
            if (L.cap(u) < L.cap(v)) {
                a = u;
                b = v;
            }
            L.flag(u, v);
            L.flag(v, u);
            if (++L.dead[a] * 4 > L.len(a)) L.compact(a);
            if (++L.dead[b] * 4 > L.len(b)) L.compact(b);
            // Supports never drop below the level, so at most s triangles
            // of this edge have both other edges unpeeled.
            hits.clear();
            if (s > 0)
                for_common(L, a, b, [&](int ea, int eb) {
                    if ((ea | eb) >= 0) hits.emplace_back(ea, eb);
                    return hits.size() < static_cast<std::size_t>(s);
                });
            if (hits.size() > 1) std::sort(hits.begin(), hits.end());
            for (const auto& t : hits) {
                lower(t.second);
                lower(t.first);
            }
        }
    }
}


// A round's edge is grouped by its long end when that list has at least
// kHubLen live entries (and the gallop ratio over the short one); a hub's
// group is marked when its gallops would take at least kMarkGain steps per
// hub entry, in pieces of at least kPieceWork steps per entry.
constexpr std::uint32_t kHubLen = 1024;
constexpr std::uint64_t kMarkGain = 1;
constexpr std::uint64_t kPieceWork = 8;
constexpr std::uint32_t kSpill = UINT32_MAX;
constexpr int kBatch = 8;

// Support of an edge of the level peel that leaves in the current round
// or has left: below every level, so that no decrement touches it.
constexpr int kOut = -1;

// Level-synchronous peeling. At level s every live edge of support s
// leaves; the edges it pushes down to s leave in the next round of the same
// level. A triangle that loses two edges in one round is charged once (by
// the one with the smaller id), one that loses all three not at all;
// supports never go below s. On several threads supports drop by atomic
// decrements; on one the same steps run with plain ones. Whether an edge is
// live or leaves in the current round is told by its support alone (kOut),
// which a triangle's decrements read anyway; the entries of gone edges are
// flagged in the lists. Works on the names of rename_for_peel; a gone
// edge's support is its truss number, complemented.
void peel_levels(Lists& L, int E, int threads) {
    const edge_record* const ep = eg;
    const bool shared = threads > 1;
    int* const st = sup;  // current support
    for (int e = 0; e < E; ++e) maxsup = std::max(maxsup, st[e]);

    const std::size_t min_round = store_settings.parallel_round ? store_settings.parallel_round : kParallelRound;
    // Level scans are split into more ranges than threads so that a thread
    // held up by the machine's other load delays the scan less.
    const int R = threads * 8;
    // The live edges, in R segments of one buffer that each level's scan
    // compacts in place (no second copy, nothing reallocated per level).
    std::vector<int> alive(static_cast<std::size_t>(E));
    for (int e = 0; e < E; ++e) alive[e] = e;
    std::vector<std::size_t> seg_lo(static_cast<std::size_t>(R)), seg_len(static_cast<std::size_t>(R));
    for (int k = 0; k < R; ++k) {
        seg_lo[k] = static_cast<std::size_t>(E) * k / R;
        seg_len[k] = static_cast<std::size_t>(E) * (k + 1) / R - seg_lo[k];
    }
    std::size_t live = static_cast<std::size_t>(E);
    std::vector<int> curr, next;
    // With the default bounds, the bounds follow the machine: threaded rounds
    // of measured work are timed against the one-thread rate of the rounds
    // run alone, and the bounds double (up to kMaxScale times) while threads
    // lose, and halve again once they win twice over. Waking threads and
    // waiting for a descheduled one cost from microseconds on an idle machine
    // to milliseconds on a busy or virtual one. Results never depend on it.
    const bool adapt = shared && store_settings.parallel_round == 0;
    std::size_t scale = 1;
    double serial_ns = 0, serial_work = 0;
    const std::size_t T = static_cast<std::size_t>(threads);
    std::vector<std::vector<int>> found(T), to_compact(T);
    std::vector<std::vector<int>> part_cur(static_cast<std::size_t>(R));
    std::vector<int> lo_sup(static_cast<std::size_t>(R));
    std::vector<std::size_t> at_cur(static_cast<std::size_t>(R));

    // Grouping of a round's edges by hub (see the rounds below).
    const std::uint32_t hub_len = store_settings.hub_len ? store_settings.hub_len : kHubLen;
    struct Piece {
        int hub;
        std::uint32_t b, e;  // range of grouped
    };
    std::vector<std::uint32_t> hub_n(static_cast<std::size_t>(n) + 1, 0);  // edges, then cursor
    std::vector<std::uint64_t> hub_w(static_cast<std::size_t>(n) + 1, 0);  // gallop steps they would take
    std::vector<std::vector<std::pair<int, int>>> hub_pairs(T);  // (hub, edge) per thread
    std::vector<std::vector<int>> hub_seen(T);                  // hubs a thread met first
    std::vector<std::vector<std::uint32_t>> marks(T);           // per thread, made on first use
    std::vector<std::size_t> plain_beg(T), plain_end(T);
    std::vector<int> grouped;
    std::vector<std::uint32_t> hub_pos;  // per marked grouped edge: its entry in the hub's list
    std::size_t spill_at = 0;
    std::vector<Piece> tasks;

    // The level after s, when some live edge has support s + 1, is found by
    // one pass that also splits the live edges; otherwise a second pass with
    // the smallest support the first one saw.
    int guess = INT32_MIN;
    while (live > 0) {
        // Level start: lists with many flagged entries are compacted, and the
        // live edges of the smallest support form the first round.
        int level = INT32_MAX;
        par_region(threads, live >= 32 * min_round * scale, [&] {
            for (std::size_t t = 0; t < T; ++t) {
                const std::vector<int>& list = to_compact[t];
                par_for_nowait(static_cast<long long>(list.size()), 4, [&](long long i) { L.compact(list[i]); });
            }
            // Moves the edges of support lv of each segment to its part_cur
            // and closes up the rest; gone edges drop out. When no segment
            // has one, all its edges stay, so a second call sees them all.
            auto split = [&](int lv) {
                par_for_nowait(R, 1, [&](long long k) {
                    std::vector<int>& pc = part_cur[k];
                    pc.clear();
                    int* const a = alive.data() + seg_lo[k];
                    std::size_t w = 0;
                    int mn = INT32_MAX;
                    for (std::size_t i = 0, c = seg_len[k]; i < c; ++i) {
                        const int e = a[i];
                        const int x = st[e];
                        if (x < 0) continue;  // left in an earlier level
                        if (x == lv) {
                            pc.push_back(e);
                        } else {
                            a[w++] = e;
                            if (x < mn) mn = x;
                        }
                    }
                    seg_len[k] = w;
                    lo_sup[k] = pc.empty() ? mn : lv;
                });
                PAR_BARRIER();
                int got = INT32_MAX;
                for (int k = 0; k < R; ++k) got = std::min(got, lo_sup[k]);
                return got;
            };
            int lv = split(guess);
            if (lv != guess && lv != INT32_MAX) {
                PAR_BARRIER();  // every range has read lo_sup
                lv = split(lv);
            }
            par_for_nowait(R, 1, [&](long long k) {
                for (int e : part_cur[k]) st[e] = kOut;
            });
#pragma omp master
            {
                level = lv;
                std::size_t nc = 0, nk = 0;
                for (int k = 0; k < R; ++k) {
                    at_cur[k] = nc;
                    nc += part_cur[k].size();
                    nk += seg_len[k];
                }
                curr.resize(nc);
                live = nk;
            }
            PAR_BARRIER();
            par_for_nowait(R, 1, [&](long long k) {
                std::copy(part_cur[k].begin(), part_cur[k].end(), curr.begin() + static_cast<std::ptrdiff_t>(at_cur[k]));
            });
        });
        for (auto& l : to_compact) l.clear();
        if (level == INT32_MAX) break;
        const int s = level;
        guess = s + 1;

        // Rounds of this level; every edge of curr has support kOut.
        while (!curr.empty()) {
            const long long nc = static_cast<long long>(curr.size());
            // A round is worth its barriers when it has many edges or long
            // lists to merge (the last levels: few edges, deep in the core).
            bool wide = false, timed = false;
            // Whether some edge may be grouped by a hub end below; a round
            // scanned here without one skips the grouping and its barriers.
            bool hubs = true;
            std::size_t work = 0;
            if (shared) {
                if (static_cast<std::size_t>(nc) >= std::min(min_round * scale, 32 * min_round)) {
                    wide = true;
                } else {
                    hubs = false;
                    for (long long i = 0; i < nc; ++i) {
                        std::uint32_t lh = L.len(ep[curr[i]].u), lo = L.len(ep[curr[i]].v);
                        if (lh < lo) std::swap(lh, lo);
                        work += lh + lo + kEdgeWork;
                        hubs = hubs || (lh >= hub_len && lo * kGallopRatio < lh && lo != 0);
                    }
                    wide = static_cast<std::size_t>(nc) >= min_round * scale || work >= 32 * min_round * scale;
                    timed = adapt;
                }
            }
            const bool group = s > 0 && hubs;
            const auto started = std::chrono::steady_clock::now();
            par_region(threads, wide, [&] {
                const int me = omp_get_thread_num();
                std::vector<int>& mine = found[me];
                auto load = [&](int x) { return shared ? __atomic_load_n(&st[x], __ATOMIC_RELAXED) : st[x]; };
                auto dec = [&](int x) {
                    if (shared) {
                        if (__atomic_load_n(&st[x], __ATOMIC_RELAXED) <= s) return;
                        const int old = __atomic_fetch_sub(&st[x], 1, __ATOMIC_RELAXED);
                        if (old == s + 1) mine.push_back(x);
                        else if (old <= s) __atomic_fetch_add(&st[x], 1, __ATOMIC_RELAXED);
                    } else if (st[x] > s && --st[x] == s) {
                        mine.push_back(x);
                    }
                };
                // The triangle of edge e with edges f and h, neither gone.
                auto charge = [&](int e, int f, int h) {
                    const bool fl = load(f) < 0, hl = load(h) < 0;
                    if (!fl && !hl) {
                        dec(f);
                        dec(h);
                    } else if (fl && !hl) {
                        if (e < f) dec(h);
                    } else if (!fl && hl) {
                        if (e < h) dec(f);
                    }
                };
                // Triangles wait in a short queue whose supports are fetched
                // ahead, so that their cache misses overlap.
                constexpr int kAhead = 16;
                struct Tri {
                    int e, f, h;
                };
                Tri pend[kAhead];
                int np = 0;
                auto later = [&](int e, int f, int h) {
                    __builtin_prefetch(&st[f], 1);
                    __builtin_prefetch(&st[h], 1);
                    pend[np++] = Tri{e, f, h};
                    if (np == kAhead) {
                        for (int k = 0; k < np; ++k) charge(pend[k].e, pend[k].f, pend[k].h);
                        np = 0;
                    }
                };
                // An edge of this round has at most s triangles whose other
                // edges are not gone yet (supports stop at s): the search
                // ends at the s-th, and at level 0 there is none to look for.
                auto search = [&](int e) {
                    int left = s;
                    for_common(L, ep[e].u, ep[e].v, [&](int f, int h) {
                        if ((f | h) < 0) return true;  // a side already gone
                        later(e, f, h);
                        return --left > 0;
                    });
                };
                const int nt = omp_get_num_threads();
                // Edges are taken kBatch at a time and their records fetched
                // ahead, edge then both nodes then both lists, so that the
                // cache misses of a batch overlap instead of queueing.
                auto warm = [&](const int* es, int k, bool middle) {
                    for (int t = 0; t < k; ++t) __builtin_prefetch(&ep[es[t]]);
                    int ends[2 * kBatch];
                    for (int t = 0; t < k; ++t) {
                        ends[2 * t] = ep[es[t]].u;
                        ends[2 * t + 1] = ep[es[t]].v;
                        __builtin_prefetch(&L.nd[ends[2 * t]]);
                        __builtin_prefetch(&L.nd[ends[2 * t + 1]]);
                    }
                    for (int t = 0; t < 2 * k; ++t) {
                        const Lists::Node& x = L.nd[ends[t]];
                        __builtin_prefetch(x.key + (middle ? x.len / 2 : 0));
                        if (!middle) __builtin_prefetch(x.key + x.cap);
                    }
                };
                // Edge i of this round, wherever the grouping below put it:
                // the short-list edges left in each thread's block of curr,
                // then the hub groups.
                auto edge_at = [&](long long i) {
                    int t = 0;
                    while (i >= static_cast<long long>(plain_end[t] - plain_beg[t])) {
                        i -= static_cast<long long>(plain_end[t] - plain_beg[t]);
                        ++t;
                        if (t == nt) return grouped[static_cast<std::size_t>(i)];
                    }
                    return curr[plain_beg[t] + static_cast<std::size_t>(i)];
                };
                long long plain = nc;  // edges of this round outside the marked hub groups
                if (s > 0 && !group) {
                    par_for_nowait((nc + kBatch - 1) / kBatch, 1, [&](long long q) {
                        int es[kBatch];
                        int k = 0;
                        for (long long i = q * kBatch, ie = std::min<long long>(nc, i + kBatch); i < ie; ++i) es[k++] = curr[i];
                        warm(es, k, false);
                        for (int t = 0; t < k; ++t) search(es[t]);
                    });
                }
                if (group) {
                    // Edges whose long end is a hub are grouped by that hub, so
                    // that one thread marks the hub's neighbours once and looks
                    // the short list's entries up in the marks, instead of one
                    // gallop through the hub's list per edge. Each thread first
                    // sorts out its own block of curr.
                    std::vector<std::pair<int, int>>& mp = hub_pairs[me];
                    std::vector<int>& mh = hub_seen[me];
                    mp.clear();
                    mh.clear();
                    const std::size_t b = static_cast<std::size_t>(nc * me / nt);
                    const std::size_t en = static_cast<std::size_t>(nc * (me + 1) / nt);
                    std::size_t w = b;
                    for (std::size_t i = b; i < en; ++i) {
                        const int e = curr[i];
                        int h = ep[e].u, o = ep[e].v;
                        std::uint32_t lh = L.len(h), lo = L.len(o);
                        if (lh < lo) {
                            std::swap(h, o);
                            std::swap(lh, lo);
                        }
                        if (lh < hub_len || lo * kGallopRatio >= lh || lo == 0) {
                            curr[w++] = e;
                            continue;
                        }
                        // Steps of a gallop per short-list entry, about.
                        const std::uint32_t cost = lo * (1 + static_cast<std::uint32_t>(31 - __builtin_clz(lh / lo)));
                        if (shared) {
                            if (__atomic_fetch_add(&hub_n[h], 1u, __ATOMIC_RELAXED) == 0) mh.push_back(h);
                            __atomic_fetch_add(&hub_w[h], cost, __ATOMIC_RELAXED);
                        } else {
                            if (hub_n[h]++ == 0) mh.push_back(h);
                            hub_w[h] += cost;
                        }
                        mp.emplace_back(h, e);
                    }
                    plain_beg[me] = b;
                    plain_end[me] = w;
                    PAR_BARRIER();
#pragma omp master
                    {
                        // Hubs whose galloping would cost more than marking
                        // become pieces of work, each marking the hub once;
                        // the others' edges gallop after all (spill).
                        tasks.clear();
                        std::size_t at = 0;
                        for (int t = 0; t < nt; ++t)
                            for (int h : hub_seen[t]) {
                                const std::uint32_t c = hub_n[h], len = L.len(h);
                                const std::uint64_t wk = hub_w[h];
                                if (wk < kMarkGain * static_cast<std::uint64_t>(len)) {
                                    hub_n[h] = kSpill;
                                    continue;
                                }
                                std::uint64_t pieces = wk / (kPieceWork * static_cast<std::uint64_t>(len));
                                pieces = std::max<std::uint64_t>(1, std::min<std::uint64_t>(pieces, static_cast<std::uint64_t>(nt)));
                                pieces = std::min<std::uint64_t>(pieces, c);
                                for (std::uint64_t q = 0; q < pieces; ++q)
                                    tasks.push_back(Piece{h, static_cast<std::uint32_t>(at + c * q / pieces),
                                                          static_cast<std::uint32_t>(at + c * (q + 1) / pieces)});
                                hub_n[h] = static_cast<std::uint32_t>(at);
                                at += c;
                            }
                        std::size_t all = 0;
                        for (int t = 0; t < nt; ++t) all += hub_pairs[t].size();
                        grouped.resize(all);
                        if (hub_pos.size() < at) hub_pos.resize(at);
                        spill_at = at;
                        for (int t = 0; t < nt; ++t) {
                            for (const auto& pr : hub_pairs[t]) {
                                std::uint32_t& c = hub_n[pr.first];
                                if (c == kSpill) grouped[at++] = pr.second;
                                else grouped[c++] = pr.second;
                            }
                        }
                        // Larger pieces first, so that none starts last.
                        std::sort(tasks.begin(), tasks.end(),
                                  [](const Piece& x, const Piece& y) { return x.e - x.b > y.e - y.b; });
                    }
                    PAR_BARRIER();
                    for (int h : mh) {
                        hub_n[h] = 0;
                        hub_w[h] = 0;
                    }
                    par_for_nowait(static_cast<long long>(tasks.size()), 1, [&](long long q) {
                        const Piece& pc = tasks[q];
                        std::vector<std::uint32_t>& mark = marks[me];
                        if (mark.empty()) mark.assign(static_cast<std::size_t>(n) + 1, 0);
                        const int h = pc.hub;
                        const int* kh = L.key(h);
                        const int* dh = L.ids(h);
                        const std::uint32_t lh = L.len(h);
                        for (std::uint32_t i = 0; i < lh; ++i) mark[kh[i]] = i + 1;
                        for (std::uint32_t g = pc.b; g < pc.e; ++g) {
                            const int e = grouped[g];
                            const int o = ep[e].u == h ? ep[e].v : ep[e].u;
                            hub_pos[g] = mark[o] - 1;  // where the flag goes
                            const int* ko = L.key(o);
                            const int* dov = L.ids(o);
                            int left = s;
                            for (std::uint32_t j = 0, lo = L.len(o); j < lo; ++j) {
                                const std::uint32_t at = mark[ko[j]];
                                if (!at) continue;
                                const int f = dov[j], x = dh[at - 1];
                                if ((f | x) < 0) continue;
                                later(e, f, x);
                                if (--left == 0) break;
                            }
                        }
                        for (std::uint32_t i = 0; i < lh; ++i) mark[kh[i]] = 0;
                    });
                    plain = 0;
                    for (int t = 0; t < nt; ++t) plain += static_cast<long long>(plain_end[t] - plain_beg[t]);
                    const long long spilled = static_cast<long long>(grouped.size() - spill_at);
                    const long long work = plain + spilled;
                    par_for_nowait((work + kBatch - 1) / kBatch, 1, [&](long long q) {
                        int es[kBatch];
                        int k = 0;
                        for (long long i = q * kBatch, ie = std::min(work, i + kBatch); i < ie; ++i)
                            es[k++] = i < plain ? edge_at(i) : grouped[spill_at + static_cast<std::size_t>(i - plain)];
                        warm(es, k, false);
                        for (int t = 0; t < k; ++t) search(es[t]);
                    });
                }
                for (int k = 0; k < np; ++k) charge(pend[k].e, pend[k].f, pend[k].h);
                PAR_BARRIER();  // every triangle of this round is counted
                std::vector<int>& comp = to_compact[me];
                auto note_gone = [&](int x, std::uint32_t at) {
                    int& v = L.ids(x)[at];
                    v = ~v;
                    const std::uint32_t d =
                        shared ? __atomic_add_fetch(&L.dead[x], 1u, __ATOMIC_RELAXED) : ++L.dead[x];
                    if (d == L.len(x) / 4 + 1) comp.push_back(x);
                };
                par_for_nowait((nc + kBatch - 1) / kBatch, 16, [&](long long q) {
                    int es[kBatch];
                    int k = 0;
                    const long long i0 = q * kBatch;
                    for (long long i = i0, ie = std::min<long long>(nc, i0 + kBatch); i < ie; ++i)
                        es[k++] = group ? edge_at(i) : curr[i];
                    warm(es, k, true);
                    for (int t = 0; t < k; ++t) {
                    const int e = es[t];
                    const long long i = i0 + t;
                    const int u = ep[e].u, v = ep[e].v;
                    st[e] = ~(s + 2);  // gone, and its truss number
                    const long long g = i - plain;
                    if (group && g >= 0 && g < static_cast<long long>(spill_at)) {
                        // A marked group's edge: its place in the hub's list
                        // is known, the same end is the hub as at grouping.
                        const bool hub_u = L.len(u) >= L.len(v);
                        const int h = hub_u ? u : v, o = hub_u ? v : u;
                        note_gone(h, hub_pos[static_cast<std::size_t>(g)]);
                        note_gone(o, L.find(o, h));
                    } else {
                        note_gone(u, L.find(u, v));
                        note_gone(v, L.find(v, u));
                    }
                    }
                });
                for (int x : mine) st[x] = kOut;
            });
            std::size_t total = 0;
            for (const auto& f : found) total += f.size();
            next.resize(total);
            std::size_t at = 0;
            for (auto& f : found) {
                std::copy(f.begin(), f.end(), next.begin() + static_cast<std::ptrdiff_t>(at));
                at += f.size();
                f.clear();  // a round on fewer threads leaves the other lists alone
            }
            curr.swap(next);
            if (timed) {
                const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - started).count();
                if (!wide) {
                    serial_ns += ns;
                    serial_work += static_cast<double>(work);
                } else {
                    const double rate = serial_work >= kRateSample ? serial_ns / serial_work : kGuessNs;
                    double alone = rate * static_cast<double>(work);
                    // A loss raises the bounds by its ratio at once: on a busy
                    // machine the first threaded rounds cost a timeslice each.
                    while (ns > alone && scale < kMaxScale) {
                        scale *= 2;
                        alone *= 2;
                    }
                    if (ns <= alone && 2 * ns < alone && scale > 1) scale /= 2;
                }
            }
        }
    }
}

}  // namespace

void truss_decompostion() {
    maxsup = 0;
    maxtruss = 0;
    const int E = m / 2;
    const std::size_t min_round = store_settings.parallel_round ? store_settings.parallel_round : kParallelRound;
    int threads = store_settings.threads > 1 && static_cast<std::size_t>(E) >= 32 * min_round ? store_settings.threads : 1;
    if (threads > 1 && static_cast<std::size_t>(E) < 128 * min_round && store_settings.parallel_round == 0) {
        // A mid-sized graph gains from threads only while they answer at
        // once: one empty threaded step, timed, tells whether some of them
        // are held off their cores. The first step starts the threads.
        par_region(threads, true, [] { PAR_BARRIER(); });
        const auto t0 = std::chrono::steady_clock::now();
        par_region(threads, true, [] { PAR_BARRIER(); });
        if (std::chrono::steady_clock::now() - t0 > kSlowStep) threads = 1;
    }
    delete[] inde;
    inde = nullptr;
    delete[] nodetruss;
    nodetruss = new int[static_cast<std::size_t>(n) + 1]();
    delete[] del;
    del = nullptr;

    {
        Lists lists;
        make_lists(lists, threads, store_settings.peel_order);
        if (store_settings.peel_order) {
            count_supports(lists, E, threads);
            peel_serial(lists, E);
        } else {
            std::vector<int> orig;
            std::vector<std::uint32_t> off;
            rename_for_peel(lists, E, threads, orig, off);
            count_supports_named(lists, E, threads, off);
            std::vector<std::uint32_t>().swap(off);
            peel_levels(lists, E, threads);
#if defined(__GLIBC__)
            // The peel's scratch goes back to the system before the loaded
            // arrays are remade; kept in the heap, it raised the peak.
            malloc_trim(0);
#endif
            restore_loaded_names(E, threads, orig);
        }
    }
    fill_adjacency_from_edges(threads);
    if (!store_settings.peel_order) {
        par_for(threads, n, 1024, [&](long long x) {
            int best = 0;
            for (const endpoint& p : g[x]) best = std::max(best, truss[p.value]);
            if (!g[x].empty()) nodetruss[x] = best;
        });
        int mt = 0;
        for (int x = 0; x < n; ++x) mt = std::max(mt, nodetruss[x]);
        maxtruss = mt;
    }
    delete[] sup;
    sup = nullptr;
    // Every edge is peeled; made after the peel so as not to add to its peak.
    del = new char[static_cast<std::size_t>(m)]();
    std::fill(del, del + E, 1);

    std::printf(kSummaryLine, dmax, maxtruss);
    std::fflush(stdout);
    delete[] L;
    L = nullptr;
}

void Write_Truss_Index(const std::string& path) {
    OutputFile out;
    out.open_append(path);
    const int E = m / 2;
    out.put_int(n);
    out.put(' ');
    out.put_int(E);
    out.put('\n');
    for (int i = 0; i < E; ++i) {
        out.put_int(eg[i].u);
        out.put(' ');
        out.put_int(eg[i].v);
        out.put(' ');
        out.put_int(truss[i]);  // eset maps eg[i] back to i
        out.put('\n');
    }
    out.close();
}
