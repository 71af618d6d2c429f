// Types of trussdyn: node ids, records, the dynamic graph and its TCP
// maintenance. No class here has virtual functions; derived classes only add
// members and operations. The engines (truss/TrussEngine.h,
// tcp/TcpEngines.h) are members holding scratch, so a graph copies and moves
// as a whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tcp/TcpEngines.h"
#include "tcp/UnionSet.h"
#include "truss/TrussEngine.h"

namespace kelo {

namespace trussupd {
class BatchTruss;
}

using NodeIndex = std::uint32_t;

// The id of a deleted adjacency entry (read as -1): the one tombstone value.
constexpr std::uint32_t kTombstone = 0xFFFFFFFFu;
// "No such position" of every position lookup.
constexpr unsigned kNoPosition = 0xFFFFFFFFu;

// Adjacency entry. id == 0xFFFFFFFF (read as -1) marks a tombstone.
struct _WeightNodeEdge {
    NodeIndex node;
    std::uint32_t id;
    int truss;
};

inline bool isLive(const _WeightNodeEdge& e) { return e.id != kTombstone; }

// Forest edge between two positions, and record of the binary files.
struct _WeightEdge {
    NodeIndex u;
    NodeIndex v;
    int weight;
    static bool trussDec(const _WeightEdge& a, const _WeightEdge& b) { return a.weight > b.weight; }
};

static_assert(sizeof(_WeightNodeEdge) == 12, "adjacency entry must be 12 bytes");
static_assert(sizeof(_WeightEdge) == 12, "binary record must be 12 bytes");

// Flattened jagged array: row r is data[offsets[r]] .. data[offsets[r+1]-1].
template <typename T, typename Offset = unsigned long>
struct vector2d {
    std::vector<T> data;
    std::vector<Offset> offsets;
    vector2d() : offsets{0} { data.reserve(1); }
};

class AdjGraph {
public:
    std::vector<std::vector<_WeightNodeEdge>> Edges;
    std::vector<std::vector<unsigned>> RevPos;
    std::vector<std::pair<unsigned, unsigned>> EdgePos;
    std::vector<std::vector<std::pair<unsigned, unsigned>>> NbrPos;

    // Position of neighbour y in Edges[x] while the edge x - y is live, else
    // kNoPosition (also for x outside the graph). The one position lookup.
    unsigned positionOf(NodeIndex x, NodeIndex y) const {
        if (x >= NbrPos.size()) return parked_ ? parkedPositionOf(x, y) : kNoPosition;
        const auto& list = NbrPos[x];
        std::size_t lo = 0, hi = list.size();
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            if (list[mid].first < y) lo = mid + 1; else hi = mid;
        }
        return lo < list.size() && list[lo].first == y ? list[lo].second : kNoPosition;
    }

    unsigned insertEdge(NodeIndex a, NodeIndex b, int truss);
    void deleteEdge(NodeIndex a, NodeIndex b);

    // A graph fresh from a loader (every list sorted by neighbour, no
    // tombstones) has NbrPos[x][k] = {Edges[x][k].node, k}: a step that
    // only reads the graph may then free NbrPos (parkPositions, true when
    // it did) and positionOf searches Edges instead, until restorePositions
    // remakes it, each list with the capacity of its Edges list (room kept
    // for coming insertions). Any other edit of a parked graph is an error.
    bool parkPositions(int threads);
    void restorePositions(int threads);
    bool positionsParked() const { return parked_; }
    // Makes NbrPos of such a graph, each list with the capacity of its Edges
    // list. The calling thread allocates every list, one after the other,
    // so that they lie together in its arena and, freed together by
    // parkPositions, give their pages back whole.
    void identityPositions(int threads);

private:
    bool parked_ = false;
    // positionOf while parked (the build's searched walks call it often).
    unsigned parkedPositionOf(NodeIndex x, NodeIndex y) const {
        if (x >= Edges.size()) return kNoPosition;
        const auto& list = Edges[x];
        std::size_t lo = 0, hi = list.size();
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            if (list[mid].node < y) lo = mid + 1; else hi = mid;
        }
        return lo < list.size() && list[lo].node == y ? static_cast<unsigned>(lo) : kNoPosition;
    }
};

class DynamicGraph : public AdjGraph {
public:
    std::vector<std::vector<std::vector<_WeightEdge>>> Forest;
    std::vector<int> EdgeStamp;
    std::vector<int> EdgeSup;
    std::uint32_t n = 0;

