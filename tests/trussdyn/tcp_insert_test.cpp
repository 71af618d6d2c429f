// TCP forests kept up to date across edge insertions, by both drivers,
// against a fresh truss decomposition and the independent forest checker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "graph/DynamicGraph.h"
#include "io/Error.h"
#include "par/Threads.h"
#include "dyn_fixtures.h"
#include "graph_gen.h"
#include "tcp_graphs.h"
#include "tcp_validator.h"
#include "test_support.h"
#include "truss_oracle.h"

namespace {

using kelo::InsertGraph;
using kelo::_WeightEdge;
using truss_test::EdgeList;
using Batch = std::vector<std::pair<unsigned, unsigned>>;

// Captures both console streams for the lifetime of the object.
class Console {
public:
    Console() {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
    }
    ~Console() { finish(); }
    void finish() {
        if (done_) return;
        done_ = true;
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
    }
    std::string out, err;

private:
    bool done_ = false;
};

enum class Driver { Multi, Batch };

const char* driverName(Driver d) { return d == Driver::Multi ? "TCPUpdateofMultiInsertMain" : "UpdateTCPofInsert"; }

// A graph loaded from an edge list with exact truss numbers and a freshly
// built index, plus the edge list it should hold.
class Harness {
public:
    Harness(int n, const EdgeList& edges) : n_(n), edges_(edges) {
        for (const auto& e : edges_) present_.insert(key(e.first, e.second));
        Console quiet;
        loadGraphFromEdges(g, n, edges_, truss_test::trussOracle(n, edges_));
        g.Forest.assign(g.Edges.size(), {});
        g.BuildTCPGraphInside();
    }

    bool has(int a, int b) const { return present_.count(key(a, b)) != 0; }
    // Records an edge inserted into g without apply().
    void noteInserted(unsigned a, unsigned b) {
        edges_.emplace_back(static_cast<int>(a), static_cast<int>(b));
        present_.insert(key(a, b));
    }
    int nodes() const { return n_; }
    const EdgeList& edges() const { return edges_; }

    // Runs the batch through one driver; returns the captured console.
    std::pair<std::string, std::string> apply(Driver d, Batch batch) {
        Console c;
        if (d == Driver::Multi)
            g.TCPUpdateofMultiInsertMain(batch, "", 0);
        else
            g.UpdateTCPofInsert(batch, "", 0);
        c.finish();
        for (const auto& e : batch) {
            edges_.emplace_back(static_cast<int>(e.first), static_cast<int>(e.second));
            present_.insert(key(e.first, e.second));
        }
        return {c.out, c.err};
    }

    // Truss numbers equal a fresh decomposition, and every forest passes.
    void verify() {
        std::vector<int> truth = truss_test::trussOracle(n_, edges_);
        int bad = 0;
        for (std::size_t i = 0; i < edges_.size() && bad < 5; ++i) {
            int got = trussOf(edges_[i].first, edges_[i].second);
            if (got != truth[i]) {
                ++bad;
                ADD_FAILURE() << "edge " << edges_[i].first << "-" << edges_[i].second << " truss " << got
                              << ", recomputed " << truth[i];
            }
        }
        checkTCPIndex(g, ListOrder::HeaviestFirst);
    }

    int trussOf(int a, int b) const {
        const auto& nbrs = g.NbrPos[a];
        auto it = std::lower_bound(nbrs.begin(), nbrs.end(), std::make_pair(unsigned(b), 0u),
                                   [](const auto& p, const auto& q) { return p.first < q.first; });
        if (it == nbrs.end() || it->first != unsigned(b)) return -1;
        return g.Edges[a][it->second].truss;
    }
    unsigned positionOf(int x, int y) const {
        for (const auto& p : g.NbrPos[x])
            if (p.first == unsigned(y)) return p.second;
        return ~0u;
    }

