// Truss decomposition by bucket peeling, in two forms with the same truss
// numbers:
//  - serial: the observable order of the plain algorithm (vector buckets
//    with stale duplicates, scan of the shorter original list, eset probes),
//    computed on faster structures. Each bucket is a linked list that an edge
//    leaves when its support drops, which keeps exactly the live entries of
//    the plain vector bucket, in the same order. The triangles of a peeled
//    edge come from intersecting the two neighbour-sorted lists; sorting them
//    by the id of the edge on the scanned side gives the plain scan's order,
//    since the loaded lists are in edge-id order. inde records this order.
//  - parallel: level-synchronous peeling. At level s every live edge of
//    support s leaves; the edges it pushes down to s leave in the next round
//    of the same level. A triangle that loses two edges in one round is
//    charged once (by the one with the smaller id), one that loses all three
//    not at all; supports drop by atomic decrements that never go below s.
// Both count supports by one oriented triangle listing and work on g itself,
// each list sorted by neighbour and compacted as peeled edges pile up; g is
// refilled from eg afterwards, exactly as loaded.
#include "truss.h"

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "buffered_writer.h"
#include "graph_store.h"
#include "parallel.h"

namespace {

const char* const kSummaryLine = "dmax=%d, maxtruss=%d \n";

// Per-edge triangle counts into sup: each triangle is met once from its
// lowest-ranked corner, ranking nodes by (degree, id). The oriented lists
// name nodes by rank, so the marks of the high-degree nodes, which most
// lists point to, share a few cache lines. Counts are kept by position in
// the oriented lists, so that two of the three increments of a triangle
// land in the two short lists being intersected rather than anywhere in sup.
void count_supports(int E, int threads) {
    // Ranks by a counting sort on degree; ids ascend within a degree.
    std::vector<std::uint32_t> rank(static_cast<std::size_t>(n) + 1), order(static_cast<std::size_t>(n) + 1);
    {
        std::vector<std::uint32_t> at(static_cast<std::size_t>(dmax) + 2, 0);
        for (int x = 0; x < n; ++x) ++at[g[x].size() + 1];
        for (int d = 0; d <= dmax; ++d) at[d + 1] += at[d];
        for (int x = 0; x < n; ++x) {
            const std::uint32_t r = at[g[x].size()]++;
            rank[x] = r;
            order[r] = static_cast<std::uint32_t>(x);
        }
    }
    std::vector<std::uint32_t> off(static_cast<std::size_t>(n) + 1, 0);
    par_for(threads, n, 1024, [&](long long r) {
        const int x = static_cast<int>(order[r]);
        std::uint32_t c = 0;
        for (const endpoint& p : g[x]) c += rank[p.node] > r;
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
        for (const endpoint& p : g[x])
            if (rank[p.node] > r) {
                out[at] = static_cast<int>(rank[p.node]);
                edge_at[at++] = p.value;
            }
    });
    std::vector<std::uint32_t>().swap(rank);
    std::vector<std::uint32_t>().swap(order);
    std::vector<int> count(static_cast<std::size_t>(E), 0);
    // The triangles closed at u by its oriented list, counted through add(slot,
    // amount); mark is the caller's scratch, zero outside the call.
    auto count_at = [&](int u, std::vector<std::uint32_t>& mark, auto add) {
        const std::uint32_t b = off[u], e = off[u + 1];
        if (e - b < 2) return;
        for (std::uint32_t i = b; i < e; ++i) mark[out[i]] = i + 1;
        for (std::uint32_t i = b; i < e; ++i) {
            const int v = out[i];
            int found = 0;
            for (std::uint32_t j = off[v], je = off[v + 1]; j < je; ++j) {
                const std::uint32_t k = mark[out[j]];
                if (k) {
                    ++found;
                    add(j, 1);
                    add(k - 1, 1);
                }
            }
            if (found) add(i, found);
        }
        for (std::uint32_t i = b; i < e; ++i) mark[out[i]] = 0;
    };
    if (threads <= 1) {
        std::vector<std::uint32_t> mark(static_cast<std::size_t>(n) + 1, 0);
        for (int u = 0; u < n; ++u) count_at(u, mark, [&](std::uint32_t at, int by) { count[at] += by; });
    } else {
        par_region(threads, true, [&] {
            std::vector<std::uint32_t> mark(static_cast<std::size_t>(n) + 1, 0);
            par_for_nowait(n, 64, [&](long long u) {
                count_at(static_cast<int>(u), mark,
                         [&](std::uint32_t at, int by) { __atomic_fetch_add(&count[at], by, __ATOMIC_RELAXED); });
            });
        });
    }
    par_for(threads, E, 0, [&](long long p) { sup[edge_at[p]] = count[p]; });
}

// First entry of [p, e) whose node is not below x (p is sorted by node),
// found by doubling steps from p: cheap when the answer is near.
const endpoint* gallop(const endpoint* p, const endpoint* e, int x) {
    std::size_t step = 1;
    const endpoint* lo = p;
    while (p < e && p->node < x) {
        lo = p + 1;
        p = (static_cast<std::size_t>(e - p) > step) ? p + step : e;
        step *= 2;
    }
    // The answer is in [lo, p].
    return std::lower_bound(lo, p, x, [](const endpoint& a, int y) { return a.node < y; });
}

// Beyond this length ratio the shorter list gallops through the longer one
// instead of a plain merge.
constexpr std::size_t kGallopRatio = 4;

// Calls hit(ea, eb) for every common neighbour of the node-sorted lists a
// and b: ea is the entry in a, eb the one in b.
template <class Hit>
inline void for_common(const endpoint* a, std::size_t la, const endpoint* b, std::size_t lb, Hit&& hit) {
    if (la == 0 || lb == 0) return;
    const endpoint *ae = a + la, *be = b + lb;
    if (la * kGallopRatio < lb) {
        for (; a < ae && b < be; ++a) {
            b = gallop(b, be, a->node);
            if (b < be && b->node == a->node) hit(*a, *b++);
        }
    } else if (lb * kGallopRatio < la) {
        for (; b < be && a < ae; ++b) {
            a = gallop(a, ae, b->node);
            if (a < ae && a->node == b->node) hit(*a++, *b);
        }
    } else {
        while (a < ae && b < be) {
            if (a->node < b->node) ++a;
            else if (b->node < a->node) ++b;
            else hit(*a++, *b++);
        }
    }
}

bool by_node(const endpoint& a, const endpoint& b) { return a.node < b.node; }

void sort_lists_by_node(int threads) {
    par_for(threads, n, 256, [&](long long x) { std::sort(g[x].begin(), g[x].end(), by_node); });
}

// Entries of peeled edges are flagged in place (value = ~id, negative), so
// that intersections skip them without looking the edge up; the parallel
// peel also marks the entries of the edges leaving in the current round
// (ids stay below 2^30, the bit above them is free).
constexpr int kLeavingBit = 1 << 30;
constexpr int kIdMask = kLeavingBit - 1;
inline bool flagged(const endpoint& p) { return p.value < 0; }

// The entry toward y in the live head of x's list.
inline endpoint* entry_of(int x, int y, const std::vector<std::uint32_t>& len) {
    endpoint* b = g[x].data();
    return std::lower_bound(b, b + len[x], y, [](const endpoint& a, int k) { return a.node < k; });
}

// Flags the entry of the edge toward y in x's list.
inline void flag_entry(int x, int y, const std::vector<std::uint32_t>& len) {
    endpoint* p = entry_of(x, y, len);
    p->value = ~(p->value & kIdMask);
}

inline void mark_leaving(int e, const std::vector<std::uint32_t>& len) {
    entry_of(eg[e].u, eg[e].v, len)->value |= kLeavingBit;
    entry_of(eg[e].v, eg[e].u, len)->value |= kLeavingBit;
}

// Drops flagged entries from the live head of x's list, keeping the order
// of the rest.
void compact(int x, std::vector<std::uint32_t>& len) {
    endpoint* p = g[x].data();
    std::uint32_t w = 0;
    for (std::uint32_t i = 0, e = len[x]; i < e; ++i)
        if (!flagged(p[i])) p[w++] = p[i];
    len[x] = w;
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

// The serial peel.
void peel_serial(int E, bool record_order) {
    Buckets bk(dmax + 1, E);
    for (int i = 0; i < n; ++i)
        for (const endpoint& p : g[i])
            if (i < p.node) {
                const int s = sup[p.value];
                if (s > maxsup) maxsup = s;
                bk.r[p.value].st = s;
                bk.append(p.value, s);
            }
    delete[] sup;
    sup = nullptr;
    if (record_order) {
        inde = new std::vector<endpoint>[static_cast<std::size_t>(n) + 1];
        for (int x = 0; x < n; ++x) inde[x].reserve(g[x].size());
    }
    sort_lists_by_node(1);
    std::vector<std::uint32_t> len(static_cast<std::size_t>(n) + 1), dead(static_cast<std::size_t>(n) + 1, 0);
    for (int x = 0; x <= n; ++x) len[x] = static_cast<std::uint32_t>(g[x].size());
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
            if (record_order) {
                inde[u].push_back(endpoint{v, tr});
                inde[v].push_back(endpoint{u, tr});
            }
            // The plain scan walks the shorter original list (the larger id's
            // on a tie) and lowers b-w before a-w for each triangle.
            int a = v, b = u;
            if (g[u].size() < g[v].size()) {
                a = u;
                b = v;
            }
            flag_entry(u, v, len);
            flag_entry(v, u, len);
            if (++dead[a] * 4 > len[a]) {
                compact(a, len);
                dead[a] = 0;
            }
            if (++dead[b] * 4 > len[b]) {
                compact(b, len);
                dead[b] = 0;
            }
            hits.clear();
            for_common(g[a].data(), len[a], g[b].data(), len[b], [&](const endpoint& ea, const endpoint& eb) {
                if (!flagged(ea) && !flagged(eb)) hits.emplace_back(ea.value, eb.value);
            });
            if (hits.size() > 1) std::sort(hits.begin(), hits.end());
            for (const auto& t : hits) {
                lower(t.second);
                lower(t.first);
            }
        }
    }
}

