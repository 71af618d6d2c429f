// Order-based exact truss maintenance.
//
// The engine keeps, beside the truss numbers in the graph's adjacency
// entries, a peeling order: per level k the edges of truss k in an order O_k
// in which a bucket peeling of the k-truss could remove them, levels
// ascending. For every edge e of truss k it keeps s+(e), the number of
// triangles of e whose two other edges both come after e (truss above k, or
// truss k and later in O_k). The order is valid when s+(e) <= k - 2 for every
// edge; a valid order proves every truss number is an upper bound, so an
// insertion only has to look at edges whose s+ can exceed k - 2 and at the
// edges those support, walking O_k forward from the first of them instead of
// searching the whole triangle-connected truss. Walks read per-node lists of
// the edges (neighbour and id) sorted by truss, so a walk at level k reads
// only the entries at or above k.
//
// The engine owns all its state; one engine serves one graph. Call build()
// once on a graph with exact truss numbers, then make every edit of that
// graph through insert() and remove() (an edit made around the engine leaves
// its order stale). Not thread-safe; different engines are independent.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "graph/DynamicGraph.h"

namespace kelo {

class OrderTruss {
public:
    // Labels are spaced 2^gapBits apart when appended (at most 2^20); tests
    // pass a small value so that relabelling happens all the time.
    explicit OrderTruss(int gapBits = 16) : gap_(std::uint64_t(1) << std::min(std::max(gapBits, 1), 20)) {}

    struct BuildStats {
        std::size_t liveEdges = 0;
        int maxTruss = 0;
        double seconds = 0;  // monotonic clock, whole build
    };

    // Builds the order and s+ from the graph's current truss numbers, which
    // must be exact; extraIds reserves room for that many insertions. Runs on
    // par::threads() threads and builds the same order at any count. Throws
    // Error when a live edge has a truss number below 2 or when the numbers
    // cannot be those of the graph (some level cannot be peeled), naming the
    // edge (the same one at any thread count).
    BuildStats build(const AdjGraph& g, std::size_t extraIds = 0);

    // Inserts (a, b) through AdjGraph::insertEdge and makes every truss number
    // exact again (both entries of each edge). `changed` is cleared, then holds
    // the new edge's id first when its truss was settled by its common
    // neighbours alone (lower bound = upper bound), then the raised edges level
    // by level from the top down; inside a level in the order they became
    // candidates, which is their order in the old O_k (the new edge, placed
    // last in its level, comes last in its level when it rises). A self-loop,
    // a node outside the graph or a live edge leaves everything alone and
    // `changed` empty.
    void insert(AdjGraph& g, NodeIndex a, NodeIndex b, std::vector<unsigned>& changed);

    // Deletes the live edge (x, y) through AdjGraph::deleteEdge and makes every
    // truss number exact again. `changed` is cleared, then holds the deleted
    // id, then the lowered edges in the order of demotion, levels from 3
    // upward. A pair that is not a live edge changes nothing (empty list).
    void remove(AdjGraph& g, NodeIndex x, NodeIndex y, std::vector<unsigned>& changed);

    // Entries the per-call triangle records and the per-level filtered lists
    // may hold before they fall back to walking the lists again (bounds the
    // scratch on huge graphs; tests pass 0 to take the fallbacks always).
    void setScratchLimits(std::size_t triangleEntries, std::size_t filteredEntries) {
        poolLimit_ = triangleEntries;
        filterLimit_ = filteredEntries;
    }
    // Longest adjacency list the walks mark (tests pass a small one to take
    // the searches for long lists).
    void setMarkLimit(std::size_t entries) { markLimit_ = std::min(entries, Walker::kMarkable); }
    // The insertions' marks start with room for 2^minPosBits places and
    // wrap after `generations` stamps (0: as many as fit); tests pass small
    // values so that both the widening and the wrap happen often.
    void setInsertMarks(unsigned minPosBits, std::uint32_t generations) {
        nearMinPos_ = std::min(std::max(minPosBits, 1u), Walker::kNearMaxPos);
        nearGenCap_ = generations;
    }

