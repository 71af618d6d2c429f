// Structural edits of the adjacency lists (AdjGraph). Positions never move:
// new entries are appended and deleted edges leave tombstones, so every stored
// position (RevPos, EdgePos, NbrPos, the TCP forests) stays valid.
#include <algorithm>
#include <string>

#include "graph/DynamicGraph.h"
#include "graph/PairOrder.h"
#include "io/Error.h"

namespace kelo {

namespace {

std::string edgeText(NodeIndex a, NodeIndex b) { return std::to_string(a) + " " + std::to_string(b); }
}  // namespace

unsigned AdjGraph::insertEdge(NodeIndex a, NodeIndex b, int truss) {
    const NodeIndex x = std::min(a, b), y = std::max(a, b);
    // Cheap guards: a bad pair would corrupt the position indexes silently.
    if (x == y) util::stop("insertEdge: self-loop " + edgeText(a, b));
    if (y >= Edges.size())
        util::stop("insertEdge: node of edge " + edgeText(a, b) + " is not below the node count " +
                   std::to_string(Edges.size()));
    if (positionOf(x, y) != kNoPosition) util::stop("insertEdge: edge " + edgeText(a, b) + " is already present");
    const unsigned px = static_cast<unsigned>(Edges[x].size());
    const unsigned py = static_cast<unsigned>(Edges[y].size());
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
    if (y >= NbrPos.size()) util::stop("deleteEdge: edge " + edgeText(a, b) + " is not in the graph");
    auto& nx = NbrPos[x];
    auto& ny = NbrPos[y];
    auto ix = std::lower_bound(nx.begin(), nx.end(), std::make_pair(y, 0u), cmp);
    auto iy = std::lower_bound(ny.begin(), ny.end(), std::make_pair(x, 0u), cmp);
    if (x == y || ix == nx.end() || ix->first != y || iy == ny.end() || iy->first != x)
        util::stop("deleteEdge: edge " + edgeText(a, b) + " is not in the graph");
    Edges[x][ix->second].id = kTombstone;
    Edges[y][iy->second].id = kTombstone;
    nx.erase(ix);
    ny.erase(iy);
}

}  // namespace kelo