// Rounds below this size whose lists to merge hold fewer than 32 times as
// many entries, and level scans below 32 times it, run on the calling
// thread: a parallel step costs a few barriers, which on a loaded machine
// means waiting for the slowest thread to be scheduled again.
constexpr std::size_t kParallelRound = 2048;

// Edge states of the parallel peel.
enum : std::uint8_t { kLive = 0, kLeaving = 1, kGone = 2 };

void peel_parallel(int E, int threads) {
    int* const st = sup;  // current support, changed by atomic decrements
    std::vector<std::uint8_t> state(static_cast<std::size_t>(E), kLive);
    for (int e = 0; e < E; ++e) maxsup = std::max(maxsup, st[e]);
    sort_lists_by_node(threads);
    std::vector<std::uint32_t> len(static_cast<std::size_t>(n) + 1), dead(static_cast<std::size_t>(n) + 1, 0);
    for (int x = 0; x <= n; ++x) len[x] = static_cast<std::uint32_t>(g[x].size());

    const std::size_t min_round = store_settings.parallel_round ? store_settings.parallel_round : kParallelRound;
    // Level scans are split into more ranges than threads so that a thread
    // held up by the machine's other load delays the scan less.
    const int R = threads * 8;
    std::vector<int> alive(static_cast<std::size_t>(E));
    for (int e = 0; e < E; ++e) alive[e] = e;
    std::vector<int> curr, next;
    const std::size_t T = static_cast<std::size_t>(threads);
    std::vector<std::vector<int>> found(T), to_compact(T);
    std::vector<std::vector<int>> part_cur(static_cast<std::size_t>(R)), part_keep(static_cast<std::size_t>(R));
    std::vector<int> lo_sup(static_cast<std::size_t>(R));
    std::vector<std::size_t> at_cur(static_cast<std::size_t>(R)), at_keep(static_cast<std::size_t>(R));
    std::vector<int> keep;

    int s = 0;
    while (!alive.empty()) {
        // Level start: lists with many flagged entries are compacted, and the
        // live edges of the smallest support form the first round.
        const std::size_t A = alive.size();
        int level = INT32_MAX;
        par_region(threads, A >= 32 * min_round, [&] {
            for (std::size_t t = 0; t < T; ++t) {
                const std::vector<int>& list = to_compact[t];
                par_for_nowait(static_cast<long long>(list.size()), 4, [&](long long i) {
                    compact(list[i], len);
                    dead[list[i]] = 0;
                });
            }
            par_for_nowait(R, 1, [&](long long k) {
                const std::size_t lo = A * k / R, hi = A * (k + 1) / R;
                int mn = INT32_MAX;
                for (std::size_t i = lo; i < hi; ++i)
                    if (state[alive[i]] == kLive && st[alive[i]] < mn) mn = st[alive[i]];
                lo_sup[k] = mn;
            });
            PAR_BARRIER();
            int lv = INT32_MAX;
            for (int k = 0; k < R; ++k) lv = std::min(lv, lo_sup[k]);
            par_for_nowait(R, 1, [&](long long k) {
                const std::size_t lo = A * k / R, hi = A * (k + 1) / R;
                std::vector<int>& pc = part_cur[k];
                std::vector<int>& pk = part_keep[k];
                pc.clear();
                pk.clear();
                for (std::size_t i = lo; i < hi; ++i) {
                    const int e = alive[i];
                    if (state[e] != kLive) continue;
                    if (st[e] == lv) {
                        pc.push_back(e);
                        state[e] = kLeaving;
                        mark_leaving(e, len);
                    } else {
                        pk.push_back(e);
                    }
                }
            });
            PAR_BARRIER();
#pragma omp master
            {
                level = lv;
                std::size_t nc = 0, nk = 0;
                for (int k = 0; k < R; ++k) {
                    at_cur[k] = nc;
                    at_keep[k] = nk;
                    nc += part_cur[k].size();
                    nk += part_keep[k].size();
                }
                curr.resize(nc);
                keep.resize(nk);
            }
            PAR_BARRIER();
            par_for_nowait(R, 1, [&](long long k) {
                std::copy(part_cur[k].begin(), part_cur[k].end(), curr.begin() + static_cast<std::ptrdiff_t>(at_cur[k]));
                std::copy(part_keep[k].begin(), part_keep[k].end(), keep.begin() + static_cast<std::ptrdiff_t>(at_keep[k]));
                std::vector<int>().swap(part_cur[k]);
                std::vector<int>().swap(part_keep[k]);
            });
        });
        for (auto& l : to_compact) l.clear();
        alive.swap(keep);
        std::vector<int>().swap(keep);
        if (level == INT32_MAX) break;
        s = level;

        // Rounds of this level; every edge of curr is marked leaving.
        while (!curr.empty()) {
            const long long nc = static_cast<long long>(curr.size());
            // A round is worth its barriers when it has many edges or long
            // lists to merge (the last levels: few edges, deep in the core).
            bool wide = static_cast<std::size_t>(nc) >= min_round;
            if (!wide) {
                std::size_t work = 0;
                for (long long i = 0; i < nc && !wide; ++i) {
                    work += len[eg[curr[i]].u] + len[eg[curr[i]].v];
                    wide = work >= 32 * min_round;
                }
            }
            par_region(threads, wide, [&] {
                const int me = omp_get_thread_num();
                std::vector<int>& mine = found[me];
                auto dec = [&](int x) {
                    if (__atomic_load_n(&st[x], __ATOMIC_RELAXED) <= s) return;
                    const int old = __atomic_fetch_sub(&st[x], 1, __ATOMIC_RELAXED);
                    if (old == s + 1) mine.push_back(x);
                    else if (old <= s) __atomic_fetch_add(&st[x], 1, __ATOMIC_RELAXED);
                };
                // Decrements wait in a short queue whose supports are
                // fetched ahead, so that their cache misses overlap.
                constexpr int kAhead = 32;
                int pend[kAhead];
                int np = 0;
                auto later = [&](int x) {
                    __builtin_prefetch(&st[x], 1);
                    pend[np++] = x;
                    if (np == kAhead) {
                        for (int k = 0; k < np; ++k) dec(pend[k]);
                        np = 0;
                    }
                };
                par_for_nowait(nc, 4, [&](long long i) {
                    const int e = curr[i];
                    const int u = eg[e].u, v = eg[e].v;
                    for_common(g[u].data(), len[u], g[v].data(), len[v], [&](const endpoint& eu, const endpoint& ev) {
                        const int fv = eu.value, hv = ev.value;
                        if ((fv | hv) < 0) return;  // a side already peeled
                        const bool fl = fv & kLeavingBit, hl = hv & kLeavingBit;
                        const int f = fv & kIdMask, h = hv & kIdMask;
                        if (!fl && !hl) {
                            later(f);
                            later(h);
                        } else if (fl && !hl) {
                            if (e < f) later(h);
                        } else if (!fl && hl) {
                            if (e < h) later(f);
                        }
                    });
                });
                for (int k = 0; k < np; ++k) dec(pend[k]);
                PAR_BARRIER();  // every triangle of this round is counted
                std::vector<int>& comp = to_compact[me];
                auto note_gone = [&](int x, int y) {
                    flag_entry(x, y, len);
                    const std::uint32_t d = __atomic_add_fetch(&dead[x], 1u, __ATOMIC_RELAXED);
                    if (d == len[x] / 4 + 1) comp.push_back(x);
                };
                par_for_nowait(nc, 256, [&](long long i) {
                    const int e = curr[i];
                    state[e] = kGone;
                    truss[e] = s + 2;
                    note_gone(eg[e].u, eg[e].v);
                    note_gone(eg[e].v, eg[e].u);
                });
                for (int x : mine) {
                    state[x] = kLeaving;
                    mark_leaving(x, len);
                }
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
        }
    }
}

}  // namespace

void truss_decompostion() {
    maxsup = 0;
    maxtruss = 0;
    const int E = m / 2;
    const int threads = store_settings.threads > 1 ? store_settings.threads : 1;
    const bool serial = threads == 1 || store_settings.peel_order;
    delete[] inde;
    inde = nullptr;
    delete[] nodetruss;
    nodetruss = new int[static_cast<std::size_t>(n) + 1]();
    delete[] del;
    del = nullptr;

    count_supports(E, serial ? 1 : threads);
    if (serial) {
        peel_serial(E, store_settings.peel_order);
        fill_adjacency_from_edges(1);
    } else {
        peel_parallel(E, threads);
        fill_adjacency_from_edges(threads);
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