    // ---- inspection (tests, tools) ----
    bool built() const { return built_; }
    // Levels 0 .. levelCount() - 1 may hold edges.
    int levelCount() const { return static_cast<int>(head_.size()); }
    // O_k from first to last.
    std::vector<unsigned> levelOrder(int k) const;
    // The stored s+ of a live edge.
    int supportAfter(unsigned id) const { return slot_[id].splus; }
    // Order-maintenance label of a live edge: strictly increasing along O_k.
    std::uint64_t label(unsigned id) const { return slot_[id].label; }
    // "" when every node's sorted list holds the edge of each of its adjacency
    // positions once, by (truss descending, id), and its blocks match a
    // recount; else what is wrong first.
    std::string listsViolation(const AdjGraph& g) const;
    // Bytes held by the per-edge and per-level arrays (capacity).
    std::size_t bytes() const;

private:
    static constexpr unsigned kNone = 0xFFFFFFFFu;
    // Slot::aux layout: three flag bits above a 29-bit counter.
    static constexpr std::uint32_t kFlagA = 1u << 31;
    static constexpr std::uint32_t kFlagB = 1u << 30;
    static constexpr std::uint32_t kFlagC = 1u << 29;
    static constexpr std::uint32_t kCountMask = kFlagC - 1;

    int trussOf(const AdjGraph& g, unsigned e) const {
        const auto& p = g.EdgePos[e];
        return g.Edges[p.first][p.second].truss;
    }
    // e before f in the whole order (level, then place in the level).
    bool earlier(const AdjGraph& g, unsigned e, unsigned f) const {
        const int te = trussOf(g, e), tf = trussOf(g, f);
        if (te != tf) return te < tf;
        return slot_[e].label < slot_[f].label;
    }
    void setTruss(AdjGraph& g, unsigned e, int t);
    void growEdges(std::size_t m);
    void ensureLevel(int k);
    void checkDegree(const AdjGraph& g, NodeIndex v) const;
    void requireBuilt() const;

    // ---- per-level doubly linked lists with labels ----
    void pushBack(int k, unsigned e);
    void pushFront(int k, unsigned e);
    void insertAfter(int k, unsigned x, unsigned e);
    void unlink(int k, unsigned e);
    void relabelLevel(int k);

    // ---- scratch counters (Slot::aux) ----
    std::uint32_t count(unsigned e) const { return slot_[e].aux & kCountMask; }
    void touch(unsigned e) {
        if (slot_[e].aux == 0) touched_.push_back(e);
    }
    void setCount(unsigned e, std::uint32_t c) {
        touch(e);
        slot_[e].aux = (slot_[e].aux & ~kCountMask) | c;
    }
    void setFlag(unsigned e, std::uint32_t f) {
        touch(e);
        slot_[e].aux |= f;
    }
    void clearScratch();

    // visit(pe, qe) for every triangle on {u, v}: pe is the walked endpoint's
    // entry for the third node w, qe the other endpoint's entry for w. The
    // shorter list is walked (u's on equal lengths); walked entries below
    // minTruss are skipped, the partner's truss is the caller's to check.
    template <typename Visit>
    void forTriangles(const AdjGraph& g, NodeIndex u, NodeIndex v, int minTruss, Visit visit);
    template <typename Visit>
    void forEdgeTriangles(const AdjGraph& g, unsigned e, int minTruss, Visit visit);
    // Marks q's live entries of truss >= minTruss. Entries only ever fall
    // below a mark's level while it is in use, except at a promotion, which
    // forgets the mark.
    void stamp(const AdjGraph& g, NodeIndex q, int minTruss);
    struct Range {
        std::size_t off;
        unsigned len;
        int level;
    };
    void stampFiltered(const AdjGraph& g, NodeIndex q, Range rq);
    std::uint64_t nextStampGen(const AdjGraph& g);
    // Filtered lists: positions of a node's live entries of truss >= some
    // level, built on first use and kept while no truss number rises.
    // startFilter drops every list and allows walks at levels >= `level` to
    // use them; stopFilter ends the filtering.
    void startFilter(const AdjGraph& g, int level);
    void stopFilter() { filterLevel_ = -1; }
    Range filtered(const AdjGraph& g, NodeIndex v, int level);
    static constexpr int kFilterReuse = 2;
    // Any edit of the graph makes the marks of the stamped node stale.
    void forgetStamp() {
        stamped_ = kNone;
        recentQ_[0] = recentQ_[1] = kNone;
        walk_.forget();
    }

