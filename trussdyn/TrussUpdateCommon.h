// Shared pieces of the two truss updates (insertion and deletion): the
// neighbour lookup both use and the process-wide update counter they share.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "DynamicGraph.h"

namespace kelo {
namespace trussupd {

// Position of w's entry in the list that `nbr` indexes, or -1 when w is not a
// live neighbour. Lower bound on the neighbour id (unsigned order).
inline std::int64_t findNbr(const std::vector<std::pair<unsigned, unsigned>>& nbr, NodeIndex w) {
    auto it = std::lower_bound(nbr.begin(), nbr.end(), w,
                               [](const std::pair<unsigned, unsigned>& p, NodeIndex key) { return p.first < key; });
    if (it == nbr.end() || it->first != w) return -1;
    if (static_cast<std::int32_t>(it->second) < 0) return -1;
    return static_cast<std::int64_t>(it->second);
}

inline bool isLive(const _WeightNodeEdge& e) { return e.id != 0xFFFFFFFFu; }

// Answers "position of w's entry in Edges[q]" for many w in a row, with the
// same answers as findNbr(NbrPos[q], w). When q's list is not much longer
// than the list about to be walked, q's neighbours are stamped into a dense
// per-node table once, so each lookup is one load instead of a binary search;
// otherwise the lookups stay binary searches. Process-wide scratch.
class NbrLookup {
public:
    void prepare(const DynamicGraph& g, NodeIndex q, std::size_t walkLen) {
        nbr_ = &g.NbrPos[q];
        marked_ = nbr_->size() <= kMarkRatio * walkLen;
        if (!marked_) return;
        if (stamp_.size() < g.NbrPos.size()) {
            stamp_.resize(g.NbrPos.size(), 0);
            pos_.resize(g.NbrPos.size(), 0);
        }
        if (++cur_ == 0) {  // the stamp wrapped: forget every old mark
            std::fill(stamp_.begin(), stamp_.end(), 0u);
            cur_ = 1;
        }
        for (const auto& pr : *nbr_) {
            if (static_cast<std::int32_t>(pr.second) < 0 || pr.first >= stamp_.size()) continue;
            stamp_[pr.first] = cur_;
            pos_[pr.first] = pr.second;
        }
    }
    std::int64_t find(NodeIndex w) const {
        if (!marked_) return findNbr(*nbr_, w);
        return (w < stamp_.size() && stamp_[w] == cur_) ? static_cast<std::int64_t>(pos_[w]) : -1;
    }

private:
    static constexpr std::size_t kMarkRatio = 4;
    const std::vector<std::pair<unsigned, unsigned>>* nbr_ = nullptr;
    bool marked_ = false;
    std::vector<unsigned> stamp_, pos_;
    unsigned cur_ = 0;
};

NbrLookup& sharedLookup();

// Calls visit(walked, other) for every triangle on the edge {x, y}: the
// shorter of Edges[x] and Edges[y] is walked (Edges[x] on equal lengths), each
// live entry that keep() accepts is looked up at the other end, and visit gets
// that entry and its partner there. Both updates count and eliminate this way.
template <typename Keep, typename Visit>
inline void forEachTriangle(DynamicGraph& g, NbrLookup& lookup, NodeIndex x, NodeIndex y, Keep keep, Visit visit) {
    NodeIndex p = x, q = y;
    if (g.Edges[y].size() < g.Edges[x].size()) std::swap(p, q);
    lookup.prepare(g, q, g.Edges[p].size());
    for (const _WeightNodeEdge& ent : g.Edges[p]) {
        if (!isLive(ent) || !keep(ent)) continue;
        const std::int64_t pos = lookup.find(ent.node);
        if (pos < 0) continue;
        visit(ent, g.Edges[q][static_cast<std::size_t>(pos)]);
    }
}

// One counter for both updates: every insertion or deletion call advances it by
// 2 before writing any mark, so the values U and U + 1 a call compares against
// were never written by an earlier call and no per-edge array needs clearing.
// Lives from first use to process exit; the updates are not re-entrant.
int advanceUpdateId();

// "Total Time: <t>ms, Avg Time: <a>ms, <count> edges have updated the trussness."
// in the stream's default floating-point format.
std::string formatTimingLine(double totalMs, double avgMs, unsigned long long count);
// Average per pair of a batch; 0 for an empty batch.
double averageMs(double totalMs, std::size_t pairs);

// Seeds the candidate levels from the triangles on {x, y}: for each common
// neighbour, the edge or edges of least truss m among its two edges go to
// levels[m] when m <= top, each edge once per call (EdgeStamp == U marks it).
// The shorter list is walked (Edges[x] on equal lengths).
inline void seedLevelsFromTriangles(DynamicGraph& g, NodeIndex x, NodeIndex y, int top, int U,
                                    std::vector<std::vector<unsigned>>& levels) {
    NodeIndex p = x, q = y;
    if (g.Edges[y].size() < g.Edges[x].size()) std::swap(p, q);
    const auto& nq = g.NbrPos[q];
    auto seed = [&](unsigned e, int m) {
        if (g.EdgeStamp[e] == U) return;
        levels[static_cast<std::size_t>(m)].push_back(e);
        g.EdgeStamp[e] = U;
    };
    for (const _WeightNodeEdge& ent : g.Edges[p]) {
        if (!isLive(ent)) continue;
        const std::int64_t pos = findNbr(nq, ent.node);
        if (pos < 0) continue;
        const _WeightNodeEdge& gq = g.Edges[q][static_cast<std::size_t>(pos)];
        const int m = std::min(ent.truss, gq.truss);
        if (m > top || m < 0) continue;
        if (ent.truss == m) seed(ent.id, m);
        if (gq.truss == m) seed(gq.id, m);
    }
}

// Applies update(a, b, changed) to each pair in order, one change list reused
// across the batch, and prints the timing line with the summed list sizes.
template <typename Update>
inline void runTimedBatch(const std::vector<std::pair<unsigned, unsigned>>& edges, Update update) {
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<unsigned> out;
    unsigned long long count = 0;
    for (const auto& pr : edges) {
        update(pr.first, pr.second, out);
        count += out.size();
    }
    const auto t1 = std::chrono::steady_clock::now();
    const double total = std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count() / 1000000.0;
    std::cout << formatTimingLine(total, averageMs(total, edges.size()), count) << std::endl;
}

}  // namespace trussupd
}  // namespace kelo
