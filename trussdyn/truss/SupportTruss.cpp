// Deletions by per-edge level supports; see SupportTruss.h for the model.
#include "truss/SupportTruss.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <type_traits>

#include "io/Error.h"
#include "par/Region.h"
#include "par/Threads.h"

namespace kelo {

namespace {

void lowerTruss(AdjGraph& g, unsigned e) {
    const auto& p = g.EdgePos[e];
    _WeightNodeEdge& ent = g.Edges[p.first][p.second];
    --ent.truss;
    --g.Edges[ent.node][g.RevPos[p.first][p.second]].truss;
}

// mark[w] = place of w, for the entries [from, to) of a run. A deleted
// entry's node is the graph's node count, `gone`: its mark (the rows' last
// one) is written by the loop, which then needs no test, and set back to
// no place after it, so that no lookup needs one either.
template <typename M, typename N>
void markRun(M* __restrict mark, const N* __restrict nodes, std::size_t from, std::size_t to, NodeIndex gone) {
#pragma GCC unroll 4
    for (std::size_t i = from; i < to; ++i) mark[nodes[i]] = static_cast<M>(i);
    mark[gone] = std::numeric_limits<M>::max();
}

// The triangles of p's first cp entries whose entry at q is marked inside
// q's first cq places, as (place at p, place at q); returns their number.
// No branch on whether a lookup hit (a deleted entry's node has no mark),
// so the loads of the lookups overlap and no guess is ever wrong.
template <typename M, typename N>
std::size_t findMarked(const M* __restrict mark, const N* __restrict order, std::size_t cp,
                       const N* __restrict other, std::size_t cq,
                       std::pair<std::uint32_t, std::uint32_t>* __restrict out) {
    std::size_t n = 0;
    const std::uint32_t len = static_cast<std::uint32_t>(cq);
#pragma GCC unroll 2
    for (std::size_t i = 0; i < cp; ++i) {
        const N w = order[i];
        // Places below cq hold exactly q's entries of truss >= minTruss.
        const std::uint32_t at = mark[w];
        const std::uint32_t inside = at < len;
        const std::uint32_t safe = at & (0u - inside);
        out[n] = {static_cast<std::uint32_t>(i), safe};
        n += inside & (other[safe] == w);
    }
    return n;
}

// findMarked for the walk of an edge just lowered from k to k - 1, which
// counts every triangle but changes only partners at k: p's first ap
// entries are above k, the next ones up to bp at k, the rest at k - 1 (q's
// likewise, aq and bq). Returns the triangles found; only those with a
// partner at k and the third edge at k or above go to `out`, in the same
// order, the others are merely counted. The first `above` of those kept
// have p's partner above k (only q's can lose).
template <typename M, typename N>
std::size_t findLowering(const M* __restrict mark, const N* __restrict order, std::size_t ap, std::size_t bp,
                         std::size_t cp, const N* __restrict other, std::size_t aq, std::size_t bq,
                         std::size_t cq, std::pair<std::uint32_t, std::uint32_t>* __restrict out,
                         std::size_t& kept, std::size_t& above) {
    std::size_t hits = 0, n = 0;
    const std::uint32_t len = static_cast<std::uint32_t>(cq), lo = static_cast<std::uint32_t>(aq),
                        width = static_cast<std::uint32_t>(bq - aq), upper = static_cast<std::uint32_t>(bq);
    const auto look = [&](std::size_t i, std::uint32_t& safe) {
        const N w = order[i];
        const std::uint32_t at = mark[w];
        const std::uint32_t inside = at < len;
        safe = at & (0u - inside);
        return inside & (other[safe] == w);
    };
    // p's partner above k: q's must be at k (places aq to bq).
    for (std::size_t i = 0; i < ap; ++i) {
        std::uint32_t at;
        const std::uint32_t hit = look(i, at);
        hits += hit;
        out[n] = {static_cast<std::uint32_t>(i), at};
        n += hit & (at - lo < width);
    }
    above = n;
    // p's partner at k: q's at k or above (places below bq).
    for (std::size_t i = ap; i < bp; ++i) {
        std::uint32_t at;
        const std::uint32_t hit = look(i, at);
        hits += hit;
        out[n] = {static_cast<std::uint32_t>(i), at};
        n += hit & (at < upper);
    }
    // p's partner at k - 1: nothing loses.
    for (std::size_t i = bp; i < cp; ++i) {
        std::uint32_t at;
        hits += look(i, at);
    }
    kept = n;
    return hits;
}

}  // namespace

SupportTruss::BuildStats SupportTruss::build(const AdjGraph& g) {
    const auto t0 = std::chrono::steady_clock::now();
    built_ = false;
    const std::size_t m = g.EdgePos.size();
    const std::size_t n = g.Edges.size();
    sup_.assign(m, 0);
    // Places fit 16 bits when every list does: half the bytes per mark, so
    // the rows of all the slots stay in a core's own cache on graphs of
    // some ten thousand nodes.
    std::size_t longest = 0;
    for (const auto& l : g.Edges) longest = std::max(longest, l.size());
    narrow_ = !forceWide_ && longest < kNarrowNone;
    if (!ratioChosen_) markRatio_ = narrow_ ? 1024 : 64;
    const std::size_t perSlot = std::max<std::size_t>(n, 1) * (narrow_ ? sizeof(std::uint16_t) : sizeof(std::uint32_t));
    // The row of the walks against a node met once counts as one of the
    // 64 MiB.
    slots_ = static_cast<int>(
        std::min<std::size_t>(kSlots, std::max<std::size_t>(2, (std::size_t(64) << 20) / perSlot - 1)));
    // One more mark per row: that of the deleted entries' node.
    gone_ = static_cast<NodeIndex>(n);
    narrowOnce_.assign(narrow_ ? n + 1 : 0, kNarrowNone);
    narrowOnce_.shrink_to_fit();
    wideOnce_.assign(narrow_ ? 0 : n + 1, kNone);
    wideOnce_.shrink_to_fit();
    for (int i = 0; i < kSlots; ++i) {
        narrowMark_[i].clear();  // sized on first use
        narrowMark_[i].shrink_to_fit();
        wideMark_[i].clear();
        wideMark_[i].shrink_to_fit();
        slotNode_[i] = kNone;
        slotUse_[i] = 0;
    }
    nodeSlot_.assign(n, kNoSlot);
    recentQ_[0] = recentQ_[1] = kNone;
    recentWalk_[0] = recentWalk_[1] = 0;

    // The runs (and the count's copies) hold each node by its rank: nodes
    // of longer lists first, so that the hubs most lists share sit together
    // at the head of every mark row and the marks a walk touches stay in few
    // cache lines.
    // Ranks by a counting sort on the list lengths, ties by node.
    {
        std::vector<std::size_t> from(longest + 2, 0);
        for (NodeIndex v = 0; v < n; ++v) ++from[longest - g.Edges[v].size() + 1];
        for (std::size_t l = 1; l < from.size(); ++l) from[l] += from[l - 1];
        rank_.resize(n);
        node_.resize(n + 1);
        for (NodeIndex v = 0; v < n; ++v) {
            const NodeIndex r = static_cast<NodeIndex>(from[longest - g.Edges[v].size()]++);
            rank_[v] = r;
            node_[r] = v;
        }
        node_[n] = gone_;
    }

    // Per node, its entries by falling truss.
    start_.assign(n + 1, 0);
    for (std::size_t v = 0; v < n; ++v) start_[v + 1] = start_[v] + g.Edges[v].size();
    ids_.assign(start_[n], kNone);
    place_.assign(2 * m, 0);
    // Per node, the number of its entries of truss >= k for every k from 3
    // to its highest (no more levels than entries).
    levelStart_.assign(n + 1, 0);
    for (std::size_t v = 0; v < n; ++v) {
        int top = 2;
        for (const _WeightNodeEdge& ent : g.Edges[v])
            if (isLive(ent)) top = std::max(top, ent.truss);
        levelStart_[v + 1] = levelStart_[v] + static_cast<std::size_t>(top - 2);
    }
    levelCount_.assign(levelStart_[n], 0);

    // The runs' nodes in 16 bits when the ranks (and gone_) fit: half the
    // bytes that marking a run and the lookups read.
    narrowNodes_ = !forceWide_ && n < 0xFFFF;
    nodes16_.clear();
    nodes16_.shrink_to_fit();
    nodes_.clear();
    nodes_.shrink_to_fit();
    if (narrowNodes_) nodes16_.assign(start_[n], static_cast<std::uint16_t>(gone_));
    else nodes_.assign(start_[n], gone_);
    // The numbers pass when every live entry has truss 2 or more and every
    // edge of truss t has t - 2 level triangles or more; both found on the
    // way.
    std::atomic<std::size_t> entries{0};
    std::atomic<bool> exact{true};
    const int sortThreads = par::threadsFor(start_[n], std::size_t(1) << 16);
    par::teamRegion(sortThreads, [&] {
        // A counting sort per node on the truss (falling), stable, so equals
        // keep their list order: live entries below truss 3 follow the
        // levels, deleted ones come last (their node stays gone_).
        std::vector<std::uint32_t> next;
        std::size_t liveEntries = 0;
        bool ok = true;
        const auto place = [&](auto* __restrict nodes, std::size_t vi) {
            using N = std::remove_reference_t<decltype(*nodes)>;
            const auto& ev = g.Edges[vi];
            nodes += start_[vi];
            unsigned* ids = ids_.data() + start_[vi];
            std::uint32_t* count = levelCount_.data() + levelStart_[vi];
            const std::size_t levels = levelStart_[vi + 1] - levelStart_[vi];
            for (const _WeightNodeEdge& ent : ev)
                if (isLive(ent) && ent.truss >= 3) ++count[ent.truss - 3];
            next.resize(levels);
            std::uint32_t at = 0;
            for (std::size_t l = levels; l-- > 0;) {
                next[l] = at;
                at += count[l];
                count[l] = at;  // from here on: entries of truss >= l + 3
            }
            std::uint32_t below = at;
            for (const _WeightNodeEdge& ent : ev) {
                if (!isLive(ent)) continue;
                ++liveEntries;
                if (ent.truss < 2) ok = false;
                const std::uint32_t j = ent.truss >= 3 ? next[static_cast<std::size_t>(ent.truss - 3)]++ : below++;
                nodes[j] = static_cast<N>(rank_[ent.node]);
                ids[j] = ent.id;
                place_[endIndex(ent.id, static_cast<NodeIndex>(vi), ent.node)] = j;
            }
        };
        par::forDynamicNowait(std::size_t(0), n, 256, [&](std::size_t vi) {
            if (narrowNodes_) place(nodes16_.data(), vi);
            else place(nodes_.data(), vi);
        });
        entries.fetch_add(liveEntries, std::memory_order_relaxed);
        if (!ok) exact.store(false, std::memory_order_relaxed);
    });

    // sup(e) for e = (u, v) of truss t is the number of nodes w in both
    // runs at level t, found by walking the run at level t of the end of
    // shorter list against the marks of the other end's whole run. Every
    // node marks its run once and counts its edges to nodes of shorter
    // lists, so each edge is written by one thread alone, and no triangle
    // is listed or visited: a walk only counts its hits.
    const int countThreads = par::threadsFor(start_[n], std::size_t(1) << 16);
    par::teamRegion(countThreads, [&] {
        std::vector<std::uint16_t> row16(narrow_ ? n + 1 : 0, kNarrowNone);
        std::vector<std::uint32_t> row32(narrow_ ? 0 : n + 1, kNone);
        bool ok = true;
        const auto countFor = [&](auto* __restrict mark, const auto* __restrict all, NodeIndex u) {
            const std::size_t levels = levelStart_[u + 1] - levelStart_[u];
            if (levels == 0) return;
            const auto* __restrict un = all + start_[u];
            const unsigned* __restrict uid = ids_.data() + start_[u];
            const std::uint32_t* count = levelCount_.data() + levelStart_[u];
            const NodeIndex ru = rank_[u];
            bool marked = false;
            for (std::size_t li = levels; li-- > 0;) {
                const std::uint32_t a = count[li];
                const std::size_t from = li + 1 < levels ? count[li + 1] : 0;
                const int l = static_cast<int>(li) + 3;
                for (std::size_t j = from; j < a; ++j) {
                    // Ranks follow falling list lengths: the edge is counted
                    // at its end of longer list, without a look at the other.
                    if (un[j] < ru) continue;
                    // The other ends' level counts and run heads a few
                    // edges ahead, each after its start.
                    if (j + 8 < a) {
                        const NodeIndex w8 = node_[un[j + 8]];
                        __builtin_prefetch(&levelStart_[w8]);
                        __builtin_prefetch(&start_[w8]);
                    }
                    if (j + 4 < a) {
                        const NodeIndex w4 = node_[un[j + 4]];
                        __builtin_prefetch(&levelCount_[levelStart_[w4] + static_cast<std::size_t>(l - 3)]);
                        __builtin_prefetch(all + start_[w4]);
                    }
                    const NodeIndex v = node_[un[j]];
                    const std::size_t b = atLeast(v, l);
                    if (!marked) {
                        markRun(mark, un, 0, start_[u + 1] - start_[u], gone_);
                        marked = true;
                    }
                    const auto* __restrict vn = all + start_[v];
                    // The row holds u's marks alone (cleared after each
                    // node), so a mark below a is a hit: no check of u's run.
                    std::uint32_t hits = 0;
                    for (std::size_t i = 0; i < b; ++i) hits += mark[vn[i]] < a;
                    sup_[uid[j]] = hits;
                    ok &= hits + 2 >= static_cast<std::uint32_t>(l);
                }
            }
            if (marked) {
                using M = std::remove_reference_t<decltype(*mark)>;
                const std::size_t len = start_[u + 1] - start_[u];
                for (std::size_t j = 0; j < len; ++j) mark[un[j]] = std::numeric_limits<M>::max();
            }
        };
        par::forDynamicNowait(std::size_t(0), n, 64, [&](std::size_t u) {
            const NodeIndex v = static_cast<NodeIndex>(u);
            if (narrowNodes_) {
                if (narrow_) countFor(row16.data(), nodes16_.data(), v);
                else countFor(row32.data(), nodes16_.data(), v);
            } else if (narrow_) countFor(row16.data(), nodes_.data(), v);
            else countFor(row32.data(), nodes_.data(), v);
        });
        if (!ok) exact.store(false, std::memory_order_relaxed);
    });

    BuildStats st;
    st.exact = exact.load();
    st.liveEdges = entries.load() / 2;  // an edge's two entries
    built_ = st.exact;
    st.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return st;
}

std::size_t SupportTruss::atLeast(NodeIndex v, int k) const {
    if (k <= 2) return start_[v + 1] - start_[v];
    const std::size_t at = levelStart_[v] + static_cast<std::size_t>(k - 3);
    return at < levelStart_[v + 1] ? levelCount_[at] : 0;
}

int SupportTruss::trussAt(NodeIndex v, std::size_t place) const {
    // levelCount_ falls with the level: the levels whose run holds the place
    // are a prefix.
    const std::uint32_t* count = levelCount_.data() + levelStart_[v];
    std::size_t lo = 0, hi = levelStart_[v + 1] - levelStart_[v];
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (count[mid] > place) lo = mid + 1; else hi = mid;
    }
    return static_cast<int>(lo) + 2;
}

