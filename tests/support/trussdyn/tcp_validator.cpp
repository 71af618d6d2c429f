/*
 * Checks a node's stored forest in two stages. The first looks at the stored entries alone: their
 * shape, duplicates, matching copies and cycles. The second rebuilds the graph among the node's
 * live neighbours from the edge lists, compares each forest edge with its triangle, and then
 * compares edge count and total weight with a spanning forest built here. Node ids are translated
 * to list positions through scratch arrays that outlive a call, so each user must reset what it
 * set.
 */
#include "tcp_validator.h"

#include <algorithm>
#include <numeric>
#include <sstream>
#include <tuple>
#include <vector>

namespace {

// Id that marks a deleted entry. Its slot still occupies a position, so loops over positions have
// to skip it.
constexpr std::uint32_t kTomb = 0xFFFFFFFFu;

struct NbhEdge {
    unsigned a, b;  // positions in Edges[x], a < b
    int w;
    bool operator<(const NbhEdge& o) const { return std::tie(a, b) < std::tie(o.a, o.b); }
};

// Disjoint sets over list positions. It serves twice: to find cycles in the stored forest and to
// choose edges for the reference forest.
struct Dsu {
    std::vector<unsigned> p;
    explicit Dsu(std::size_t n) : p(n) { std::iota(p.begin(), p.end(), 0u); }
    // Each step hangs a on its grandparent and moves there, which shortens later walks. A root is
    // its own parent, and that ends the loop.
    unsigned root(unsigned a) {
        while (p[a] != a) a = p[a] = p[p[a]];
        return a;
    }
    // False means that a and b were already connected, so an edge between them would close a
    // cycle.
    bool join(unsigned a, unsigned b) {
        a = root(a);
        b = root(b);
        if (a == b) return false;
        p[a] = b;
        return true;
    }
};

// Scratch kept across calls and cleaned after each use, so that repeated
// single-node checks on a large graph stay cheap: node id -> position at the
// current x (-1 elsewhere), and position -> weight of the forest edge from
// the current position (stamped).
struct Scratch {
    // Outside a check every slot must be -1: a leftover value would make a later node's check take
    // a stranger for a neighbour.
    std::vector<long long> pos;
    std::vector<int> forestW;
    std::vector<unsigned> stamp;
    // Value that marks the current position's forest edges. Raising it voids all older marks
    // without clearing the array.
    unsigned now = 0;
};

// The single static instance only grows and is shared by both forest checks, so they must not run
// at the same time. New stamps start at 0, which matches no mark in use because the counter is
// raised before its first use. The weights grow together with the stamps, so one size test covers
// both.
Scratch& scratch(std::size_t nodes, std::size_t positions) {
    static Scratch s;
    if (s.pos.size() < nodes) s.pos.resize(nodes, -1);
    if (s.stamp.size() < positions) {
        s.stamp.resize(positions, 0);
        s.forestW.resize(positions, 0);
    }
    return s;
}

// Orders edges by weight, largest first (counting sort: weights are truss
// numbers in a small range).
void sortByWeight(std::vector<NbhEdge>& edges) {
    if (edges.empty()) return;
    int lo = edges[0].w, hi = edges[0].w;
    for (const auto& e : edges) lo = std::min(lo, e.w), hi = std::max(hi, e.w);
    // A wide range would need one counter per possible weight, so a comparison sort takes over.
    if (static_cast<long long>(hi) - lo > 1000000) {
        std::sort(edges.begin(), edges.end(), [](const NbhEdge& p, const NbhEdge& q) { return p.w > q.w; });
        return;
    }
    // Turns counts into the first output place of each weight. For weights 5, 3, 5 the counters
    // become 0, 2, 2, 3: the two fives go to places 0 and 1, the three to place 2.
    std::vector<std::size_t> start(static_cast<std::size_t>(hi - lo) + 2, 0);
    for (const auto& e : edges) ++start[static_cast<std::size_t>(hi - e.w) + 1];
    for (std::size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
    std::vector<NbhEdge> out(edges.size());
    for (const auto& e : edges) out[start[static_cast<std::size_t>(hi - e.w)]++] = e;
    edges.swap(out);
}

}  // namespace

::testing::AssertionResult checkTCPNode(const kelo::DynamicGraph& g, kelo::NodeIndex x) {
    if (x >= g.Forest.size() || x >= g.Edges.size())
        return ::testing::AssertionFailure() << "node " << x << " has no forest (Forest.size() = " << g.Forest.size()
                                             << ", Edges.size() = " << g.Edges.size() << ")";
    const auto& adj = g.Edges[x];
    const auto& F = g.Forest[x];
    // The auto return type yields a result by value, not a reference to the temporary that the
    // message was streamed into.
    auto fail = [&]() { return std::move(::testing::AssertionFailure() << "node " << x << ": "); };

    // Shape of every stored entry, and the twin of each.
    std::vector<std::tuple<unsigned, unsigned, int>> dir;
    for (std::size_t a = 0; a < F.size(); ++a)
        for (const auto& e : F[a]) {
            if (e.u != a) return fail() << "entry in list " << a << " has u = " << e.u;
            // These range tests come before the look at adj[e.v], which would otherwise read past
            // the list.
            if (e.v >= F.size()) return fail() << "entry " << a << "-" << e.v << " beyond forest length " << F.size();
            if (e.v >= adj.size() || a >= adj.size())
                return fail() << "entry " << a << "-" << e.v << " beyond the node's list of " << adj.size();
            if (e.v == a) return fail() << "self-loop at position " << a;
            if (adj[a].id == kTomb || adj[e.v].id == kTomb)
                return fail() << "entry " << a << "-" << e.v << " touches a deleted position";
            dir.emplace_back(static_cast<unsigned>(a), e.v, e.weight);
        }
    std::sort(dir.begin(), dir.end());
    // Sorting puts equal position pairs side by side even when their weights differ, so comparing
    // neighbours finds each repeat.
    for (std::size_t i = 1; i < dir.size(); ++i)
        if (std::get<0>(dir[i]) == std::get<0>(dir[i - 1]) && std::get<1>(dir[i]) == std::get<1>(dir[i - 1]))
            return fail() << "edge " << std::get<0>(dir[i]) << "-" << std::get<1>(dir[i]) << " stored twice in one list";
    Dsu forest(adj.size() + 1);
    long long forestEdges = 0, forestWeight = 0;
    for (const auto& t : dir) {
        unsigned a = std::get<0>(t), b = std::get<1>(t);
        // The search includes the weight, so a copy with another weight counts as absent. It
        // relies on the sort above.
        if (!std::binary_search(dir.begin(), dir.end(), std::make_tuple(b, a, std::get<2>(t))))
            return fail() << "edge " << a << "-" << b << " lacks its copy (same weight) in list " << b;
        // Only one of the two copies is joined and counted; the second would always look like a
        // cycle.
        if (a < b) {
            if (!forest.join(a, b)) return fail() << "edge " << a << "-" << b << " closes a cycle";
            ++forestEdges;
            forestWeight += std::get<2>(t);
        }
    }

    // The neighbourhood graph, recomputed from Edges alone: live neighbours
    // are its vertices; a live edge between two of them closes a triangle
    // and joins them, weighted by the smallest truss of the three edges.
    Scratch& s = scratch(g.Edges.size(), adj.size());
    std::vector<unsigned> live;
    for (unsigned a = 0; a < adj.size(); ++a)
        if (adj[a].id != kTomb) {
            live.push_back(a);
            s.pos[adj[a].node] = a;
        }
    std::vector<NbhEdge> nbh;
    // Holds the first mismatch instead of returning at once, because the positions in the scratch
    // array must be reset before this function leaves.
    std::string bad;
    for (unsigned a : live) {
        // Forest edges leaving a towards larger positions, to be met below.
        ++s.now;
        // expect counts a's forest edges towards larger positions, met those for which a live edge
        // is found between the two ends.
        std::size_t expect = 0, met = 0;
        if (a < F.size())
            for (const auto& e : F[a])
                if (e.v > a) {
                    s.stamp[e.v] = s.now;
                    s.forestW[e.v] = e.weight;
                    ++expect;
                }
        for (const auto& e : g.Edges[adj[a].node]) {
            if (e.id == kTomb || e.node == x) continue;
            const long long b = s.pos[e.node];
            // Drops nodes that are not neighbours of x, whose position is -1, and pairs that are
            // seen from their smaller position.
            if (b <= static_cast<long long>(a)) continue;
            // With trusses 5 and 4 on the two edges at x and 6 on the edge between the neighbours,
            // the weight is 4.
            const int w = std::min({adj[a].truss, adj[b].truss, e.truss});
            nbh.push_back(NbhEdge{a, static_cast<unsigned>(b), w});
            if (s.stamp[b] == s.now) {
                ++met;
                if (s.forestW[b] != w && bad.empty())
                    bad = "edge " + std::to_string(a) + "-" + std::to_string(b) + " has weight " +
                          std::to_string(s.forestW[b]) + ", its triangle weighs " + std::to_string(w);
                // Clearing the mark lets each forest edge be met only once.
                s.stamp[b] = 0;
            }
        }
        if (met != expect && bad.empty())
            bad = "a forest edge at position " + std::to_string(a) + " (node " + std::to_string(adj[a].node) +
                  ") closes no triangle";
    }
    // Restores -1 for exactly the slots set above, before any of the remaining returns.
    for (unsigned a : live) s.pos[adj[a].node] = -1;
    if (!bad.empty()) return fail() << bad;

    // Independent Kruskal over the recomputed neighbourhood graph.
    sortByWeight(nbh);
    // The stored forest is already known to be acyclic and to use only edges of this graph. With
    // as many edges as the reference it therefore spans every component, and with equal total
    // weight it is maximum, even if ties led to different edges.
    Dsu msf(adj.size() + 1);
    long long msfEdges = 0, msfWeight = 0;
    for (const auto& e : nbh)
        if (msf.join(e.a, e.b)) {
            ++msfEdges;
            msfWeight += e.w;
        }
    // msfEdges = vertices - components of the neighbourhood graph.
    if (forestEdges != msfEdges)
        return fail() << "forest has " << forestEdges << " edges, a spanning forest of the " << live.size()
                      << " neighbours needs " << msfEdges;
    if (forestWeight != msfWeight)
        return fail() << "forest weight " << forestWeight << " is not the maximum " << msfWeight;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult checkSortedLists(const kelo::DynamicGraph& g, kelo::NodeIndex x) {
    // Indexes Forest without a range test, so x must have a forest. Equal weights may stand in
    // either order.
    const auto& F = g.Forest[x];
    for (std::size_t a = 0; a < F.size(); ++a)
        for (std::size_t i = 1; i < F[a].size(); ++i)
            if (F[a][i - 1].weight < F[a][i].weight)
                return ::testing::AssertionFailure() << "node " << x << ": list " << a << " not sorted by weight ("
                                                     << F[a][i - 1].weight << " before " << F[a][i].weight << ")";
    return ::testing::AssertionSuccess();
}

void checkTCPIndex(const kelo::DynamicGraph& g, ListOrder order) {
    // Ends the function on failure, so the loop below runs only with matching sizes.
    ASSERT_EQ(g.Forest.size(), g.Edges.size()) << "one forest per node";
    int reported = 0;
    // Stops after five bad nodes to keep a broken index from flooding the output.
    for (std::size_t x = 0; x < g.Forest.size() && reported < 5; ++x) {
        auto r = checkTCPNode(g, static_cast<kelo::NodeIndex>(x));
        // Runs only for a node that passed the first check, so a node is reported at most once.
        if (r && order == ListOrder::HeaviestFirst) r = checkSortedLists(g, static_cast<kelo::NodeIndex>(x));
        if (!r) {
            ADD_FAILURE() << r.message();
            ++reported;
        }
    }
}

::testing::AssertionResult checkFreshForestShape(const kelo::DynamicGraph& g, kelo::NodeIndex x) {
    const auto& adj = g.Edges[x];
    Scratch& s = scratch(g.Edges.size(), adj.size());
    for (unsigned a = 0; a < adj.size(); ++a)
        if (adj[a].id != kTomb) s.pos[adj[a].node] = a;
    // Smallest length accepted, used when no two neighbours of x are adjacent.
    unsigned want = 1;
    for (unsigned a = 0; a < adj.size(); ++a) {
        if (adj[a].id == kTomb) continue;
        // A live edge from one neighbour to another closes a triangle with x, and the larger
        // position sets the length: if the last such position is 3, the length is 4, even when x
        // has more neighbours.
        for (const auto& e : g.Edges[adj[a].node])
            if (e.id != kTomb && e.node != x && s.pos[e.node] >= 0)
                want = std::max(want, std::max(a, static_cast<unsigned>(s.pos[e.node])) + 1);
    }
    // Must come before the returns below, since the next check expects clean slots.
    for (unsigned a = 0; a < adj.size(); ++a)
        if (adj[a].id != kTomb) s.pos[adj[a].node] = -1;
    const auto& F = g.Forest[x];
    if (F.size() != want)
        return ::testing::AssertionFailure() << "node " << x << ": forest length " << F.size() << ", expected "
                                             << want;
    for (std::size_t a = 0; a < F.size(); ++a)
        for (std::size_t i = 1; i < F[a].size(); ++i)
            if (F[a][i - 1].weight < F[a][i].weight)
                return ::testing::AssertionFailure() << "node " << x << ": list " << a << " not sorted by weight";
    return ::testing::AssertionSuccess();
}