    InsertGraph g;

private:
    static long long key(long long a, long long b) { return a < b ? a << 32 | b : b << 32 | a; }
    int n_;
    EdgeList edges_;
    std::set<long long> present_;
};

// A batch of new edges over the current graph: mostly edges that close
// triangles (two neighbours of one node), some arbitrary pairs (often a new
// neighbourhood vertex with no triangle), some completions of a small clique
// around a node, which lift truss numbers through several levels.
Batch makeInsertions(const Harness& h, int count, truss_test::Rng& rng) {
    std::vector<std::vector<int>> adj(h.nodes());
    std::set<long long> have;
    auto key = [](long long a, long long b) { return a < b ? a << 32 | b : b << 32 | a; };
    for (const auto& e : h.edges()) {
        adj[e.first].push_back(e.second);
        adj[e.second].push_back(e.first);
        have.insert(key(e.first, e.second));
    }
    Batch out;
    auto add = [&](int a, int b) {
        if (a == b || have.count(key(a, b))) return;
        have.insert(key(a, b));
        adj[a].push_back(b);
        adj[b].push_back(a);
        out.emplace_back(unsigned(a), unsigned(b));
    };
    const int n = h.nodes();
    for (int guard = 0; int(out.size()) < count && guard < 50 * count; ++guard) {
        int kind = int(rng.below(10));
        int x = int(rng.below(n));
        if (kind < 6) {
            if (adj[x].size() < 2) continue;
            add(adj[x][rng.below(adj[x].size())], adj[x][rng.below(adj[x].size())]);
        } else if (kind < 8) {
            add(x, int(rng.below(n)));
        } else {
            std::vector<int> group{x};
            for (int i = 0; i < 5 && !adj[x].empty(); ++i) group.push_back(adj[x][rng.below(adj[x].size())]);
            for (std::size_t i = 0; i < group.size(); ++i)
                for (std::size_t j = i + 1; j < group.size() && int(out.size()) < count; ++j) add(group[i], group[j]);
        }
    }
    return out;
}

struct RandomGraph {
    std::string name;
    int n;
    EdgeList edges;
};

std::vector<RandomGraph> randomGraphs(int perKind, int scale) {
    std::vector<RandomGraph> gs;
    for (int s = 0; s < perKind; ++s) {
        std::uint64_t seed = 1000 + s;
        int n = 30 * scale + 7 * s;
        gs.push_back({"erdosRenyi/" + std::to_string(seed), n, truss_test::erdosRenyi(n, 4 * n, seed)});
        gs.push_back({"prefAttachment/" + std::to_string(seed), n, truss_test::prefAttachment(n, 3 + s % 3, seed)});
        EdgeList r = truss_test::rmat(5 + scale, 5, seed);
        gs.push_back({"rmat/" + std::to_string(seed), 1 << (5 + scale), r});
        gs.push_back({"cliqueRich/" + std::to_string(seed), n, truss_test::cliqueRich(n, 4 + s, 7 + s % 4, seed)});
    }
    return gs;
}

// Each single insertion through TCPUpdateofMultiInsertMain (one call per
// edge, and whole batches in one call), and whole batches through
// UpdateTCPofInsert; truss numbers and forests checked after every call.
void runDifferential(Driver d, int perKind, int scale, int rounds, bool singleCalls) {
    for (const auto& rg : randomGraphs(perKind, scale)) {
        SCOPED_TRACE(std::string(driverName(d)) + " on " + rg.name);
        Harness h(rg.n, rg.edges);
        truss_test::Rng rng(std::hash<std::string>{}(rg.name) ^ (d == Driver::Multi ? 17 : 29));
        for (int round = 0; round < rounds; ++round) {
            int size = round % 3 == 0 ? 1 : round % 3 == 1 ? 6 : 20;
            Batch batch = makeInsertions(h, size, rng);
            if (singleCalls) {
                for (const auto& e : batch) {
                    h.apply(d, Batch{e});
                    h.verify();
                    if (testing::Test::HasFailure()) return;
                }
            } else {
                h.apply(d, batch);
                h.verify();
                if (testing::Test::HasFailure()) return;
            }
        }
    }
}

TEST(TCPInsertDifferential, EachInsertionThroughMultiInsertMain) {
    bool heavy = truss_test::heavy();
    runDifferential(Driver::Multi, heavy ? 8 : 4, heavy ? 4 : 3, heavy ? 12 : 5, true);
}

TEST(TCPInsertDifferential, BatchesThroughMultiInsertMain) {
    bool heavy = truss_test::heavy();
    runDifferential(Driver::Multi, heavy ? 8 : 4, heavy ? 4 : 3, heavy ? 12 : 6, false);
}

TEST(TCPInsertDifferential, BatchesThroughUpdateTCPofInsert) {
    bool heavy = truss_test::heavy();
    runDifferential(Driver::Batch, heavy ? 8 : 5, heavy ? 4 : 3, heavy ? 12 : 8, false);
}

// A hub joined to every node of 1 .. spokes, whose neighbourhood holds sparse
// random edges and a few cliques (several truss levels), plus spare nodes
// above that start alone. The hub's forest spans far more positions than the
// small forests the repairs search directly.
EdgeList hubGraph(int spokes, std::uint64_t seed, truss_test::Rng& rng) {
    EdgeList edges;
    for (int i = 1; i <= spokes; ++i) edges.emplace_back(0, i);
    EdgeList inner = truss_test::erdosRenyi(spokes, 2 * spokes, seed);
    for (const auto& e : inner) edges.emplace_back(e.first + 1, e.second + 1);
    for (int c = 0; c < 4; ++c) {
        std::vector<int> members;
        const int size = 4 + int(rng.below(5));
        for (int i = 0; i < size; ++i) members.push_back(1 + int(rng.below(spokes)));
        for (std::size_t i = 0; i < members.size(); ++i)
            for (std::size_t j = i + 1; j < members.size(); ++j) edges.emplace_back(members[i], members[j]);
    }
    return truss_test::simplify(edges);
}

// Insertions around the hub: chords between its neighbours (heavier and new
// triangles at the hub), spare nodes joined to the hub and some of its
// neighbours (a new neighbour with several triangles at once), small cliques
// completed among its neighbours (several levels in one step).
Batch hubInsertions(const Harness& h, int spokes, int count, truss_test::Rng& rng, int& spare) {
    Batch out;
    auto add = [&](int a, int b) {
        if (a == b || h.has(a, b)) return;
        for (const auto& e : out)
            if ((int(e.first) == a && int(e.second) == b) || (int(e.first) == b && int(e.second) == a)) return;
        out.emplace_back(unsigned(a), unsigned(b));
    };
    while (int(out.size()) < count) {
        const int kind = int(rng.below(6));
        if (kind < 3) {
            add(1 + int(rng.below(spokes)), 1 + int(rng.below(spokes)));
        } else if (kind < 5 && spare < h.nodes()) {
            const int s = spare++;
            add(0, s);
            for (int i = 0; i < 3; ++i) add(s, 1 + int(rng.below(spokes)));
        } else {
            std::vector<int> group;
            for (int i = 0; i < 4; ++i) group.push_back(1 + int(rng.below(spokes)));
            for (std::size_t i = 0; i < group.size(); ++i)
                for (std::size_t j = i + 1; j < group.size(); ++j) add(group[i], group[j]);
        }
    }
    return out;
}

// The one-by-one driver keeps what it learnt of a forest's paths from one
// insertion to the next of the same call: the hub's forest after every call,
// long calls and single insertions alike, against the independent checker.
TEST(TCPInsertDifferential, HubForestsAcrossTheInsertionsOfOneCall) {
    const bool heavy = truss_test::heavy();
    for (int seed = 0; seed < (heavy ? 12 : 4); ++seed) {
        SCOPED_TRACE("hub graph seed " + std::to_string(seed));
        truss_test::Rng rng(7000 + seed);
        const int spokes = 60 + 10 * seed;
        const EdgeList edges = hubGraph(spokes, 7000 + seed, rng);
        Harness h(spokes + 1 + 40, edges);
        ASSERT_GE(h.g.Forest[0].size(), 60u);
        int spare = spokes + 1;
        for (int round = 0; round < (heavy ? 10 : 5); ++round) {
            const int size = round % 2 == 0 ? 25 : 1;
            h.apply(Driver::Multi, hubInsertions(h, spokes, size, rng, spare));
            h.verify();
            if (testing::Test::HasFailure()) return;
        }
    }
}

// The rooted forms the one-by-one driver keeps (links, swaps that hang either
// side of the cut, new positions, weight changes) answer as the direct path
// search does: every forest, rooted from its first position on, equals entry
// for entry the one repaired by searching alone, after every call, on hub
// graphs (one large forest) and on the random graphs (many small ones).
TEST(TCPInsertDifferential, RootedForestsRepairAsTheDirectSearch) {
    const bool heavy = truss_test::heavy();
    std::vector<RandomGraph> graphs = randomGraphs(heavy ? 4 : 2, 3);
    for (int seed = 0; seed < (heavy ? 8 : 3); ++seed) {
        truss_test::Rng rng(7100 + seed);
        const int spokes = 50 + 15 * seed;
        graphs.push_back({"hub/" + std::to_string(seed), spokes + 41, hubGraph(spokes, 7100 + seed, rng)});
    }
    for (const auto& rg : graphs) {
        SCOPED_TRACE(rg.name);
        Harness rooted(rg.n, rg.edges), direct(rg.n, rg.edges);
        rooted.g.insertRepair.rootedMinPositions = 0;
        direct.g.insertRepair.rootedMinPositions = static_cast<std::size_t>(-1);
        truss_test::Rng rng(std::hash<std::string>{}(rg.name));
        const bool hub = rg.name.compare(0, 4, "hub/") == 0;
        const int spokes = rg.n - 41;
        int spare = spokes + 1;
        for (int round = 0; round < (heavy ? 8 : 4); ++round) {
            const int size = round % 2 == 0 ? 30 : 3;
            const Batch batch = hub ? hubInsertions(rooted, spokes, size, rng, spare) : makeInsertions(rooted, size, rng);
            rooted.apply(Driver::Multi, batch);
            direct.apply(Driver::Multi, batch);
            ASSERT_EQ(rooted.g.Forest.size(), direct.g.Forest.size());
            for (std::size_t x = 0; x < rooted.g.Forest.size(); ++x) {
                const auto& f = rooted.g.Forest[x];
                const auto& d = direct.g.Forest[x];
                ASSERT_EQ(f.size(), d.size()) << "forest of " << x;
                for (std::size_t p = 0; p < f.size(); ++p) {
                    ASSERT_EQ(f[p].size(), d[p].size()) << "forest of " << x << ", position " << p;
                    for (std::size_t i = 0; i < f[p].size(); ++i) {
                        ASSERT_EQ(f[p][i].v, d[p][i].v) << "forest of " << x << ", position " << p << ", entry " << i;
                        ASSERT_EQ(f[p][i].weight, d[p][i].weight)
                            << "forest of " << x << ", position " << p << ", entry " << i;
                    }
                }
            }
            rooted.verify();
            if (testing::Test::HasFailure()) return;
        }
    }
}

// Real graphs: edges held out of the load and inserted back, so nearly every
// insertion closes triangles deep inside the trusses.
TEST(TCPInsertRealGraph, HeldOutEdgesBackThroughBothDrivers) {
    if (truss_test::dataDir().empty()) GTEST_SKIP() << "no shared data";
    std::vector<std::pair<std::string, int>> graphs{{"CA-GrQc.txt", 150}};
    if (truss_test::heavy()) graphs.push_back({"facebook_combined.txt", 400});
    for (const auto& gr : graphs) {
        EdgeList all = readEdgeListFile(truss_test::dataDir() + "/" + gr.first);
        const int n = truss_test::nodeBound(all);
        truss_test::Rng rng(77);
        EdgeList kept;
        Batch held;
        for (const auto& e : all) {
            if (int(held.size()) < gr.second && rng.below(all.size()) < 3u * gr.second)
                held.emplace_back(unsigned(e.first), unsigned(e.second));
            else
                kept.push_back(e);
        }
        for (Driver d : {Driver::Multi, Driver::Batch}) {
            SCOPED_TRACE(gr.first + " / " + driverName(d));
            Harness h(n, kept);
            h.apply(d, held);
            h.verify();
        }
    }
}

// ---- edge cases, one table for both drivers ----

std::vector<std::vector<std::vector<_WeightEdge>>> sortedForests(const InsertGraph& g) {
    auto f = g.Forest;
    for (auto& node : f)
        for (auto& list : node)
            std::sort(list.begin(), list.end(),
                      [](const _WeightEdge& a, const _WeightEdge& b) { return a.v < b.v; });
    return f;
}

std::vector<int> forestWeights(const InsertGraph& g, int x) {
    std::vector<int> w;
    for (std::size_t p = 0; p < g.Forest[x].size(); ++p)
        for (const auto& e : g.Forest[x][p])
            if (e.v > p) w.push_back(e.weight);
    std::sort(w.rbegin(), w.rend());
    return w;
}

// Timing values vary: each "Ellapsed Time: " followed by digits, a point and
// exactly four digits is turned into "Ellapsed Time: T".
const char* kTime = "T\n";
std::string maskTimes(const std::string& s) {
    const std::string tag = "Ellapsed Time: ";
    std::string out;
    std::size_t i = 0;
    while (true) {
        std::size_t at = s.find(tag, i);
        if (at == std::string::npos) break;
        std::size_t j = at + tag.size(), d = j;
        while (d < s.size() && isdigit((unsigned char)s[d])) ++d;
        std::size_t frac = d + 1, f = frac;
        while (f < s.size() && isdigit((unsigned char)s[f])) ++f;
        out += s.substr(i, j - i);
        if (d > j && d < s.size() && s[d] == '.' && f - frac == 4) {
            out += "T";
            i = f;
        } else {
            i = j;
        }
    }
    return out + s.substr(i);
}
const std::string kInsertLine = " insertEdgesIntoExistingForest \n";
std::string times(const std::string& s, int k) {
    std::string r;
    for (int i = 0; i < k; ++i) r += s;
    return r;
}

struct EdgeCase {
    const char* name;
    int n;
    EdgeList edges;
    Batch inserts;
    // Expected standard output, times masked (empty: not checked).
    std::string multiOut, batchOut;
    // Extra expectation on the graph before and after the call.
    std::function<void(const Harness& before, const Harness& after)> check;
};

std::vector<EdgeCase> edgeCases() {
    std::vector<EdgeCase> rows;
    rows.push_back({"no common neighbour: forests unchanged, new neighbour gets no forest edge", 5,
                    {{0, 1}, {1, 2}, {0, 2}, {3, 4}},
                    {{2, 3}},
                    std::string("TCPUpdateofMultiInsertMain Ellapsed Time: ") + kTime + "nbrTotalChangeEdge = 1\n",
                    std::string("insert time: Ellapsed Time: ") + kTime + "1 nbrTotalChangeEdge\nEdges: 0\n" +
                        "TCP time: Ellapsed Time: " + kTime + "0 Node update TCP\n",
                    [](const Harness& before, const Harness& after) {
                        EXPECT_TRUE(sameForests(sortedForests(before.g), sortedForests(after.g)));
                        EXPECT_TRUE(forestWeights(after.g, 3).empty());
                    }});
    rows.push_back({"path u-w-v closed into a triangle", 3,
                    {{0, 2}, {2, 1}},
                    {{0, 1}},
                    times(kInsertLine, 2) + "TCPUpdateofMultiInsertMain Ellapsed Time: " + kTime +
                        "nbrTotalChangeEdge = 3\n",
                    std::string("insert time: Ellapsed Time: ") + kTime + "3 nbrTotalChangeEdge\nEdges: 9\n" +
                        times(kInsertLine, 3) + "TCP time: Ellapsed Time: " + kTime + "3 Node update TCP\n",
                    [](const Harness&, const Harness& after) {
                        for (int x = 0; x < 3; ++x) {
                            EXPECT_EQ(forestWeights(after.g, x), std::vector<int>{3}) << "node " << x;
                            int y = (x + 1) % 3, z = (x + 2) % 3;
                            unsigned py = after.positionOf(x, y), pz = after.positionOf(x, z);
                            ASSERT_LT(std::max(py, pz), after.g.Forest[x].size());
                            ASSERT_EQ(after.g.Forest[x][py].size(), 1u);
                            EXPECT_EQ(after.g.Forest[x][py][0].v, pz);
                        }
                    }});
    // K4 on 0..3 once 2-3 is in; the triangle 0-2-5 keeps weight 3 although
    // 0-2 rises, so only the 6 K4 edges x 2 triangles x 3 pairs are listed.
    rows.push_back({"equal-weight triangle adds nothing", 6,
                    {{0, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}, {0, 5}, {2, 5}},
                    {{2, 3}},
                    "",
                    std::string("insert time: Ellapsed Time: ") + kTime + "6 nbrTotalChangeEdge\nEdges: 36\n" +
                        times(kInsertLine, 4) + "TCP time: Ellapsed Time: " + kTime + "4 Node update TCP\n",
                    [](const Harness& before, const Harness& after) {
                        auto a = sortedForests(before.g), b = sortedForests(after.g);
                        EXPECT_TRUE(sameForests({a[5]}, {b[5]}));
                    }});
    // Wheel around 0 with rim 1-2-3-4 (all weight 3), plus 5 on 0, 1 and 4:
    // closing 1-4 makes {0, 1, 4, 5} a 4-clique, so at 0 two edges of weight 4
    // must replace the light rim path between 1 and 4.
    rows.push_back({"lightest path edge replaced", 6,
                    {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {1, 2}, {2, 3}, {3, 4}, {1, 5}, {4, 5}},
                    {{1, 4}},
                    "",
                    "",
                    [](const Harness& before, const Harness& after) {
                        EXPECT_EQ(forestWeights(before.g, 0), (std::vector<int>{3, 3, 3, 3}));
                        EXPECT_EQ(forestWeights(after.g, 0), (std::vector<int>{4, 4, 3, 3}));
                    }});
    // 0 and 1 share 2 and 3, each edge to them held at truss 3 by its own
    // outer triangle: 0-1 starts at 3 below its upper bound 4 and stays, so no
    // truss changes, yet two new triangles join 0 and 1 in the forests of 2
    // and 3 (and 2, 3 become joined at 0 and 1).
    rows.push_back({"new edge left below its upper bound, nothing raised", 8,
                    {{0, 2}, {1, 2}, {0, 3}, {1, 3}, {0, 4}, {2, 4}, {1, 5}, {2, 5}, {0, 6}, {3, 6}, {1, 7}, {3, 7}},
                    {{0, 1}},
                    times(kInsertLine, 4) + "TCPUpdateofMultiInsertMain Ellapsed Time: " + kTime +
                        "nbrTotalChangeEdge = 0\n",
                    std::string("insert time: Ellapsed Time: ") + kTime + "0 nbrTotalChangeEdge\nEdges: 6\n" +
                        times(kInsertLine, 4) + "TCP time: Ellapsed Time: " + kTime + "4 Node update TCP\n",
                    [](const Harness&, const Harness& after) {
                        for (int x : {0, 1})
                            EXPECT_EQ(forestWeights(after.g, x), (std::vector<int>{3, 3, 3, 3})) << "node " << x;
                        for (int x : {2, 3})
                            EXPECT_EQ(forestWeights(after.g, x), (std::vector<int>{3, 3, 3})) << "node " << x;
                    }});
    rows.push_back({"empty batch", 4,
                    {{0, 1}, {1, 2}, {0, 2}, {2, 3}},
                    {},
                    std::string("TCPUpdateofMultiInsertMain Ellapsed Time: ") + kTime + "nbrTotalChangeEdge = 0\n",
                    std::string("insert time: Ellapsed Time: ") + kTime + "0 nbrTotalChangeEdge\nEdges: 0\n" +
                        "TCP time: Ellapsed Time: " + kTime + "0 Node update TCP\n",
                    [](const Harness& before, const Harness& after) {
                        EXPECT_TRUE(sameForests(before.g.Forest, after.g.Forest));
                        EXPECT_EQ(before.g.EdgePos.size(), after.g.EdgePos.size());
                    }});
    return rows;
}

TEST(TCPInsertEdgeCases, Table) {
    for (const auto& row : edgeCases()) {
        for (Driver d : {Driver::Multi, Driver::Batch}) {
            SCOPED_TRACE(std::string(row.name) + " / " + driverName(d));
            Harness before(row.n, row.edges), after(row.n, row.edges);
            auto console = after.apply(d, row.inserts);
            after.verify();
            const std::string& want = d == Driver::Multi ? row.multiOut : row.batchOut;
            if (!want.empty()) {
                EXPECT_EQ(maskTimes(console.first), want);
            }
            std::string errWant = d == Driver::Multi ? "" : "updating Truss\n";
            errWant += "new_edges.size() = " + std::to_string(row.inserts.size()) + "\n";
            EXPECT_EQ(console.second, errWant);
            row.check(before, after);
        }
    }
}

// ---- path search ----

// Forest over positions 0 .. n-1 given as (a, b, w) edges, each stored at both
// ends in the given order.
std::vector<std::vector<_WeightEdge>> forestOf(unsigned n, const std::vector<_WeightEdge>& edges) {
    std::vector<std::vector<_WeightEdge>> F(n);
    for (const auto& e : edges) {
        F[e.u].push_back({e.u, e.v, e.weight});
        F[e.v].push_back({e.v, e.u, e.weight});
    }
    return F;
}

TEST(DfsInForest, MillionPositionPathNeedsNoDeepRecursion) {
    const unsigned n = 1000000;
    std::vector<_WeightEdge> edges;
    edges.reserve(n - 1);
    for (unsigned i = 0; i + 1 < n; ++i) edges.push_back({i, i + 1, int(10 + i % 7)});
    edges[1000].weight = 2;
    edges[900000].weight = 2;  // as light, nearer the target
    auto F = forestOf(n, edges);
    InsertGraph g;
    std::pair<unsigned, unsigned> minEdge{7, 7};
    ASSERT_EQ(g.dfsInForest(F, 0, 0, n - 1, minEdge), 1);
    EXPECT_EQ(minEdge, std::make_pair(900000u, 1u));  // F[900000] = [to 899999, to 900001]
    ASSERT_EQ(g.dfsInForest(F, n - 1, n - 1, 0, minEdge), 1);
    EXPECT_EQ(minEdge, std::make_pair(1001u, 0u));  // from the far end: the 1000-1001 edge, seen at 1001
}

TEST(DfsInForest, BranchesParentAndUnreachable) {
    // 0 - 1 (5), 1 - 2 (3), 1 - 3 (4), 3 - 4 (4), 0 - 5 (1); 6 and 7 alone, joined to each other.
    auto F = forestOf(8, {{0, 1, 5}, {1, 2, 3}, {1, 3, 4}, {3, 4, 4}, {0, 5, 1}, {6, 7, 9}});
    InsertGraph g;
    struct Row {
        unsigned a, parent, target;
        int found;
        std::pair<unsigned, unsigned> minEdge;
    } rows[] = {
        {0, 0, 4, 1, {3, 1}},    // path 0-1-3-4: weights 5, 4, 4; the 4 nearest 4 is F[3][1]
        {4, 4, 0, 1, {3, 0}},    // back: 4-3-1-0, weights 4, 4, 5; the 4 nearest 0 is 3-1, seen at 3
        {2, 2, 5, 1, {0, 1}},    // 2-1-0-5: the 1 at the end
        {0, 1, 4, 0, {9, 9}},    // parent 1 blocks the only way
        {0, 0, 6, 0, {9, 9}},    // other tree
        {6, 6, 7, 1, {6, 0}},    // direct edge
    };
    for (const auto& r : rows) {
        std::pair<unsigned, unsigned> minEdge{9, 9};
        EXPECT_EQ(g.dfsInForest(F, r.a, r.parent, r.target, minEdge), r.found) << r.a << "->" << r.target;
        EXPECT_EQ(minEdge, r.minEdge) << r.a << "->" << r.target;
    }
}

// The unsupported operations throw the library's error, naming themselves.
TEST(InsertGraphUnsupported, StopNamingThemselves) {
    InsertGraph g;
    auto message = [](auto call) -> std::string {
        try {
            call();
        } catch (const kelo::Error& e) {
            return e.what();
        }
        return "(nothing thrown)";
    };
    EXPECT_THROW(g.updateForestOfInsert(nullptr, nullptr), kelo::Error);
    EXPECT_THROW(g.updateForestOfBatchInsertTwo(nullptr, nullptr), kelo::Error);
    const std::string one = message([&] { g.updateForestOfInsert(nullptr, nullptr); });
    const std::string two = message([&] { g.updateForestOfBatchInsertTwo(nullptr, nullptr); });
    EXPECT_NE(one.find("updateForestOfInsert"), std::string::npos) << one;
    EXPECT_NE(two.find("updateForestOfBatchInsertTwo"), std::string::npos) << two;
}

}  // namespace