    // ---- loading, dumping, checking (EvolvingGraph) ----
    // Text loaders of the truss index file with header "n m" and m lines
    // "u v t". A missing file (or null path) leaves the graph empty. A bad
    // file throws Error with a message naming it.
    void loadFromkTrussIndex(const char* path);
    // As loadFromkTrussIndex, with inc extra slots in EdgeStamp and EdgeSup
    // for edges inserted later. The lists of the endpoints of the coming
    // pairs (when given) are allocated with room for them: an insertion then
    // never moves a list, whose old block (allocated by a loading thread)
    // the inserting thread could not reuse.
    using NodePairs = std::vector<std::pair<unsigned, unsigned>>;
    void loadFromkTrussIndexInc(const char* path, int inc, const NodePairs* coming = nullptr);
    // Binary graph loader (one serialised 2-D vector, row d = edges of d).
    // re_size has no effect.
    void loadFromTCPIndex(const char* path, bool re_size);
    // Reads a binary truss file and writes it as text to path + "_txt".
    void convertTrussBin2Txt(const char* path, int offset);
    // Writes every live edge as "u v t" (u < v), ids shifted by offset.
    // Sorts the node lists in place: the last operation on a graph.
    void dumpTrussIntoTXT(const char* path, int offset);
    // As dumpTrussIntoTXT without the truss numbers.
    void dumpSortedEdgeIntoTXT(const char* path, int offset);
    // Compares the truss numbers with a reference answer file; prints
    // "passed." or throws Error.
    void Check(const char* path) const;

    // ---- truss maintenance on insertion ----
    // Bounds (lower, upper) of the truss number the absent edge (a, b) would
    // have once inserted; upper is lower or lower + 1, both at least 2.
    std::pair<int, int> estimateTruss(NodeIndex a, NodeIndex b) const;
    // Inserts (a, b) and makes every truss number exact again. `changed` gets
    // the new edge's id first when its estimate was settled, then every raised
    // edge, level by level from the top. A self-loop, a node outside the graph
    // or an edge already live leaves the graph alone and `changed` empty.
    void UpdateTrussofInsert2(NodeIndex a, NodeIndex b, std::vector<unsigned>& changed);
    // Applies the pairs in order, through UpdateTrussofInsert2 or, when
    // trussEngine.orderChoice says it pays, through an order built for the
    // batch (same truss numbers and change sets); prints the timing line.
    void TrussUpdate(std::vector<std::pair<unsigned, unsigned>>& edges, std::string label, int option);

    // ---- truss maintenance on deletion ----
    // Deletes the live edge (x, y) and makes every truss number exact again.
    // `changed` gets the deleted id, then every lowered edge in demotion order,
    // levels from 3 upward. A pair that is not live changes nothing (empty list).
    void UpdateTrussofDelete2(NodeIndex x, NodeIndex y, std::vector<unsigned>& changed);
    // Applies the pairs in order, through UpdateTrussofDelete2 or, when
    // trussEngine.supportChoice says it pays, through level supports counted
    // for the batch (a built order only when orderChoice forces it; same
    // truss numbers and change sets); prints the timing line.
    void TrussUpdateDelete(std::vector<std::pair<unsigned, unsigned>>& edges, std::string label, int option);

    // ---- TCP forest primitives (TCPGraph) ----
    // Forest[x][a] lists the forest edges {a, b, w} at position a of Edges[x];
    // every edge is stored at both ends with the same weight.
    unsigned findEdgeInForeset(NodeIndex x, unsigned a, unsigned b, bool byNode);
    void removeEdgefromForest(NodeIndex x, unsigned a, unsigned i);
    void insertEdgeIntoForest(NodeIndex x, unsigned a, unsigned b, int w, bool sort);
    // Tree of position s at level k (forest edges of weight >= k), one pair
    // (position, truss of the edge x - that neighbour) per vertex, s first; truss
    // receives the same truss numbers in the same order. Adapter of the walker.
    void expandLvlK(NodeIndex x, NodeIndex s, int k, std::vector<std::pair<unsigned, unsigned>>& out,
                    std::vector<int>& truss);
    // Same tree, breadth first, as (truss of the edge x - neighbour, position);
    // empty for a position outside Forest[x] or Edges[x]. Adapter of the walker.
    void expandLvlK_e(NodeIndex x, unsigned s, int k, std::vector<std::pair<int, unsigned>>& out);
    // Common live neighbours w of x and y as (position of w at x, position of w at y),
    // increasing in w.
    void TriangleListingXY(NodeIndex x, NodeIndex y, std::vector<std::pair<unsigned, unsigned>>& out);
    void unzipBelowLvlK(std::vector<std::vector<_WeightEdge>>& F, int k, std::vector<_WeightEdge>& out);
    void BuildUnionFromForest(std::vector<std::vector<_WeightEdge>>& F, UnionSet& T);
    void flushTruss(std::vector<int>& snapshot, std::vector<unsigned>& ids);
    void displayForest(NodeIndex x);

