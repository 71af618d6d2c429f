// Exact truss maintenance when one edge is deleted: seed candidates from the
// triangles the edge belonged to, then level by level from 3 upward recount
// each candidate's support inside the current i-truss and demote at once, with
// a cascade, every candidate that falls below i - 2.
#include <algorithm>
#include <cstdint>

#include "graph/DynamicGraph.h"
#include "truss/OrderBatch.h"
#include "truss/TrussUpdateCommon.h"

namespace kelo {

void DynamicGraph::UpdateTrussofDelete2(NodeIndex x, NodeIndex y, std::vector<unsigned>& changed) {
    changed.clear();
    // A pair that is not a live edge changes nothing.
    if (x >= Edges.size() || y >= Edges.size()) return;
    const unsigned dpos = positionOf(x, y);
    if (dpos == kNoPosition) return;
    const _WeightNodeEdge& d = Edges[x][dpos];
    // An exact truss number never exceeds the shorter list length + 1; the cap
    // only matters for a corrupt index, where it keeps the level lists small.
    const int t = static_cast<int>(
        std::min<std::int64_t>(d.truss, static_cast<std::int64_t>(std::min(Edges[x].size(), Edges[y].size())) + 2));
    changed.push_back(d.id);

    deleteEdge(x, y);
    trussupd::TrussEngine& st = trussEngine;
    const int U = st.advanceUpdateId();
    std::vector<std::vector<unsigned>> levels(static_cast<std::size_t>(std::max(t, 0)) + 1);

    std::vector<int>& epib = st.deleteMarks;
    const std::size_t N = std::max(EdgeStamp.size(), EdgePos.size());
    if (EdgeStamp.size() < N) EdgeStamp.resize(N, 0);
    if (EdgeSup.size() < N) EdgeSup.resize(N, 0);
    if (epib.size() < N) epib.resize(N, -1);

    trussupd::seedLevelsFromTriangles(*this, x, y, t, U, levels);
    if (t <= 2) return;

    trussupd::LevelTriangles& tri = st.triangles;
    std::vector<unsigned>& del_q = st.demoteQueue;
    for (int i = 3; i <= t; ++i) {
        std::vector<unsigned>& cur = levels[static_cast<std::size_t>(i)];
        tri.startLevel(i);
        del_q.clear();
        std::size_t taken = 0;

        // A broken triangle's truss-i edge loses one support if it was already
        // counted, and becomes a candidate if it is not one yet.
        auto touch = [&](unsigned f) {
            if (epib[f] == U) {
                if (--EdgeSup[f] == i - 3) del_q.push_back(f);
            }
            if (EdgeStamp[f] != U) {
                cur.push_back(f);
                EdgeStamp[f] = U;
            }
        };

        for (std::size_t ci = 0; ci < cur.size(); ++ci) {
            const unsigned e = cur[ci];
            const unsigned ea = EdgePos[e].first;
            const NodeIndex eb = Edges[ea][EdgePos[e].second].node;
            EdgeSup[e] = 0;
            tri.forEach(
                *this, ea, eb, [&](const _WeightNodeEdge& ent) { return ent.truss >= i; },
                [&](const _WeightNodeEdge&, const _WeightNodeEdge& gq) {
                    if (gq.truss >= i) ++EdgeSup[e];
                });
            if (EdgeSup[e] < i - 2) del_q.push_back(e);
            epib[e] = U;

            while (taken < del_q.size()) {
                const unsigned h = del_q[taken++];
                const unsigned ha = EdgePos[h].first;
                const unsigned hj = EdgePos[h].second;
                _WeightNodeEdge& hent = Edges[ha][hj];
                const NodeIndex hb = hent.node;
                --hent.truss;
                --Edges[hb][RevPos[ha][hj]].truss;
                changed.push_back(h);
                epib[h] = -1;

                tri.forEach(
                    *this, ha, hb, [&](const _WeightNodeEdge& ent) { return ent.truss >= i; },
                    [&](const _WeightNodeEdge& ent, const _WeightNodeEdge& gq) {
                        if (gq.truss < i) return;
                        if (ent.truss == i) touch(ent.id);
                        if (gq.truss == i) touch(gq.id);
                    });
            }
        }
    }
}

void DynamicGraph::TrussUpdateDelete(std::vector<std::pair<unsigned, unsigned>>& edges, std::string label,
                                     int option) {
    (void)label;
    (void)option;
    trussupd::BatchTruss engine(*this, 0, edges.size());
    trussupd::runTimedBatch(edges, [&engine](unsigned a, unsigned b, std::vector<unsigned>& out) { engine.remove(a, b, out); });
}

}  // namespace kelo