template <>
std::uint16_t* SupportTruss::runNodes<std::uint16_t>(NodeIndex v) {
    return nodes16_.data() + start_[v];
}

template <>
NodeIndex* SupportTruss::runNodes<NodeIndex>(NodeIndex v) {
    return nodes_.data() + start_[v];
}

template <typename N>
std::size_t SupportTruss::lowerEntry(NodeIndex v, std::size_t end, int k) {
    // The entry changes places with the last one of truss k, which keeps the
    // runs of equal truss contiguous.
    N* nodes = runNodes<N>(v);
    unsigned* ids = ids_.data() + start_[v];
    const std::uint32_t i = place_[end];
    // The last entry of truss >= k; one fewer from now on.
    std::uint32_t& atK = levelCount_[levelStart_[v] + static_cast<std::size_t>(k - 3)];
    const std::uint32_t j = --atK;
    if (i != j) {
        // A deleted entry's place is never read again.
        if (NodeIndex(nodes[j]) != gone_) place_[endIndex(ids[j], v, node_[nodes[j]])] = i;
        place_[end] = j;
        std::swap(ids[i], ids[j]);
        std::swap(nodes[i], nodes[j]);
        const std::uint8_t s = nodeSlot_[v];
        if (s != kNoSlot) {
            if (narrow_) {
                markRun(narrowMark_[s].data(), nodes, i, i + 1, gone_);
                markRun(narrowMark_[s].data(), nodes, j, j + 1, gone_);
            } else {
                markRun(wideMark_[s].data(), nodes, i, i + 1, gone_);
                markRun(wideMark_[s].data(), nodes, j, j + 1, gone_);
            }
        }
    }
    return j;
}

