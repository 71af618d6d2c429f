// Deletions by per-edge level supports; see SupportTruss.h for the model.
#include "truss/SupportTruss.h"

#include <omp.h>

#include <algorithm>
#include <chrono>

#include "io/Error.h"
#include "par/Threads.h"

namespace kelo {

namespace {

void setTruss(AdjGraph& g, unsigned e, int t) {
    const auto& p = g.EdgePos[e];
    _WeightNodeEdge& ent = g.Edges[p.first][p.second];
    ent.truss = t;
    g.Edges[ent.node][g.RevPos[p.first][p.second]].truss = t;
}

}  // namespace

SupportTruss::BuildStats SupportTruss::build(const AdjGraph& g) {
    const auto t0 = std::chrono::steady_clock::now();
    built_ = false;
    const std::size_t m = g.EdgePos.size();
    const std::size_t n = g.Edges.size();
    sup_.assign(m, 0);
    const std::size_t perSlot = std::max<std::size_t>(n, 1) * sizeof(std::uint64_t);
    slots_ = static_cast<int>(std::min<std::size_t>(kSlots, std::max<std::size_t>(2, (std::size_t(64) << 20) / perSlot)));
    for (int i = 0; i < kSlots; ++i) {
        mark_[i].clear();  // sized on first use
        mark_[i].shrink_to_fit();
        slotGen_[i] = 0;
        slotNode_[i] = kNone;
        slotUse_[i] = 0;
    }
    recentQ_[0] = recentQ_[1] = kNone;
    recentWalk_[0] = recentWalk_[1] = 0;

    // Each triangle is listed once, from its lowest node in the order (live
    // degree, id) through the higher neighbours of its middle node; every
    // edge of the triangle's least truss gets it.
    const auto higher = [&](NodeIndex v, NodeIndex w) {
        const std::size_t dv = g.NbrPos[v].size(), dw = g.NbrPos[w].size();
        return dw > dv || (dw == dv && w > v);
    };
    std::vector<std::size_t> start(n + 1, 0);
    for (NodeIndex v = 0; v < n; ++v)
        for (const _WeightNodeEdge& ent : g.Edges[v]) start[v + 1] += isLive(ent) && higher(v, ent.node);
    for (std::size_t v = 0; v < n; ++v) start[v + 1] += start[v];
    // Copies of v's live entries towards higher nodes, so that the inner
    // loop below reads one run.
    std::vector<_WeightNodeEdge> up(start[n]);
    for (NodeIndex v = 0; v < n; ++v) {
        std::size_t o = start[v];
        for (const _WeightNodeEdge& ent : g.Edges[v])
            if (isLive(ent) && higher(v, ent.node)) up[o++] = ent;
    }

    const int threads = par::threadsFor(start[n], std::size_t(1) << 16);
    std::uint32_t* sup = sup_.data();
#pragma omp parallel num_threads(threads)
    {
        // Per thread: place + 1 in up of each higher neighbour of u.
        std::vector<std::uint32_t> at(n, 0);
        const bool shared = omp_get_num_threads() > 1;
        const auto add = [&](unsigned id) {
            if (shared) __atomic_fetch_add(sup + id, 1u, __ATOMIC_RELAXED); else ++sup[id];
        };
#pragma omp for schedule(dynamic, 64)
        for (std::size_t u = 0; u < n; ++u) {
            const _WeightNodeEdge* base = up.data() + start[u];
            const std::size_t len = start[u + 1] - start[u];
            for (std::size_t i = 0; i < len; ++i) at[base[i].node] = static_cast<std::uint32_t>(i + 1);
            for (std::size_t i = 0; i < len; ++i) {
                const _WeightNodeEdge& uv = base[i];
                const NodeIndex v = uv.node;
                for (std::size_t j = start[v]; j < start[v + 1]; ++j) {
                    const _WeightNodeEdge& vw = up[j];
                    const std::uint32_t a = at[vw.node];
                    if (a == 0) continue;
                    const _WeightNodeEdge& uw = base[a - 1];
                    const int low = std::min(uv.truss, std::min(vw.truss, uw.truss));
                    if (uv.truss == low) add(uv.id);
                    if (vw.truss == low) add(vw.id);
                    if (uw.truss == low) add(uw.id);
                }
            }
            for (std::size_t i = 0; i < len; ++i) at[base[i].node] = 0;
        }
    }
    up.clear();
    up.shrink_to_fit();
    start.clear();
    start.shrink_to_fit();

    // Per node, its entries by falling truss.
    start_.assign(n + 1, 0);
    for (std::size_t v = 0; v < n; ++v) start_[v + 1] = start_[v] + g.Edges[v].size();
    byTruss_.assign(start_[n], _WeightNodeEdge{kNone, 0, 0});
    place_.assign(2 * m, 0);
    const int sortThreads = par::threadsFor(start_[n], std::size_t(1) << 16);
#pragma omp parallel num_threads(sortThreads)
    {
        std::vector<std::uint32_t> perm;
#pragma omp for schedule(dynamic, 256)
        for (std::size_t vi = 0; vi < n; ++vi) {
            const auto& ev = g.Edges[vi];
            _WeightNodeEdge* order = byTruss_.data() + start_[vi];
            const auto key = [&ev](std::uint32_t j) { return isLive(ev[j]) ? ev[j].truss : 0; };
            perm.resize(ev.size());
            for (std::size_t j = 0; j < ev.size(); ++j) perm[j] = static_cast<std::uint32_t>(j);
            std::sort(perm.begin(), perm.end(), [&key](std::uint32_t a, std::uint32_t b) {
                return key(a) != key(b) ? key(a) > key(b) : a < b;
            });
            for (std::size_t j = 0; j < ev.size(); ++j) {
                const _WeightNodeEdge& ent = ev[perm[j]];
                order[j] = isLive(ent) ? ent : _WeightNodeEdge{kNone, kNone, 0};
                if (isLive(ent)) place_[slotOfEnd(g, ent.id, static_cast<NodeIndex>(vi))] = static_cast<std::uint32_t>(j);
            }
        }
    }

    BuildStats st;
    st.exact = true;
    for (unsigned e = 0; e < m; ++e) {
        const auto& p = g.EdgePos[e];
        if (p.first >= n || p.second >= g.Edges[p.first].size()) continue;
        const _WeightNodeEdge& ent = g.Edges[p.first][p.second];
        if (ent.id != e) continue;
        ++st.liveEdges;
        if (ent.truss < 2 || static_cast<std::int64_t>(sup_[e]) < ent.truss - 2) st.exact = false;
    }
    built_ = st.exact;
    st.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return st;
}

std::size_t SupportTruss::atLeast(NodeIndex v, int k) const {
    const _WeightNodeEdge* order = byTruss_.data() + start_[v];
    const std::size_t len = start_[v + 1] - start_[v];
    if (k <= 2) return len;
    std::size_t lo = 0, hi = len;
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (order[mid].truss >= k) lo = mid + 1; else hi = mid;
    }
    return lo;
}

