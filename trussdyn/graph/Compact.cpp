// Node growth and the compact layout of a written data set.
#include "graph/Compact.h"

#include <unistd.h>

#include <omp.h>

#include <algorithm>
#include <atomic>

#include "graph/TrussIndexIO.h"
#include "io/Error.h"
#include "par/Region.h"
#include "par/Threads.h"

namespace kelo {

namespace {

std::string num(unsigned long long v) { return std::to_string(v); }

// Gives the largest 64-bit value when the system does not report its memory, so the comparison in
// nodeGrowthProblem then refuses nothing.
std::uint64_t physicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page <= 0) return ~std::uint64_t{0};
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
}

// Position of every live entry of Edges[x] in the compact layout: the rank of
// its neighbour among x's live neighbours (NbrPos is sorted by neighbour).
void compactPositions(const DynamicGraph& g, NodeIndex x, std::vector<unsigned>& map) {
    // Deleted entries keep kNoPosition. Example: slot 0 holds neighbour 9, slot 1 is dead and slot
    // 2 holds neighbour 4; NbrPos is {(4,2), (9,0)} and map becomes {1, kNoPosition, 0}.
    map.assign(g.Edges[x].size(), kNoPosition);
    const auto& nb = g.NbrPos[x];
    for (std::size_t k = 0; k < nb.size(); ++k) map[nb[k].second] = static_cast<unsigned>(k);
}

}  // namespace

std::string nodeGrowthProblem(const DynamicGraph& g, std::uint64_t count) {
    if (count <= g.Edges.size()) return std::string();
    if (count > std::uint64_t{kMaxNodeId} + 1) return "the largest node id a graph can hold is " + num(kMaxNodeId);
    // The subtraction cannot wrap, since counts up to the present size have already returned.
    const std::uint64_t need = (count - g.Edges.size()) * kBytesPerNode, have = physicalMemory();
    if (need > have)
        return "growing the graph to " + num(count) + " nodes needs about " + num(need >> 20) + " MiB, more than the " +
               num(have >> 20) + " MiB of memory of this machine";
    return std::string();
}

void growNodes(DynamicGraph& g, std::uint32_t count) {
    if (count <= g.Edges.size()) return;
    // Has to be worked out before Edges is resized: afterwards the two sizes differ and the
    // forests would not grow with the graph.
    const bool forests = !g.Forest.empty() && g.Forest.size() == g.Edges.size();
    g.Edges.resize(count);
    g.RevPos.resize(count);
    g.NbrPos.resize(count);
    // A fresh build gives a node without neighbours one empty list.
    if (forests) g.Forest.resize(count, std::vector<std::vector<_WeightEdge>>(1));
    g.n = std::max(g.n, count);
}

std::vector<_WeightEdge> compactRecords(const DynamicGraph& g) {
    std::size_t live = 0;
    for (const auto& nb : g.NbrPos) live += nb.size();
    std::vector<_WeightEdge> recs;
    // Each live edge is listed at both of its ends, hence the half. The test p.first > x below
    // keeps the copy at the smaller end, so the records come out ordered by u, then v.
    recs.reserve(live / 2);
    for (NodeIndex x = 0; x < g.NbrPos.size(); ++x)
        for (const auto& p : g.NbrPos[x])
            if (p.first > x) recs.push_back({x, p.first, g.Edges[x][p.second].truss});
    return recs;
}

std::uint32_t compactNodeCount(const DynamicGraph& g) {
    // Searches from the top for the last node with a live neighbour: if that is node 6 of 10, the
    // result is 7. A graph without edges counts as one node.
    for (std::size_t x = g.NbrPos.size(); x-- > 0;)
        if (!g.NbrPos[x].empty()) return static_cast<std::uint32_t>(x + 1);
    return 1;
}

