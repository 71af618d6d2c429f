// Shared pieces of the two truss updates (insertion and deletion): the
// level-filtered triangle walk both use and the process-wide update counter
// they share.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "graph/DynamicGraph.h"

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


// Calls visit(walked, other) for every triangle on the edge {x, y} at one
// truss level: the shorter of Edges[x] and Edges[y] is walked (Edges[x] on
// equal lengths), each live entry of truss >= level that keep() accepts is
// looked up at the other end, and visit gets that entry and its partner there.
// Both updates count and eliminate this way. The partner's truss may be below
// the level: callers check it.
//
// Only entries of truss >= level take part in a triangle at that level, so
// each node met during a level gets its list filtered once: the positions of
// its live entries of truss >= level, in list order. Walking that filtered
// list visits the entries a walk of the whole list would accept, in the same
// order, so every append the updates make happens in the same order. Within a
// level truss numbers only stay or fall (insertion promotes once the level is
// done, deletion demotes to level - 1), so a filtered list stays a superset
// and the truss read at each use decides.
//
// The other endpoint's entries are found through a dense per-node stamp of its
// filtered list (kept while the same node is asked again within the level) or,
// when that list is over 16 times the walk, by binary search in its NbrPos;
// both give the position of w's live entry.
// Process-wide scratch: the updates are not re-entrant.
class LevelTriangles {
public:
    // Entries the filtered lists of one level may hold before they are all
    // dropped and rebuilt on demand (bounds the scratch on huge graphs).
    void setPoolLimit(std::size_t entries) { poolLimit_ = entries; }
    std::size_t poolLimit() const { return poolLimit_; }

    // A new level (or a new call): every filtered list and stamp is stale.
    void startLevel(int level) {
        level_ = level;
        pool_.clear();
        if (++gen_ == 0) {  // wrapped: no old mark may match again
            std::fill(listGen_.begin(), listGen_.end(), 0u);
            gen_ = 1;
        }
        stampedNode_ = kNone;
    }

    template <typename Keep, typename Visit>
    void forEach(DynamicGraph& g, NodeIndex x, NodeIndex y, Keep keep, Visit visit) {
        NodeIndex p = x, q = y;
        if (g.Edges[y].size() < g.Edges[x].size()) std::swap(p, q);
        if (listGen_.size() < g.Edges.size()) {
            listGen_.resize(g.Edges.size(), 0u);
            lists_.resize(g.Edges.size());
        }
        // Both lists must fit without a reset in between, as the first one's
        // range would be lost.
        if (pool_.size() + g.Edges[p].size() + g.Edges[q].size() > poolLimit_) startLevel(level_);
        const Range rp = filtered(g, p);
        const Range rq = filtered(g, q);
        const bool stamped = stamp(g, q, rq, rp.len);
        const std::vector<_WeightNodeEdge>& ep = g.Edges[p];
        const std::vector<_WeightNodeEdge>& eq = g.Edges[q];
        const auto& nq = g.NbrPos[q];
        const unsigned* pos = pool_.data() + rp.off;
        for (unsigned i = 0; i < rp.len; ++i) {
            const _WeightNodeEdge& ent = ep[pos[i]];
            if (ent.truss < level_ || !keep(ent)) continue;
            std::int64_t at;
            if (stamped) {
                const NodeIndex w = ent.node;
                at = (w < stamp_.size() && stamp_[w].first == stampCur_) ? static_cast<std::int64_t>(stamp_[w].second) : -1;
            } else {
                at = findNbr(nq, ent.node);
            }
            if (at < 0) continue;
            visit(ent, eq[static_cast<std::size_t>(at)]);
        }
    }

private:
    struct Range {
        std::size_t off;
        unsigned len;
    };
    static constexpr NodeIndex kNone = 0xFFFFFFFFu;
    static constexpr std::size_t kStampRatio = 16;

    // v's filtered list for the current level, built on first use.
    Range filtered(const DynamicGraph& g, NodeIndex v) {
        if (listGen_[v] != gen_) {
            const std::size_t off = pool_.size();
            const std::vector<_WeightNodeEdge>& ev = g.Edges[v];
            pool_.resize(off + ev.size());
            unsigned* out = pool_.data() + off;
            unsigned c = 0;
            for (std::size_t j = 0; j < ev.size(); ++j) {
                out[c] = static_cast<unsigned>(j);
                c += (isLive(ev[j]) && ev[j].truss >= level_);
            }
            pool_.resize(off + c);
            lists_[v] = Range{off, c};
            listGen_[v] = gen_;
        }
        return lists_[v];
    }

    // Stamps q's filtered list unless a binary search per walked entry is
    // cheaper; returns whether lookups go through the stamp.
    bool stamp(const DynamicGraph& g, NodeIndex q, Range rq, std::size_t walkLen) {
        if (stampedNode_ == q && stampedGen_ == gen_) return true;
        if (rq.len > kStampRatio * walkLen) return false;
        if (stamp_.size() < g.Edges.size()) stamp_.resize(g.Edges.size(), {0u, 0u});
        if (++stampCur_ == 0) {  // wrapped: no old mark may match again
            std::fill(stamp_.begin(), stamp_.end(), std::make_pair(0u, 0u));
            stampCur_ = 1;
        }
        const std::vector<_WeightNodeEdge>& eq = g.Edges[q];
        const unsigned* pos = pool_.data() + rq.off;
        for (unsigned i = 0; i < rq.len; ++i) {
            const NodeIndex w = eq[pos[i]].node;
            if (w >= stamp_.size()) continue;
            stamp_[w] = {stampCur_, pos[i]};
        }
        stampedNode_ = q;
        stampedGen_ = gen_;
        return true;
    }

    int level_ = 0;
    std::size_t poolLimit_ = std::size_t(1) << 22;
    unsigned gen_ = 0;
    std::vector<unsigned> listGen_;
    std::vector<Range> lists_;
    std::vector<unsigned> pool_;
    std::vector<std::pair<unsigned, unsigned>> stamp_;  // per node: (mark, position in q's list)
    unsigned stampCur_ = 0;
    NodeIndex stampedNode_ = kNone;
    unsigned stampedGen_ = 0;
};

LevelTriangles& sharedTriangles();

// Entries the insertion keeps per level to replay the triangles of an
// eliminated candidate; past it the remaining candidates walk their lists
// again (bounds the scratch on huge graphs).
std::size_t& replayLimit();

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
// A long batch shows its progress on standard error when that is a terminal.
template <typename Update>
inline void runTimedBatch(const std::vector<std::pair<unsigned, unsigned>>& edges, Update update) {
    const auto t0 = std::chrono::steady_clock::now();
    const bool progress = isatty(STDERR_FILENO) != 0;
    auto shown = t0;
    std::vector<unsigned> out;
    unsigned long long count = 0;
    for (std::size_t i = 0; i < edges.size(); ++i) {
        update(edges[i].first, edges[i].second, out);
        count += out.size();
        if (progress && (i & 15) == 15) {
            const auto now = std::chrono::steady_clock::now();
            if (now - shown >= std::chrono::seconds(1)) {
                std::fprintf(stderr, "\rupdates: %zu / %zu", i + 1, edges.size());
                std::fflush(stderr);
                shown = now;
            }
        }
    }
    if (progress && shown != t0) std::fprintf(stderr, "\r%40s\r", "");
    const auto t1 = std::chrono::steady_clock::now();
    const double total = std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count() / 1000000.0;
    std::cout << formatTimingLine(total, averageMs(total, edges.size()), count) << std::endl;
}

}  // namespace trussupd
}  // namespace kelo