void SupportTruss::lowerEntry(const AdjGraph& g, NodeIndex v, std::size_t end, int k) {
    // The entry changes places with the last one of truss k, which keeps the
    // runs of equal truss contiguous.
    _WeightNodeEdge* order = byTruss_.data() + start_[v];
    const std::uint32_t i = place_[end];
    // The last entry of truss >= k, galloping from i: runs of one level are
    // short beside the list.
    const std::size_t len = start_[v + 1] - start_[v];
    std::size_t lo = i, hi = i + 1, step = 1;
    while (hi < len && order[hi].truss >= k) {
        lo = hi;
        step *= 2;
        hi = lo + step;
    }
    hi = std::min(hi, len);
    while (lo + 1 < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (order[mid].truss >= k) lo = mid; else hi = mid;
    }
    const std::uint32_t j = static_cast<std::uint32_t>(lo);
    if (i != j) {
        // order[j] is live or deleted in this run, so its id is an edge's.
        place_[slotOfEnd(g, order[j].id, v)] = i;
        place_[end] = j;
        std::swap(order[i], order[j]);
        for (int s = 0; s < slots_; ++s) {
            if (slotNode_[s] != v) continue;
            const std::uint64_t cur = static_cast<std::uint64_t>(slotGen_[s]) << 32;
            if (order[i].node != kNone) mark_[s][order[i].node] = cur | i;
            if (order[j].node != kNone) mark_[s][order[j].node] = cur | j;
        }
    }
    order[j].truss = k - 1;
}

int SupportTruss::slotOf(NodeIndex q, int minTruss) {
    for (int s = 0; s < slots_; ++s) {
        if (slotNode_[s] != q) continue;
        if (slotLevel_[s] > minTruss) {
            // Entries now at or above the slot's level were there when it was
            // made (numbers only fall), and swaps keep their marks current.
            const std::uint64_t cur = static_cast<std::uint64_t>(slotGen_[s]) << 32;
            const _WeightNodeEdge* order = byTruss_.data() + start_[q];
            std::uint64_t* mark = mark_[s].data();
            for (std::size_t i = atLeast(q, slotLevel_[s]), end = atLeast(q, minTruss); i < end; ++i)
                if (order[i].node != kNone) mark[order[i].node] = cur | i;
            slotLevel_[s] = minTruss;
        }
        return s;
    }
    return -1;
}