// The batch driver's choice to rebuild forests instead of repairing them,
// forced at every size: first per node, then every forest at once. A node
// repaired prints one insertEdgesIntoExistingForest line, a whole rebuild
// prints its build line.
namespace {

// The first node whose forests differ between a and b (same node count),
// list for list and entry for entry, or -1.
long long firstDifferentForest(const InsertGraph& a, const InsertGraph& b) {
    for (std::size_t x = 0; x < a.Forest.size(); ++x) {
        const auto& fa = a.Forest[x];
        const auto& fb = b.Forest[x];
        bool same = fa.size() == fb.size();
        for (std::size_t p = 0; same && p < fa.size(); ++p) {
            same = fa[p].size() == fb[p].size();
            for (std::size_t i = 0; same && i < fa[p].size(); ++i)
                same = fa[p][i].u == fb[p][i].u && fa[p][i].v == fb[p][i].v && fa[p][i].weight == fb[p][i].weight;
        }
        if (!same) return static_cast<long long>(x);
    }
    return -1;
}

}  // namespace

// The batch driver's repairs against the work list written out pair by pair:
// every triangle of a changed edge whose weight moved (or that is new) gives
// (w, e), (u, id(v, w)), (v, id(u, w)), repeats kept; the pairs sorted by
// node, stably, and each node's run handed to updateForestOfBatchInsert. The
// driver turns the pairs into positions and weights while listing; its
// forests must be these entry for entry (both sorted heaviest first, stably).
TEST(TCPInsertDifferential, BatchRepairsAreThoseOfTheWorkListPairs) {
    const std::uint64_t never = ~std::uint64_t{0};
    auto sortAll = [](InsertGraph& g) {
        for (auto& F : g.Forest)
            for (auto& list : F) std::stable_sort(list.begin(), list.end(), _WeightEdge::trussDec);
    };
    for (const auto& rg : randomGraphs(truss_test::heavy() ? 6 : 2, 3)) {
        SCOPED_TRACE(rg.name);
        Harness driver(rg.n, rg.edges), pairs(rg.n, rg.edges);
        driver.g.rebuildMinimums = pairs.g.rebuildMinimums = kelo::tcp::RebuildMinimums{never, never};
        truss_test::Rng rng(std::hash<std::string>{}(rg.name) ^ 67);
        for (int round = 0; round < 4; ++round) {
            const Batch batch = makeInsertions(driver, round % 2 ? 7 : 25, rng);
            const auto console = driver.apply(Driver::Batch, batch);

            InsertGraph& g = pairs.g;
            std::vector<int> snapshot;
            std::vector<unsigned> ids, changed;
            g.flushTruss(snapshot, ids);
            {
                Console quiet;
                for (const auto& e : batch) {
                    const unsigned newId = static_cast<unsigned>(g.EdgePos.size());
                    g.UpdateTrussofInsert2(e.first, e.second, changed);
                    ids.insert(ids.end(), changed.begin(), changed.end());
                    if (g.EdgePos.size() > newId) ids.push_back(newId);
                }
            }
            std::sort(ids.begin(), ids.end());
            ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
            snapshot.resize(g.EdgePos.size(), 2147483647);
            Batch work;
            std::vector<std::pair<unsigned, unsigned>> triangles;
            for (unsigned e : ids) {
                const auto at = g.EdgePos[e];
                const unsigned u = at.first, v = g.Edges[u][at.second].node;
                g.TriangleListingXY(u, v, triangles);
                for (const auto& t : triangles) {
                    const auto& uw = g.Edges[u][t.first];
                    const auto& vw = g.Edges[v][t.second];
                    const int now = std::min({g.Edges[u][at.second].truss, uw.truss, vw.truss});
                    const int before = std::min({snapshot[e], snapshot[uw.id], snapshot[vw.id]});
                    if (snapshot[e] != 2147483647 && before == now) continue;
                    work.emplace_back(uw.node, e);
                    work.emplace_back(u, vw.id);
                    work.emplace_back(v, uw.id);
                }
            }
            std::stable_sort(work.begin(), work.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            EXPECT_NE(console.first.find("Edges: " + std::to_string(work.size()) + "\n"), std::string::npos)
                << console.first;
            {
                Console quiet;
                for (std::size_t i = 0; i < work.size();) {
                    std::size_t j = i;
                    while (j < work.size() && work[j].first == work[i].first) ++j;
                    g.updateForestOfBatchInsert(work.data() + i, work.data() + j);
                    i = j;
                }
            }
            for (const auto& e : batch) pairs.noteInserted(e.first, e.second);
            sortAll(driver.g);
            sortAll(g);
            ASSERT_EQ(driver.g.Forest.size(), g.Forest.size());
            const long long differs = firstDifferentForest(driver.g, g);
            ASSERT_EQ(differs, -1) << "forest of node " << differs << " differs after round " << round;
            driver.verify();
            if (testing::Test::HasFailure()) return;
        }
    }
}

TEST(TCPInsertDifferential, RebuildInsteadOfRepairKeepsExactIndex) {
    const std::uint64_t never = ~std::uint64_t{0};
    using Minimums = kelo::tcp::RebuildMinimums;
    // One repair unit per build unit: small graphs reach the rebuilds.
    for (const Minimums m : {Minimums{0, never, 1}, Minimums{never, 0, 1}}) {
        SCOPED_TRACE(m.node == 0 ? "per node" : "all");
        std::size_t rebuilt = 0;
        for (const auto& rg : randomGraphs(truss_test::heavy() ? 6 : 2, 3)) {
            SCOPED_TRACE(rg.name);
            Harness h(rg.n, rg.edges);
            h.g.rebuildMinimums = m;
            truss_test::Rng rng(std::hash<std::string>{}(rg.name) ^ 41);
            for (int round = 0; round < 4; ++round) {
                const auto console = h.apply(Driver::Batch, makeInsertions(h, round % 2 ? 6 : 20, rng));
                std::size_t repaired = 0;
                for (std::size_t at = console.first.find("insertEdgesIntoExistingForest"); at != std::string::npos;
                     at = console.first.find("insertEdgesIntoExistingForest", at + 1))
                    ++repaired;
                const std::size_t runsAt = console.first.find(" Node update TCP");
                ASSERT_NE(runsAt, std::string::npos) << console.first;
                const std::size_t runs = std::stoul(console.first.substr(console.first.rfind('\n', runsAt) + 1));
                rebuilt += console.first.find("TCP build Ellapsed Time") != std::string::npos ? runs : runs - repaired;
                h.verify();
                if (testing::Test::HasFailure()) return;
            }
        }
        EXPECT_GT(rebuilt, 0u);
    }
}

namespace {

// Threads for the library's parallel steps, even on small inputs, for the
// lifetime of the object.
struct LibraryThreads {
    explicit LibraryThreads(int n) {
        kelo::par::setThreads(n);
        kelo::par::setEvenForSmallInputs(true);
    }
    ~LibraryThreads() {
        kelo::par::setThreads(1);
        kelo::par::setEvenForSmallInputs(false);
    }
};

// The console without its timing lines (processor seconds differ from run to run).
std::string withoutTimes(const std::string& text) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string l = text.substr(at, end - at);
        if (l.find("Ellapsed Time") == std::string::npos) out += l;
        at = end;
    }
    return out;
}

}  // namespace

