// Exact truss maintenance for a run of deletions, by per-edge level supports.
//
// For every live edge e of truss k the engine keeps sup(e), the number of
// triangles of e whose two other edges both have truss >= k. With exact truss
// numbers sup(e) >= k - 2 everywhere, and a set of numbers with that property
// is a lower bound of the truss numbers. A deletion only lowers numbers, each
// by at most one, so the old numbers stay an upper bound, and an edge whose
// sup falls below k - 2 cannot stay in the k-truss: lowering it and repairing
// the sups it counted in until no edge is below its bound gives the exact
// numbers again.
//
//   - Deleting d (truss t) takes each of its triangles out of the sup of the
//     partner edges that counted it (those of least truss in the triangle, at
//     most t).
//   - A demoted edge f (k to k - 1) leaves the sup of the triangle partners
//     of truss k whose third edge has truss >= k; its own sup at k - 1 is its
//     count of triangles whose other two edges have truss >= k - 1, found by
//     the same walk. Levels below k and above k are untouched by it, so the
//     levels are repaired one at a time, from the lowest up.
//
// The work follows the edges that change (one triangle walk for the deleted
// edge and one per demoted edge) instead of recounting every edge that shared
// a triangle with them, which is what the search-based deletion does.
//
// Call build() once on a graph with exact truss numbers, then make every edit
// through remove(); an insertion (or any other edit) leaves the sups stale
// until the next build. Not thread-safe; the engine owns all its state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "graph/DynamicGraph.h"

namespace kelo {

class SupportTruss {
public:
    SupportTruss() {
        for (NodeIndex& q : slotNode_) q = kNone;
    }

    struct BuildStats {
        std::size_t liveEdges = 0;
        double seconds = 0;  // monotonic clock, whole build
        // False when some edge has fewer level triangles than its truss number
        // needs: the numbers are not those of the graph and the engine must
        // not be used (remove() then refuses).
        bool exact = false;
    };

    // Counts every sup from the graph's current truss numbers (one walk per
    // edge on the runs sorted by truss, on par::threads() threads). The lists
    // must hold no more than 2^31 entries each.
    BuildStats build(const AdjGraph& g);

    // Deletes the live edge (x, y) through AdjGraph::deleteEdge and makes
    // every truss number exact again (both entries of each edge), as
    // UpdateTrussofDelete2 does. `changed` is cleared, then holds the deleted
    // id, then the lowered edges level by level from 3 upward; inside a level
    // in the order of this cascade (its set is that of UpdateTrussofDelete2,
    // its order may differ). A pair that is not a live edge changes nothing
    // (empty list). Throws Error when the engine is not built on exact numbers.
    void remove(AdjGraph& g, NodeIndex x, NodeIndex y, std::vector<unsigned>& changed);

    // A node's marks are made once the walks against it add up to 1/ratio of
    // its run; until then lookups search its sorted neighbour list. The
    // default, chosen at build(), is 1024 for 16-bit marks (a row of at most
    // 128 KiB: a mark costs well under a nanosecond, a search of a long list
    // some 170 ns of misses) and 64 for 32-bit ones (a mark into a row of
    // megabytes is a miss of its own). Tests pass 0 (never mark) and a huge
    // ratio (always mark).
    void setMarkRatio(std::size_t ratio) {
        markRatio_ = ratio;
        ratioChosen_ = true;
    }
    // Marks are 16-bit places when every list is shorter than 65535 entries
    // (the count's places likewise, by its upward lists); tests force 32-bit
    // ones on small graphs (takes effect at build()).
    void setWideMarks(bool wide) { forceWide_ = wide; }

