// InsertGraph: bringing the TCP forests up to date after edge insertions.
//
// A triangle's weight can only rise when edges are inserted, and new triangles
// appear around each new edge. Every neighbourhood edge whose triangle weight
// changed (or that is new) is named by a work-list pair (node x, graph edge id
// e): the edge between the positions of e's two ends at x. Those pairs come
// from one triangle listing per edge whose truss rose, plus the new edges.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "graph/DynamicGraph.h"
#include "io/Console.h"
#include "io/Error.h"
#include "par/Threads.h"
#include "tcp/RepairOrRebuild.h"
#include "truss/ConsoleLines.h"
#include "truss/OrderBatch.h"

namespace kelo {

namespace {

// Snapshot value of an edge id issued after the snapshot was taken.
constexpr int kNewEdgeMark = INT_MAX;

// Console lines written by the drivers.
constexpr const char* kMultiLabel = "TCPUpdateofMultiInsertMain";
constexpr const char* kInsertLabel = "insert time:";
constexpr const char* kTcpLabel = "TCP time:";
constexpr const char* kUpdatingTruss = "updating Truss\n";
constexpr const char* kNewEdgesLine = "new_edges.size() = %zu\n";
constexpr const char* kTotalChangeLine = "nbrTotalChangeEdge = %llu\n";
constexpr const char* kTotalChangeBatchLine = "%d nbrTotalChangeEdge\n";
constexpr const char* kWorkListLine = "Edges: %zu\n";
constexpr const char* kNodeRunsLine = "%d Node update TCP\n";
// insertEdgesIntoExistingForest's line, printed for it by the parallel repairs.
constexpr const char* kRepairLine = " insertEdgesIntoExistingForest \n";

using tcp::WallClock;

// One formatted console line (the drivers' counters).
template <typename... Args>
std::string line(const char* format, Args... args) {
    char buf[128];
    std::snprintf(buf, sizeof buf, format, args...);
    return buf;
}

// The stamp of the ids about to be listed (forChangedTriangles reads it).
unsigned markListed(TCPGraph& g, const std::vector<unsigned>& ids) {
    std::vector<unsigned>& listed = g.insertRepair.listed;
    unsigned& stamp = g.insertRepair.listedStamp;
    if (++stamp == 0) {
        std::fill(listed.begin(), listed.end(), 0u);
        stamp = 1;
    }
    if (listed.size() < g.EdgePos.size()) listed.resize(g.EdgePos.size(), 0u);
    for (unsigned e : ids) listed[e] = stamp;
    return stamp;
}

// Whether an edge is one of the listed ids, asked by id (the per-id stamps of
// markListed) or, by the batch driver, by the position of the edge at one of
// its ends (ListedEntries): both answer alike, the second from memory next to
// the adjacency rows the listing reads anyway.
struct ListedById {
    // The one-by-one repair may be handed any snapshot: every value is read.
    static constexpr bool kReadsEverySnapshot = true;
    const std::vector<unsigned>& listed;
    unsigned stamp;
    bool operator()(unsigned id, NodeIndex, unsigned) const { return listed[id] == stamp; }
};

// One bit per adjacency entry, set at both ends of every listed id.
class ListedEntries {
public:
    static constexpr bool kReadsEverySnapshot = false;
    ListedEntries(const AdjGraph& g, const std::vector<unsigned>& ids) : start_(g.Edges.size() + 1, 0) {
        for (std::size_t x = 0; x < g.Edges.size(); ++x) start_[x + 1] = start_[x] + g.Edges[x].size();
        bits_.assign((start_.back() + 63) / 64, 0);
        for (unsigned e : ids) {
            const auto at = g.EdgePos[e];
            const NodeIndex v = g.Edges[at.first][at.second].node;
            set(at.first, at.second);
            set(v, g.RevPos[at.first][at.second]);
        }
    }
    bool operator()(unsigned, NodeIndex x, unsigned pos) const {
        const std::size_t i = start_[x] + pos;
        return (bits_[i >> 6] >> (i & 63)) & 1u;
    }

private:
    void set(NodeIndex x, unsigned pos) {
        const std::size_t i = start_[x] + pos;
        bits_[i >> 6] |= std::uint64_t{1} << (i & 63);
    }
    std::vector<std::size_t> start_;
    std::vector<std::uint64_t> bits_;
};

// The triangles of ids[from, to) that count (see listTriangleWork), each
// once: emit(e, u, s, v, t, uw, vw, weight) with (u, s) = EdgePos[e], v the other
// end of e, t the positions of the third node at u and at v, uw and vw its
// two entries and weight the triangle's weight now. newOut as in
// listTriangleWork. Returns the length the work list would have grown by
// with the repeats. In the batch driver an edge that is not listed has the
// truss of the snapshot (every raised or new edge is listed), so its snapshot
// value is not read there.
// Reads the graph and the marks only, so ranges may be listed at once.
template <typename Listed, typename Emit>
std::size_t forChangedTriangles(const TCPGraph& g, const std::vector<unsigned>& ids, std::size_t from, std::size_t to,
                                const Listed& isListed, const std::vector<int>& snapshot,
                                std::vector<std::pair<unsigned, unsigned>>& triangles,
                                std::vector<tcp::NbrWork>* newOut, Emit emit) {
    std::size_t total = 0;
    for (std::size_t i = from; i < to; ++i) {
        const unsigned e = ids[i];
        const auto at = g.EdgePos[e];
        const NodeIndex u = at.first;
        const NodeIndex v = g.Edges[u][at.second].node;
        const int te = g.Edges[u][at.second].truss;
        const bool isNew = snapshot[e] == kNewEdgeMark;
        const_cast<TCPGraph&>(g).TriangleListingXY(u, v, triangles);
        for (const auto& t : triangles) {
            const _WeightNodeEdge& uw = g.Edges[u][t.first];
            const _WeightNodeEdge& vw = g.Edges[v][t.second];
            const int weight = std::min({te, uw.truss, vw.truss});
            if (isNew && newOut) {
                newOut->push_back({u, at.second, t.first, weight});
                newOut->push_back({v, g.RevPos[u][at.second], t.second, weight});
            }
            const bool uwListed = isListed(uw.id, u, t.first), vwListed = isListed(vw.id, v, t.second);
            constexpr bool every = Listed::kReadsEverySnapshot;
            const int oldUw = every || uwListed ? snapshot[uw.id] : uw.truss;
            const int oldVw = every || vwListed ? snapshot[vw.id] : vw.truss;
            const bool moved = std::min({snapshot[e], oldUw, oldVw}) != weight;
            if (!isNew && !moved) continue;
            total += 3;
            // Counted before from a smaller listed id of the same triangle?
            auto before = [&](unsigned f, bool listed, int old) {
                return f < e && listed && (moved || old == kNewEdgeMark);
            };
            if (before(uw.id, uwListed, oldUw) || before(vw.id, vwListed, oldVw)) continue;
            emit(e, u, at.second, v, t, uw, vw, weight);
        }
    }
    return total;
}

// The work list of the triangles of every edge in ids (sorted, unique). A
// triangle counts when it is new to the snapshot (its listed edge carries the
// new-edge mark) or its weight moved; for each, its three neighbourhood edges
// go to `changedOut`, at the third node w, at u and at v, in that order, with
// their positions and the triangle's weight. When newOut is given, the two
// neighbourhood edges at the ends of a new edge go there as well. A triangle
// already counted from an earlier edge of ids is not appended again to
// changedOut: its three items would only repeat, and a repeated item changes
// no forest. Returns the length changedOut would have grown by with the
// repeats.
std::size_t listTriangleWork(TCPGraph& g, const std::vector<unsigned>& ids, const std::vector<int>& snapshot,
                             std::vector<std::pair<unsigned, unsigned>>& triangles, std::vector<tcp::NbrWork>* newOut,
                             std::vector<tcp::NbrWork>& changedOut) {
    const unsigned stamp = markListed(g, ids);
    return forChangedTriangles(
        g, ids, 0, ids.size(), ListedById{g.insertRepair.listed, stamp}, snapshot, triangles, newOut,
        [&](unsigned, NodeIndex u, unsigned s, NodeIndex v, const std::pair<unsigned, unsigned>& t,
            const _WeightNodeEdge& uw, const _WeightNodeEdge&, int weight) {
            changedOut.push_back({uw.node, g.RevPos[u][t.first], g.RevPos[v][t.second], weight});
            changedOut.push_back({u, s, t.first, weight});
            changedOut.push_back({v, g.RevPos[u][s], t.second, weight});
        });
}

// Fewer ids than this per thread are listed by one.
constexpr std::size_t kIdsPerLister = 1 << 12;
// Fewer work pairs than this per thread are repaired by one.
constexpr std::size_t kPairsPerRepairer = 1 << 14;

// One candidate of the batch driver's work list: the neighbourhood edge
// between positions a and b at node, with its triangle weight now. Which end
// is a does not matter to a Kruskal pass.
struct WorkItem {
    unsigned node, a, b;
    int weight;
};

// The batch driver's work list, one run of candidates per node: run r holds
// cand[runs[r].begin, runs[r].end). The pairs listTriangleWork would
// list (no new-edge list), sorted by node as sortByNode does, each already
// turned into its positions and weight, which the lister has at hand (the
// positions at the third node through RevPos), so the repairs look nothing
// up. On up to par::threads() threads: the ids are cut into ranges listed at
// once into lists of their own; the node sort then takes the ranges in id
// order, so every run is the serial one entry for entry.
struct BatchWork {
    struct Run {
        unsigned node;
        std::size_t begin, end;
    };
    std::vector<_WeightEdge> cand;
    std::vector<Run> runs;
};

std::size_t listBatchWork(TCPGraph& g, const std::vector<unsigned>& ids, const std::vector<int>& snapshot,
                          BatchWork& work) {
    const ListedEntries listedAt(g, ids);
    const int threads = par::threadsFor(ids.size(), kIdsPerLister);
    const std::size_t parts = threads <= 1 ? 1 : static_cast<std::size_t>(threads) * 8;
    std::vector<std::vector<WorkItem>> out(parts);
    std::vector<std::size_t> totals(parts, 0);
    auto listPart = [&](std::size_t p, std::vector<std::pair<unsigned, unsigned>>& triangles) {
        const std::size_t from = ids.size() * p / parts, to = ids.size() * (p + 1) / parts;
        std::vector<WorkItem>& o = out[p];
        totals[p] = forChangedTriangles(
            g, ids, from, to, listedAt, snapshot, triangles, nullptr,
            [&](unsigned, NodeIndex u, unsigned s, NodeIndex v, const std::pair<unsigned, unsigned>& t,
                const _WeightNodeEdge& uw, const _WeightNodeEdge&, int weight) {
                o.push_back({uw.node, g.RevPos[u][t.first], g.RevPos[v][t.second], weight});
                o.push_back({u, s, t.first, weight});
                o.push_back({v, g.RevPos[u][s], t.second, weight});
            });
    };
    if (parts == 1) {
        listPart(0, g.insertRepair.triangles);
    } else {
        std::atomic<std::size_t> next{0};
        par::FirstError error;
#pragma omp parallel num_threads(threads)
        {
            std::vector<std::pair<unsigned, unsigned>> triangles;
            error.guard([&] {
                for (;;) {
                    const std::size_t p = next.fetch_add(1, std::memory_order_relaxed);
                    if (p >= parts) break;
                    listPart(p, triangles);
                }
            });
        }
        error.rethrow();
    }
    // Stable counting sort by node over the parts in order.
    const std::size_t n = g.Edges.size();
    std::vector<std::size_t> start(n + 1, 0);
    std::size_t length = 0;
    for (const auto& part : out) {
        length += part.size();
        for (const WorkItem& w : part) ++start[w.node + 1];
    }
    for (std::size_t i = 1; i <= n; ++i) start[i] += start[i - 1];
    work.runs.clear();
    for (std::size_t x = 0; x < n; ++x)
        if (start[x + 1] > start[x]) work.runs.push_back({static_cast<unsigned>(x), start[x], start[x + 1]});
    work.cand.assign(length, _WeightEdge{0, 0, 0});
    for (auto& part : out) {
        for (const WorkItem& w : part) work.cand[start[w.node]++] = _WeightEdge{w.a, w.b, w.weight};
        std::vector<WorkItem>().swap(part);
    }
    std::size_t total = 0;
    for (std::size_t t : totals) total += t;
    return total;
}

// The cut and the candidate order of a repair of x with the new or heavier
// neighbourhood edges in tmpEdge (heaviest weight k): x's forest loses its
// edges of weight at most k, which join the candidates behind them, all
// heaviest first. Touches Forest[x] and tmpEdge only.
void cutAndOrder(TCPGraph& g, NodeIndex x, int k, std::vector<_WeightEdge>& tmpEdge, tcp::WeightSorter& sorter) {
    g.unzipBelowLvlK(g.Forest[x], k, tmpEdge);
    // Kruskal on top of the remaining forest is only maximum when the
    // candidates come heaviest first. Stable, so among equal weights the new
    // candidates (listed first) are met before the forest's own edges, whose
    // weights may still be from before the insertion.
    sorter.sortHeaviestFirst(tmpEdge);
}

// updateForestOfBatchInsert's candidates for one run of the batch work list.
void prepareBatchRun(TCPGraph& g, const BatchWork& work, const BatchWork::Run& r, tcp::InsertRunScratch& s) {
    s.cand.assign(work.cand.begin() + static_cast<std::ptrdiff_t>(r.begin),
                  work.cand.begin() + static_cast<std::ptrdiff_t>(r.end));
    int k = 0;
    for (const _WeightEdge& e : s.cand) k = std::max(k, e.weight);
    cutAndOrder(g, r.node, k, s.cand, s.sorter);
}

// updateForestOfBatchInsert's candidates for x's run [first, last): the new or
// heavier neighbourhood edges, then, once x's forest is cut at the heaviest of
// them, every edge the forest held; heaviest first. Touches Forest[x] and s only.
void prepareRun(TCPGraph& g, const std::pair<unsigned, unsigned>* first, const std::pair<unsigned, unsigned>* last,
                tcp::InsertRunScratch& s) {
    std::vector<_WeightEdge>& tmpEdge = s.cand;
    std::vector<unsigned>& posOf = s.posOf;
    tmpEdge.clear();
    if (first == last) return;
    const NodeIndex x = first->first;

    // Long runs look positions up in a table filled from NbrPos[x] once.
    const auto& nbrs = g.NbrPos[x];
    const bool table = static_cast<std::size_t>(last - first) * 4 >= nbrs.size() && nbrs.size() > 16;
    if (table) {
        if (posOf.size() < g.Edges.size()) posOf.resize(g.Edges.size(), kNoPosition);
        for (const auto& p : nbrs) posOf[p.first] = p.second;
    }
    int k = 0;
    for (auto* p = first; p != last; ++p) {
        const auto& at = g.EdgePos[p->second];
        const _WeightNodeEdge& ge = g.Edges[at.first][at.second];
        const unsigned pa = table ? posOf[at.first] : g.positionOf(x, at.first);
        const unsigned pb = table ? posOf[ge.node] : g.positionOf(x, ge.node);
        const int w = std::min({g.Edges[x][pa].truss, g.Edges[x][pb].truss, ge.truss});
        tmpEdge.push_back({pa, pb, w});
        k = std::max(k, w);
    }
    if (table)
        for (const auto& p : nbrs) posOf[p.first] = kNoPosition;
    cutAndOrder(g, x, k, tmpEdge, s.sorter);
}

// Whether target is reachable from a in the forest F over edges of weight at
// least k. Breadth first from both ends, always widening the smaller
// frontier, so a short path through a busy vertex is found without walking
// that vertex's whole tree.
bool connectedAtLevel(tcp::InsertRepair& r, const std::vector<std::vector<_WeightEdge>>& F, unsigned a,
                      unsigned target, int k) {
    if (a == target) return true;
    auto& seen = r.seen;
    unsigned& stamp = r.seenStamp;
    auto& frontier = r.frontier;
    auto& next = r.next;
    if (++stamp == 0) {
        for (auto& s : seen) std::fill(s.begin(), s.end(), 0u);
        stamp = 1;
    }
    for (auto& s : seen)
        if (s.size() < F.size()) s.resize(F.size(), 0u);
    frontier[0].assign(1, a);
    frontier[1].assign(1, target);
    seen[0][a] = stamp;
    seen[1][target] = stamp;
    while (!frontier[0].empty() && !frontier[1].empty()) {
        const int side = frontier[0].size() <= frontier[1].size() ? 0 : 1;
        std::vector<unsigned>& mine = seen[side];
        const std::vector<unsigned>& theirs = seen[1 - side];
        next.clear();
        for (unsigned p : frontier[side]) {
            for (const _WeightEdge& e : F[p]) {
                if (e.weight < k || mine[e.v] == stamp) continue;
                if (theirs[e.v] == stamp) return true;
                mine[e.v] = stamp;
                next.push_back(e.v);
            }
        }
        frontier[side].swap(next);
    }
    return false;
}

void sortUnique(std::vector<unsigned>& ids) { sortUniqueIds(ids); }

// Roots every tree of F breadth first, the tree of the position with the
// longest list first from it (the hub keeps paths short), the others from
// their first position. Lists that are no forest (a position beyond F, a
// second way into a tree, an edge kept at one end only) mark it broken.
void rootForest(tcp::InsertRepair& r, const std::vector<std::vector<_WeightEdge>>& F, tcp::RootedForest& rf) {
    constexpr unsigned kNone = tcp::RootedForest::kNoTree;
    const std::size_t n = F.size();
    rf.tree.assign(n, kNone);
    rf.parent.assign(n, kNone);
    rf.depth.assign(n, 0);
    rf.up.assign(n, 0);
    rf.broken = false;
    std::size_t hub = 0, entries = 0, linked = 0;
    for (std::size_t p = 0; p < n; ++p) {
        entries += F[p].size();
        if (F[p].size() > F[hub].size()) hub = p;
    }
    std::vector<unsigned>& queue = r.rootQueue;
    unsigned trees = 0;
    auto grow = [&](std::size_t root) {
        if (rf.tree[root] != kNone || F[root].empty()) return;
        const unsigned id = trees++;
        queue.assign(1, static_cast<unsigned>(root));
        rf.tree[root] = id;
        for (std::size_t i = 0; i < queue.size(); ++i) {
            const unsigned p = queue[i];
            for (const _WeightEdge& e : F[p]) {
                if (e.v >= n) {
                    rf.broken = true;
                    continue;
                }
                if (rf.tree[e.v] != kNone) {
                    if (e.v != rf.parent[p]) rf.broken = true;
                    continue;
                }
                rf.tree[e.v] = id;
                rf.parent[e.v] = p;
                rf.depth[e.v] = rf.depth[p] + 1;
                rf.up[e.v] = e.weight;
                queue.push_back(e.v);
                ++linked;
            }
        }
    };
    if (n) grow(hub);
    for (std::size_t p = 0; p < n; ++p) grow(p);
    rf.trees = trees;
    if (entries != 2 * linked) rf.broken = true;
}

// The lightest edge of the tree path from a to b in the rooted forest, as the
// child end of the edge (its parent is the other), and its weight; kNoTree
// when a and b lie in different trees. Among equally light edges the one
// nearest b, as dfsInForest picks. aSide tells whether that edge lies
// between a and the meeting point (so a is below it).
struct PathMin {
    unsigned child = tcp::RootedForest::kNoTree;
    int weight = 0;
    bool aSide = false;
};

PathMin lightestOnPath(const tcp::RootedForest& rf, unsigned a, unsigned b) {
    constexpr unsigned kNone = tcp::RootedForest::kNoTree;
    PathMin m;
    if (rf.tree[a] == kNone || rf.tree[a] != rf.tree[b]) return m;
    unsigned ca = kNone, cb = kNone;
    int wa = INT_MAX, wb = INT_MAX;
    while (a != b) {
        if (rf.depth[a] >= rf.depth[b]) {
            // Climbing from a: a later edge lies nearer b.
            if (rf.up[a] <= wa) wa = rf.up[a], ca = a;
            a = rf.parent[a];
        } else {
            if (rf.up[b] < wb) wb = rf.up[b], cb = b;
            b = rf.parent[b];
        }
    }
    if (cb != kNone && wb <= wa) {
        m.child = cb, m.weight = wb;
    } else {
        m.child = ca, m.weight = wa, m.aSide = true;
    }
    return m;
}

// Positions held by rooted forests at most (16 bytes each); beyond, all are
// dropped and rooted again as they are met.
constexpr std::size_t kRootedPositionBudget = std::size_t{1} << 23;

void dropRooted(tcp::InsertRepair& r) {
    std::vector<std::unique_ptr<tcp::RootedForest>>().swap(r.rooted);
    r.rootedPositions = 0;
}

// The rooted form of x's forest, rooted at its first use in a run; null for
// small forests and for lists that are no forest.
tcp::RootedForest* rootedOf(TCPGraph& g, NodeIndex x) {
    auto& F = g.Forest[x];
    tcp::InsertRepair& r = g.insertRepair;
    if (F.size() < r.rootedMinPositions) return nullptr;
    if (r.rooted.size() < g.Forest.size()) r.rooted.resize(g.Forest.size());
    auto& rf = r.rooted[x];
    if (rf) return rf->broken ? nullptr : rf.get();
    if (r.rootedPositions + F.size() > kRootedPositionBudget) {
        dropRooted(r);
        r.rooted.resize(g.Forest.size());
    }
    r.rooted[x] = std::make_unique<tcp::RootedForest>();
    rootForest(r, F, *r.rooted[x]);
    r.rootedPositions += F.size();
    return r.rooted[x]->broken ? nullptr : r.rooted[x].get();
}

// Positions up to n in the rooted form (new ones hold no edge yet).
void coverPositions(tcp::InsertRepair& r, tcp::RootedForest& rf, std::size_t n) {
    if (rf.tree.size() >= n) return;
    r.rootedPositions += n - rf.tree.size();
    rf.tree.resize(n, tcp::RootedForest::kNoTree);
    rf.parent.resize(n, tcp::RootedForest::kNoTree);
    rf.depth.resize(n, 0);
    rf.up.resize(n, 0);
}

// The forest F just gained the edge s-t of weight w, joining two trees (or
// healing the cut a removed edge left): the rooted form takes it. Both sides
// are walked breadth first a vertex at a time, alternately; the side that
// ends first is hung from its end of the edge under the other end, so the
// work is about twice the smaller side.
void hangSmallerSide(tcp::InsertRepair& r, const std::vector<std::vector<_WeightEdge>>& F, tcp::RootedForest& rf,
                     unsigned s, unsigned t, int w) {
    constexpr unsigned kNone = tcp::RootedForest::kNoTree;
    for (unsigned p : {s, t})
        if (rf.tree[p] == kNone) {
            rf.tree[p] = rf.trees++;
            rf.parent[p] = kNone;
            rf.depth[p] = 0;
        }
    const unsigned ends[2] = {s, t};
    for (int i = 0; i < 2; ++i) {
        tcp::SideWalk& side = r.sides[i];
        side.out.assign(1, ends[i]);
        side.parent.assign(1, ends[1 - i]);
        side.weight.assign(1, w);
        side.next = 0;
    }
    int done = -1;
    for (int turn = 0; done < 0; turn ^= 1) {
        tcp::SideWalk& side = r.sides[turn];
        if (side.next == side.out.size()) {
            done = turn;
            break;
        }
        const std::size_t i = side.next++;
        const unsigned p = side.out[i], from = side.parent[i];
        for (const _WeightEdge& e : F[p]) {
            if (e.v == from) continue;
            side.out.push_back(e.v);
            side.parent.push_back(p);
            side.weight.push_back(e.weight);
        }
    }
    const tcp::SideWalk& side = r.sides[done];
    const unsigned id = rf.tree[ends[1 - done]];
    for (std::size_t i = 0; i < side.out.size(); ++i) {
        const unsigned v = side.out[i], p = side.parent[i];
        rf.tree[v] = id;
        rf.parent[v] = p;
        rf.depth[v] = rf.depth[p] + 1;
        rf.up[v] = side.weight[i];
    }
}

// placeNeighbourhoodEdge on a rooted forest: its paths answer whether the
// ends are joined and which edge is the lightest between them, and it follows
// every change made to the forest.
void placeWithRooted(TCPGraph& g, const tcp::NbrWork& ne, tcp::RootedForest& rf) {
    constexpr unsigned kNone = tcp::RootedForest::kNoTree;
    const NodeIndex x = ne.node;
    auto& F = g.Forest[x];
    tcp::InsertRepair& r = g.insertRepair;
    const unsigned a = ne.a, b = ne.b;
    coverPositions(r, rf, std::max<std::size_t>(F.size(), std::size_t{std::max(a, b)} + 1));
    if (rf.tree[a] != kNone && (rf.parent[a] == b || rf.parent[b] == a)) {
        // A forest edge takes the new weight: the path is the edge itself.
        const unsigned i = g.findEdgeInForeset(x, a, b, false), j = g.findEdgeInForeset(x, b, a, false);
        F[a][i].weight = ne.weight;
        F[b][j].weight = ne.weight;
        rf.up[rf.parent[a] == b ? a : b] = ne.weight;
        return;
    }
    const PathMin m = lightestOnPath(rf, a, b);
    if (m.child == kNone) {
        g.insertEdgeIntoForest(x, a, b, ne.weight, false);
        hangSmallerSide(r, F, rf, a, b, ne.weight);
        return;
    }
    if (m.weight >= ne.weight) return;
    const unsigned c = m.child, o = rf.parent[c];
    g.removeEdgefromForest(x, c, g.findEdgeInForeset(x, c, o, false));
    g.removeEdgefromForest(x, o, g.findEdgeInForeset(x, o, c, false));
    g.insertEdgeIntoForest(x, a, b, ne.weight, false);
    // c's subtree, which holds a or b, is cut loose with c as its root.
    rf.parent[c] = kNone;
    hangSmallerSide(r, F, rf, a, b, ne.weight);
}

// Keeps rooted forests across the repair calls of one driver run.
class KeepRooted {
public:
    explicit KeepRooted(tcp::InsertRepair& r) : r_(r) {
        dropRooted(r_);
        r_.keepRooted = true;
    }
    ~KeepRooted() {
        r_.keepRooted = false;
        dropRooted(r_);
    }
    KeepRooted(const KeepRooted&) = delete;
    KeepRooted& operator=(const KeepRooted&) = delete;

private:
    tcp::InsertRepair& r_;
};

// Brings the neighbourhood edge ne of x into x's forest as a maximum
// spanning forest requires: a forest edge takes the new weight; an edge whose
// ends are not joined at its weight or above replaces the lightest edge of
// the path between them (or links two trees).
void placeNeighbourhoodEdge(TCPGraph& g, const tcp::NbrWork& w) {
    const NodeIndex x = w.node;
    const tcp::NbrWork& ne = w;
    auto& F = g.Forest[x];
    if (tcp::RootedForest* rf = rootedOf(g, x)) {
        placeWithRooted(g, ne, *rf);
        return;
    }
    if (std::max(ne.a, ne.b) >= F.size()) {
        // One end has no forest edge yet: the two cannot be connected.
        g.insertEdgeIntoForest(x, ne.a, ne.b, ne.weight, false);
        return;
    }
    unsigned i = g.findEdgeInForeset(x, ne.a, ne.b, false);
    if (i != kNoPosition) {
        unsigned j = g.findEdgeInForeset(x, ne.b, ne.a, false);
        F[ne.a][i].weight = ne.weight;
        F[ne.b][j].weight = ne.weight;
        return;  // the path is the edge itself: nothing lighter to replace
    }
    // Joined through edges at least as heavy: the path search would find
    // nothing lighter than the new weight, so it is not run.
    if (connectedAtLevel(g.insertRepair, F, ne.a, ne.b, ne.weight)) return;
    std::pair<unsigned, unsigned> minEdge{0, 0};
    if (g.dfsInForest(F, ne.a, ne.a, ne.b, minEdge) == 0) {
        g.insertEdgeIntoForest(x, ne.a, ne.b, ne.weight, false);
        return;
    }
    const unsigned m = minEdge.first, q = minEdge.second;
    if (F[m][q].weight < ne.weight) {
        const unsigned o = F[m][q].v;
        const unsigned mirror = g.findEdgeInForeset(x, o, m, false);
        g.removeEdgefromForest(x, m, q);
        g.removeEdgefromForest(x, o, mirror);
        g.insertEdgeIntoForest(x, ne.a, ne.b, ne.weight, false);
    }
}

}  // namespace

int TCPGraph::dfsInForest(std::vector<std::vector<_WeightEdge>>& F, unsigned a, unsigned parent,
                             unsigned target, std::pair<unsigned, unsigned>& minEdge) {
    // One frame per vertex on the current path; `next` is the index of the
    // entry being looked at, which for every frame below the top is the edge
    // leading down to the frame above it.
    std::vector<tcp::InsertRepair::Frame>& path = insertRepair.path;
    path.clear();
    path.push_back({a, parent, 0});
    while (!path.empty()) {
        tcp::InsertRepair::Frame& top = path.back();
        if (top.next >= F[top.node].size()) {
            path.pop_back();
            if (!path.empty()) ++path.back().next;
            continue;
        }
        const _WeightEdge& e = F[top.node][top.next];
        if (e.v == target) {
            // Walk back towards a; a strictly lighter edge replaces the
            // current one, so among equals the one nearest target stays.
            minEdge = {top.node, top.next};
            int lightest = e.weight;
            for (std::size_t s = path.size() - 1; s-- > 0;) {
                const tcp::InsertRepair::Frame& f = path[s];
                int w = F[f.node][f.next].weight;
                if (w < lightest) {
                    lightest = w;
                    minEdge = {f.node, f.next};
                }
            }
            return 1;
        }
        if (e.v != top.parent) {
            unsigned child = e.v, from = top.node;
            path.push_back({child, from, 0});
            continue;
        }
        ++top.next;
    }
    return 0;
}

void TCPGraph::updateForestOfBatchInsert(std::pair<unsigned, unsigned>* first,
                                            std::pair<unsigned, unsigned>* last) {
    prepareRun(*this, first, last, insertRepair.run);
    if (first == last) return;
    insertRepair.touched.add(first->first);
    insertEdgesIntoExistingForest(first->first, insertRepair.run.cand);
}

void TCPGraph::UpdateTCPofInsertOneByOne(std::vector<unsigned>& changed, std::vector<int>& snapshot) {
    auto& triangles = insertRepair.triangles;
    auto& new_edge_induced_edges = insertRepair.newInduced;
    auto& forests_new_edges = insertRepair.forestsNew;
    triangles.clear();
    new_edge_induced_edges.clear();
    forests_new_edges.clear();

    // Rooted forests from earlier calls are only trusted inside one driver
    // run, where nothing but these repairs touches the forests.
    if (!insertRepair.keepRooted) dropRooted(insertRepair);
    sortUnique(changed);
    snapshot.resize(EdgePos.size(), kNewEdgeMark);
    listTriangleWork(*this, changed, snapshot, triangles, &new_edge_induced_edges, forests_new_edges);

    // Runs of equal node, in list order (the list is not sorted). A run names
    // the neighbourhood edges between a new neighbour of x and the common
    // neighbours: each goes in by one path search instead of cutting x's
    // forest at the run's heaviest weight and rejoining it by Kruskal, which
    // walks the whole forest of x for what is nearly always one edge. The
    // line of that Kruskal pass is still printed once per run.
    for (std::size_t i = 0; i < new_edge_induced_edges.size(); ++i) {
        const tcp::NbrWork& w = new_edge_induced_edges[i];
        if (i == 0 || new_edge_induced_edges[i - 1].node != w.node) {
            console::out(kRepairLine);
            console::flush();
            insertRepair.touched.add(w.node);
        }
        placeNeighbourhoodEdge(*this, w);
    }

    // Each triangle was listed once, so no pair repeats here.
    for (const tcp::NbrWork& w : forests_new_edges) {
        insertRepair.touched.add(w.node);
        placeNeighbourhoodEdge(*this, w);
    }
}

template <typename Each>
unsigned long long TCPGraph::insertEach(trussupd::BatchTruss& engine, std::vector<std::pair<unsigned, unsigned>>& newEdges,
                                        std::vector<unsigned>& ids, Each each) {
    unsigned long long total = 0;
    {  // the progress line is cleared before the caller's timing lines
        lines::Progress progress("updates:", newEdges.size());
        for (const auto& edge : newEdges) {
            progress.step(static_cast<std::size_t>(&edge - newEdges.data()));
            const unsigned newId = static_cast<unsigned>(EdgePos.size());
            engine.insert(edge.first, edge.second, ids);
            total += ids.size();
            // The new edge may be missing from the list (started one below its
            // upper bound and was not raised); its triangles are new all the
            // same, and its truss must reach the snapshot.
            if (EdgePos.size() > newId) ids.push_back(newId);
            each(ids);
        }
    }
    return total;
}

void TCPGraph::TCPUpdateofMultiInsertMain(std::vector<std::pair<unsigned, unsigned>>& newEdges, std::string,
                                          int) {
    takeStoredForests(*this);  // every forest is repaired
    std::vector<int> snapshot;
    std::vector<unsigned> ids;
    flushTruss(snapshot, ids);
    console::err(line(kNewEdgesLine, newEdges.size()));

    tcp::DriverPhases& phases = insertRepair.phases;
    phases = {};
    const WallClock orderStart;
    // The order, when it pays, is built before the clock starts.
    trussupd::BatchTruss engine(*this, newEdges.size());
    phases.order = orderStart.seconds();
    const WallClock runStart;
    const std::clock_t start = std::clock();
    const KeepRooted keep(insertRepair);
    const unsigned long long total = insertEach(engine, newEdges, ids, [&](std::vector<unsigned>& changed) {
        const WallClock repairStart;
        UpdateTCPofInsertOneByOne(changed, snapshot);
        flushTruss(snapshot, changed);
        phases.forests += repairStart.seconds();
    });
    const WallClock sortStart;
    sortForestLists(*this, insertRepair.touched);
    phases.forests += sortStart.seconds();
    phases.truss = runStart.seconds() - phases.forests;
    lines::printElapsed(kMultiLabel, start);
    console::out(line(kTotalChangeLine, total));
    console::flush();
}

void TCPGraph::UpdateTCPofInsert(std::vector<std::pair<unsigned, unsigned>>& newEdges, std::string, int) {
    tcp::DriverHooks& hooks = insertRepair.hooks;
    driverErr(hooks, kUpdatingTruss);
    std::vector<int> snapshot;
    std::vector<unsigned> ids, combined;
    flushTruss(snapshot, ids);
    driverErr(hooks, line(kNewEdgesLine, newEdges.size()));

    tcp::DriverPhases& phases = insertRepair.phases;
    phases = {};
    const WallClock orderStart;
    // The order, when it pays, is built before the clock starts.
    auto engine = std::make_unique<trussupd::BatchTruss>(*this, newEdges.size());
    phases.order = orderStart.seconds();
    const WallClock trussStart;
    const std::clock_t start = std::clock();
    if (hooks.trussStarts) hooks.trussStarts();
    const unsigned long long total = insertEach(*engine, newEdges, ids, [&](const std::vector<unsigned>& changed) {
        combined.insert(combined.end(), changed.begin(), changed.end());
    });
    // The forests need nothing of the order: its memory goes before theirs grows.
    engine.reset();
    endTruss(hooks);
    phases.truss = trussStart.seconds();
    const WallClock forestStart;
    lines::printElapsed(kInsertLabel, start);
    const std::clock_t tcpStart = std::clock();
    console::out(line(kTotalChangeBatchLine, static_cast<int>(total)));

    sortUnique(combined);
    snapshot.resize(EdgePos.size(), kNewEdgeMark);
    BatchWork work;
    // Listing the triangles of the changed edges may alone cost more than
    // building every forest: then nothing is listed (no work list).
    RebuildPlan plan;
    plan.all = listingOutweighsFullRebuild(*this, combined, rebuildMinimums);
    // The forests of a stored index are made only when some are kept.
    if (plan.all)
        storedForests.clear();
    else
        takeStoredForests(*this);
    // Equal nodes keep their listing order.
    const std::size_t listed = plan.all ? 0 : listBatchWork(*this, combined, snapshot, work);
    console::out(line(kWorkListLine, listed));
    console::flush();

    // Forests cheaper to rebuild than to repair are rebuilt instead.
    std::vector<std::pair<unsigned, std::uint64_t>> runLengths;
    runLengths.reserve(work.runs.size());
    for (const auto& r : work.runs) runLengths.emplace_back(r.node, r.end - r.begin);
    if (!plan.all) plan = planInsertRebuilds(*this, runLengths, rebuildMinimums);
    if (plan.all) {
        BuildTCPGraphInside();
        phases.rebuiltAll = true;
    } else {
        // Every node's forest depends on the graph and its own run alone, and a
        // rebuild prints nothing: the rebuilds go first, all at once, then the
        // repairs, each printing its line as the run-by-run loop would.
        rebuildForests(*this, plan.nodes);
        std::vector<BatchWork::Run> repairs;
        for (const auto& r : work.runs)
            if (!std::binary_search(plan.nodes.begin(), plan.nodes.end(), r.node)) repairs.push_back(r);
        const int threads = par::threadsFor(work.cand.size(), kPairsPerRepairer);
        if (threads <= 1) {
            tcp::InsertRunScratch& s = insertRepair.run;
            for (const auto& r : repairs) {
                prepareBatchRun(*this, work, r, s);
                insertRepair.touched.add(r.node);
                insertEdgesIntoExistingForest(r.node, s.cand);
            }
        } else {
            std::vector<tcp::InsertRunScratch> scratch(static_cast<std::size_t>(threads));
            std::atomic<std::size_t> next{0};
            par::FirstError error;
#pragma omp parallel num_threads(threads)
            {
                tcp::InsertRunScratch& s = scratch[static_cast<std::size_t>(omp_get_thread_num())];
                error.guard([&] {
                    for (;;) {
                        const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
                        if (i >= repairs.size()) break;
                        prepareBatchRun(*this, work, repairs[i], s);
                        extendForestWith(*this, repairs[i].node, s.cand, s.T);
                    }
                });
            }
            error.rethrow();
            std::string said;
            for (const auto& r : repairs) {
                insertRepair.touched.add(r.node);
                said += kRepairLine;
            }
            console::out(said);
            console::flush();
        }
        sortForestLists(*this, insertRepair.touched);
    }
    phases.forests = forestStart.seconds();
    lines::printElapsed(kTcpLabel, tcpStart);
    console::out(line(kNodeRunsLine, static_cast<int>(work.runs.size())));
    console::flush();
}

void TCPGraph::updateForestOfInsert(std::pair<unsigned, unsigned>*, std::pair<unsigned, unsigned>*) {
    throw Error("updateForestOfInsert: not supported");
}

void TCPGraph::updateForestOfBatchInsertTwo(std::pair<unsigned, std::pair<unsigned, unsigned>>*,
                                            std::pair<unsigned, std::pair<unsigned, unsigned>>*) {
    throw Error("updateForestOfBatchInsertTwo: not supported");
}

}  // namespace kelo
