// The engines of the TCP index: each owns the scratch its operations reuse
// from call to call (capacity, stamps, marks), never a function-local static.
// They are members of the graph (copied and moved with it) and hold no
// pointer to it; the operations get the graph they work on. Every stamp is
// compared only against its own engine's counter, so marks are never reused
// within a graph.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tcp/UnionSet.h"

namespace kelo {

struct _WeightEdge;
struct _WeightNodeEdge;
using ForestOfNode = std::vector<std::vector<_WeightEdge>>;

namespace tcp {

// Stable sort by non-increasing weight. Weights are truss numbers, a small
// range, so a counting sort usually replaces the comparison sort.
class WeightSorter {
public:
    void sortHeaviestFirst(std::vector<_WeightEdge>& v);
    // Gives back the buffer's memory (after an unusually long list).
    void release();

private:
    std::vector<std::size_t> start_;
    std::vector<_WeightEdge> out_;
};

// The one level-k tree walk: breadth first from s over forest edges of
// weight >= k, out gets s, then the tree's other vertices, children in list
// order. The forest is acyclic and stores each edge at both ends, so skipping
// the parent visits every vertex once. lists(p) gives p's entries as
// [first, second) (members v and weight); ahead(p) is told of a vertex
// kAhead places before its list is read, found(v) of each vertex as it is
// reached. Generic over the layout, so the graph's forests and the query's
// flat copy walk alike.
// Whatever the lists hold, the walk stays within positions below `limit`
// and stops at `limit` vertices: a tree holds at most one vertex per list, so
// a further one could only come from a cycle, which would be walked forever.
template <class Lists, class Ahead, class Found>
void walkLevelK(unsigned s, int k, std::size_t limit, std::vector<unsigned>& out, std::vector<unsigned>& parent,
                const Lists& lists, const Ahead& ahead, const Found& found) {
    constexpr unsigned kNone = 0xFFFFFFFFu;
    constexpr std::size_t kAhead = 8;
    out.clear();
    parent.clear();
    out.push_back(s);
    parent.push_back(kNone);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i + kAhead < out.size()) ahead(out[i + kAhead]);
        const unsigned p = out[i];
        const unsigned from = parent[i];
        const auto range = lists(p);
        for (auto e = range.first; e != range.second; ++e) {
            if (e->v == from || e->weight < k || e->v >= limit) continue;
            if (out.size() >= limit) return;
            found(e->v);
            out.push_back(e->v);
            parent.push_back(p);
        }
    }
}

// walkLevelK over one node's forest F; with row (its adjacency entries),
// the entries of the tree are fetched ahead for the caller.
void walkForest(const ForestOfNode& F, const _WeightNodeEdge* row, unsigned s, int k, std::vector<unsigned>& out,
                std::vector<unsigned>& parent);

// The walk over one node's forest, with its scratch.
class LevelKWalker {
public:
    // Positions of the tree of s in F; with row (Edges[x]), its entries are
    // fetched ahead for the caller. A position beyond F gives just s.
    void walk(const ForestOfNode& F, const _WeightNodeEdge* row, unsigned s, int k, std::vector<unsigned>& out);
    std::vector<unsigned> tree;  // output buffer of the adapters

private:
    std::vector<unsigned> parent_;
};

// Per node y its neighbours above y, ascending, each with the truss number of
// the edge (y, w) as second member, back to back (y's run is
// entries[start[y]] .. entries[start[y + 1] - 1]). One compact stream per
// list instead of NbrPos plus the entries of Edges it points to. An edge
// deleted since the lists were filled keeps its slot with truss 0.
struct UpperLists {
    std::vector<std::pair<unsigned, unsigned>> entries;
    std::vector<unsigned> nodes;  // entries[i].first: what a scan reads
    std::vector<std::size_t> start;
};

// Kruskal forests of single nodes (rebuilds during repairs, candidate lists).
class ForestBuilder {
public:
    struct Scratch {
        std::vector<_WeightEdge> cand;
        std::vector<std::pair<unsigned, unsigned>> scan;  // hits of one list scan
        std::vector<_WeightEdge> after, before, byI;     // the whole build's pairs
        std::vector<std::size_t> bucket;
        std::vector<unsigned> posAt;
        std::vector<int> trussAt;
        WeightSorter sorter;
        std::vector<_WeightEdge> accepted;
        std::vector<unsigned> listLen;
        UnionSet T;
        std::vector<unsigned> mark;  // per node id, unmarked outside a call
        // Per node id: where its neighbours above it began in NbrPos when
        // last looked up (checked against the list before each use).
        std::vector<unsigned> above;
    };
    Scratch node;          // BuildTCPofNode
    // Upper lists kept by the one-by-one deletion driver for its rebuilds.
    UpperLists upper;
    UnionSet fromEdges;    // buildForestFromEdges
    UnionSet extend;       // insertEdgesIntoExistingForest
};

