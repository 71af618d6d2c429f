// DeleteGraph: repair of the TCP forests after edge deletions. The repairs run
// after the truss numbers are exact again; every triangle weight below is read
// from the current truss numbers, every forest weight is the stored label.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <unordered_set>

#include "graph/DynamicGraph.h"
#include "io/Console.h"
#include "graph/PairOrder.h"
#include "tcp/RepairOrRebuild.h"
#include "truss/ConsoleLines.h"
#include "truss/OrderBatch.h"

namespace kelo {

namespace {

// Console lines written by the drivers and the removal's counters.
constexpr const char* kTotalChangeFmt = "%d nbrTotalChangeEdge\n";
constexpr const char* kAdaptiveTicksFmt = "%d Node adaptive rebuild TCP, %lf\n";
constexpr const char* kAdaptiveUpdateFmt = "%d Node adaptive rebuild TCP, %d Edge's TCP update\n";
constexpr const char* kProgressPrefix = "\r\t\t";
// The batch driver cuts lost neighbours out (it never rebuilds a node) and says so.
constexpr const char* kRebuildOffLine = "option_case_1_rebuild = 0\n";

using PairList = std::vector<std::pair<unsigned, unsigned>>;
using TripleList = std::vector<std::pair<unsigned, std::pair<unsigned, unsigned>>>;

template <typename... Args>
std::string line(const char* format, Args... args) {
    char buf[128];
    std::snprintf(buf, sizeof buf, format, args...);
    return buf;
}

std::string counterLine(const char* name, unsigned long long value) {
    return std::string(name) + " = " + std::to_string(value) + "\n";
}

struct DeleteQueries {
    PairList removeQuery;
    std::vector<unsigned> removePos;  // position of the lost neighbour, per removeQuery entry
    TripleList connectQuery;
    void clear() {
        removeQuery.clear();
        removePos.clear();
        connectQuery.clear();
    }
};

bool isDeleted(const DynamicGraph& g, unsigned e) { return !isLive(g.Edges[g.EdgePos[e].first][g.EdgePos[e].second]); }

// Turns one deleted edge into repair queries: both ends drop each other, and
// the apex of every surviving triangle reconnects its forest.
void queriesOfDeletedEdge(DynamicGraph& g, unsigned e, PairList& triangles, DeleteQueries& out) {
    const unsigned u = g.EdgePos[e].first;
    const unsigned s = g.EdgePos[e].second;
    const _WeightNodeEdge& uv = g.Edges[u][s];
    const unsigned v = uv.node;
    g.TriangleListingXY(u, v, triangles);
    for (const auto& tri : triangles) {
        const unsigned w = g.Edges[u][tri.first].node;
        out.removeQuery.emplace_back(u, v);
        out.removeQuery.emplace_back(v, u);
        out.removePos.push_back(s);
        out.removePos.push_back(g.RevPos[u][s]);
        out.connectQuery.push_back({w, {u, v}});
    }
    // Other deletions of the same batch can break every triangle a deleted
    // edge had, so none is listed; its ends may still hold forest edges at
    // each other's position and must drop them all the same.
    if (triangles.empty()) {
        auto holdsForestEdges = [&](unsigned x, unsigned pos) {
            return pos < g.Forest[x].size() && !g.Forest[x][pos].empty();
        };
        if (holdsForestEdges(u, s)) {
            out.removeQuery.emplace_back(u, v);
            out.removePos.push_back(s);
        }
        if (holdsForestEdges(v, g.RevPos[u][s])) {
            out.removeQuery.emplace_back(v, u);
            out.removePos.push_back(g.RevPos[u][s]);
        }
    }
}

// Weight updates of one live changed edge: for every triangle whose weight
// moved since the snapshot, the three forest edges that stand for it, in the
// order (apex, (u, v)), (u, (apex, v)), (v, (u, apex)). The updates are applied
// as they are found, with the positions the listing gives, instead of being
// stored first: the repairs never change the graph, so the queries and their
// order are the same, and a batch of weakened triangles can hold hundreds of
// millions of them. Returns the number of updates that applied.
// Nodes in rebuiltNodes (when given) are skipped.
int applyWeightUpdates(TCPGraph& g, unsigned e, const std::vector<int>& oldTruss, PairList& triangles,
                       const std::unordered_set<unsigned>* rebuiltNodes) {
    auto rebuilt = [rebuiltNodes](unsigned node) { return rebuiltNodes && rebuiltNodes->count(node); };
    const unsigned u = g.EdgePos[e].first;
    const unsigned s = g.EdgePos[e].second;
    const _WeightNodeEdge uv = g.Edges[u][s];
    const unsigned v = uv.node;
    g.TriangleListingXY(u, v, triangles);
    int applied = 0;
    for (const auto& tri : triangles) {
        const unsigned a = tri.first, b = tri.second;
        const unsigned w = g.Edges[u][a].node;
        const int newW = std::min({g.Edges[u][a].truss, g.Edges[v][b].truss, uv.truss});
        const int oldW = std::min({oldTruss[g.Edges[u][a].id], oldTruss[g.Edges[v][b].id], oldTruss[uv.id]});
        if (newW == oldW) continue;
        // Positions: u and v at w, w and v at u, u and w at v; and for each the
        // third side's entry seen from its first end.
        auto done = [&](unsigned node) {
            g.deleteRepair.touched.add(node);
            ++applied;
        };
        if (!rebuilt(w) && g.updateDeleteEdgeAt(w, g.RevPos[u][a], g.RevPos[v][b], u, s)) done(w);
        if (!rebuilt(u) && g.updateDeleteEdgeAt(u, a, s, w, g.RevPos[v][b])) done(u);
        if (!rebuilt(v) && g.updateDeleteEdgeAt(v, g.RevPos[u][s], b, u, a)) done(v);
    }
    return applied;
}

// Starts a walk of the level-k tree of s in F (no tree when s is beyond F or
// beyond the node's entries, as treeOfPosition gives).
void startWalk(tcp::SteppedWalk& w, std::size_t positions, std::size_t entries, unsigned s) {
    w.out.clear();
    w.parent.clear();
    w.next = 0;
    if (w.mark.size() < positions) w.mark.resize(positions, 0u);
    if (++w.round == 0) {
        std::fill(w.mark.begin(), w.mark.end(), 0u);
        w.round = 1;
    }
    w.done = !(s < positions && s < entries);
    if (w.done) return;
    w.out.push_back(s);
    w.parent.push_back(0xFFFFFFFFu);
    w.mark[s] = w.round;
}

// Expands the next vertex of the walk: its children in list order, as
// walkLevelK reaches them (the walk ends at F.size() vertices, as there).
void stepWalk(tcp::SteppedWalk& w, const ForestOfNode& F, int k) {
    if (w.done) return;
    const std::size_t limit = F.size();
    const unsigned p = w.out[w.next];
    const unsigned from = w.parent[w.next];
    ++w.next;
    for (const _WeightEdge& e : F[p]) {
        if (e.v == from || e.weight < k || e.v >= limit) continue;
        if (w.out.size() >= limit) {
            w.done = true;
            return;
        }
        w.mark[e.v] = w.round;
        w.out.push_back(e.v);
        w.parent.push_back(p);
    }
    if (w.next >= w.out.size()) w.done = true;
}

bool reached(const tcp::SteppedWalk& w, unsigned p) { return p < w.mark.size() && w.mark[p] == w.round; }

// The search findBridgePrune(x, tree of sz, tree of sy, p, q, best, false,
// floor) makes on the level-floor trees of sz and sy, with its answer
// whenever that answer weighs floor or more (else best stays below floor).
// The smaller tree is searched from; the other is only asked whether it holds
// a vertex, for a bridge at floor or above heavier than the best so far, and
// walked just far enough to answer. Nearly always the smaller tree is a
// single vertex and the other most of the forest, which the search then never
// walks whole.
void heavierBridge(TCPGraph& g, NodeIndex x, unsigned sz, unsigned sy, int floor, unsigned& p, unsigned& q, int& best) {
    tcp::DeleteRepair& r = g.deleteRepair;
    const auto& F = g.Forest[x];
    const auto& E = g.Edges[x];
    tcp::SteppedWalk& Z = r.sides[0];
    tcp::SteppedWalk& Y = r.sides[1];
    startWalk(Z, F.size(), E.size(), sz);
    startWalk(Y, F.size(), E.size(), sy);
    // The searched tree is Y when it is strictly smaller, else Z (ties: Z).
    bool fromY;
    for (;;) {
        if (Z.done && Y.done) {
            fromY = Y.out.size() < Z.out.size();
            break;
        }
        if (Z.done && Y.out.size() >= Z.out.size()) {
            fromY = false;
            break;
        }
        if (Y.done && Z.out.size() > Y.out.size()) {
            fromY = true;
            break;
        }
        if (!Z.done && (Y.done || Z.out.size() <= Y.out.size()))
            stepWalk(Z, F, floor);
        else
            stepWalk(Y, F, floor);
    }
    tcp::SteppedWalk& S = fromY ? Y : Z;
    tcp::SteppedWalk& O = fromY ? Z : Y;
    tcp::DeleteRepair::ComponentList& A = r.edgesZ;
    A.clear();
    for (unsigned v : S.out) A.emplace_back(E[v].truss, v);
    std::sort(A.begin(), A.end(), util::KeyValueCmpGreater<int, unsigned>);
    auto inOther = [&](unsigned v) {
        if (reached(O, v)) return true;
        if (reached(S, v)) return false;
        while (!O.done) {
            stepWalk(O, F, floor);
            if (reached(O, v)) return true;
        }
        return false;
    };
    bool found = false;
    for (const auto& pr : A) {
        const int t = pr.first;
        const unsigned b = pr.second;
        // Sorted heaviest first: no later vertex can give a heavier triangle.
        if (t < best || t < floor) break;
        const NodeIndex y = E[b].node;
        g.TriangleListingXY(x, y, r.triangles);
        for (const auto& tri : r.triangles) {
            const unsigned zx = tri.first, zy = tri.second;
            const int weight = std::min({E[zx].truss, g.Edges[y][zy].truss, E[b].truss});
            if (weight > best && weight >= floor && inOther(zx)) {
                p = b;
                q = zx;
                best = weight;
                found = true;
            }
        }
    }
    if (fromY && found) std::swap(p, q);
}

void sortUnique(std::vector<unsigned>& ids) { sortUniqueIds(ids); }

}  // namespace

bool TCPGraph::bridgeSearch(NodeIndex x, ComponentList& first, ComponentList& second, unsigned& p, unsigned& q,
                            int& w, BridgeOrder order, int floor) {
    tcp::DeleteRepair& r = deleteRepair;
    const bool bounded = order == BridgeOrder::LightestFirst;
    const int bound = w >= 0 ? w : -1;
    if (bounded) w = -1;
    const bool exchanged = second.size() < first.size();
    if (exchanged) first.swap(second);
    ComponentList& A = first;
    ComponentList& B = second;
    if (order == BridgeOrder::LightestFirst)
        std::sort(A.begin(), A.end(), util::KeyValueCmp<int, unsigned>);
    else if (order == BridgeOrder::HeaviestFirst)
        std::sort(A.begin(), A.end(), util::KeyValueCmpGreater<int, unsigned>);

    ++r.bridgeRound;
    if (r.inY.size() < Edges[x].size()) r.inY.resize(Edges[x].size(), 0);
    for (const auto& pr : B) r.inY[pr.second] = r.bridgeRound;

    bool found = false;
    for (const auto& pr : A) {
        const int t = pr.first;
        const unsigned b = pr.second;
        if (order == BridgeOrder::LightestFirst) {
            if (t == w) continue;
        } else if (order == BridgeOrder::HeaviestFirst) {
            // Sorted heaviest first: no later vertex can give a heavier triangle.
            if (t < w || t < floor) break;
        }
        const NodeIndex y = Edges[x][b].node;
        TriangleListingXY(x, y, r.triangles);
        for (const auto& tri : r.triangles) {
            const unsigned zx = tri.first, zy = tri.second;
            if (r.inY[zx] != r.bridgeRound) continue;
            const int weight = std::min({Edges[x][zx].truss, Edges[y][zy].truss, Edges[x][b].truss});
            if (weight > w) {
                p = b;
                q = zx;
                w = weight;
                found = true;
            }
            if (weight == bound) break;
        }
    }
    if (exchanged && found) std::swap(p, q);
    return found;
}

void TCPGraph::findBridgePrune(NodeIndex x, ComponentList& first, ComponentList& second, unsigned& p, unsigned& q,
                               int& w, bool bounded, int floor) {
    bridgeSearch(x, first, second, p, q, w, bounded ? BridgeOrder::LightestFirst : BridgeOrder::HeaviestFirst, floor);
}

void TCPGraph::findBridge(NodeIndex x, std::vector<std::pair<unsigned, unsigned>>& first,
                          std::vector<std::pair<unsigned, unsigned>>& second, unsigned& p, unsigned& q, int& w) {
    // Only the positions (first members) are read.
    ComponentList a, b;
    a.reserve(first.size());
    b.reserve(second.size());
    for (const auto& pr : first) a.emplace_back(0, pr.first);
    for (const auto& pr : second) b.emplace_back(0, pr.first);
    bridgeSearch(x, a, b, p, q, w, BridgeOrder::AsGiven, -1);
}

void TCPGraph::removeEdgeFromForest(NodeIndex x, NodeIndex y, NodeIndex z) {
    ComponentList& edges_y = deleteRepair.edgesY;
    ComponentList& edges_z = deleteRepair.edgesZ;

    const unsigned sy = positionOf(x, y);
    const unsigned sz = positionOf(x, z);
    const unsigned iz = findEdgeInForeset(x, sz, sy, false);
    const unsigned iy = findEdgeInForeset(x, sy, sz, false);
    int w = Forest[x][sy][iy].weight;
    removeEdgefromForest(x, sy, iy);
    removeEdgefromForest(x, sz, iz);

    edges_z.clear();
    edges_y.clear();
    expandLvlK_e(x, sz, 2, edges_z);
    expandLvlK_e(x, sy, 2, edges_y);
    unsigned p = kNoPosition, q = kNoPosition;
    findBridgePrune(x, edges_z, edges_y, p, q, w, true);
    if (w >= 0) insertEdgeIntoForest(x, p, q, w, false);
}

bool TCPGraph::updateDeleteEdgeFromForest(NodeIndex x, NodeIndex y, NodeIndex z) {
    const unsigned sy = positionOf(x, y);
    const unsigned sz = positionOf(x, z);
    const unsigned yz = positionOf(y, z);
    if (yz == kNoPosition || static_cast<int>(yz) < 0) return false;
    if (sy == kNoPosition || sz == kNoPosition) return false;
    return updateDeleteEdgeAt(x, sy, sz, y, yz);
}

bool TCPGraph::updateDeleteEdgeAt(NodeIndex x, unsigned sy, unsigned sz, NodeIndex y, unsigned yz) {
    // Both copies are needed only for a real change: look in the shorter list
    // first (hub positions hold long lists), and take the mirror afterwards.
    const auto& F = Forest[x];
    if (sy >= F.size() || sz >= F.size()) return false;
    const bool yShorter = F[sy].size() <= F[sz].size();
    const unsigned first = findEdgeInForeset(x, yShorter ? sy : sz, yShorter ? sz : sy, false);
    if (first == kNoPosition) return false;

    // A batch repair meets triangles that lost several levels at once, so the
    // edge goes straight down to its triangle's current weight when that is
    // below the one-step lowering; w is then the level just above it.
    const int current = std::min({Edges[x][sy].truss, Edges[x][sz].truss, Edges[y][yz].truss});
    // Already at its triangle's weight: the search below could only swap in an
    // equally heavy bridge, which leaves an equally maximum forest. The drivers
    // repeat such queries often (the snapshot is not refreshed), so skip it.
    if (F[yShorter ? sy : sz][first].weight == current) return true;
    const unsigned second = findEdgeInForeset(x, yShorter ? sz : sy, yShorter ? sy : sz, false);
    if (second == kNoPosition) return false;
    const unsigned iy = yShorter ? first : second;
    const unsigned iz = yShorter ? second : first;
    const int lowered = std::min(Forest[x][sy][iy].weight - 1, current);
    const int w = lowered + 1;
    Forest[x][sy][iy].weight = lowered;
    Forest[x][sz][iz].weight = lowered;

    int best = -1;
    unsigned p = kNoPosition, q = kNoPosition;
    // Only a bridge of weight w or more replaces the edge: lighter walked
    // vertices cannot matter.
    heavierBridge(*this, x, sz, sy, w, p, q, best);
    if (w > best) return true;

    removeEdgefromForest(x, sy, iy);
    removeEdgefromForest(x, sz, iz);
    insertEdgeIntoForest(x, p, q, best, false);
    return true;
}

_WeightEdge TCPGraph::connectTwoComponent(NodeIndex x, unsigned y, unsigned z, int k) {
    // The trees in walk order and the bridge search in that order, unpruned.
    ComponentList& edges_y = deleteRepair.edgesY;
    ComponentList& edges_z = deleteRepair.edgesZ;
    expandLvlK_e(x, z, k + 1, edges_z);
    expandLvlK_e(x, y, k + 1, edges_y);
    int w = -1;
    unsigned p = kNoPosition, q = kNoPosition;
    bridgeSearch(x, edges_z, edges_y, p, q, w, BridgeOrder::AsGiven, -1);
    if (w < 0) return _WeightEdge{kNoPosition, kNoPosition, -1};
    insertEdgeIntoForest(x, p, q, w, false);
    return _WeightEdge{p, q, w};
}

void TCPGraph::removeNodeFromForestX(NodeIndex x, NodeIndex v, unsigned knownPos) {
    std::string notes;
    const std::size_t cutSize = cutAndRegrow(x, v, knownPos, notes);
    tcp::DeleteRepair& r = deleteRepair;
    r.profilingNbs += cutSize;
    r.profilingEdgesXSize += Edges[x].size();
    r.profilingRound += 1;
    if (r.profilingRound % 100 == 0)
        notes += "profiling_nbs,profiling_edges_x_size = " + std::to_string(r.profilingNbs) + "," +
                 std::to_string(r.profilingEdgesXSize) + "\n";
    if (!notes.empty()) console::err(notes);
}

std::size_t TCPGraph::cutAndRegrow(NodeIndex x, NodeIndex v, unsigned knownPos, std::string& notes) {
    tcp::DeleteRepair& r = deleteRepair;
    std::vector<int>& inTree = r.inTree;
    UnionSet& T = r.T;
    std::vector<_WeightEdge>& tmpEdge = r.tmpEdge;
    PairList& triangles = r.triangles;

    auto& F = Forest[x];
    const auto& E = Edges[x];
    const int inTreeTrue = ++r.cutRound;
    if (inTree.size() < E.size()) inTree.resize(E.size(), 0);
    tmpEdge.clear();
    const int limit = static_cast<int>(NbrPos[x].size()) - 1;

    // A pair deleted, inserted again and deleted again leaves older tombstones
    // for v, already without forest edges; the entry just lost is the newest.
    unsigned s = knownPos;
    for (unsigned i = s == kNoPosition ? static_cast<unsigned>(E.size()) : 0; i-- > 0;)
        if (E[i].node == v) {
            s = i;
            break;
        }

    ComponentList& cut = r.cut;
    cut.clear();
    if (s != kNoPosition) expandLvlK_e(x, s, 3, cut);
    const bool holdsEdges = s < F.size() && !F[s].empty();
    for (const auto& pr : cut) {
        F[pr.second].clear();
        inTree[pr.second] = inTreeTrue;
    }

    // Nothing to take apart (v holds no forest edge, as on every repeat of the
    // same removal): the remaining steps would change nothing.
    if (cut.size() <= 1 && !holdsEdges) return cut.size();

    T.reset(E.size() + 1);

    int joins = 0;
    for (unsigned k = 0; k < F.size(); ++k) {
        auto& list = F[k];
        for (std::size_t j = 0; j < list.size();) {
            if (inTree[list[j].v] == inTreeTrue) {
                list[j] = list.back();
                list.pop_back();
                continue;
            }
            if (list[j].v > k) {
                T.unite(static_cast<int>(k), static_cast<int>(list[j].v));
                // Edges still held by other lost neighbours (their own removal
                // comes later in the batch) join no live neighbours; counting
                // them would stop the regrowth below short.
                if (isLive(E[k]) && isLive(E[list[j].v])) ++joins;
            }
            ++j;
        }
    }

    // x's live neighbours marked by node id, so that a vertex with the shorter
    // list finds its common neighbours with x by one walk of its own list, in
    // the same increasing order the merge of the two lists gives.
    std::vector<unsigned>& markStamp = r.markStamp;
    std::vector<unsigned>& markPos = r.markPos;
    if (markStamp.size() < Edges.size()) {
        markStamp.resize(Edges.size(), 0);
        markPos.resize(Edges.size(), 0);
    }
    const unsigned markRound = ++r.markRound;
    for (const auto& np : NbrPos[x]) {
        markStamp[np.first] = markRound;
        markPos[np.first] = np.second;
    }

    for (std::size_t c = 1; c < cut.size(); ++c) {
        const unsigned rp = cut[c].second;
        // Another lost neighbour of the same batch: it must not grow edges again.
        if (!isLive(E[rp])) continue;
        const NodeIndex y = E[rp].node;
        const bool searchedX = NbrPos[x].size() > NbrPos[y].size();
        if (searchedX) {
            triangles.clear();
            for (const auto& np : NbrPos[y])
                if (markStamp[np.first] == markRound && static_cast<int>(markPos[np.first]) >= 0)
                    triangles.emplace_back(markPos[np.first], np.second);
        } else {
            TriangleListingXY(x, y, triangles);
        }
        for (const auto& tri : triangles) {
            const unsigned zx = tri.first, zy = tri.second;
            if (searchedX && zx >= F.size()) {
                notes += "z_id_y,Forest[_y].size() = " + std::to_string(zx) + "," + std::to_string(F.size()) + "\n";
                notes += "Edges[_y].size() = " + std::to_string(E.size()) + "\n";
                notes += "Edges[x].size() = " + std::to_string(E.size()) + "\n";
            }
            const int weight = std::min({E[zx].truss, Edges[y][zy].truss, E[rp].truss});
            tmpEdge.push_back(_WeightEdge{zx, rp, weight});
        }
    }

    std::sort(tmpEdge.begin(), tmpEdge.end(),
              [](const _WeightEdge& a, const _WeightEdge& b) { return a.weight > b.weight; });

    if (!tmpEdge.empty() && joins != limit) {
        for (const auto& c : tmpEdge) {
            if (T.find(static_cast<int>(c.u)) != T.find(static_cast<int>(c.v))) {
                T.unite(static_cast<int>(c.u), static_cast<int>(c.v));
                const unsigned m = std::max(c.u, c.v);
                if (m >= F.size()) {
                    notes += "_x,_y,Forest[x].size() = " + std::to_string(c.u) + "," + std::to_string(c.v) + "," +
                             std::to_string(F.size()) + "\n";
                    notes += "_x,x,Edges[x].size() = " + std::to_string(c.u) + "," + std::to_string(x) + "," +
                             std::to_string(E.size()) + "\n";
                    // The forest only reaches the highest position holding an
                    // edge; grow it so both ends have a list.
                    F.resize(m + 1);
                }
                F[c.u].push_back(_WeightEdge{c.u, c.v, c.weight});
                F[c.v].push_back(_WeightEdge{c.v, c.u, c.weight});
                ++joins;
            }
            if (joins == limit) break;
        }
    }
    return cut.size();
}

void TCPGraph::resortTruss(std::vector<unsigned>& edgeIds) {
    tcp::DeleteRepair& r = deleteRepair;
    std::vector<int>& resorted_flag = r.resorted;
    if (!r.resortedSized) {
        resorted_flag.assign(Edges.size(), 0);
        r.resortedSized = true;
    }
    const int resorted_true = ++r.resortRound;

    if (NbrByTruss.empty()) {
        if (Edges.empty()) return;
        NbrByTruss.resize(Edges.size());
        for (std::size_t x = 0; x < Edges.size(); ++x) {
            auto& list = NbrByTruss[x];
            list.reserve(Edges[x].size());
            for (const auto& e : Edges[x]) list.emplace_back(e.truss, e.node);
            std::sort(list.begin(), list.end());
        }
        return;
    }

    auto refresh = [&](NodeIndex a) {
        if (a >= resorted_flag.size()) resorted_flag.resize(a + 1, 0);
        if (resorted_flag[a] == resorted_true) return;
        // Every stale pair is refreshed: one deletion can lower several edges
        // of the same node, and the node is visited once per call. A pair whose
        // neighbour is gone stands for a tombstone and keeps its value.
        auto& list = NbrByTruss[a];
        for (auto& pr : list) {
            const unsigned pos = positionOf(a, pr.second);
            if (pos == kNoPosition) continue;
            pr.first = Edges[a][pos].truss;
        }
        std::sort(list.begin(), list.end());
        resorted_flag[a] = resorted_true;
    };

    for (unsigned id : edgeIds) {
        const unsigned a = EdgePos[id].first;
        const unsigned i = EdgePos[id].second;
        if (a == kNoPosition) continue;
        const NodeIndex b = Edges[a][i].node;
        refresh(a);
        refresh(b);
    }
}

void TCPGraph::UpdateTCPofDelete(std::vector<std::pair<unsigned, unsigned>>& deletions, std::string, int) {
    std::vector<int> oldTruss;
    std::vector<unsigned> changed, changedEdges;
    if (!EdgePos.empty()) flushTruss(oldTruss, changed);

    tcp::DriverPhases& phases = deleteRepair.phases;
    phases = {};
    const tcp::WallClock orderStart;
    auto engine = std::make_unique<trussupd::BatchTruss>(*this, 0, deletions.size());
    phases.order = orderStart.seconds();
    const tcp::WallClock trussStart;
    std::clock_t t0 = std::clock();
    std::uint64_t nbrTotalChangeEdge = 0;
    tcp::DriverHooks& hooks = deleteRepair.hooks;
    if (hooks.trussStarts) hooks.trussStarts();
    for (std::size_t i = 0; i < deletions.size(); ++i) {
        if (i % 10 == 0) driverErr(hooks, kProgressPrefix + std::to_string(i));
        engine->remove(deletions[i].first, deletions[i].second, changed);
        nbrTotalChangeEdge += changed.size();
        changedEdges.insert(changedEdges.end(), changed.begin(), changed.end());
    }
    // The forests need nothing of the supports: their memory goes before the forests are touched.
    engine.reset();
    endTruss(hooks);
    phases.truss = trussStart.seconds();
    const tcp::WallClock forestStart;
    lines::printElapsed("update truss time:", t0);
    console::out(line(kTotalChangeFmt, static_cast<int>(nbrTotalChangeEdge)));
    console::flush();

    std::clock_t t1 = std::clock();
    sortUnique(changedEdges);
    // When every forest is to be rebuilt, no query would run: none is made.
    const bool rebuildAll = deleteListingOutweighsFullRebuild(*this, changedEdges, rebuildMinimums);
    // The forests of a stored index are made only when some are kept.
    if (rebuildAll)
        storedForests.clear();
    else
        takeStoredForests(*this);
    DeleteQueries queries;
    PairList triangles;
    if (!rebuildAll)
        for (unsigned e : changedEdges)
            if (isDeleted(*this, e)) queriesOfDeletedEdge(*this, e, triangles, queries);
    lines::printElapsed("find candidate tcp", t1);

    std::clock_t t2 = std::clock();
    console::err(kRebuildOffLine);
    std::unordered_set<unsigned> rebuiltNodes;
    // Forests cheaper to rebuild than to repair are rebuilt from the final
    // graph now; their queries are then skipped.
    RebuildPlan plan;
    plan.all = rebuildAll;
    if (!plan.all)
        plan = planDeleteRebuilds(*this, queries.removeQuery, queries.connectQuery, changedEdges, oldTruss,
                                  rebuildMinimums);
    if (plan.all) {
        BuildTCPGraphInside();
        queries.clear();
        phases.rebuiltAll = true;
    }
    // Rebuilds print nothing and each touches its own forest: all at once.
    rebuildForests(*this, plan.nodes);
    rebuiltNodes.insert(plan.nodes.begin(), plan.nodes.end());
    const int rebuiltCount = plan.all ? static_cast<int>(Edges.size()) : static_cast<int>(plan.nodes.size());

    std::uint64_t removeQuerySize = 0;
    for (std::size_t i = 0; i < queries.removeQuery.size(); ++i) {
        const auto& rq = queries.removeQuery[i];
        if (rebuiltNodes.count(rq.first)) continue;
        removeNodeFromForestX(rq.first, rq.second, queries.removePos[i]);
        deleteRepair.touched.add(rq.first);
        ++removeQuerySize;
    }
    console::err(counterLine("removeQuerySize", removeQuerySize));
    lines::printElapsed("remove query", t2);

    std::uint64_t connectQuerySize = 0;
    for (const auto& cq : queries.connectQuery) {
        if (findEdgeInForeset(cq.first, cq.second.first, cq.second.second, true) != kNoPosition) {
            removeEdgeFromForest(cq.first, cq.second.first, cq.second.second);
            deleteRepair.touched.add(cq.first);
            ++connectQuerySize;
        }
    }
    console::err(counterLine("connectQuerySize", connectQuerySize));
    lines::printElapsed("connectQuery", t2);

    console::out(line(kAdaptiveTicksFmt, rebuiltCount, static_cast<double>(std::clock() - t2)));
    console::flush();

    int updates = 0;
    if (!plan.all)
        for (unsigned e : changedEdges)
            if (!isDeleted(*this, e)) updates += applyWeightUpdates(*this, e, oldTruss, triangles, &rebuiltNodes);
    sortForestLists(*this, deleteRepair.touched);
    phases.forests = forestStart.seconds();
    console::out(line(kAdaptiveUpdateFmt, rebuiltCount, updates));
    console::flush();
    lines::printElapsed("tcp time:", t2);
}

// A run of the one-by-one deletion driver fills the upper lists (one entry
// per edge) when it holds at least one deletion per this many edges.
constexpr std::size_t kUpperEntriesPerDeletion = 1 << 16;

void TCPGraph::TCPUpdateofMultiDeleteMain(std::vector<std::pair<unsigned, unsigned>>& deletions, std::string,
                                          int) {
    takeStoredForests(*this);  // every forest is repaired
    std::vector<int> oldTruss;
    std::vector<unsigned> changed;
    if (!EdgePos.empty()) flushTruss(oldTruss, changed);

    tcp::DriverPhases& phases = deleteRepair.phases;
    phases = {};
    const tcp::WallClock orderStart;
    trussupd::BatchTruss engine(*this, 0, deletions.size());
    phases.order = orderStart.seconds();
    const tcp::WallClock runStart;
    std::clock_t t0 = std::clock();
    std::uint64_t nbrTotalChangeEdge = 0, removeQuerySize = 0, connectQuerySize = 0;
    int updates = 0;
    DeleteQueries queries;
    PairList triangles;
    std::unordered_set<unsigned> rebuiltNodes;
    // The end rebuilds read compact upper lists kept in step with the
    // deletions when there are enough deletions to pay for filling them.
    tcp::UpperLists& upper = forestBuilder.upper;
    const bool useUpper = deleteRepair.upperLists < 0 ? deletions.size() * kUpperEntriesPerDeletion >= EdgePos.size()
                                                      : deleteRepair.upperLists > 0;
    if (useUpper) {
        const tcp::WallClock fillStart;
        fillUpperLists(*this, upper);
        phases.forests += fillStart.seconds();
    }
    for (std::size_t i = 0; i < deletions.size(); ++i) {
        if (i % 10 == 0) console::err(kProgressPrefix + std::to_string(i));
        engine.remove(deletions[i].first, deletions[i].second, changed);
        nbrTotalChangeEdge += changed.size();
        const tcp::WallClock repairStart;
        sortUnique(changed);
        if (useUpper) refreshUpperLists(*this, upper, changed);

        queries.clear();
        rebuiltNodes.clear();
        for (unsigned e : changed)
            if (isDeleted(*this, e)) queriesOfDeletedEdge(*this, e, triangles, queries);

        for (const auto& rq : queries.removeQuery) {
            if (rebuiltNodes.count(rq.first)) continue;
            if (useUpper)
                rebuildNodeFromUpperLists(*this, rq.first, upper);
            else
                BuildTCPofNode(rq.first);
            rebuiltNodes.insert(rq.first);
            deleteRepair.touched.add(rq.first);
            ++removeQuerySize;
        }
        for (const auto& cq : queries.connectQuery) {
            if (findEdgeInForeset(cq.first, cq.second.first, cq.second.second, true) != kNoPosition) {
                removeEdgeFromForest(cq.first, cq.second.first, cq.second.second);
                deleteRepair.touched.add(cq.first);
                ++connectQuerySize;
            }
        }
        for (unsigned e : changed)
            if (!isDeleted(*this, e)) updates += applyWeightUpdates(*this, e, oldTruss, triangles, &rebuiltNodes);
        phases.forests += repairStart.seconds();
    }
    tcp::UpperLists().entries.swap(upper.entries);
    std::vector<unsigned>().swap(upper.nodes);
    std::vector<std::size_t>().swap(upper.start);
    const tcp::WallClock sortStart;
    sortForestLists(*this, deleteRepair.touched);
    phases.forests += sortStart.seconds();
    phases.truss = runStart.seconds() - phases.forests;
    console::err(counterLine("removeQuerySize", removeQuerySize) + counterLine("connectQuerySize", connectQuerySize) +
                 "info_nbr_Edge_update = " + std::to_string(updates) + "\n");
    lines::printElapsed("update truss time:", t0);
    console::out(line(kTotalChangeFmt, static_cast<int>(nbrTotalChangeEdge)));
    console::flush();
}

}  // namespace kelo