// Rebuilds the graph from its live edges alone. The forest is dropped and the old positions are
// lost, so remapForestToCompact, which reads them from NbrPos, has to run before this.
void relayOut(DynamicGraph& g) {
    std::vector<_WeightEdge> recs = compactRecords(g);
    // Taken before the clearing below, because compactNodeCount reads NbrPos. The maximum with g.n
    // keeps trailing nodes that have no edges.
    const std::uint32_t nodes = std::max<std::uint32_t>(g.n, compactNodeCount(g));
    g.Edges.clear();
    g.RevPos.clear();
    g.EdgePos.clear();
    g.NbrPos.clear();
    g.Forest.clear();
    const unsigned bits = keyBits(nodes);
    std::vector<TrussRecord> trecs;
    trecs.reserve(recs.size());
    for (std::size_t i = 0; i < recs.size(); ++i)
        trecs.push_back(makeTrussRecord(recs[i].u, recs[i].v, static_cast<std::uint32_t>(i), recs[i].weight, bits));
    // Swapping with an empty vector gives the memory back, which clear() would not do, so the
    // records are not held twice during the build.
    std::vector<_WeightEdge>().swap(recs);
    const long long slots = static_cast<long long>(trecs.size());
    buildFromTrussRecords(g, nodes, trecs, slots, nullptr);
}

namespace {

// remapForestToCompact for node x (below nodes): "" and x's forest remapped,
// or the reason it does not fit and the forest as it was.
std::string remapNode(DynamicGraph& g, NodeIndex x, std::uint32_t nodes, std::vector<unsigned>& map) {
    // Works in two passes: the first only checks each edge and finds the highest new list number,
    // the second renumbers. A refusal can come from the first pass alone, which is why the forest
    // is then still untouched.
    auto& F = g.Forest[x];
    if (x >= nodes) {
        for (const auto& list : F)
            if (!list.empty()) return "a node without edges has forest edges";
        return std::string();
    }
    compactPositions(g, x, map);
    unsigned top = 0;
    bool any = false;
    for (std::size_t a = 0; a < F.size(); ++a)
        for (const _WeightEdge& e : F[a]) {
            if (a >= map.size() || e.v >= map.size() || map[a] == kNoPosition || map[e.v] == kNoPosition)
                return "forest edge " + num(a) + "-" + num(e.v) + " touches a deleted position";
            top = std::max(top, map[a]);
            any = true;
        }
    const std::size_t len = any ? top + 1u : 1u;
    // Lists are renumbered where they are and moved, not copied: most
    // nodes keep their positions, and their lists then stay in place.
    bool same = true;
    for (std::size_t a = 0; a < F.size() && same; ++a)
        if (!F[a].empty() && map[a] != a) same = false;
    if (same) {
        for (std::size_t a = 0; a < F.size(); ++a)
            for (_WeightEdge& e : F[a]) e = {map[a], map[e.v], e.weight};
        // Cuts off trailing empty lists but leaves at least one list, the form a fresh build gives
        // a node without neighbours.
        F.resize(len);
        return std::string();
    }
    std::vector<std::vector<_WeightEdge>> out(len);
    for (std::size_t a = 0; a < F.size(); ++a) {
        if (F[a].empty()) continue;
        for (_WeightEdge& e : F[a]) e = {map[a], map[e.v], e.weight};
        // No list can overwrite another, as live positions map to distinct ranks. With map {1,
        // kNoPosition, 0}, list 0 moves to place 1 and list 2 to place 0.
        out[map[a]] = std::move(F[a]);
    }
    F.swap(out);
    return std::string();
}

// Fewer nodes than this per thread are remapped by one.
constexpr std::size_t kNodesPerRemapper = std::size_t{1} << 14;
// Nodes handed out at a time.
constexpr std::size_t kRemapGrab = 256;

}  // namespace