    // ---- state, for tests and tools ----
    bool built() const { return built_; }
    // The stored sup of a live edge.
    unsigned support(unsigned id) const { return sup_[id] & kCountMask; }
    // Bytes held by the per-edge and per-node arrays (capacity).
    std::size_t bytes() const {
        std::size_t b = (sup_.capacity() + place_.capacity()) * sizeof(std::uint32_t) +
                        ids_.capacity() * sizeof(unsigned) + (nodes_.capacity() + rank_.capacity() + node_.capacity()) * sizeof(NodeIndex) + nodes16_.capacity() * sizeof(std::uint16_t) +
                        levelStart_.capacity() * sizeof(std::size_t) + levelCount_.capacity() * sizeof(std::uint32_t) + start_.capacity() * sizeof(std::size_t) +
                        nodeSlot_.capacity() * sizeof(std::uint8_t);
        for (const auto& m : narrowMark_) b += m.capacity() * sizeof(std::uint16_t);
        for (const auto& m : wideMark_) b += m.capacity() * sizeof(std::uint32_t);
        b += narrowOnce_.capacity() * sizeof(std::uint16_t) + wideOnce_.capacity() * sizeof(std::uint32_t);
        return b;
    }

private:
    static constexpr unsigned kNone = 0xFFFFFFFFu;
    // sup_ high bit: queued for demotion in the current call.
    static constexpr std::uint32_t kQueued = 1u << 31;
    static constexpr std::uint32_t kCountMask = kQueued - 1;

    // One walk: the two ends (p's run is the one walked), their nodes and
    // ids by place, and for a lowering walk from k the places where each
    // run's levels end: above k before ap (aq), at k before bp (bq). N:
    // the runs' node type (ranks).
    template <typename N>
    struct Walk {
        NodeIndex p, q;
        const N* pn;
        const unsigned* pid;
        const unsigned* qid;
        std::size_t ap, bp, aq, bq;
    };
    // visit(walk, i, at, pLoses, qLoses) for every triangle on {u, v} whose
    // two other edges both have truss >= minTruss: i is the place of the
    // third node in p's run, at its place in q's run (either endpoint may be
    // walked: callers treat the two alike). Reads the runs alone for the
    // numbers, so the graph's may lag behind inside remove().
    // Returns the number of triangles found. `lowering`: the walk of an edge
    // just lowered from k = minTruss + 1: only the triangles where a partner
    // at k may lose one (the other edge at k or above) are visited, the rest
    // only counted, and the two flags say which partners those are (both
    // true in other walks).
    template <typename N, typename Visit>
    std::size_t forTriangles(const AdjGraph& g, NodeIndex u, NodeIndex v, int minTruss, bool lowering, const Visit& visit);
    // Entries of v's list (deleted ones included) of truss >= k, from the
    // level counts.
    std::size_t atLeast(NodeIndex v, int k) const;
    // The truss of the live entry at a place of v's run, from the level
    // counts.
    int trussAt(NodeIndex v, std::size_t place) const;
    // Keeps v's run sorted by falling truss and the level counts true
    // as the entry of v whose place is place_[end] goes from truss k to
    // k - 1; returns its new place.
    template <typename N>
    std::size_t lowerEntry(NodeIndex v, std::size_t end, int k);
    // Index in place_ of edge id's end at v, w the other end: 2 id at the
    // lower node, 2 id + 1 at the higher (no lookup of the edge's record).
    static std::size_t endIndex(unsigned id, NodeIndex v, NodeIndex w) {
        return 2 * std::size_t(id) + (v > w ? 1 : 0);
    }
    // The mark slot holding q's entries down to truss minTruss, or -1. A
    // slot of q made at a higher level is extended down to minTruss first:
    // only the entries between the two levels are marked.
    template <typename N>
    int slotOf(NodeIndex q, int minTruss);
    // Marks q's live entries of truss >= minTruss in the least recently used
    // slot; returns it.
    // len: the run's entries of truss >= minTruss.
    template <typename N>
    int stamp(NodeIndex q, int minTruss, std::size_t len);
    // remove() on runs of node type N.
    template <typename N>
    void removeWith(AdjGraph& g, NodeIndex x, NodeIndex y, std::vector<unsigned>& changed);
    // v's run of nodes: nodes16_ when the ranks fit 16 bits, else nodes_.
    template <typename N>
    N* runNodes(NodeIndex v);
    // One less triangle for f (truss k); true when it falls below k - 2 for
    // the first time in this call (the caller queues it).
    bool lose(unsigned f, int k);

