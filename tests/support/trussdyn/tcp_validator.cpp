#include "tcp_validator.h"

#include <algorithm>
#include <numeric>
#include <sstream>
#include <tuple>
#include <vector>

namespace {

constexpr std::uint32_t kTomb = 0xFFFFFFFFu;

struct NbhEdge {
    unsigned a, b;  // positions in Edges[x], a < b
    int w;
    bool operator<(const NbhEdge& o) const { return std::tie(a, b) < std::tie(o.a, o.b); }
};

struct Dsu {
    std::vector<unsigned> p;
    explicit Dsu(std::size_t n) : p(n) { std::iota(p.begin(), p.end(), 0u); }
    unsigned root(unsigned a) {
        while (p[a] != a) a = p[a] = p[p[a]];
        return a;
    }
    bool join(unsigned a, unsigned b) {
        a = root(a);
        b = root(b);
        if (a == b) return false;
        p[a] = b;
        return true;
    }
};

// Node id -> position at the current x, -1 elsewhere; kept across calls and
// cleaned after each use so that repeated single-node checks stay cheap.
std::vector<long long>& positionScratch(std::size_t n) {
    static std::vector<long long> pos;
    if (pos.size() < n) pos.resize(n, -1);
    return pos;
}

// The neighbourhood graph of x: live neighbours as positions, and one edge per
// pair of them that closes a triangle with x through a live edge, weighted by
// the smallest truss number of the triangle. Sorted by (a, b).
std::vector<NbhEdge> neighbourhood(const kelo::DynamicGraph& g, kelo::NodeIndex x, std::vector<unsigned>& live) {
    const auto& adj = g.Edges[x];
    auto& pos = positionScratch(g.Edges.size());
    live.clear();
    for (unsigned a = 0; a < adj.size(); ++a)
        if (adj[a].id != kTomb) {
            live.push_back(a);
            pos[adj[a].node] = a;
        }
    std::vector<NbhEdge> out;
    for (unsigned a : live) {
        const auto& ya = g.Edges[adj[a].node];
        for (const auto& e : ya) {
            if (e.id == kTomb || e.node == x) continue;
            long long b = pos[e.node];
            if (b <= static_cast<long long>(a)) continue;
            int w = std::min({adj[a].truss, adj[b].truss, e.truss});
            out.push_back(NbhEdge{a, static_cast<unsigned>(b), w});
        }
    }
    for (unsigned a : live) pos[adj[a].node] = -1;
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

::testing::AssertionResult checkTCPNode(const kelo::DynamicGraph& g, kelo::NodeIndex x) {
    if (x >= g.Forest.size() || x >= g.Edges.size())
        return ::testing::AssertionFailure() << "node " << x << " has no forest (Forest.size() = " << g.Forest.size()
                                             << ", Edges.size() = " << g.Edges.size() << ")";
    const auto& adj = g.Edges[x];
    const auto& F = g.Forest[x];
    std::vector<unsigned> live;
    const std::vector<NbhEdge> nbh = neighbourhood(g, x, live);
    auto fail = [&]() { return std::move(::testing::AssertionFailure() << "node " << x << ": "); };

    // Directed entries, checked one by one against the neighbourhood graph.
    std::vector<std::tuple<unsigned, unsigned, int>> dir;
    for (std::size_t a = 0; a < F.size(); ++a)
        for (const auto& e : F[a]) {
            if (e.u != a) return fail() << "entry in list " << a << " has u = " << e.u;
            if (e.v >= F.size()) return fail() << "entry " << a << "-" << e.v << " beyond forest length " << F.size();
            if (e.v >= adj.size() || a >= adj.size())
                return fail() << "entry " << a << "-" << e.v << " beyond the node's list of " << adj.size();
            if (e.v == a) return fail() << "self-loop at position " << a;
            if (adj[a].id == kTomb || adj[e.v].id == kTomb)
                return fail() << "entry " << a << "-" << e.v << " touches a deleted position";
            NbhEdge key{std::min<unsigned>(a, e.v), std::max<unsigned>(a, e.v), 0};
            auto it = std::lower_bound(nbh.begin(), nbh.end(), key);
            if (it == nbh.end() || it->a != key.a || it->b != key.b)
                return fail() << "entry " << a << "-" << e.v << " (nodes " << adj[a].node << ", " << adj[e.v].node
                              << ") closes no triangle";
            if (it->w != e.weight)
                return fail() << "entry " << a << "-" << e.v << " has weight " << e.weight << ", triangle weight is "
                              << it->w;
            dir.emplace_back(static_cast<unsigned>(a), e.v, e.weight);
        }
    std::sort(dir.begin(), dir.end());
    for (std::size_t i = 1; i < dir.size(); ++i)
        if (std::get<0>(dir[i]) == std::get<0>(dir[i - 1]) && std::get<1>(dir[i]) == std::get<1>(dir[i - 1]))
            return fail() << "edge " << std::get<0>(dir[i]) << "-" << std::get<1>(dir[i]) << " stored twice in one list";
    Dsu forest(adj.size() + 1);
    long long forestEdges = 0, forestWeight = 0;
    for (const auto& t : dir) {
        unsigned a = std::get<0>(t), b = std::get<1>(t);
        auto twin = std::make_tuple(b, a, std::get<2>(t));
        if (!std::binary_search(dir.begin(), dir.end(), twin))
            return fail() << "edge " << a << "-" << b << " lacks its copy in list " << b;
        if (a < b) {
            if (!forest.join(a, b)) return fail() << "edge " << a << "-" << b << " closes a cycle";
            ++forestEdges;
            forestWeight += std::get<2>(t);
        }
    }

    // Independent Kruskal over the recomputed neighbourhood graph.
    std::vector<NbhEdge> byWeight = nbh;
    std::stable_sort(byWeight.begin(), byWeight.end(), [](const NbhEdge& p, const NbhEdge& q) { return p.w > q.w; });
    Dsu msf(adj.size() + 1);
    long long msfEdges = 0, msfWeight = 0;
    for (const auto& e : byWeight)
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

void checkTCPIndex(const kelo::DynamicGraph& g) {
    ASSERT_EQ(g.Forest.size(), g.Edges.size()) << "one forest per node";
    int reported = 0;
    for (std::size_t x = 0; x < g.Forest.size() && reported < 5; ++x) {
        auto r = checkTCPNode(g, static_cast<kelo::NodeIndex>(x));
        if (!r) {
            ADD_FAILURE() << r.message();
            ++reported;
        }
    }
}

::testing::AssertionResult checkFreshForestShape(const kelo::DynamicGraph& g, kelo::NodeIndex x) {
    std::vector<unsigned> live;
    const std::vector<NbhEdge> nbh = neighbourhood(g, x, live);
    unsigned want = 1;
    for (const auto& e : nbh) want = std::max(want, e.b + 1);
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