    // ---- TCP construction and index file (TCPGraph) ----
    // Builds every forest; prints the node count (standard error) and the
    // build time (standard output).
    void BuildTCPGraphInside();
    void BuildTCPofNode(NodeIndex x);
    void buildForestFromEdges(NodeIndex x, std::vector<_WeightEdge>& edges, unsigned maxPosition);
    // Prints its line, then extendForest.
    void insertEdgesIntoExistingForest(NodeIndex x, std::vector<_WeightEdge>& edges);
    // Continues Kruskal on top of Forest[x] with the candidates in list order.
    void extendForest(NodeIndex x, std::vector<_WeightEdge>& edges);
    // Loads Forest from the TCP index file at path when it opens, else builds
    // the index and (path given) writes it. Throws Error on a file that does
    // not fit or cannot be written.
    void BuildTCPGraph(const char* path);
    // Replaces Forest by the index file's content, or throws Error with the
    // reason it was refused (Forest is then left as it was).
    void readTCPIndexFile(const char* path);
    // Writes Forest to a temporary file beside path and renames it over path,
    // or throws Error with the reason (nothing is then left at path or the
    // temporary).
    void writeTCPIndexFile(const char* path) const;

    // ---- community queries from the TCP index ----
    // The k-truss communities holding an edge of q (edges of truss >= k joined
    // through triangles whose three edges all have truss >= k), found by walking
    // the level-k trees of the forests instead of listing triangles. One list of
    // edge ids per community, in the order of their seed edges in Edges[q]; inside
    // a community the seed comes first, then breadth-first order. An edge of
    // truss >= k in no such triangle is a community on its own. Needs a built or
    // loaded index; uses only Edges, NbrPos and Forest (and its own scratch).
    // Not re-entrant.
    void ktrussCommunityFromTCP(NodeIndex q, int k, std::vector<std::vector<unsigned>>& communities);
    // The positions of expandLvlK_e(x, s, k, ...) in the same order (s first,
    // then breadth first, children in list order), without the truss numbers
    // and with the next lists fetched ahead; a position beyond Forest[x] gives
    // just s. The query walks trees through it (the walker's scratch is written).
    void levelKTree(NodeIndex x, unsigned s, int k, std::vector<unsigned>& out);

    // ---- engines: scratch of the truss updates and of the TCP operations ----
    trussupd::TrussEngine trussEngine;
    tcp::LevelKWalker treeWalker;
    tcp::ForestBuilder forestBuilder;
    tcp::CommunityQuery communityQuery;

private:
    // The walker's tree of s for the expandLvlK adapters; empty for a position
    // outside Forest[x] or Edges[x].
    const std::vector<unsigned>& treeOfPosition(NodeIndex x, unsigned s, int k);
};

// TCP maintenance on insertion and deletion alike: both repairs run on the
// same graph object.
class TCPGraph : public DynamicGraph {
public:
    // Truss-ordered neighbour lists kept by resortTruss.
    std::vector<std::vector<std::pair<int, unsigned>>> NbrByTruss;
    tcp::InsertRepair insertRepair;
    tcp::DeleteRepair deleteRepair;
    // When the batch drivers may rebuild forests instead of repairing them.
    tcp::RebuildMinimums rebuildMinimums;
    // An index read for a batch driver, its forests not yet made
    // (loadTCPIndexForBatch); the batch drivers make or drop them.
    tcp::StoredForests storedForests;

    // ---- TCP maintenance on insertion (TCPGraphInsert) ----
    // Inserts the pairs one at a time and repairs the forests after each one.
    // The label and option are accepted and ignored.
    void TCPUpdateofMultiInsertMain(std::vector<std::pair<unsigned, unsigned>>& newEdges, std::string label = "",
                                    int option = 0);
    // Inserts all pairs, then repairs the forests in one pass per touched node.
    void UpdateTCPofInsert(std::vector<std::pair<unsigned, unsigned>>& newEdges, std::string label = "",
                           int option = 0);
    // Repairs the forests after one insertion; changed lists the edge ids whose
    // truss rose or that are new (sorted and de-duplicated in place), snapshot
    // holds the truss numbers from before the insertion (grown to one entry per id).
    void UpdateTCPofInsertOneByOne(std::vector<unsigned>& changed, std::vector<int>& snapshot);
    // Adds the neighbourhood edges (x, edge id) of one node x to its forest.
    void updateForestOfBatchInsert(std::pair<unsigned, unsigned>* first, std::pair<unsigned, unsigned>* last);
    // 1 when target is reachable from a in the acyclic forest F (parent is not
    // revisited; parent == a excludes nothing), with minEdge = (list position,
    // index) of the lightest edge on the path, the one nearest target among
    // equals; 0 and minEdge untouched otherwise. Uses no recursion.
    int dfsInForest(std::vector<std::vector<_WeightEdge>>& F, unsigned a, unsigned parent, unsigned target,
                    std::pair<unsigned, unsigned>& minEdge);
    // Not supported: throw Error naming themselves.
    void updateForestOfInsert(std::pair<unsigned, unsigned>* first, std::pair<unsigned, unsigned>* last);
    void updateForestOfBatchInsertTwo(std::pair<unsigned, std::pair<unsigned, unsigned>>* first,
                                      std::pair<unsigned, std::pair<unsigned, unsigned>>* last);