// The batch driver on one thread and on four (listing, per-node rebuilds,
// repairs of independent nodes and the final sort all threaded): the same
// console and the same forests entry for entry, on every path of the
// repair-or-rebuild choice; and every path gives the same truss numbers and
// exact forests, sorted heaviest first.
TEST(TCPInsertThreads, BatchDriverIsTheSameOnOneAndFourThreads) {
    const std::uint64_t never = ~std::uint64_t{0};
    using Minimums = kelo::tcp::RebuildMinimums;
    const std::vector<std::pair<const char*, Minimums>> paths{
        {"repair", Minimums{never, never}}, {"per node", Minimums{0, never, 1}}, {"all", Minimums{never, 0, 1}}};
    for (const auto& rg : randomGraphs(truss_test::heavy() ? 4 : 1, 3)) {
        SCOPED_TRACE(rg.name);
        std::vector<std::vector<int>> trussOfPath;
        for (const auto& path : paths) {
            SCOPED_TRACE(path.first);
            Harness one(rg.n, rg.edges), four(rg.n, rg.edges);
            one.g.rebuildMinimums = four.g.rebuildMinimums = path.second;
            truss_test::Rng rng(std::hash<std::string>{}(rg.name) ^ 53);
            for (int round = 0; round < 3; ++round) {
                const Batch batch = makeInsertions(one, round == 1 ? 40 : 12, rng);
                const auto c1 = one.apply(Driver::Batch, batch);
                std::pair<std::string, std::string> c4;
                {
                    LibraryThreads threads(4);
                    c4 = four.apply(Driver::Batch, batch);
                }
                EXPECT_EQ(withoutTimes(c1.first), withoutTimes(c4.first));
                EXPECT_EQ(c1.second, c4.second);
                ASSERT_EQ(one.g.Forest.size(), four.g.Forest.size());
                const long long differs = firstDifferentForest(one.g, four.g);
                ASSERT_EQ(differs, -1) << "forest of node " << differs << " differs after round " << round;
                four.verify();
                if (testing::Test::HasFailure()) return;
            }
            std::vector<int> truss;
            for (const auto& e : one.edges()) truss.push_back(one.trussOf(e.first, e.second));
            trussOfPath.push_back(truss);
        }
        EXPECT_EQ(trussOfPath[0], trussOfPath[1]);
        EXPECT_EQ(trussOfPath[0], trussOfPath[2]);
    }
}
