// Structural edits of the adjacency lists (AdjGraph). Positions never move:
// new entries are appended and deleted edges leave tombstones, so every stored
// position (RevPos, EdgePos, NbrPos, the TCP forests) stays valid.
#include <algorithm>
#include <atomic>
#include <string>

#include "graph/DynamicGraph.h"
#include "graph/PairOrder.h"
#include "io/Error.h"
#include "par/Memory.h"
#include "par/Region.h"
#include "par/Threads.h"

namespace kelo {

namespace {

// Keeps the adjacency lists and their indexes in step. An insertion appends an entry at both ends
// and records where each lies; a deletion marks both entries and drops them from NbrPos, the
// sorted index positionOf searches. While that index can still be derived from Edges,
// parkPositions may free it and restorePositions remakes it; between the two calls both edits stop
// with an error.
std::string edgeText(NodeIndex a, NodeIndex b) { return std::to_string(a) + " " + std::to_string(b); }
}  // namespace

unsigned AdjGraph::insertEdge(NodeIndex a, NodeIndex b, int truss) {
    const NodeIndex x = std::min(a, b), y = std::max(a, b);
    if (parked_) util::stop("insertEdge: the neighbour positions are parked");
    // Cheap guards: a bad pair would corrupt the position indexes silently.
    if (x == y) util::stop("insertEdge: self-loop " + edgeText(a, b));
    // y is the larger end, so this one test covers both nodes.
    if (y >= Edges.size())
        util::stop("insertEdge: node of edge " + edgeText(a, b) + " is not below the node count " +
                   std::to_string(Edges.size()));
    if (positionOf(x, y) != kNoPosition) util::stop("insertEdge: edge " + edgeText(a, b) + " is already present");
    // Both positions are read before either list grows, since each end stores the other's.
    // Inserting 5 - 2 with three entries at node 2 and one at node 5 gives px = 3 and py = 1, so
    // RevPos[2][3] = 1 and RevPos[5][1] = 3.
    const unsigned px = static_cast<unsigned>(Edges[x].size());
    const unsigned py = static_cast<unsigned>(Edges[y].size());
    // Deletion leaves EdgePos at its length, so it does not free an id for reuse here.
    const unsigned id = static_cast<unsigned>(EdgePos.size());
    EdgePos.emplace_back(x, px);
    util::InsertIntoVector<unsigned, unsigned>(NbrPos[x], {y, px});
    util::InsertIntoVector<unsigned, unsigned>(NbrPos[y], {x, py});
    Edges[x].push_back({y, id, truss});
    Edges[y].push_back({x, id, truss});
    RevPos[x].push_back(py);
    RevPos[y].push_back(px);
    return id;
}

void AdjGraph::deleteEdge(NodeIndex a, NodeIndex b) {
    const NodeIndex x = std::min(a, b), y = std::max(a, b);
    auto cmp = util::KeyValueCmp<unsigned, unsigned>;
    if (parked_) util::stop("deleteEdge: the neighbour positions are parked");
    if (y >= NbrPos.size()) util::stop("deleteEdge: edge " + edgeText(a, b) + " is not in the graph");
    auto& nx = NbrPos[x];
    auto& ny = NbrPos[y];
    // The comparator reads only the key, so the 0 is filler. For an absent neighbour the search
    // lands on the next larger one or the end, hence the equality tests below.
    auto ix = std::lower_bound(nx.begin(), nx.end(), std::make_pair(y, 0u), cmp);
    auto iy = std::lower_bound(ny.begin(), ny.end(), std::make_pair(x, 0u), cmp);
    if (x == y || ix == nx.end() || ix->first != y || iy == ny.end() || iy->first != x)
        util::stop("deleteEdge: edge " + edgeText(a, b) + " is not in the graph");
    // The tombstones go in first because erasing invalidates the iterators that hold the
    // positions.
    Edges[x][ix->second].id = kTombstone;
    Edges[y][iy->second].id = kTombstone;
    nx.erase(ix);
    ny.erase(iy);
}

bool AdjGraph::parkPositions(int threads) {
    if (parked_) return false;
    if (NbrPos.size() != Edges.size()) return false;
    // Only an index that can be remade from Edges alone may go.
    std::atomic<bool> identity{true};
    // One tombstone or out-of-order append is enough to refuse: neighbour 3 appended after 7 is
    // indexed as {3, 1} at place 0.
    par::forDynamic(threads, std::size_t(0), Edges.size(), 1024, [&](std::size_t x) {
        const auto& ex = Edges[x];
        const auto& nb = NbrPos[x];
        bool same = nb.size() == ex.size();
        for (std::size_t k = 0; same && k < ex.size(); ++k)
            same = isLive(ex[k]) && nb[k].first == ex[k].node && nb[k].second == k && (k == 0 || ex[k - 1].node < ex[k].node);
        if (!same) identity.store(false, std::memory_order_relaxed);
    });
    if (!identity.load()) return false;
    // Swapping with an empty temporary releases the storage, which clear() would keep; the size of
    // 0 also sends positionOf to its parked search.
    std::vector<std::vector<std::pair<unsigned, unsigned>>>().swap(NbrPos);
    parked_ = true;
    par::releaseFreeMemory();
    return true;
}

void AdjGraph::restorePositions(int threads) {
    if (!parked_) return;
    // What the step freed in the threads' arenas would otherwise stay
    // resident beside the remade lists.
    par::releaseFreeMemory();
    identityPositions(threads);
    parked_ = false;
}

void AdjGraph::identityPositions(int threads) {
    NbrPos.assign(Edges.size(), {});
    for (std::size_t x = 0; x < Edges.size(); ++x) NbrPos[x].reserve(Edges[x].capacity());
    par::forDynamic(threads, std::size_t(0), Edges.size(), 1024, [&](std::size_t x) {
        const auto& ex = Edges[x];
        auto& nb = NbrPos[x];
        // The capacity reserved above covers this size, so the worker threads allocate nothing.
        nb.resize(ex.size());
        for (std::uint32_t k = 0; k < ex.size(); ++k) nb[k] = {ex[k].node, k};
    });
}

}  // namespace kelo