    bool built_ = false;
    std::size_t markRatio_ = 64;
    bool ratioChosen_ = false;
    std::vector<std::uint32_t> sup_;
    // Per node v, its list's entries by falling truss (position order among
    // equals) in places start_[v] .. start_[v + 1] of nodes_ (the other
    // end's rank, gone_ once deleted) and ids_ (the edge); entries deleted before
    // the build come last. An entry's truss is that of the level run
    // holding it (levelCount_), kept equal to the graph's: no copy of the
    // numbers is read or written. place_ holds the place of each end of
    // each edge (see endIndex). A level's walk reads only the entries at or
    // above it, all in one run, and never the graph's lists. Lists do not
    // grow in a run of deletions.
    std::vector<std::size_t> start_;
    std::vector<unsigned> ids_;
    std::vector<std::uint32_t> place_;
    // The node of a deleted entry: the node count, so that marking a run
    // writes every entry's mark without a test (rows hold one more mark).
    NodeIndex gone_ = 0;
    // Per node v, levelCount_[levelStart_[v] + k - 3] = its entries of truss
    // >= k, for k from 3 to its highest number at the build (numbers only
    // fall; a deleted entry keeps its place and number): the end of every
    // level's run without a search.
    std::vector<std::size_t> levelStart_;
    std::vector<std::uint32_t> levelCount_;
    std::vector<NodeIndex> nodes_;
    // The same runs in 16 bits when the ranks (and gone_) fit: half the
    // bytes that marking a run and the lookups read (nodes_ is then empty).
    std::vector<std::uint16_t> nodes16_;
    bool narrowNodes_ = false;
    // The runs' nodes are ranks (rank_ of a graph node; node_ of a rank,
    // gone_ of gone_); marks are indexed by rank.
    std::vector<NodeIndex> rank_, node_;
    // kSlots sets of marks, each of one node q: per node w (by rank), the
    // place of w in q's run (16 bits when every list is shorter than 65535, else 32).
    // Places move only when lowerEntry swaps two entries, which updates the
    // marks of that node. A mark is trusted only when it lies inside the
    // run being read and the entry there is w's, so marks left by an
    // earlier node of the slot, or by a deleted entry, need no clearing. A
    // cascade keeps coming back to a few nodes (the deleted edge's ends,
    // hubs), so several are kept at once: up to kSlots, as many as fit in
    // 64 MiB of marks.
    static constexpr int kSlots = 32;
    static constexpr std::uint8_t kNoSlot = 0xFF;
    static constexpr std::uint16_t kNarrowNone = 0xFFFF;
    int slots_ = kSlots;
    bool narrow_ = false;
    bool forceWide_ = false;
    std::vector<std::uint16_t> narrowMark_[kSlots];
    std::vector<std::uint32_t> wideMark_[kSlots];
    // The marks of a node met once (not again soon after): made for one
    // walk, in a row of their own, trusted as the slots' are.
    std::vector<std::uint16_t> narrowOnce_;
    std::vector<std::uint32_t> wideOnce_;
    int slotLevel_[kSlots] = {};
    NodeIndex slotNode_[kSlots];  // kNone when free
    std::uint64_t slotUse_[kSlots] = {};
    std::uint64_t useClock_ = 0;
    std::vector<std::uint8_t> nodeSlot_;  // per node, its slot or kNoSlot
    NodeIndex recentQ_[2] = {kNone, kNone};
    std::size_t recentWalk_[2] = {0, 0};
    int recentNext_ = 0;
    // Per call: the demotions the deleted edge starts (level, edge and its
    // ends), then the cascade of the level being repaired. Carrying the ends
    // spares a lookup of the edge's record per lowering.
    struct Lowering {
        unsigned id;
        NodeIndex a, b;
    };
    struct Seed {
        int level;
        unsigned id;
        NodeIndex a, b;
    };
    std::vector<Seed> seeds_;
    // Per walk: the triangles found, as places in the two runs.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> found_;
    std::vector<Lowering> queue_;
};

}  // namespace kelo