// Sizes below which the batch drivers keep to repairs whatever the estimates
// of tcp/RepairOrRebuild say (there a repair costs little, and the console
// lines stay the repairs'): a node is rebuilt only when its rebuild is
// estimated at `node` entries or more, every forest only when a whole build
// is estimated at `full` or more. Tuning of one graph; tests lower it.
// `repairPerBuild`: how many units of the insertion repair estimate cost one
// unit of a build (entry walked); a node is rebuilt when its repair estimate
// exceeds its rebuild's times this, every forest when the chosen work does a
// whole build's. Measured on BlogCatalog3 (see RepairOrRebuild.cpp).
struct RebuildMinimums {
    std::uint64_t node = 4096;
    std::uint64_t full = std::uint64_t{1} << 20;
    std::uint64_t repairPerBuild = 4;
};

// Nodes whose forest lists a driver run left in append order, each listed
// once; the driver sorts their lists when the run ends.
class TouchedNodes {
public:
    void add(unsigned x) {
        if (x >= mark_.size()) mark_.resize(static_cast<std::size_t>(x) + 1, 0);
        if (mark_[x]) return;
        mark_[x] = 1;
        list_.push_back(x);
    }
    const std::vector<unsigned>& nodes() const { return list_; }
    void clear() {
        for (unsigned x : list_) mark_[x] = 0;
        list_.clear();
    }

private:
    std::vector<unsigned> list_;
    std::vector<char> mark_;
};

// Scratch of one node's batch repair after insertions: its candidates, the
// position table of long runs and the Kruskal union-find. One per thread
// when independent nodes are repaired at once.
struct InsertRunScratch {
    std::vector<_WeightEdge> cand;
    std::vector<unsigned> posOf;  // per node: its position at x during a long run
    WeightSorter sorter;
    UnionSet T;
};

// Wall seconds of the last driver run by phase: the order build of the truss
// engine, the truss updates, the forest repairs and rebuilds (the one-by-one
// drivers: summed over the updates). The update modes show them on request.
struct DriverPhases {
    double order = 0, truss = 0, forests = 0;
    // Every forest was built anew by the run (none is left from before it,
    // so every list is heaviest first).
    bool rebuiltAll = false;
};

// Calls a batch driver makes around its serial truss updates, which need
// nothing but the graph: the caller may run other work beside them. After
// trussEnds returns, the driver goes on to the forests (and prints); an
// exception thrown there stops the run before either.
// While holdErr is set, the driver's lines on standard error wait in `held`
// until trussEnds has returned: a run stopped there shows none of them.
struct DriverHooks {
    std::function<void()> trussStarts, trussEnds;
    bool holdErr = false;
    std::string held;
};

