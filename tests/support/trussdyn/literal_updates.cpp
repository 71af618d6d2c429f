/*
 * Updates the truss numbers stored in a graph when one edge is inserted or removed. Both
 * operations start from the triangles on that edge, put edges that may change into lists per truss
 * level, and settle one level at a time: insertion from the top down, removal from 3 up. An
 * existing edge moves by at most one per call. The mark arrays are indexed by edge id and shared
 * by both operations; U_ grows by 2 per call, so marks of earlier calls do not match and nothing
 * is cleared.
 */
#include "literal_updates.h"

#include <algorithm>
#include <cstdint>

namespace truss_test {

using kelo::_WeightNodeEdge;
using kelo::DynamicGraph;
using kelo::NodeIndex;

namespace {

bool live(const _WeightNodeEdge& e) { return e.id != 0xFFFFFFFFu; }

// Position of w's live entry in the list NbrPos[q] indexes, or -1.
long long findIn(const DynamicGraph& g, NodeIndex q, NodeIndex w) {
    const auto& nb = g.NbrPos[q];
    auto it = std::lower_bound(nb.begin(), nb.end(), w,
                               [](const std::pair<unsigned, unsigned>& p, NodeIndex key) { return p.first < key; });
    if (it == nb.end() || it->first != w || static_cast<std::int32_t>(it->second) < 0) return -1;
    return it->second;
}

// visit(entry at p, entry at q) for each triangle on {x, y}, walking the
// whole shorter list (x's on equal lengths).
template <typename Visit>
void triangles(DynamicGraph& g, NodeIndex x, NodeIndex y, Visit visit) {
    NodeIndex p = x, q = y;
    // Lengths include tombstones, so dead entries can decide which list is walked and with it the
    // order of visits.
    if (g.Edges[y].size() < g.Edges[x].size()) std::swap(p, q);
    for (const _WeightNodeEdge& e : g.Edges[p]) {
        if (!live(e)) continue;
        const long long at = findIn(g, q, e.node);
        if (at >= 0) visit(e, g.Edges[q][static_cast<std::size_t>(at)]);
    }
}

}  // namespace

void LiteralTrussUpdates::grow(const DynamicGraph& g) {
    const std::size_t n = g.EdgePos.size();
    if (stamp_.size() < n) {
        stamp_.resize(n, 0);
        sup_.resize(n, 0);
        insBin_.resize(n, -1);
        delBin_.resize(n, -1);
    }
}

void LiteralTrussUpdates::insert(DynamicGraph& g, NodeIndex a, NodeIndex b, std::vector<unsigned>& changed) {
    changed.clear();
    // Estimate, before the edge exists.
    const std::size_t D = std::max(g.Edges[a].size(), g.Edges[b].size());
    const int cap = static_cast<int>(D) + 2;
    // cnt[j] becomes the number of triangles on {a, b} whose two other edges both have truss at
    // least j.
    std::vector<int> cnt(D + 3, 0);
    triangles(g, a, b, [&](const _WeightNodeEdge& pe, const _WeightNodeEdge& qe) {
        const int t = std::min(std::min(pe.truss, qe.truss), cap);
        for (int j = 2; j <= t; ++j) ++cnt[static_cast<std::size_t>(j)];
    });
    // The bounds differ by at most 1. If the new edge closes a triangle with two edges of truss 2,
    // cnt[2] is 1 and cnt[3] is 0, giving lower 2 and upper 3.
    int lower = 2, upper = 2;
    for (int l = 2; l <= cap; ++l) {
        if (cnt[static_cast<std::size_t>(l)] >= l - 2) lower = l;
        if (cnt[static_cast<std::size_t>(l) - 1] >= l - 2) upper = l;
    }

    std::vector<std::vector<unsigned>> levels(static_cast<std::size_t>(upper));
    const unsigned id0 = g.insertEdge(a, b, lower);
    U_ += 2;
    const int U = U_;
    // Only now, because the new edge may have an id beyond the present arrays.
    grow(g);
    // Equal bounds settle the new edge at once; otherwise it becomes a candidate on level upper -
    // 1.
    if (lower == upper - 1) {
        levels[static_cast<std::size_t>(upper - 1)].push_back(id0);
        stamp_[id0] = U;
    } else {
        changed.push_back(id0);
    }
    triangles(g, a, b, [&](const _WeightNodeEdge& f, const _WeightNodeEdge& h) {
        const int m = std::min(f.truss, h.truss);
        if (m > upper - 1) return;
        if (f.truss == m && stamp_[f.id] != U) levels[static_cast<std::size_t>(m)].push_back(f.id), stamp_[f.id] = U;
        if (h.truss == m && stamp_[h.id] != U) levels[static_cast<std::size_t>(m)].push_back(h.id), stamp_[h.id] = U;
    });

    for (int k = upper - 1; k >= 2; --k) {
        std::vector<unsigned>& cur = levels[static_cast<std::size_t>(k)];
        // An edge can support a rise from k to k + 1 while its truss is above k, or equal to k and
        // not evicted. Mark U means counted, U + 1 means evicted.
        auto stands = [&](const _WeightNodeEdge& e) { return e.truss > k || (e.truss == k && insBin_[e.id] != U + 1); };
        for (std::size_t ci = 0; ci < cur.size(); ++ci) {
            const unsigned e = cur[ci];
            const NodeIndex ex = g.EdgePos[e].first;
            const NodeIndex ey = g.Edges[ex][g.EdgePos[e].second].node;
            sup_[e] = 0;
            std::vector<unsigned> tmp;
            triangles(g, ex, ey, [&](const _WeightNodeEdge& f, const _WeightNodeEdge& h) {
                if (!stands(f) || !stands(h)) return;
                ++sup_[e];
                if (f.truss == k && stamp_[f.id] != U) tmp.push_back(f.id);
                if (h.truss == k && stamp_[h.id] != U) tmp.push_back(h.id);
            });
            insBin_[e] = U;
            std::vector<unsigned> q;
            // Truss k + 1 needs k - 1 triangles. Neighbours join the candidates only when e has
            // enough, since otherwise it cannot help them rise.
            if (sup_[e] < k - 1) {
                q.push_back(e);
            } else {
                for (unsigned f : tmp)
                    if (stamp_[f] != U) cur.push_back(f), stamp_[f] = U;
            }
            for (std::size_t qi = 0; qi < q.size(); ++qi) {
                const unsigned h = q[qi];
                insBin_[h] = U + 1;
                const NodeIndex hx = g.EdgePos[h].first;
                const NodeIndex hy = g.Edges[hx][g.EdgePos[h].second].node;
                triangles(g, hx, hy, [&](const _WeightNodeEdge& f, const _WeightNodeEdge& o) {
                    if (!stands(f) || !stands(o)) return;
                    // The equality test queues an edge once, at the step where its support becomes
                    // too small. Edges not counted yet need no subtraction, because their own
                    // count will leave out evicted edges.
                    for (const _WeightNodeEdge* z : {&f, &o})
                        if (z->truss == k && insBin_[z->id] == U && --sup_[z->id] == k - 2) q.push_back(z->id);
                });
            }
        }
        // Numbers rise only after the whole level is settled, as the tests above compare with k.
        // Both copies of the edge are updated, the second found through RevPos.
        for (unsigned e : cur) {
            if (insBin_[e] != U) continue;
            const auto pos = g.EdgePos[e];
            _WeightNodeEdge& ent = g.Edges[pos.first][pos.second];
            ++ent.truss;
            ++g.Edges[ent.node][g.RevPos[pos.first][pos.second]].truss;
            changed.push_back(e);
        }
    }
}

void LiteralTrussUpdates::remove(DynamicGraph& g, NodeIndex x, NodeIndex y, std::vector<unsigned>& changed) {
    changed.clear();
    const long long at = findIn(g, x, y);
    // The edge must exist, since findIn gives -1 otherwise. The copy keeps its id and truss usable
    // after deleteEdge.
    const _WeightNodeEdge d = g.Edges[x][static_cast<std::size_t>(at)];
    const int t = d.truss;
    changed.push_back(d.id);
    g.deleteEdge(x, y);
    U_ += 2;
    const int U = U_;
    std::vector<std::vector<unsigned>> levels(static_cast<std::size_t>(t) + 1);
    grow(g);
    triangles(g, x, y, [&](const _WeightNodeEdge& f, const _WeightNodeEdge& h) {
        const int m = std::min(f.truss, h.truss);
        // The removed edge had truss t, so edges above t did not rely on it.
        if (m > t) return;
        if (f.truss == m && stamp_[f.id] != U) levels[static_cast<std::size_t>(m)].push_back(f.id), stamp_[f.id] = U;
        if (h.truss == m && stamp_[h.id] != U) levels[static_cast<std::size_t>(m)].push_back(h.id), stamp_[h.id] = U;
    });
    for (int i = 3; i <= t; ++i) {
        std::vector<unsigned>& cur = levels[static_cast<std::size_t>(i)];
        std::vector<unsigned> q;
        std::size_t taken = 0;
        for (std::size_t ci = 0; ci < cur.size(); ++ci) {
            const unsigned e = cur[ci];
            const NodeIndex ea = g.EdgePos[e].first;
            const NodeIndex eb = g.Edges[ea][g.EdgePos[e].second].node;
            sup_[e] = 0;
            triangles(g, ea, eb, [&](const _WeightNodeEdge& f, const _WeightNodeEdge& h) {
                if (f.truss >= i && h.truss >= i) ++sup_[e];
            });
            if (sup_[e] < i - 2) q.push_back(e);
            delBin_[e] = U;
            // Drops take effect at once, so later counts on this level already see them. With one
            // edge of a lone triangle removed, the other two have support 0, below the 1 needed at
            // i = 3, and both fall to 2.
            while (taken < q.size()) {
                const unsigned h = q[taken++];
                const auto pos = g.EdgePos[h];
                _WeightNodeEdge& ent = g.Edges[pos.first][pos.second];
                const NodeIndex hb = ent.node;
                --ent.truss;
                --g.Edges[hb][g.RevPos[pos.first][pos.second]].truss;
                changed.push_back(h);
                delBin_[h] = -1;
                triangles(g, pos.first, hb, [&](const _WeightNodeEdge& f, const _WeightNodeEdge& o) {
                    if (f.truss < i || o.truss < i) return;
                    for (const _WeightNodeEdge* z : {&f, &o}) {
                        if (z->truss != i) continue;
                        // An edge already counted loses one triangle and is queued once, on
                        // reaching i - 3; one not yet stamped in this call joins cur to be counted
                        // later.
                        if (delBin_[z->id] == U && --sup_[z->id] == i - 3) q.push_back(z->id);
                        if (stamp_[z->id] != U) cur.push_back(z->id), stamp_[z->id] = U;
                    }
                });
            }
        }
    }
}

}  // namespace truss_test