template <typename N>
int SupportTruss::slotOf(NodeIndex q, int minTruss) {
    const std::uint8_t s = nodeSlot_[q];
    if (s == kNoSlot) return -1;
    if (slotLevel_[s] > minTruss) {
        // Entries now at or above the slot's level were there when it was
        // made (numbers only fall), and swaps keep their marks current.
        const N* nodes = runNodes<N>(q);
        const std::size_t from = atLeast(q, slotLevel_[s]), to = atLeast(q, minTruss);
        if (narrow_) markRun(narrowMark_[s].data(), nodes, from, to, gone_);
        else markRun(wideMark_[s].data(), nodes, from, to, gone_);
        slotLevel_[s] = minTruss;
    }
    return s;
}

template <typename N>
int SupportTruss::stamp(NodeIndex q, int minTruss, std::size_t len) {
    int s = 0;
    for (int i = 1; i < slots_; ++i)
        if (slotUse_[i] < slotUse_[s]) s = i;
    if (slotNode_[s] != kNone) nodeSlot_[slotNode_[s]] = kNoSlot;
    const N* order = runNodes<N>(q);
    if (narrow_) {
        std::vector<std::uint16_t>& mark = narrowMark_[s];
        if (mark.size() <= nodeSlot_.size()) mark.assign(nodeSlot_.size() + 1, kNarrowNone);
        markRun(mark.data(), order, 0, len, gone_);
    } else {
        std::vector<std::uint32_t>& mark = wideMark_[s];
        if (mark.size() <= nodeSlot_.size()) mark.assign(nodeSlot_.size() + 1, kNone);
        markRun(mark.data(), order, 0, len, gone_);
    }
    slotNode_[s] = q;
    nodeSlot_[q] = static_cast<std::uint8_t>(s);
    // Numbers only fall: an entry at or above a later, higher level was
    // marked here.
    slotLevel_[s] = minTruss;
    return s;
}