int SupportTruss::stamp(const AdjGraph& g, NodeIndex q, int minTruss) {
    int s = 0;
    for (int i = 1; i < slots_; ++i)
        if (slotUse_[i] < slotUse_[s]) s = i;
    std::vector<std::uint64_t>& mark = mark_[s];
    if (mark.size() < g.Edges.size()) mark.resize(g.Edges.size(), 0);
    if (++slotGen_[s] == 0) {  // wrapped: no old mark may match again
        std::fill(mark.begin(), mark.end(), 0);
        slotGen_[s] = 1;
    }
    const std::uint64_t cur = static_cast<std::uint64_t>(slotGen_[s]) << 32;
    const _WeightNodeEdge* order = byTruss_.data() + start_[q];
    const std::size_t len = atLeast(q, minTruss);
    for (std::size_t i = 0; i < len; ++i)
        if (order[i].node != kNone) mark[order[i].node] = cur | i;
    slotNode_[s] = q;
    // Numbers only fall: an entry at or above a later, higher level was
    // marked here.
    slotLevel_[s] = minTruss;
    return s;
}

template <typename Visit>
void SupportTruss::forTriangles(const AdjGraph& g, NodeIndex u, NodeIndex v, int minTruss, Visit visit) {
    NodeIndex p = u, q = v;
    std::size_t cp = atLeast(p, minTruss), cq = atLeast(q, minTruss);
    if (cq < cp) {
        std::swap(p, q);
        std::swap(cp, cq);
    }
    int slot = slotOf(q, minTruss);
    if (slot < 0) {
        // Walking a run up to twice as long against the other end's marks
        // costs less than marking this end.
        const int ps = cq <= 2 * cp ? slotOf(p, minTruss) : -1;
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
        recentWalk_[r] += cp;
        if (markRatio_ > 0 && cq <= markRatio_ * recentWalk_[r]) slot = stamp(g, q, minTruss);
    }
    // The first cp entries of p's run are those of truss >= minTruss.
    const _WeightNodeEdge* order = byTruss_.data() + start_[p];
    if (slot >= 0) {
        slotUse_[slot] = ++useClock_;
        const std::uint64_t* mark = mark_[slot].data();
        const std::uint32_t gen = slotGen_[slot];
        const _WeightNodeEdge* other = byTruss_.data() + start_[q];
        for (std::size_t i = 0; i < cp; ++i) {
            const NodeIndex w = order[i].node;
            if (w == kNone) continue;
            const std::uint64_t mk = mark[w];
            if (static_cast<std::uint32_t>(mk >> 32) != gen) continue;
            const _WeightNodeEdge& qe = other[static_cast<std::uint32_t>(mk)];
            if (qe.node == w && qe.truss >= minTruss) visit(order[i], qe);
        }
        return;
    }
    const std::vector<_WeightNodeEdge>& eq = g.Edges[q];
    for (std::size_t i = 0; i < cp; ++i) {
        const NodeIndex w = order[i].node;
        if (w == kNone) continue;
        const unsigned at = g.positionOf(q, w);
        if (at != kNoPosition && eq[at].truss >= minTruss) visit(order[i], eq[at]);
    }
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
    forTriangles(g, x, y, 0, [&](const _WeightNodeEdge& pe, const _WeightNodeEdge& qe) {
        const int ta = pe.truss, tb = qe.truss;
        if (ta <= t && tb >= ta && lose(pe.id, ta)) seeds_.emplace_back(ta, pe.id);
        if (tb <= t && ta >= tb && lose(qe.id, tb)) seeds_.emplace_back(tb, qe.id);
    });
    byTruss_[start_[x] + place_[slotOfEnd(g, d, x)]].node = kNone;
    byTruss_[start_[y] + place_[slotOfEnd(g, d, y)]].node = kNone;
    g.deleteEdge(x, y);
    if (seeds_.empty()) return;

    // A demotion from k touches only sups at k: each level's cascade runs to
    // its end before the next level starts.
    std::sort(seeds_.begin(), seeds_.end());
    for (std::size_t i = 0; i < seeds_.size();) {
        const int k = seeds_[i].first;
        queue_.clear();
        for (; i < seeds_.size() && seeds_[i].first == k; ++i) queue_.push_back(seeds_[i].second);
        for (std::size_t qi = 0; qi < queue_.size(); ++qi) {
            const unsigned h = queue_[qi];
            const auto& hp = g.EdgePos[h];
            lowerEntry(g, hp.first, 2 * std::size_t(h), k);
            lowerEntry(g, g.Edges[hp.first][hp.second].node, 2 * std::size_t(h) + 1, k);
            setTruss(g, h, k - 1);
            changed.push_back(h);
            std::uint32_t count = 0;
            forTriangles(g, hp.first, g.Edges[hp.first][hp.second].node, k - 1,
                         [&](const _WeightNodeEdge& pe, const _WeightNodeEdge& qe) {
                             if (qe.truss < k - 1) return;
                             ++count;
                             // The triangle counted for a partner still at k
                             // whose third edge is at k or above.
                             if (pe.truss == k && qe.truss >= k && lose(pe.id, k)) queue_.push_back(pe.id);
                             if (qe.truss == k && pe.truss >= k && lose(qe.id, k)) queue_.push_back(qe.id);
                         });
            sup_[h] = count;  // also clears its queued flag
        }
    }
}

}  // namespace kelo