// Wall seconds since construction, for the drivers' phase times.
class WallClock {
public:
    double seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// One neighbourhood edge to bring into node's forest: the positions of its
// two ends at node and its triangle weight now.
struct NbrWork {
    unsigned node, a, b;
    int weight;
};

// One forest rooted for path searches: per position its tree (kNoTree when it
// holds no edge), its parent (kNoTree at a root), depth and the weight of the
// edge to its parent. The repairs keep it equal to the forest edge for edge
// (a weight change sets `up`, a link or swap hangs the smaller of the two
// joined sides under the other), so its paths are the forest's paths.
// A root's depth need not be 0: depths only order a vertex against its parent.
struct RootedForest {
    static constexpr unsigned kNoTree = 0xFFFFFFFFu;
    std::vector<unsigned> tree, parent, depth;
    std::vector<int> up;
    unsigned trees = 0;   // tree ids handed out
    bool broken = false;  // the lists were no forest: searched directly instead
};

// The breadth-first walk of one side of a new forest edge, taken one vertex
// at a time beside the other side's: per vertex reached, its parent in the
// walk and the weight of the edge to it.
struct SideWalk {
    std::vector<unsigned> out, parent;
    std::vector<int> weight;
    std::size_t next = 0;
};

// Insertion repair: work lists, stamps and searches of the forest updates.
class InsertRepair {
public:
    // Rooted forests per node, kept across the updates of one driver run
    // (keepRooted) or one repair call.
    std::vector<std::unique_ptr<RootedForest>> rooted;
    std::size_t rootedPositions = 0;  // summed over rooted
    bool keepRooted = false;
    // Forests with fewer positions are searched directly (rooting one costs
    // about what a search does). Tests change it to compare both ways.
    std::size_t rootedMinPositions = 32;
    SideWalk sides[2];  // the two sides of a new edge of a rooted forest
    std::vector<unsigned> rootQueue;
    std::vector<unsigned> listed;  // per edge id: stamp of the call listing it
    unsigned listedStamp = 0;
    std::vector<unsigned> seen[2];  // bidirectional level search
    unsigned seenStamp = 0;
    std::vector<unsigned> frontier[2], next;
    struct Frame {
        unsigned node, parent, next;
    };
    std::vector<Frame> path;  // path search in a forest
    InsertRunScratch run;         // updateForestOfBatchInsert on the calling thread
    std::vector<std::pair<unsigned, unsigned>> triangles;
    std::vector<NbrWork> newInduced, forestsNew;  // the one-by-one driver's work lists
    TouchedNodes touched;         // repaired in this driver run, lists to sort
    DriverPhases phases;          // of the last insertion driver run
    DriverHooks hooks;            // of the batch driver (UpdateTCPofInsert)
};

// A level-k tree walk taken one vertex at a time, in the order of
// walkLevelK; every vertex reached is stamped in `mark`.
struct SteppedWalk {
    std::vector<unsigned> out, parent;
    std::vector<unsigned> mark;
    unsigned round = 0;
    std::size_t next = 0;
    bool done = true;
};

// Deletion repair: bridge searches, cuts and regrowth of single forests.
class DeleteRepair {
public:
    using ComponentList = std::vector<std::pair<int, unsigned>>;
    SteppedWalk sides[2];  // the two trees of a lowered forest edge
    int bridgeRound = 0;
    std::vector<int> inY;  // position in the second component: == bridgeRound
    std::vector<std::pair<unsigned, unsigned>> triangles;
    ComponentList edgesY, edgesZ;

    std::vector<int> inTree;  // position in the cut tree: == cutRound
    int cutRound = 0;
    UnionSet T;
    std::vector<_WeightEdge> tmpEdge;
    ComponentList cut;
    std::vector<unsigned> markStamp, markPos;  // x's live neighbours by node id
    unsigned markRound = 0;
    // Calls of removeNodeFromForestX on this graph and what they cut and saw.
    std::uint64_t profilingRound = 0, profilingNbs = 0, profilingEdgesXSize = 0;

    TouchedNodes touched;  // repaired in this driver run, lists to sort
    DriverPhases phases;   // of the last deletion driver run
    DriverHooks hooks;     // of the batch driver (UpdateTCPofDelete)
    // Whether the one-by-one driver's end rebuilds read upper lists: -1 when
    // the run is long enough for the graph, 0 never, 1 always (tests).
    int upperLists = -1;

    std::vector<int> resorted;  // per node: == resortRound when re-sorted in this call
    bool resortedSized = false;
    int resortRound = 0;
};

// An index file read and checked in full whose forests are still the file's
// blocks: a batch driver that rebuilds every forest then never makes (nor
// frees) the per-list vectors, and one that keeps them makes them from here
// (takeStoredForests) before it touches a forest.
struct StoredForests {
    std::unique_ptr<char[]> bytes;     // the whole file
    std::vector<std::size_t> blockAt;  // per node: offset of its block
    bool pending() const { return !blockAt.empty(); }
    void clear() {
        bytes.reset();
        std::vector<std::size_t>().swap(blockAt);
    }
};

// Community query: marks of edge ends and the walk's queues, reused from
// query to query.
class CommunityQuery {
public:
    // An edge whose end `at` still has its tree to expand: the edge id, the
    // node at the other end and the edge's position at `at`.
    struct PendingEnd {
        std::uint32_t at;
        std::uint32_t from;
        std::uint32_t pos;
        std::uint32_t id;
    };
    // Bit 2 * id + (end is the larger node): that end of the edge lies in a
    // tree already expanded during this query. Cleared through the answer.
    std::vector<std::uint64_t> endMark;
    std::vector<unsigned> tree;
    std::vector<unsigned> parent;
    std::vector<PendingEnd> pending;
};

}  // namespace tcp
}  // namespace kelo