    // ---- per node: its edges by truss, highest first ----
    // The entries of truss >= k are then a prefix, so a walk at level k reads
    // only those and picks the endpoint with the shorter one. Kept sorted
    // through every truss change (setTruss) and new edge (addSorted); a
    // deleted edge's entries are tombstones in the graph and stay listed.
    // Inside a block of equal truss the entries go by id, so that an entry
    // is found by binary search (a new edge has the largest id: it goes last).
    // The build's peelings read the lists with each entry's adjacency
    // position in place of its id (buildSorted, by truss then position);
    // finishSorted then makes the blocks and turns the positions into ids,
    // in id order per block, after the build's scratch is gone (made with the
    // lists, the blocks sat beside it and raised the memory peak). A deleted
    // edge's entries name no id in the graph: dead holds its ends' places,
    // by (node, position).
    struct DeadEnd {
        NodeIndex v;
        std::uint32_t pos;
        unsigned id;
    };
    static std::vector<DeadEnd> deadEnds(const AdjGraph& g, const std::vector<unsigned>& deleted);
    static unsigned deadId(const std::vector<DeadEnd>& dead, NodeIndex v, std::uint32_t pos);
    void buildSorted(const AdjGraph& g, int threads);
    void finishSorted(const AdjGraph& g, int threads, const std::vector<DeadEnd>& dead);
    unsigned prefixLen(NodeIndex v, int minTruss) const;
    void stepSorted(NodeIndex v, unsigned id, int from, int to);
    void addSorted(const AdjGraph& g, unsigned id);
    void dropSorted(const AdjGraph& g, unsigned id);
    // Per node, made with the sorted lists: the blocks of its sorted list
    // from the highest truss down, each with the count of the entries of
    // that truss or more, so that a prefix length, the bounds of a block or
    // an entry's truss are read instead of searched in the list or the graph.
    // Blocks come and go as the entries step between levels; a node's blocks
    // that outgrow their room move to the end of the array.
    struct Block {
        std::uint32_t truss, end;
    };
    struct BlockList {
        std::uint64_t off;
        std::uint32_t len, cap;
    };
    std::vector<BlockList> blockList_;
    std::vector<Block> blocks_;
    // The index of v's block of truss t, or of the first block below t.
    unsigned blockIndex(NodeIndex v, int t) const {
        const Block* b = blocks_.data() + blockList_[v].off;
        unsigned lo = 0, hi = blockList_[v].len;
        while (lo < hi) {
            const unsigned mid = (lo + hi) / 2;
            if (static_cast<int>(b[mid].truss) > t) lo = mid + 1; else hi = mid;
        }
        return lo;
    }
    // The truss of the entry at place i of v's sorted list.
    int trussAt(NodeIndex v, unsigned i) const {
        const Block* b = blocks_.data() + blockList_[v].off;
        unsigned lo = 0, hi = blockList_[v].len;
        while (lo < hi) {
            const unsigned mid = (lo + hi) / 2;
            if (b[mid].end <= i) lo = mid + 1; else hi = mid;
        }
        return static_cast<int>(b[lo].truss);
    }
    // Inserts {t, end} as block i of v / removes block i.
    void insertBlock(NodeIndex v, unsigned i, int t, std::uint32_t end);
    void eraseBlock(NodeIndex v, unsigned i);
    // Place of the entry of edge id in v's block i.
    unsigned findInBlock(NodeIndex v, unsigned i, unsigned id) const;
    // Scratch of the walks over the sorted lists, one per thread: a dense
    // mark of one node's entries and the last two nodes looked up, as for
    // forTriangles.
    struct Walker {
        // The build's marks: generation, whether the marked entry lies above
        // the mark's level (the walks then read the entries of edges above
        // their level not at all) and the marked edge's id. The generation
        // takes 32 bits: a mark array is cleared only when it wraps, and on
        // large graphs that clear costs more than marks of half the size
        // save.
        using Mark = std::uint64_t;
        static constexpr unsigned kPosBits = 31;
        static constexpr Mark kPosMask = (Mark(1) << kPosBits) - 1;
        static constexpr Mark kAbove = Mark(1) << kPosBits;
        static constexpr unsigned kGenShift = kPosBits + 1;
        static constexpr Mark kGenEnd = Mark(1) << (64 - kGenShift);
        static constexpr std::size_t kMarkable = std::size_t(1) << kPosBits;
        std::vector<Mark> mark;
        Mark gen = 0;
        NodeIndex stamped = kNone;
        int level = 0;
        NodeIndex recentQ[2] = {kNone, kNone};
        std::size_t recentWalk[2] = {0, 0};
        int recentNext = 0;
        // One sweep walk's triangles: the walked and the looked-up entry
        // (truss numbers above the walk's level read as one above it).
        struct Hit {
            _WeightNodeEdge pe, qe;
        };
        std::vector<Hit> hits;
        std::size_t gathered = 0;  // hits of the last gathering walk
        // Its triangles with both partners above the level, counted and
        // not kept: they change no count of the level's sweep.
        std::size_t high = 0;
        // The ends of the gathered walk: the walked one, whose entries the
        // hits' pe are, and its partner (qe).
        NodeIndex walked = kNone, partner = kNone;
        // The insertions' marks, half the size of the build's so that a
        // mark array of a mid-sized graph stays near the first-level cache:
        // generation | above flag | place in the stamped node's sorted list
        // (where the walk reads the edge's id; no list moves while a mark
        // is in use, every edit forgets it), with as many place bits as the
        // longest list stamped so far needs (more when a longer one comes,
        // which clears the array, as a wrap does).
        std::vector<std::uint32_t> near;
        std::uint32_t nearGen = 0;
        unsigned nearPos = 0;  // place bits; the flag is the next one up
        static constexpr unsigned kNearMaxPos = 24;
        // The new generation, shifted to its place, for a list of `len`
        // entries: at least 2^minPos places, at most cap generations
        // before a wrap (0: all that fit).
        std::uint32_t nextNear(std::size_t nodes, std::size_t len, unsigned minPos, std::uint32_t cap);
        // Any edit of the lists or of a truss number makes marks stale.
        void forget() {
            stamped = kNone;
            recentQ[0] = recentQ[1] = kNone;
        }
        // The new generation, shifted to its place in a mark.
        Mark nextGen(std::size_t nodes);
    };
    // Whether q's places fit in a mark.
    bool markable(const AdjGraph& g, NodeIndex q) const { return g.Edges[q].size() <= markLimit_; }
    bool nearMarkable(const AdjGraph& g, NodeIndex q) const {
        return markable(g, q) && g.Edges[q].size() <= (std::size_t(1) << Walker::kNearMaxPos);
    }
    std::size_t markLimit_ = Walker::kMarkable;
    unsigned nearMinPos_ = 10;
    std::uint32_t nearGenCap_ = 0;
    // v's sorted entries of truss >= minTruss (prefixLen, all of them at 2 or below).
    unsigned prefixOf(NodeIndex v, int minTruss) const;
    // visit(pe, qe) for every triangle on {u, v} whose third node's entry in
    // the walked list has truss >= minTruss; the walked endpoint is the one
    // with fewer such entries (u's on a tie), the partner's truss is the
    // caller's to check. Gather: see the walk (the sweeps' visits), which
    // then counts the triangles with both partners above minTruss in w.high
    // instead of visiting them.
    template <bool Gather, typename Visit>
    void sortedTriangles(const AdjGraph& g, Walker& w, NodeIndex u, NodeIndex v, int minTruss, Visit visit) const;
    // A sweep's walk without visits: its triangles in w.hits, how many returned.
    std::size_t gatherTriangles(const AdjGraph& g, Walker& w, NodeIndex u, NodeIndex v, int minTruss) const;
    template <bool Gather, typename Visit>
    void sortedEdgeTriangles(const AdjGraph& g, Walker& w, unsigned e, int minTruss, Visit visit) const;
    void stampSorted(const AdjGraph& g, Walker& w, NodeIndex q, unsigned len, int minTruss) const;
    // Sorted entries an insertion's walk asks for before reading them.
    static constexpr unsigned kFetchAhead = 1024;
    // One level's peeling of the build, on supports already counted: orders
    // the n edges of ids (overwritten with the order of placement; placeLevel
    // makes the list) and returns how many it could peel (n when the level
    // peels completely).
    static constexpr std::size_t kRound = std::size_t(1) << 16;
    struct PeelScratch;
    std::size_t peelLevel(const AdjGraph& g, Walker& w, PeelScratch& scratch, int k, unsigned* ids, std::size_t n);
    // ---- the build's peeling walks ----
    // How many of v's sorted entries have truss >= k (len, as prefixLen) and
    // > k (above), through a per-node cache of the last level asked
    // (k << 48 | above << 24 | len; longer lists are searched every time).
    struct LevelLens {
        unsigned len, above;
    };
    LevelLens levelLens(const AdjGraph& g, std::uint64_t* cache, NodeIndex v, int k) const;
    // One thread's scratch of the peelings: the cache of levelLens, one
    // walk's triangles (the partners' adjacency positions, then their ids;
    // kNone for a partner above the level) and the round's edges.
    struct RoundItem {
        NodeIndex q;  // looked up
        unsigned e;
        NodeIndex p;  // walked
        unsigned lp;  // p's prefix at the level
    };
    struct PeelScratch {
        std::vector<std::uint64_t> lens;
        std::vector<std::pair<unsigned, unsigned>> hits;
        std::vector<RoundItem> round;
        // One level's gathering (see gatherLevel) in room lent by the level
        // lists: its items by rank, and the starts of the ranks' kept
        // triangles followed by the triangles; then a round's ranks.
        RoundItem* items = nullptr;
        std::size_t itemRoom = 0;
        std::uint32_t* area = nullptr;
        std::size_t areaWords = 0;
        std::vector<std::uint32_t> local;
    };
    // Marks q's prefix at k for walks at level k alone: the entries above k
    // with a flag only, those at k with their edge's id (so that a walk reads
    // none of q's entries), which then must fit a mark's position bits.
    void stampLevel(const AdjGraph& g, Walker& w, NodeIndex q, LevelLens lq, int k) const;
    bool idsMarkable() const { return slot_.size() <= Walker::kMarkable; }
    // ---- the build's level gathering ----
    // Counts the support at level k of the n edges of ids (truss k) when
    // `count` (else s+ holds it already): their triangles whose two other
    // edges have truss >= k. When the level's triangles with a partner at k
    // fit in the scratch's room, also keeps them per edge (the partner ids in
    // walk order, a pair with kPairWord on its first), edges ranked by
    // (looked-up endpoint, id) as the peeling's rounds take them; the rank
    // sits in Slot::aux. Returns whether kept.
    static constexpr std::uint32_t kPairWord = 1u << 31;
    bool gatherLevel(const AdjGraph& g, Walker& w, PeelScratch& scratch, int k, const unsigned* ids, std::size_t n,
                     bool count);
    // peelLevel on the kept triangles: the same order, no walks.
    std::size_t peelGathered(PeelScratch& scratch, int k, unsigned* queue, std::size_t n);
    std::size_t gatherLimit_ = ~std::size_t(0);

public:
    // Words the build may gather in at once (spread over its threads, and
    // never more than the edge ids); levels that do not fit are peeled by
    // walks. Tests pass small values to take both ways.
    void setGatherLimit(std::size_t words) { gatherLimit_ = words; }

private:
    // Makes level k's list of the n edges of order, as n pushBack calls on
    // the empty level would (labels included), in one pass.
    void placeLevel(int k, const unsigned* order, std::size_t n);

