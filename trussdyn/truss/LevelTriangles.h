// The level-filtered triangle walk of the truss updates. Generic over the
// graph type so that the engine holding it can be a member of the graph.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kelo {
namespace trussupd {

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
// Scratch of one graph's truss engine: the updates are not re-entrant.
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

    template <typename Graph, typename Keep, typename Visit>
    void forEach(Graph& g, std::uint32_t x, std::uint32_t y, Keep keep, Visit visit) {
        std::uint32_t p = x, q = y;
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
        const auto& ep = g.Edges[p];
        const auto& eq = g.Edges[q];
        const unsigned* pos = pool_.data() + rp.off;
        for (unsigned i = 0; i < rp.len; ++i) {
            const auto& ent = ep[pos[i]];
            if (ent.truss < level_ || !keep(ent)) continue;
            unsigned at;
            if (stamped) {
                const std::uint32_t w = ent.node;
                at = (w < stamp_.size() && stamp_[w].first == stampCur_) ? stamp_[w].second : kAbsent;
            } else {
                at = g.positionOf(q, ent.node);
            }
            if (at == kAbsent) continue;
            visit(ent, eq[at]);
        }
    }

private:
    struct Range {
        std::size_t off;
        unsigned len;
    };
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    // The graph's kNoPosition (this header comes before the graph types).
    static constexpr unsigned kAbsent = 0xFFFFFFFFu;
    static constexpr std::size_t kStampRatio = 16;

    // v's filtered list for the current level, built on first use.
    template <typename Graph>
    Range filtered(const Graph& g, std::uint32_t v) {
        if (listGen_[v] != gen_) {
            const std::size_t off = pool_.size();
            const auto& ev = g.Edges[v];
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
    template <typename Graph>
    bool stamp(const Graph& g, std::uint32_t q, Range rq, std::size_t walkLen) {
        if (stampedNode_ == q && stampedGen_ == gen_) return true;
        if (rq.len > kStampRatio * walkLen) return false;
        if (stamp_.size() < g.Edges.size()) stamp_.resize(g.Edges.size(), {0u, 0u});
        if (++stampCur_ == 0) {  // wrapped: no old mark may match again
            std::fill(stamp_.begin(), stamp_.end(), std::make_pair(0u, 0u));
            stampCur_ = 1;
        }
        const auto& eq = g.Edges[q];
        const unsigned* pos = pool_.data() + rq.off;
        for (unsigned i = 0; i < rq.len; ++i) {
            const std::uint32_t w = eq[pos[i]].node;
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
    std::uint32_t stampedNode_ = kNone;
    unsigned stampedGen_ = 0;
};

}  // namespace trussupd
}  // namespace kelo