template <typename N, typename Visit>
std::size_t SupportTruss::forTriangles(const AdjGraph& g, NodeIndex u, NodeIndex v, int minTruss, bool lowering,
                                       const Visit& visit) {
    NodeIndex p = u, q = v;
    std::size_t cp = atLeast(p, minTruss), cq = atLeast(q, minTruss);
    if (cq < cp) {
        std::swap(p, q);
        std::swap(cp, cq);
    }
    int slot = slotOf<N>(q, minTruss);
    bool once = false;
    if (slot < 0) {
        // Walking a run up to twice as long against the other end's marks
        // costs less than marking this end.
        const int ps = cq <= 2 * cp ? slotOf<N>(p, minTruss) : -1;
        if (ps >= 0) {
            std::swap(p, q);
            std::swap(cp, cq);
            slot = ps;
        }
    }
    if (slot < 0) {
        // The last two nodes looked up without marks keep the length of the
        // walks against them; marking a node costs one pass over its run.
        int r = recentQ_[0] == q ? 0 : (recentQ_[1] == q ? 1 : -1);
        if (r < 0) {
            r = recentNext_;
            recentNext_ ^= 1;
            recentQ_[r] = q;
            recentWalk_[r] = 0;
        }
        // A node met again soon gets a slot; one met once is marked in a
        // row kept for that, which stays in cache from walk to walk and
        // evicts no slot.
        const bool again = recentWalk_[r] > 0;
        recentWalk_[r] += cp;
        if (markRatio_ > 0 && cq <= markRatio_ * recentWalk_[r]) {
            if (again) slot = stamp<N>(q, minTruss, cq);
            else once = true;
        }
    }
    // The first cp entries of p's run are those of truss >= minTruss. The
    // triangles are found first (places in both runs), then visited.
    if (cq == 0) return 0;
    const N* pn = runNodes<N>(p);
    const N* qn = runNodes<N>(q);
    // The visits fetch ahead: room for 2 kAhead copies of the last triangle.
    constexpr std::size_t kAhead = 8;
    if (found_.size() <= cp + 2 * kAhead) found_.resize(cp + 2 * kAhead + 1);
    std::pair<std::uint32_t, std::uint32_t>* out = found_.data();
    std::size_t n = 0, hits = 0, split = 0;
    // A lowering walk (minTruss = k - 1): the ends of level k in both runs.
    Walk<N> w{p, q, pn, ids_.data() + start_[p], ids_.data() + start_[q], 0, 0, 0, 0};
    std::size_t &ap = w.ap, &bp = w.bp, &aq = w.aq, &bq = w.bq;
    if (lowering) {
        bp = atLeast(p, minTruss + 1);
        bq = atLeast(q, minTruss + 1);
        ap = atLeast(p, minTruss + 2);
        aq = atLeast(q, minTruss + 2);
    }
    const auto find = [&](const auto* mark) {
        if (lowering) hits = findLowering(mark, pn, ap, bp, cp, qn, aq, bq, cq, out, n, split);
        else n = hits = findMarked(mark, pn, cp, qn, cq, out);
    };
    if (once) {
        if (narrow_) {
            markRun(narrowOnce_.data(), qn, 0, cq, gone_);
            find(narrowOnce_.data());
        } else {
            markRun(wideOnce_.data(), qn, 0, cq, gone_);
            find(wideOnce_.data());
        }
    } else if (slot >= 0) {
        slotUse_[slot] = ++useClock_;
        if (narrow_) find(narrowMark_[slot].data());
        else find(wideMark_[slot].data());
    } else {
        const std::vector<_WeightNodeEdge>& eq = g.Edges[q];
        for (std::size_t i = 0; i < cp; ++i) {
            if (NodeIndex(pn[i]) == gone_) continue;
            const NodeIndex w = node_[pn[i]];
            const unsigned at = g.positionOf(q, w);
            if (at == kNoPosition) continue;
            // The graph's numbers of this call's lowered edges are written at
            // its end: the entry is read from q's run.
            const std::uint32_t pl = place_[endIndex(eq[at].id, q, w)];
            if (pl < cq) out[n++] = {static_cast<std::uint32_t>(i), pl};
        }
        hits = n;
        if (lowering) {
            // The same choice as findLowering's.
            std::size_t kept = 0;
            for (std::size_t j = 0; j < n; ++j) {
                const std::uint32_t i = out[j].first, at = out[j].second;
                if (i < ap ? (at >= aq && at < bq) : (i < bp && at < bq)) out[kept++] = out[j];
                if (i < ap) split = kept;
            }
            n = kept;
        }
    }
    // A visit reads the id at q (a place anywhere in its run) and the sups
    // of the partners that may lose (anywhere): fetched ahead, the id
    // first. In a lowering walk the triangles before `split` have p's
    // partner above k (only q's, at k, can lose), the others p's at k (q's
    // can lose when it is at k too); other walks have no split and aq = 0.
    // The copies of the last triangle after the found ones let the loops
    // fetch ahead without a bound test.
    if (n == 0) return hits;
    for (std::size_t j = n; j < n + 2 * kAhead; ++j) out[j] = out[n - 1];
    std::size_t j = 0;
    for (; j < split; ++j) {
        __builtin_prefetch(&w.qid[out[j + 2 * kAhead].second]);
        __builtin_prefetch(&sup_[w.qid[out[j + kAhead].second]]);
        visit(w, out[j].first, out[j].second, false, true);
    }
    for (; j < n; ++j) {
        __builtin_prefetch(&w.qid[out[j + 2 * kAhead].second]);
        const auto& ahead = out[j + kAhead];
        __builtin_prefetch(&sup_[w.pid[ahead.first]]);
        if (ahead.second >= aq) __builtin_prefetch(&sup_[w.qid[ahead.second]]);
        const std::uint32_t at = out[j].second;
        visit(w, out[j].first, at, true, at >= aq);
    }
    return hits;
}