    // ---- TCP repair on deletion (TCPGraphDelete) ----
    // A component list: (truss of the edge x - neighbour, position) per vertex.
    using ComponentList = tcp::DeleteRepair::ComponentList;
    // Heaviest triangle (x, node at p, node at q) with p from `first` and q from
    // `second`; its weight in w. Nothing found: p, q unchanged, w unchanged (or
    // -1 when bounded). A non-negative w on entry bounds the search. Both lists
    // are scratch and may come back exchanged and reordered. Unbounded, the
    // scan also ends at walked vertices below floor (the caller then ignores
    // any result lighter than floor).
    void findBridgePrune(NodeIndex x, ComponentList& first, ComponentList& second, unsigned& p, unsigned& q, int& w,
                         bool bounded, int floor = -1);
    // Older form on (position, any) lists: no ordering, no pruning.
    void findBridge(NodeIndex x, std::vector<std::pair<unsigned, unsigned>>& first,
                    std::vector<std::pair<unsigned, unsigned>>& second, unsigned& p, unsigned& q, int& w);
    // Drops the forest edge between neighbours y and z of x (it must exist) and
    // reconnects the two trees through their heaviest joining triangle.
    void removeEdgeFromForest(NodeIndex x, NodeIndex y, NodeIndex z);
    // Brings the forest edge between neighbours y and z of x down to its
    // triangle's current weight, swapping in a heavier bridge when one exists.
    // False (nothing changed) when y - z is gone or no such forest edge exists.
    bool updateDeleteEdgeFromForest(NodeIndex x, NodeIndex y, NodeIndex z);
    // The same once the positions are known: sy, sz of y and z in Edges[x],
    // yz of z in Edges[y], all live.
    bool updateDeleteEdgeAt(NodeIndex x, unsigned sy, unsigned sz, NodeIndex y, unsigned yz);
    // Joins the level-(k+1) trees of positions y and z through their heaviest
    // triangle; returns the edge added, or all -1 when none joins them.
    _WeightEdge connectTwoComponent(NodeIndex x, unsigned y, unsigned z, int k);
    // Cuts the lost neighbour v out of x's forest and regrows its tree by Kruskal.
    // knownPos, when given, is v's newest position in Edges[x] (saves the scan).
    // Writes the counters' line on every 100th call on this graph.
    void removeNodeFromForestX(NodeIndex x, NodeIndex v, unsigned knownPos = kNoPosition);
    // Keeps NbrByTruss: builds it on the first call, then re-sorts the lists of
    // both ends of every listed edge.
    void resortTruss(std::vector<unsigned>& edgeIds);
    // Deletes the whole batch first, then repairs the forests by query kind.
    void UpdateTCPofDelete(std::vector<std::pair<unsigned, unsigned>>& deletions, std::string label = "",
                           int option = 0);
    // Deletes one edge at a time, rebuilding the forests of its two ends.
    void TCPUpdateofMultiDeleteMain(std::vector<std::pair<unsigned, unsigned>>& deletions, std::string label = "",
                                    int option = 0);

private:
    // One search behind findBridgePrune and findBridge; true when found.
    enum class BridgeOrder { AsGiven, LightestFirst, HeaviestFirst };
    bool bridgeSearch(NodeIndex x, ComponentList& first, ComponentList& second, unsigned& p, unsigned& q, int& w,
                      BridgeOrder order, int floor);
    // removeNodeFromForestX without its console lines: returns the size of the
    // cut tree and appends the lines the regrowth had to say to notes.
    std::size_t cutAndRegrow(NodeIndex x, NodeIndex v, unsigned knownPos, std::string& notes);
    // Inserts the pairs one by one through the batch's truss engine; `each`
    // gets the change list (with the new edge's id appended when it got one).
    // Returns the summed lengths of the truss update's lists.
    template <typename Each>
    unsigned long long insertEach(trussupd::BatchTruss& engine, std::vector<std::pair<unsigned, unsigned>>& newEdges,
                                  std::vector<unsigned>& ids, Each each);
};

// The names under which the two repairs are known: one full class.
using InsertGraph = TCPGraph;
using DeleteGraph = TCPGraph;

}  // namespace kelo