// Renumbers the forests from slot positions to compact ones, in place. After a throw some nodes
// may be renumbered and others not, so the forest must not be used any further.
void remapForestToCompact(DynamicGraph& g) {
    const std::uint32_t nodes = compactNodeCount(g);
    const std::size_t count = g.Forest.size();
    auto unfit = [](std::size_t x, const std::string& why) {
        throw Error("the TCP index does not fit the graph at node " + num(x) + ": " + why);
    };
    const int threads = par::threadsFor(count, kNodesPerRemapper);
    if (threads <= 1) {
        std::vector<unsigned> map;
        for (std::size_t x = 0; x < count; ++x) {
            const std::string why = remapNode(g, static_cast<NodeIndex>(x), nodes, map);
            if (!why.empty()) unfit(x, why);
        }
    } else {
        // Every node is independent; the refusal is the one of the first
        // node in order that does not fit, as one thread would give.
        std::atomic<std::size_t> next{0}, firstBad{count};
        std::vector<std::pair<std::size_t, std::string>> why(static_cast<std::size_t>(threads));
        par::FirstError error;
        par::teamRegion(threads, [&] {
            std::vector<unsigned> map;
            auto& mine = why[static_cast<std::size_t>(omp_get_thread_num())];
            // An exception may not leave an OpenMP region, so it is caught inside and thrown again
            // by error.rethrow() after the team has ended.
            error.guard([&] {
                for (;;) {
                    const std::size_t b = next.fetch_add(kRemapGrab, std::memory_order_relaxed);
                    if (b >= count) break;
                    for (std::size_t x = b; x < std::min(count, b + kRemapGrab); ++x) {
                        // Nodes above a known bad one cannot change the answer. Those below it are
                        // still examined, which makes the final firstBad the lowest bad node
                        // whatever the timing.
                        if (x > firstBad.load(std::memory_order_relaxed)) break;
                        std::string w = remapNode(g, static_cast<NodeIndex>(x), nodes, map);
                        if (w.empty()) continue;
                        std::size_t seen = firstBad.load(std::memory_order_relaxed);
                        // Lowers firstBad to x unless another thread has already stored a smaller
                        // node; a failed exchange reloads seen. With seen 900 and x 700 it stores
                        // 700, but if 650 arrives first the loop ends.
                        while (x < seen && !firstBad.compare_exchange_weak(seen, x)) {
                        }
                        // Written at most once per thread: its blocks only ascend and firstBad
                        // never rises, so any later node of this thread lies above firstBad and is
                        // passed over.
                        mine = {x, w};
                        break;
                    }
                }
            });
        });
        error.rethrow();
        const std::size_t bad = firstBad.load();
        for (const auto& w : why)
            if (bad < count && !w.second.empty() && w.first == bad) unfit(bad, w.second);
    }
    // Nodes cut off here hold no forest edges, as remapNode refuses them otherwise.
    g.Forest.resize(nodes, std::vector<std::vector<_WeightEdge>>(1));
}

// Recomputes each forest edge's weight from the graph and reports the first mismatch, or "" when
// all agree. Without forests there is nothing to compare and the result is "".
std::string forestFitProblem(const DynamicGraph& g) {
    for (NodeIndex x = 0; x < g.Forest.size() && x < g.Edges.size(); ++x) {
        const auto& F = g.Forest[x];
        const auto& ex = g.Edges[x];
        for (std::size_t a = 0; a < F.size(); ++a)
            for (const _WeightEdge& e : F[a]) {
                auto at = [&] { return "node " + num(x) + ", forest edge " + num(a) + "-" + num(e.v) + ": "; };
                if (a >= ex.size() || e.v >= ex.size() || !isLive(ex[a]) || !isLive(ex[e.v]))
                    return at() + "a position without a live neighbour";
                // Each edge is stored at both ends; a stale index is caught at either.
                if (e.v < a) continue;
                const NodeIndex y = ex[a].node, z = ex[e.v].node;
                const unsigned yz = g.positionOf(y, z);
                if (yz == kNoPosition) return at() + "neighbours " + num(y) + " and " + num(z) + " are not adjacent";
                // An edge between neighbours y and z of x stands for the triangle x, y, z and
                // weighs as much as its weakest side: truss values 5, 4 and 6 give 4.
                const int w = std::min({ex[a].truss, ex[e.v].truss, g.Edges[y][yz].truss});
                if (w != e.weight)
                    return at() + "weight " + std::to_string(e.weight) + ", the triangle weighs " + std::to_string(w);
            }
    }
    return std::string();
}

}  // namespace kelo