    // One level's sweep of an insertion; appends the raised edges to changed.
    struct Queued;
    void sweepLevel(AdjGraph& g, int k, const std::vector<Queued>& seeds, std::vector<unsigned>& changed);

    std::uint64_t gap_;
    bool built_ = false;
    // Per edge id.
    // What the sweeps read together sits together.
    struct Slot {
        std::uint32_t label;
        int splus;
        std::uint32_t aux;  // zero between calls
    };
    std::vector<Slot> slot_;
    // A hint that e's slot is read soon (kNone: none); recorded triangles
    // are replayed kAhead / 2 triangles behind their hints.
    void prefetchSlot(unsigned e) const {
        if (e != kNone) __builtin_prefetch(slot_.data() + e);
    }
    static constexpr std::uint32_t kAhead = 16;
    static_assert(sizeof(Slot) == 12, "12 bytes per edge for label, s+ and scratch");
    std::vector<unsigned> prev_;
    std::vector<unsigned> next_;
    // Per node, see buildSorted: the neighbour and the edge id of each
    // entry, 8 bytes where copies of the adjacency entries took 12. A walk
    // matches neighbours against a mark in list order and takes the ids of
    // the triangles it finds from the two lists, the truss numbers from
    // their blocks: the adjacency entries, spread over the heap, are not
    // read. The neighbour of a deleted edge's entry is the node itself (its
    // id stays, keeping the block in id order). While the build runs, the id
    // field holds the entry's adjacency position (see buildSorted).
    struct Sorted {
        NodeIndex node;
        std::uint32_t id;
    };
    // The lists lie back to back in flat_ (with 2 + degree / 32 spare entries
    // for the batch's insertions); a list that outgrows its room moves to a
    // vector of its own in spill_ (off = kSpilled | index there). 16 bytes
    // per node beside the entries, where a vector per node took 24 plus its
    // block.
    struct SortedList {
        std::uint64_t off;
        std::uint32_t len, cap;
    };
    static constexpr std::uint64_t kSpilled = std::uint64_t(1) << 63;
    std::vector<SortedList> sorted_;
    std::vector<Sorted> flat_;
    std::vector<std::vector<Sorted>> spill_;
    Sorted* entries(NodeIndex v) {
        const std::uint64_t off = sorted_[v].off;
        return (off & kSpilled) ? spill_[off & ~kSpilled].data() : flat_.data() + off;
    }
    const Sorted* entries(NodeIndex v) const {
        const std::uint64_t off = sorted_[v].off;
        return (off & kSpilled) ? spill_[off & ~kSpilled].data() : flat_.data() + off;
    }
    unsigned sortedLen(NodeIndex v) const { return sorted_[v].len; }
    // The build's walk of p's prefix at k (lp entries, the first `above` of
    // them above k) against q searched instead of marked: visit(pf, h) per
    // triangle, pf p's adjacency position of a partner at k (kNone above k),
    // h the id of q's partner edge at k (kNone above k).
    template <typename Visit>
    static void searchedLevelTriangles(const AdjGraph& g, NodeIndex p, NodeIndex q, const Sorted* sp, unsigned lp,
                                       unsigned above, int k, Visit visit);
    Walker walk_;
    // Per level.
    std::vector<unsigned> head_;
    std::vector<unsigned> tail_;
    std::vector<std::size_t> size_;
    static constexpr std::size_t kStampRatio = 16;
    // Marks read the sorted lists front to back, a lookup searches the
    // whole neighbour index: marking pays sooner there.
    static constexpr std::size_t kSortedStampRatio = 64;
    // The insertions' walks: a stamp there is one pass of 32-bit stores
    // over a prefix and pays sooner still (measured on BlogCatalog3: 256
    // beats 64 by about 8%, and more gains nothing).
    static constexpr std::size_t kInsertStampRatio = 256;
    // Per node: (stamp generation << 32) | position of the stamped node's entry.
    std::vector<std::uint64_t> mark_;
    std::uint32_t stampGen_ = 0;
    NodeIndex stamped_ = kNone;
    int stampLevel_ = 0;
    NodeIndex recentQ_[2] = {kNone, kNone};
    std::size_t recentWalk_[2] = {0, 0};
    int recentNext_ = 0;
    std::size_t filterLimit_ = std::size_t(1) << 22;
    int filterLevel_ = -1;
    unsigned filterGen_ = 0;
    std::vector<unsigned> listGen_;
    std::vector<Range> lists_;
    std::vector<unsigned> pool_f_;
    // Per-call scratch, storage kept between calls.
    std::vector<unsigned> touched_;
    // A queued edge of a sweep with its ends, so that its walk need not look
    // them up through its place in the graph.
    // Its label rides along, so that the heap compares no slots; a relabel
    // (counted in relabels_) refreshes them, keeping their order.
    struct Queued {
        unsigned id;
        NodeIndex u, v;
        std::uint32_t label;
    };
    std::uint64_t relabels_ = 0;
    std::vector<Queued> heap_;
    std::vector<unsigned> cands_;
    std::vector<unsigned> queue_;
    // Per candidate of the current sweep: its triangles as pairs of level-k
    // partner ids (kNone for a partner above k) in pool_[begin, end), those
    // with a candidate partner before mid; `high` counts the triangles with
    // both partners above k. begin == kNone: not kept (pool full).
    struct Recorded {
        std::uint32_t begin, mid, end, high;
    };
    std::size_t poolLimit_ = std::size_t(1) << 24;
    std::vector<Recorded> recorded_;
    std::vector<unsigned> pool_;
    std::vector<unsigned> later_;
    struct Tri {
        unsigned f, g;  // the new edge's partners in one triangle
        int tf, tg;
        NodeIndex w;  // its third node
    };
    std::vector<Tri> tris_;
    std::vector<int> boundCounts_;  // per truss, the new edge's triangles at or above it
    // A seed's level and its queue entry (ends known from the new edge's walk).
    std::vector<std::pair<int, Queued>> seeds_;
    std::vector<std::vector<unsigned>> levels_;
    std::vector<Queued> levelSeeds_;
};

}  // namespace kelo