bool SupportTruss::lose(unsigned f, int k) {
    std::uint32_t& s = sup_[f];
    if ((s & kCountMask) == 0) return false;  // only on numbers that are not exact
    --s;
    if ((s & kQueued) || static_cast<int>(s & kCountMask) >= k - 2) return false;
    s |= kQueued;
    return true;
}

void SupportTruss::remove(AdjGraph& g, NodeIndex x, NodeIndex y, std::vector<unsigned>& changed) {
    if (narrowNodes_) removeWith<std::uint16_t>(g, x, y, changed);
    else removeWith<NodeIndex>(g, x, y, changed);
}

template <typename N>
void SupportTruss::removeWith(AdjGraph& g, NodeIndex x, NodeIndex y, std::vector<unsigned>& changed) {
    changed.clear();
    if (x >= g.Edges.size() || y >= g.Edges.size()) return;
    const unsigned pos = g.positionOf(x, y);
    if (pos == kNoPosition) return;
    if (!built_) throw Error("support-based truss maintenance: the supports were not built on exact truss numbers");
    const unsigned d = g.Edges[x][pos].id;
    const int t = g.Edges[x][pos].truss;
    changed.push_back(d);

    // d's triangles leave the sups that counted them: those of their edges of
    // least truss, when that is at most t.
    seeds_.clear();
    // The places at p come in rising order: its truss is looked up once per
    // level run. An edge in a triangle has truss 3 or more, so the walk
    // reads the entries from 3 up, and none when d is in no triangle.
    int ta = 0;
    std::size_t runEnd = 0;
    if (t > 2) forTriangles<N>(g, x, y, 3, false, [&](const Walk<N>& w, std::uint32_t i, std::uint32_t at, bool, bool) {
        if (i >= runEnd) {
            ta = trussAt(w.p, i);
            runEnd = atLeast(w.p, ta);
        }
        const int tb = trussAt(w.q, at);
        const unsigned pe = w.pid[i], qe = w.qid[at];
        if (ta <= t && tb >= ta && lose(pe, ta)) seeds_.push_back({ta, pe, w.p, node_[w.pn[i]]});
        if (tb <= t && ta >= tb && lose(qe, tb)) seeds_.push_back({tb, qe, w.q, node_[w.pn[i]]});
    });
    runNodes<N>(x)[place_[endIndex(d, x, y)]] = static_cast<N>(gone_);
    runNodes<N>(y)[place_[endIndex(d, y, x)]] = static_cast<N>(gone_);
    g.deleteEdge(x, y);
    if (seeds_.empty()) return;

    // A demotion from k touches only sups at k: each level's cascade runs to
    // its end before the next level starts.
    std::sort(seeds_.begin(), seeds_.end(), [](const Seed& l, const Seed& r) {
        return l.level != r.level ? l.level < r.level : l.id < r.id;
    });
    // A queued edge's places (both ends share a line) and where its ends'
    // level counts start are fetched at once: its lowering reads them a
    // walk or more later.
    const auto enqueue = [&](unsigned id, NodeIndex a, NodeIndex b) {
        __builtin_prefetch(&place_[endIndex(id, a, b)]);
        __builtin_prefetch(&levelStart_[a]);
        __builtin_prefetch(&levelStart_[b]);
        queue_.push_back({id, a, b});
    };
    for (std::size_t i = 0; i < seeds_.size();) {
        const int k = seeds_[i].level;
        queue_.clear();
        for (; i < seeds_.size() && seeds_[i].level == k; ++i) queue_.push_back({seeds_[i].id, seeds_[i].a, seeds_[i].b});
        for (std::size_t qi = 0; qi < queue_.size(); ++qi) {
            const unsigned h = queue_[qi].id;
            const NodeIndex a = queue_[qi].a, b = queue_[qi].b;
            // The places of the lowering after next, with its ends' counts
            // at k (where its swap partners sit), and the entries of the
            // next one are fetched during this walk.
            if (qi + 2 < queue_.size()) {
                const Lowering& l = queue_[qi + 2];
                __builtin_prefetch(&place_[endIndex(l.id, l.a, l.b)]);
                __builtin_prefetch(&levelCount_[levelStart_[l.a] + static_cast<std::size_t>(k - 3)]);
                __builtin_prefetch(&levelCount_[levelStart_[l.b] + static_cast<std::size_t>(k - 3)]);
            }
            if (qi + 1 < queue_.size()) {
                const Lowering& l = queue_[qi + 1];
                for (const NodeIndex v : {l.a, l.b}) {
                    // Its entry, and the last one of its level, which it
                    // changes places with.
                    const std::size_t at = place_[endIndex(l.id, v, v == l.a ? l.b : l.a)];
                    const std::size_t last = levelCount_[levelStart_[v] + static_cast<std::size_t>(k - 3)] - 1;
                    const unsigned* ids = ids_.data() + start_[v];
                    const N* nodes = runNodes<N>(v);
                    __builtin_prefetch(ids + at);
                    __builtin_prefetch(nodes + at);
                    __builtin_prefetch(ids + last);
                    __builtin_prefetch(nodes + last);
                    // The head of its run, which its walk reads or marks
                    // first (the stream is fetched on from there).
                    const char* head = reinterpret_cast<const char*>(nodes);
                    for (int line = 0; line < 4; ++line) __builtin_prefetch(head + 64 * line);
                }
            }
            // Both ends' entries are fetched at once, not one after the other.
            __builtin_prefetch(&ids_[start_[a] + place_[endIndex(h, a, b)]]);
            __builtin_prefetch(&ids_[start_[b] + place_[endIndex(h, b, a)]]);
            lowerEntry<N>(a, endIndex(h, a, b), k);
            lowerEntry<N>(b, endIndex(h, b, a), k);
            changed.push_back(h);
            const std::size_t count = forTriangles<N>(
                g, a, b, k - 1, true,
                [&](const Walk<N>& w, std::uint32_t i, std::uint32_t at, bool pAtK, bool qAtK) {
                    // The triangle counted for a partner still at k whose
                    // third edge is at k or above (the walk chose these).
                    if (pAtK && lose(w.pid[i], k)) enqueue(w.pid[i], w.p, node_[w.pn[i]]);
                    if (qAtK && lose(w.qid[at], k)) enqueue(w.qid[at], w.q, node_[w.pn[i]]);
                });
            sup_[h] = static_cast<std::uint32_t>(count);  // also clears its queued flag
        }
    }
    // The graph's entries of every lowered edge, one below the old number;
    // done here in one pass of independent writes rather than one pair per
    // lowering inside the cascade.
    // Each write follows a chain of three lookups: the chains of the next
    // edges are fetched ahead, one link per distance.
    const std::size_t lowered = changed.size();
    for (std::size_t i = 1; i < lowered; ++i) {
        if (i + 16 < lowered) __builtin_prefetch(&g.EdgePos[changed[i + 16]]);
        if (i + 8 < lowered) {
            const auto& p = g.EdgePos[changed[i + 8]];
            __builtin_prefetch(&g.Edges[p.first][p.second]);
            __builtin_prefetch(&g.RevPos[p.first][p.second]);
        }
        if (i + 4 < lowered) {
            const auto& p = g.EdgePos[changed[i + 4]];
            __builtin_prefetch(&g.Edges[g.Edges[p.first][p.second].node][g.RevPos[p.first][p.second]]);
        }
        lowerTruss(g, changed[i]);
    }
}

}  // namespace kelo
