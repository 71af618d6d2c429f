// Repair or rebuild: estimates, in list entries touched, of what repairing
// forests after a batch would cost against rebuilding them from the
// neighbourhoods (BuildTCPofNode for one node, BuildTCPGraphInside for all).
// The batch drivers rebuild where the repair is estimated dearer; both give
// maximum spanning forests (which of equally heavy edges is kept may differ).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "graph/DynamicGraph.h"

namespace kelo {

// Rebuild of x alone: one common-neighbour walk per live neighbour y, about
// min(deg x, deg y) entries each from both sides, plus the candidates' sort.
std::uint64_t rebuildWork(const DynamicGraph& g, NodeIndex x);

// Rebuild of every forest: each neighbourhood edge is listed once.
std::uint64_t fullRebuildWork(const DynamicGraph& g);

// Batch repair of x after insertions with `candidates` changed neighbourhood
// edges: two position lookups per candidate, the cut of the forest (all of
// it at worst) and Kruskal over candidates and cut edges.
std::uint64_t insertRepairWork(const DynamicGraph& g, NodeIndex x, std::uint64_t candidates);

// What the drivers rebuild instead of repairing: everything, or the listed
// nodes (ascending).
struct RebuildPlan {
    bool all = false;
    std::vector<unsigned> nodes;
};

// True when listing the triangles of the edges (ids, live) would cost more
// than building every forest (and the graph is past the minimum). The
// minimums are g's (TCPGraph::rebuildMinimums) in every plan below.
bool listingOutweighsFullRebuild(const DynamicGraph& g, const std::vector<unsigned>& edgeIds,
                                 const tcp::RebuildMinimums& minimums);

// Deletion batch: true when the two listing passes over the changed edges
// (ids, sorted) that planDeleteRebuilds weighs would cost more than building
// every forest; planDeleteRebuilds then plans everything rebuilt.
bool deleteListingOutweighsFullRebuild(const DynamicGraph& g, const std::vector<unsigned>& changedEdges,
                                       const tcp::RebuildMinimums& minimums);

// Insertion batch: runs are (node, candidate count) in work-list order.
RebuildPlan planInsertRebuilds(const DynamicGraph& g, const std::vector<std::pair<unsigned, std::uint64_t>>& runs,
                               const tcp::RebuildMinimums& minimums);

// Deletion batch, once the truss numbers are final: the removal and
// reconnection queries, the changed edge ids (sorted, unique) and the truss
// numbers before the batch. A removal regrows the tree of the lost neighbour
// (half a rebuild, say) and sweeps the forest; a reconnection or a lowering
// walks the two trees of the forest edge (the node's degree, say). When the
// triangle listings of the lowerings alone would cost about a full rebuild,
// everything is rebuilt.
RebuildPlan planDeleteRebuilds(DynamicGraph& g, const std::vector<std::pair<unsigned, unsigned>>& removeQuery,
                               const std::vector<std::pair<unsigned, std::pair<unsigned, unsigned>>>& connectQuery,
                               const std::vector<unsigned>& changedEdges, const std::vector<int>& oldTruss,
                               const tcp::RebuildMinimums& minimums);

// Rebuilds the forests of the listed nodes (distinct ids) from their
// neighbourhoods as BuildTCPofNode does, on up to par::threads() threads, each
// with its own scratch. A forest depends on the graph alone, so every one is
// the forest the serial loop builds.
void rebuildForests(DynamicGraph& g, const std::vector<unsigned>& nodes);

// The upper lists of g as it is now.
void fillUpperLists(const DynamicGraph& g, tcp::UpperLists& up);
// The lists after the edges in `changed` changed truss or were deleted
// (every other edge as when they were filled; no edge added since).
void refreshUpperLists(const DynamicGraph& g, tcp::UpperLists& up, const std::vector<unsigned>& changed);
// BuildTCPofNode(x) from lists that hold the graph as it is now: the same
// forest, reading the compact lists instead of NbrPos and Edges.
void rebuildNodeFromUpperLists(DynamicGraph& g, NodeIndex x, const tcp::UpperLists& up);

// extendForest with the caller's union-find: Kruskal on top of Forest[x]
// with the candidates in list order. Touches Forest[x] only, so independent
// nodes may be extended at once.
void extendForestWith(DynamicGraph& g, NodeIndex x, const std::vector<_WeightEdge>& edges, UnionSet& T);

// Sorts ids ascending and drops repeats.
void sortUniqueIds(std::vector<unsigned>& ids);

// BuildTCPGraph(path) for a batch driver: when the index opens and one
// thread reads it, it is read and checked as readTCPIndexFile does (the same
// refusals, before anything else happens) but its forests are left in
// g.storedForests, every Forest[x] empty; otherwise BuildTCPGraph(path).
void loadTCPIndexForBatch(TCPGraph& g, const char* path);
// loadTCPIndexForBatch's stored read beside the truss updates. open() does
// what the load does up to the read (the same line, the same refusals of a
// file that opens but is no regular file) and copies what the check reads
// of g, which the updates change; run() reads and checks on a thread of its
// own; finish() waits, then throws the refusal the load would have thrown or
// hands the blocks to g.storedForests (once; a refusal is thrown by every
// later call too). finish() without run() reads in the calling thread.
// Destruction waits for the thread.
class IndexCheckBeside {
public:
    IndexCheckBeside();
    ~IndexCheckBeside();
    IndexCheckBeside(const IndexCheckBeside&) = delete;
    IndexCheckBeside& operator=(const IndexCheckBeside&) = delete;
    // False, with nothing done, when the file does not open (the load then
    // builds the index); a batch driver is then to go through
    // loadTCPIndexForBatch.
    bool open(TCPGraph& g, const char* path);
    void run();
    void finish(TCPGraph& g);

private:
    struct State;
    std::unique_ptr<State> s_;
};

// g.writeTCPIndexFile(path), each node's forest emptied once written (the
// forests are gone when it throws too).
void writeTCPIndexReleasing(DynamicGraph& g, const char* path);

// A batch driver's line on standard error, held while h.holdErr is set.
void driverErr(tcp::DriverHooks& h, const std::string& text);
// h.trussEnds, then the held lines shown and the hold ended.
void endTruss(tcp::DriverHooks& h);

// Makes Forest[x] of every node of the stored index from its block, as
// readTCPIndexFile would have, and empties the store. Nothing when none is
// pending.
void takeStoredForests(TCPGraph& g);

// Sorts every list of the touched nodes' forests heaviest first, stably (equal
// weights keep their order), and empties touched. The repairs append and move
// entries; a sorted list lets a level-k walk stop at its first lighter entry.
void sortForestLists(DynamicGraph& g, tcp::TouchedNodes& touched);

}  // namespace kelo
