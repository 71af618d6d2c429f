// TCP index repair after deletions: both drivers against a full recomputation
// of the truss numbers and a fresh check of every forest, on seeded random
// graphs and deletion batches; then the single repairs on small fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "graph/DynamicGraph.h"
#include "tcp/RepairOrRebuild.h"
#include "par/Threads.h"
#include "dyn_fixtures.h"
#include "graph_gen.h"
#include "tcp_graphs.h"
#include "tcp_validator.h"
#include "test_support.h"
#include "truss_oracle.h"

namespace {

using truss_test::EdgeList;
using Batch = std::vector<std::pair<unsigned, unsigned>>;
constexpr unsigned kNone = 0xFFFFFFFFu;

struct Console {
    std::string out, err;
};

// Runs f with stdout and stderr captured (the drivers print timings).
Console captured(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    f();
    Console c;
    c.out = testing::internal::GetCapturedStdout();
    c.err = testing::internal::GetCapturedStderr();
    return c;
}

void buildIndexed(kelo::DynamicGraph& g, int n, const EdgeList& edges) {
    captured([&] { loadGraphFromEdges(g, n, edges, truss_test::trussOracle(n, edges)); });
    g.Forest.assign(g.Edges.size(), {});
    captured([&] { g.BuildTCPGraphInside(); });
}

unsigned positionOf(const kelo::DynamicGraph& g, unsigned x, unsigned y) {
    const auto& l = g.NbrPos[x];
    auto it = std::lower_bound(l.begin(), l.end(), std::make_pair(y, 0u),
                               [](const std::pair<unsigned, unsigned>& a, const std::pair<unsigned, unsigned>& b) {
                                   return a.first < b.first;
                               });
    return it != l.end() && it->first == y ? it->second : kNone;
}

// Truss numbers equal a full recomputation on `live`, the graph holds exactly
// `live`, and every forest passes the validator.
void expectExact(const kelo::DynamicGraph& g, int n, const EdgeList& live, const std::string& where) {
    SCOPED_TRACE(where);
    const std::vector<int> truss = truss_test::trussOracle(n, live);
    std::size_t liveInGraph = 0;
    for (std::size_t x = 0; x < g.Edges.size(); ++x)
        for (const auto& e : g.Edges[x])
            if (e.id != kNone && x < e.node) ++liveInGraph;
    ASSERT_EQ(liveInGraph, live.size());
    int wrong = 0;
    for (std::size_t i = 0; i < live.size(); ++i) {
        const unsigned a = live[i].first, b = live[i].second;
        const unsigned pa = positionOf(g, a, b);
        ASSERT_NE(pa, kNone) << a << "-" << b;
        if (g.Edges[a][pa].truss != truss[i] && ++wrong <= 5)
            ADD_FAILURE() << "truss of " << a << "-" << b << " is " << g.Edges[a][pa].truss << ", expected "
                          << truss[i];
    }
    ASSERT_EQ(wrong, 0);
    checkTCPIndex(g, ListOrder::HeaviestFirst);
}

void dropFromLive(EdgeList& live, const Batch& batch) {
    std::set<std::pair<int, int>> gone;
    for (const auto& d : batch) {
        gone.insert({int(d.first), int(d.second)});
        gone.insert({int(d.second), int(d.first)});
    }
    live.erase(std::remove_if(live.begin(), live.end(), [&](const std::pair<int, int>& e) { return gone.count(e); }),
               live.end());
}

// A deletion batch of about k edges mixing four kinds: uniform picks, edges in
// the most triangles, edges of the highest truss (their loss cascades across
// levels) and all edges of one busy node (it loses many neighbours at once).
Batch pickBatch(kelo::DynamicGraph& g, int n, const EdgeList& live, int k, truss_test::Rng& rng) {
    std::set<std::pair<int, int>> chosen;
    auto take = [&](std::pair<int, int> e) {
        if (static_cast<int>(chosen.size()) < k) chosen.insert(e);
    };
    if (live.empty()) return {};
    std::vector<std::pair<unsigned, unsigned>> tri;
    std::vector<std::pair<std::size_t, std::size_t>> bySupport;
    for (std::size_t i = 0; i < live.size(); ++i) {
        g.TriangleListingXY(live[i].first, live[i].second, tri);
        bySupport.emplace_back(tri.size(), i);
    }
    std::sort(bySupport.rbegin(), bySupport.rend());
    const std::vector<int> truss = truss_test::trussOracle(n, live);
    std::vector<std::pair<int, std::size_t>> byTruss;
    for (std::size_t i = 0; i < live.size(); ++i) byTruss.emplace_back(truss[i], i);
    std::sort(byTruss.rbegin(), byTruss.rend());

    const std::size_t top = std::max<std::size_t>(1, live.size() / 8);
    for (int i = 0; i < k / 4; ++i) take(live[bySupport[rng.below(top)].second]);
    for (int i = 0; i < k / 4; ++i) take(live[byTruss[rng.below(top)].second]);
    const int hub = live[bySupport[0].second].first;
    for (const auto& e : live)
        if ((e.first == hub || e.second == hub) && rng.below(2) == 0) take(e);
    while (static_cast<int>(chosen.size()) < std::min<int>(k, live.size())) take(live[rng.below(live.size())]);

    Batch batch;
    for (const auto& e : chosen) batch.emplace_back(e.first, e.second);
    // Deterministic shuffle so the kinds interleave.
    for (std::size_t i = batch.size(); i > 1; --i) std::swap(batch[i - 1], batch[rng.below(i)]);
    return batch;
}

// Dense cliques on disjoint node sets, joined pairwise by a few edges that
// close triangles across (bridges between dense parts).
EdgeList bridgedCliques(std::uint64_t seed, EdgeList& bridges) {
    truss_test::Rng rng(seed);
    EdgeList edges;
    std::vector<std::vector<int>> parts;
    int next = 0;
    for (int c = 0; c < 4; ++c) {
        const int size = 5 + static_cast<int>(rng.below(4));
        std::vector<int> nodes;
        for (int i = 0; i < size; ++i) nodes.push_back(next++);
        for (int i = 0; i < size; ++i)
            for (int j = i + 1; j < size; ++j) edges.emplace_back(nodes[i], nodes[j]);
        parts.push_back(nodes);
    }
    for (std::size_t c = 0; c + 1 < parts.size(); ++c)
        for (int b = 0; b < 3; ++b) {
            const int a = parts[c][rng.below(parts[c].size())];
            const int x = parts[c + 1][rng.below(parts[c + 1].size())];
            const int y = parts[c + 1][rng.below(parts[c + 1].size())];
            bridges.emplace_back(a, x);
            if (y != x) bridges.emplace_back(a, y);
        }
    EdgeList all = edges;
    all.insert(all.end(), bridges.begin(), bridges.end());
    bridges = truss_test::simplify(bridges);
    return truss_test::simplify(all);
}

enum class Driver { Batch, OneByOne };

void runDriver(kelo::DeleteGraph& g, Driver d, Batch& batch) {
    captured([&] {
        if (d == Driver::Batch)
            g.UpdateTCPofDelete(batch, "", 0);
        else
            g.TCPUpdateofMultiDeleteMain(batch, "", 0);
    });
}

// Inserts through the insertion drivers, on the same graph object that runs
// the deletion repairs.
void insertThroughDriver(kelo::DeleteGraph& g, bool batch, Batch& edges) {
    captured([&] {
        if (batch)
            g.UpdateTCPofInsert(edges, "", 0);
        else
            g.TCPUpdateofMultiInsertMain(edges, "", 0);
    });
}

struct RandomCase {
    const char* name;
    std::function<EdgeList(std::uint64_t)> make;
};

std::vector<RandomCase> randomCases() {
    return {
        {"erdosRenyi", [](std::uint64_t s) { return truss_test::erdosRenyi(60, 420, s); }},
        {"prefAttachment", [](std::uint64_t s) { return truss_test::prefAttachment(90, 5, s); }},
        {"rmat", [](std::uint64_t s) { return truss_test::rmat(7, 6, s); }},
        {"cliqueRich", [](std::uint64_t s) { return truss_test::cliqueRich(70, 9, 9, s); }},
        {"denser erdosRenyi", [](std::uint64_t s) { return truss_test::erdosRenyi(150, 1800, s); }},
        {"larger rmat", [](std::uint64_t s) { return truss_test::rmat(9, 8, s); }},
        {"larger cliqueRich", [](std::uint64_t s) { return truss_test::cliqueRich(200, 30, 12, s); }},
    };
}

// Several batches in a row on one graph through one driver, checking after
// every call.
void sweep(Driver driver, int seeds, int batches, int batchSize,
           const kelo::tcp::RebuildMinimums& minimums = kelo::tcp::RebuildMinimums{}) {
    for (const auto& rc : randomCases()) {
        for (int s = 0; s < seeds; ++s) {
            const std::uint64_t seed = 1000 + 17 * s + 101 * batchSize + (driver == Driver::Batch ? 0 : 5);
            EdgeList live = rc.make(seed);
            const int n = truss_test::nodeBound(live);
            kelo::DeleteGraph g;
            buildIndexed(g, n, live);
            g.rebuildMinimums = minimums;
            truss_test::Rng rng(seed * 31 + 7);
            for (int b = 0; b < batches && !live.empty(); ++b) {
                Batch batch = pickBatch(g, n, live, batchSize, rng);
                runDriver(g, driver, batch);
                dropFromLive(live, batch);
                expectExact(g, n, live,
                            std::string(rc.name) + " seed " + std::to_string(seed) + " batch " + std::to_string(b));
                if (testing::Test::HasFailure()) return;
            }
        }
    }
}

TEST(TCPDeleteDifferential, BatchDriverKeepsExactIndexOnRandomGraphs) {
    sweep(Driver::Batch, truss_test::heavy() ? 60 : 8, 4, 30);
}

TEST(TCPDeleteDifferential, OneByOneDriverKeepsExactIndexOnRandomGraphs) {
    sweep(Driver::OneByOne, truss_test::heavy() ? 60 : 8, 4, 30);
}

// Batches that take a large share of the graph at once.
TEST(TCPDeleteDifferential, LargeBatchesOnRandomGraphs) {
    sweep(Driver::Batch, truss_test::heavy() ? 30 : 4, 2, 160);
    sweep(Driver::OneByOne, truss_test::heavy() ? 30 : 4, 2, 160);
}

TEST(TCPDeleteDifferential, BridgesBetweenDenseParts) {
    for (Driver driver : {Driver::Batch, Driver::OneByOne})
        for (std::uint64_t seed = 1; seed <= 4; ++seed) {
            EdgeList bridges;
            EdgeList live = bridgedCliques(seed, bridges);
            const int n = truss_test::nodeBound(live);
            kelo::DeleteGraph g;
            buildIndexed(g, n, live);
            // First the bridges, then one clique edge beside each bridge end.
            Batch batch;
            for (const auto& e : bridges) batch.emplace_back(e.first, e.second);
            runDriver(g, driver, batch);
            dropFromLive(live, batch);
            expectExact(g, n, live, "bridges seed " + std::to_string(seed));
            truss_test::Rng rng(seed);
            Batch second = pickBatch(g, n, live, 12, rng);
            runDriver(g, driver, second);
            dropFromLive(live, second);
            expectExact(g, n, live, "after bridges seed " + std::to_string(seed));
        }
}

// Peeling a clique edge by edge drops truss numbers across many levels inside
// one batch, and a triangle can lose weight through several of its edges.
TEST(TCPDeleteDifferential, CliquePeeledInOneBatch) {
    for (Driver driver : {Driver::Batch, Driver::OneByOne}) {
        EdgeList live;
        for (int i = 0; i < 9; ++i)
            for (int j = i + 1; j < 9; ++j) live.emplace_back(i, j);
        live.emplace_back(0, 9);
        live.emplace_back(1, 9);
        kelo::DeleteGraph g;
        buildIndexed(g, 10, live);
        Batch batch;
        truss_test::Rng rng(5);
        EdgeList pool(live.begin(), live.end() - 2);
        for (int i = 0; i < 14; ++i) {
            const std::size_t k = rng.below(pool.size());
            batch.emplace_back(pool[k].first, pool[k].second);
            pool.erase(pool.begin() + k);
        }
        runDriver(g, driver, batch);
        dropFromLive(live, batch);
        expectExact(g, 10, live, driver == Driver::Batch ? "batch" : "one by one");
    }
}

// Insertions through the insertion drivers between deletion batches, including
// pairs deleted, inserted again and deleted again: the node then holds an old
// tombstone and a newer entry for the same neighbour.
TEST(TCPDeleteDifferential, MixedInsertionsAndDeletions) {
    for (Driver driver : {Driver::Batch, Driver::OneByOne})
        for (std::uint64_t seed = 3; seed < 6; ++seed) {
            EdgeList live = truss_test::cliqueRich(50, 7, 8, seed);
            const int n = truss_test::nodeBound(live);
            kelo::DeleteGraph g;
            buildIndexed(g, n, live);
            truss_test::Rng rng(seed + 100);
            for (int round = 0; round < 3; ++round) {
                Batch batch = pickBatch(g, n, live, 15, rng);
                runDriver(g, driver, batch);
                dropFromLive(live, batch);
                expectExact(g, n, live, "deletions, round " + std::to_string(round));
                // Put back half of the deleted pairs and a few new ones.
                EdgeList added;
                for (std::size_t i = 0; i < batch.size(); i += 2) added.emplace_back(batch[i].first, batch[i].second);
                for (int i = 0; i < 5; ++i) {
                    const int a = static_cast<int>(rng.below(n)), b = static_cast<int>(rng.below(n));
                    if (a != b && positionOf(g, a, b) == kNone) added.emplace_back(a, b);
                }
                Batch ins;
                for (const auto& e : truss_test::simplify(added))
                    if (positionOf(g, e.first, e.second) == kNone) {
                        ins.emplace_back(e.first, e.second);
                        live.push_back(e);
                    }
                insertThroughDriver(g, round % 2 == 0, ins);
                expectExact(g, n, live, "insertions, round " + std::to_string(round));
                // Delete again what was just put back, and more.
                Batch again = ins;
                Batch more = pickBatch(g, n, live, 6, rng);
                for (const auto& e : more)
                    if (std::find(again.begin(), again.end(), e) == again.end() &&
                        std::find(again.begin(), again.end(), std::make_pair(e.second, e.first)) == again.end())
                        again.push_back(e);
                runDriver(g, driver, again);
                dropFromLive(live, again);
                expectExact(g, n, live, "deleted again, round " + std::to_string(round));
                if (testing::Test::HasFailure()) return;
            }
        }
}

TEST(TCPDeleteDifferential, RealGraphSample) {
    const std::string dir = truss_test::dataDir();
    if (dir.empty()) GTEST_SKIP() << "no shared data";
    FILE* f = std::fopen((dir + "/CA-GrQc.txt").c_str(), "r");
    if (!f) GTEST_SKIP() << "CA-GrQc.txt missing";
    EdgeList raw;
    int a, b;
    while (std::fscanf(f, "%d %d", &a, &b) == 2) raw.emplace_back(a, b);
    std::fclose(f);
    EdgeList live = truss_test::simplify(raw);
    const int n = truss_test::nodeBound(live);
    for (Driver driver : {Driver::Batch, Driver::OneByOne}) {
        EdgeList cur = live;
        kelo::DeleteGraph g;
        buildIndexed(g, n, cur);
        truss_test::Rng rng(driver == Driver::Batch ? 11 : 12);
        Batch batch = pickBatch(g, n, cur, 60, rng);
        runDriver(g, driver, batch);
        dropFromLive(cur, batch);
        expectExact(g, n, cur, "CA-GrQc");
    }
}

// Small graphs where a batch repair can go wrong, each run through both
// drivers. A step either deletes its pairs through the driver or inserts them
// through the one-by-one insertion driver.
TEST(TCPDeleteDifferential, BatchRepairCornerCases) {
    struct Step {
        bool insert;
        Batch pairs;
    };
    auto clique = [](std::vector<int> nodes, EdgeList& out) {
        for (std::size_t i = 0; i < nodes.size(); ++i)
            for (std::size_t j = i + 1; j < nodes.size(); ++j) out.emplace_back(nodes[i], nodes[j]);
    };
    EdgeList triangle = {{0, 1}, {0, 2}, {1, 2}};
    // Node 0 sees a K3 (1, 2, 3) and a K4 (4 .. 7) in its neighbourhood.
    EdgeList twoTrees;
    clique({0, 1, 2, 3}, twoTrees);
    clique({0, 4, 5, 6, 7}, twoTrees);
    // 0-1 in a K5 with 2, 3, 4; 0-8 and 1-8 in two other K5s: peeling the
    // first K5 takes 0-1 from 5 to 3 while the triangle 0-1-8 keeps its
    // other two edges at 5.
    EdgeList threeCliques;
    clique({0, 1, 2, 3, 4}, threeCliques);
    clique({0, 8, 9, 10, 11}, threeCliques);
    clique({1, 8, 12, 13, 14}, threeCliques);
    EdgeList k4;
    clique({0, 1, 2, 3}, k4);
    struct Row {
        const char* name;
        EdgeList edges;
        std::vector<Step> steps;
    } rows[] = {
        {"a triangle loses two edges at once: no triangle is left to list", triangle, {{false, {{0, 1}, {0, 2}}}}},
        {"a node loses neighbours in two trees of its forest", twoTrees, {{false, {{0, 1}, {0, 4}, {0, 5}}}}},
        {"a triangle drops two levels through one changed edge", threeCliques,
         {{false, {{2, 3}, {2, 4}, {3, 4}}}}},
        {"a pair listed twice: the second is no longer an edge", k4, {{false, {{0, 1}, {2, 3}, {1, 0}}}}},
        {"a pair deleted, inserted again and deleted again", k4,
         {{false, {{0, 1}}}, {true, {{0, 1}}}, {false, {{0, 1}, {2, 3}}}}},
    };
    for (Driver driver : {Driver::Batch, Driver::OneByOne})
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(r.name) + (driver == Driver::Batch ? " (batch)" : " (one by one)"));
            EdgeList live = r.edges;
            const int n = truss_test::nodeBound(live);
            kelo::DeleteGraph g;
            buildIndexed(g, n, live);
            int k = 0;
            for (Step st : r.steps) {
                if (st.insert) {
                    insertThroughDriver(g, false, st.pairs);
                    for (const auto& e : st.pairs) live.emplace_back(e.first, e.second);
                } else {
                    runDriver(g, driver, st.pairs);
                    dropFromLive(live, st.pairs);
                }
                expectExact(g, n, live, "step " + std::to_string(k++));
            }
        }
}

// ---------------------------------------------------------------- fixtures

// K5 on 0..4, plus node 5 closing the triangle 0-1-5, plus the pendant edge 4-6.
EdgeList smallFixture() {
    EdgeList e;
    for (int i = 0; i < 5; ++i)
        for (int j = i + 1; j < 5; ++j) e.emplace_back(i, j);
    e.emplace_back(0, 5);
    e.emplace_back(1, 5);
    e.emplace_back(4, 6);
    return e;
}

TEST(TCPDeleteBridge, FindBridgePruneCases) {
    kelo::DeleteGraph g;
    buildIndexed(g, 7, smallFixture());
    auto P = [&](unsigned v) { return positionOf(g, 0, v); };
    auto comp = [&](std::vector<unsigned> nodes) {
        kelo::DeleteGraph::ComponentList l;
        for (unsigned v : nodes) l.emplace_back(g.Edges[0][P(v)].truss, P(v));
        return l;
    };
    struct Row {
        const char* name;
        std::vector<unsigned> first, second;
        bool bounded;
        int wIn;
        unsigned p, q;  // expected, as node ids (kNone: untouched)
        int w;
    } rows[] = {
        {"single triangle", {5}, {1}, true, -1, 5, 1, 3},
        {"second shorter: p still from first", {1, 2}, {5}, true, -1, 1, 5, 3},
        {"empty shorter list, bounded", {}, {1, 2}, true, 4, kNone, kNone, -1},
        {"empty shorter list, unbounded", {}, {1, 2}, false, 4, kNone, kNone, 4},
        {"equal maximal weights: first in scan order", {2}, {3, 4}, false, -1, 2, 3, 5},
        {"no joining triangle", {5}, {3, 4}, false, -1, kNone, kNone, -1},
        {"bound reached early", {2, 5}, {1, 3}, true, 5, 2, 1, 5},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto first = comp(r.first), second = comp(r.second);
        unsigned p = 777, q = 777;
        int w = r.wIn;
        g.findBridgePrune(0, first, second, p, q, w, r.bounded);
        EXPECT_EQ(w, r.w);
        EXPECT_EQ(p, r.p == kNone ? 777u : P(r.p));
        EXPECT_EQ(q, r.q == kNone ? 777u : P(r.q));
    }
}

// The older form reads positions from the first members, keeps w's entry as
// the bound, and answers like the pruned search where the maximum is unique.
TEST(TCPDeleteBridge, FindBridgeCases) {
    kelo::DeleteGraph g;
    buildIndexed(g, 7, smallFixture());
    auto P = [&](unsigned v) { return positionOf(g, 0, v); };
    auto list = [&](std::vector<unsigned> nodes) {
        std::vector<std::pair<unsigned, unsigned>> l;
        for (unsigned v : nodes) l.emplace_back(P(v), 12345u);  // the second member is not read
        return l;
    };
    struct Row {
        const char* name;
        std::vector<unsigned> first, second;
        int wIn;
        unsigned p, q;  // expected, as node ids (kNone: untouched)
        int w;
    } rows[] = {
        {"single triangle", {5}, {1}, -1, 5, 1, 3},
        {"second shorter: p still from first", {1, 2}, {5}, -1, 1, 5, 3},
        {"empty shorter list: w kept", {}, {1, 2}, 4, kNone, kNone, 4},
        {"equal maximal weights: first in scan order", {2}, {3, 4}, -1, 2, 3, 5},
        {"no joining triangle", {5}, {3, 4}, -1, kNone, kNone, -1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto first = list(r.first), second = list(r.second);
        unsigned p = 777, q = 777;
        int w = r.wIn;
        g.findBridge(0, first, second, p, q, w);
        EXPECT_EQ(w, r.w);
        EXPECT_EQ(p, r.p == kNone ? 777u : P(r.p));
        EXPECT_EQ(q, r.q == kNone ? 777u : P(r.q));
    }
}

// Forest edge between the positions of y and z in x's forest, or -1.
int forestWeight(kelo::DynamicGraph& g, unsigned x, unsigned y, unsigned z) {
    const unsigned i = g.findEdgeInForeset(x, y, z, true);
    if (i == kNone) return -1;
    return g.Forest[x][positionOf(g, x, y)][i].weight;
}

TEST(TCPDeleteRepair, UpdateDeleteEdgeFromForestCases) {
    kelo::DeleteGraph g;
    buildIndexed(g, 7, smallFixture());
    // Pick a forest edge of node 0 between two clique neighbours.
    unsigned y = kNone, z = kNone;
    for (unsigned a = 1; a <= 4 && y == kNone; ++a)
        for (unsigned b = a + 1; b <= 4; ++b)
            if (forestWeight(g, 0, a, b) == 5) {
                y = a;
                z = b;
                break;
            }
    ASSERT_NE(y, kNone);
    // Nothing fell: the forest keeps a weight-5 edge joining the two sides.
    EXPECT_TRUE(g.updateDeleteEdgeFromForest(0, y, z));
    checkTCPIndex(g);
    // Not applicable: no forest edge, a non-neighbour, a dead edge.
    unsigned ny = kNone, nz = kNone;
    for (unsigned a = 1; a <= 4 && ny == kNone; ++a)
        for (unsigned b = a + 1; b <= 4; ++b)
            if (forestWeight(g, 0, a, b) == -1) {
                ny = a;
                nz = b;
                break;
            }
    ASSERT_NE(ny, kNone);
    const auto before = g.Forest;
    EXPECT_FALSE(g.updateDeleteEdgeFromForest(0, ny, nz));
    EXPECT_FALSE(g.updateDeleteEdgeFromForest(0, 1, 6));
    g.deleteEdge(5, 1);
    EXPECT_FALSE(g.updateDeleteEdgeFromForest(0, 5, 1));
    EXPECT_EQ(g.Forest.size(), before.size());
    for (std::size_t x = 0; x < before.size(); ++x) {
        ASSERT_EQ(g.Forest[x].size(), before[x].size());
        for (std::size_t a = 0; a < before[x].size(); ++a) EXPECT_EQ(g.Forest[x][a].size(), before[x][a].size());
    }
}

// The weight update spelled out with the primitives: lower the forest edge,
// walk both of its trees at the level above, and search the bridge from them
// (findBridgePrune); an equally heavy bridge or heavier replaces the edge.
bool updateByWholeTrees(kelo::DeleteGraph& g, unsigned x, unsigned y, unsigned z) {
    const unsigned sy = positionOf(g, x, y), sz = positionOf(g, x, z), yz = positionOf(g, y, z);
    if (sy == kNone || sz == kNone || yz == kNone) return false;
    auto& F = g.Forest[x];
    if (sy >= F.size() || sz >= F.size()) return false;
    const unsigned iy = g.findEdgeInForeset(x, sy, sz, false), iz = g.findEdgeInForeset(x, sz, sy, false);
    if (iy == kNone || iz == kNone) return false;
    const int current = std::min({g.Edges[x][sy].truss, g.Edges[x][sz].truss, g.Edges[y][yz].truss});
    if (F[sy][iy].weight == current) return true;
    const int lowered = std::min(F[sy][iy].weight - 1, current), w = lowered + 1;
    F[sy][iy].weight = lowered;
    F[sz][iz].weight = lowered;
    std::vector<std::pair<int, unsigned>> treeZ, treeY;
    g.expandLvlK_e(x, sz, w, treeZ);
    g.expandLvlK_e(x, sy, w, treeY);
    unsigned p = kNone, q = kNone;
    int best = -1;
    g.findBridgePrune(x, treeZ, treeY, p, q, best, false, w);
    if (w > best) return true;
    g.removeEdgefromForest(x, sy, iy);
    g.removeEdgefromForest(x, sz, g.findEdgeInForeset(x, sz, sy, false));
    g.insertEdgeIntoForest(x, p, q, best, false);
    return true;
}

// Kn (n = 7 and 8) with node 0's forest laid by hand as the path 1-2-...
// (all weight n), then one edge y-z of the path lowered to 3: the two trees
// left (every split of the path, both ways round, equal sizes among them)
// are joined by several bridges of weight n, and which one comes back
// depends on the tree searched from (the smaller; on equal sizes the one of z).
TEST(TCPDeleteRepair, WeightUpdateSearchesFromTheSmallerTree) {
    for (const unsigned kNodes : {7u, 8u}) {
        for (unsigned a = 1; a + 1 < kNodes; ++a) {
            for (const bool flip : {false, true}) {
                const unsigned y = flip ? a + 1 : a, z = flip ? a : a + 1;
                SCOPED_TRACE("lowered " + std::to_string(y) + "-" + std::to_string(z));
                std::vector<std::vector<kelo::_WeightEdge>> forests[2];
                bool answers[2];
                for (int way = 0; way < 2; ++way) {
                    kelo::DeleteGraph g;
                    EdgeList clique;
                    for (unsigned i = 0; i < kNodes; ++i)
                        for (unsigned j = i + 1; j < kNodes; ++j) clique.emplace_back(i, j);
                    buildIndexed(g, kNodes, clique);
                    for (auto& list : g.Forest[0]) list.clear();
                    for (unsigned i = 1; i + 1 < kNodes; ++i)
                        g.insertEdgeIntoForest(0, positionOf(g, 0, i), positionOf(g, 0, i + 1), int(kNodes), false);
                    g.Edges[y][positionOf(g, y, z)].truss = 3;
                    g.Edges[z][positionOf(g, z, y)].truss = 3;
                    answers[way] = way == 0 ? updateByWholeTrees(g, 0, y, z) : g.updateDeleteEdgeFromForest(0, y, z);
                    forests[way] = g.Forest[0];
                    EXPECT_EQ(g.findEdgeInForeset(0, y, z, true), kNone);
                }
                EXPECT_EQ(answers[1], answers[0]);
                EXPECT_TRUE(sameForest(forests[1], forests[0]));
            }
        }
    }
}

// The weight update walks only as much of the larger tree as its answer
// needs; answer and forest, list order included, are those of the search on
// both whole trees. Truss numbers fall by deletions whose forests are left
// alone, so the forests hold stale weights, then every forest edge is
// updated, one at a time, both ways from the same forest.
TEST(TCPDeleteRepair, WeightUpdateIsTheSearchOnBothWholeTrees) {
    std::vector<RandomCase> cases = randomCases();
    cases.push_back({"webLike", [](std::uint64_t s) { return truss_test::webLike(300, 3, 20, s); }});
    long long swapped = 0, calls = 0;
    for (const auto& rc : cases) {
        for (int s = 0; s < (truss_test::heavy() ? 10 : 2); ++s) {
            const std::uint64_t seed = 4400 + 13 * s;
            SCOPED_TRACE(std::string(rc.name) + " seed " + std::to_string(seed));
            EdgeList live = rc.make(seed);
            const int n = truss_test::nodeBound(live);
            kelo::DeleteGraph g;
            buildIndexed(g, n, live);
            truss_test::Rng rng(seed);
            for (int round = 0; round < 3 && !live.empty(); ++round) {
                std::vector<unsigned> changed;
                for (int d = 0; d < 4 && !live.empty(); ++d) {
                    const std::size_t i = rng.below(live.size());
                    g.UpdateTrussofDelete2(unsigned(live[i].first), unsigned(live[i].second), changed);
                    live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
                }
                for (unsigned x = 0; x < unsigned(n); ++x) {
                    std::vector<std::pair<unsigned, unsigned>> edges;  // by node id
                    for (std::size_t a = 0; a < g.Forest[x].size(); ++a)
                        for (const auto& e : g.Forest[x][a])
                            if (a < e.v) edges.emplace_back(g.Edges[x][a].node, g.Edges[x][e.v].node);
                    for (const auto& yz : edges) {
                        const auto before = g.Forest[x];
                        const bool want = updateByWholeTrees(g, x, yz.first, yz.second);
                        const auto wanted = g.Forest[x];
                        g.Forest[x] = before;
                        ASSERT_EQ(g.updateDeleteEdgeFromForest(x, yz.first, yz.second), want)
                            << "node " << x << " edge " << yz.first << "-" << yz.second;
                        ASSERT_TRUE(sameForest(g.Forest[x], wanted))
                            << "node " << x << " edge " << yz.first << "-" << yz.second;
                        ++calls;
                        if (!sameForest(before, wanted) && before[positionOf(g, x, yz.first)].size() != 0 &&
                            g.findEdgeInForeset(x, yz.first, yz.second, true) == kNone)
                            ++swapped;
                    }
                }
            }
        }
    }
    // The fixtures reach bridges that replace the lowered edge, not only lowerings.
    EXPECT_GT(swapped, 10);
    EXPECT_GT(calls, 1000);
}

TEST(TCPDeleteRepair, RemoveEdgeFromForestSplitsOrReconnects) {
    std::vector<unsigned> changed;
    // Node 0 sees the path 1-2-3 in its neighbourhood: once 2-3 is gone no
    // triangle joins the two sides, so the tree stays split.
    {
        EdgeList e = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {2, 3}};
        kelo::DeleteGraph g;
        buildIndexed(g, 4, e);
        ASSERT_EQ(forestWeight(g, 0, 2, 3), 3);
        g.UpdateTrussofDelete2(2, 3, changed);
        g.removeEdgeFromForest(0, 2, 3);
        EXPECT_EQ(forestWeight(g, 0, 2, 3), -1);
        EXPECT_EQ(forestWeight(g, 0, 1, 2), 3);
        EXPECT_EQ(forestWeight(g, 0, 1, 3), -1);
    }
    // In K4 the lost forest edge is replaced by the neighbourhood edge that was
    // left out of the forest, at its current weight.
    {
        EdgeList e = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
        kelo::DeleteGraph g;
        buildIndexed(g, 4, e);
        std::vector<std::pair<unsigned, unsigned>> in, out;
        for (auto pr : std::vector<std::pair<unsigned, unsigned>>{{1, 2}, {1, 3}, {2, 3}})
            (forestWeight(g, 0, pr.first, pr.second) == 4 ? in : out).push_back(pr);
        ASSERT_EQ(in.size(), 2u);
        ASSERT_EQ(out.size(), 1u);
        g.UpdateTrussofDelete2(in[0].first, in[0].second, changed);
        g.removeEdgeFromForest(0, in[0].first, in[0].second);
        EXPECT_EQ(forestWeight(g, 0, in[0].first, in[0].second), -1);
        EXPECT_EQ(forestWeight(g, 0, out[0].first, out[0].second), 3);
    }
}

TEST(TCPDeleteRepair, ConnectTwoComponentJoinsTheTreesAgain) {
    kelo::DeleteGraph g;
    buildIndexed(g, 7, smallFixture());
    // Cut one weight-5 forest edge of node 0 by hand, both copies.
    unsigned y = kNone, z = kNone;
    for (unsigned a = 1; a <= 4 && y == kNone; ++a)
        for (unsigned b = a + 1; b <= 4; ++b)
            if (forestWeight(g, 0, a, b) == 5) y = a, z = b;
    ASSERT_NE(y, kNone);
    const unsigned py = positionOf(g, 0, y), pz = positionOf(g, 0, z);
    g.removeEdgefromForest(0, py, g.findEdgeInForeset(0, py, pz, false));
    g.removeEdgefromForest(0, pz, g.findEdgeInForeset(0, pz, py, false));
    kelo::_WeightEdge added = g.connectTwoComponent(0, py, pz, 2);
    EXPECT_EQ(added.weight, 5);
    checkTCPIndex(g);
    // A side outside the forest (6 is no neighbour of 0): nothing joins.
    kelo::_WeightEdge none = g.connectTwoComponent(0, py, positionOf(g, 0, 6), 10);
    EXPECT_EQ(none.weight, -1);
    EXPECT_EQ(none.u, kNone);
    EXPECT_EQ(none.v, kNone);
}

TEST(TCPDeleteRepair, RemoveNodeFromForestXCases) {
    kelo::DeleteGraph g;
    buildIndexed(g, 7, smallFixture());
    const auto before = g.Forest;
    auto sameShape = [&](unsigned x) {
        if (g.Forest[x].size() != before[x].size()) return false;
        for (std::size_t a = 0; a < before[x].size(); ++a)
            if (g.Forest[x][a].size() != before[x][a].size()) return false;
        return true;
    };
    // v not a neighbour of x, and v a neighbour without forest edges: unchanged.
    Console c = captured([&] {
        g.removeNodeFromForestX(0, 6);
        g.removeNodeFromForestX(4, 6);
    });
    EXPECT_TRUE(sameShape(0));
    EXPECT_TRUE(sameShape(4));
    // Cutting 5 out of node 0 after the edge 0-5 is gone: 5 keeps no forest
    // edge and the clique neighbours stay one tree of weight-5 edges.
    std::vector<unsigned> changed;
    g.UpdateTrussofDelete2(0, 5, changed);
    g.removeNodeFromForestX(0, 5);
    g.removeNodeFromForestX(1, 5);
    g.removeNodeFromForestX(5, 0);
    checkTCPIndex(g);
    // A hundred calls hold exactly one multiple of one hundred.
    c = captured([&] {
        for (int i = 0; i < 100; ++i) g.removeNodeFromForestX(3, 6);
    });
    std::size_t lines = 0, at = 0;
    while ((at = c.err.find("profiling_nbs,profiling_edges_x_size = ", at)) != std::string::npos) ++lines, ++at;
    EXPECT_EQ(lines, 1u);
}

TEST(TCPDeleteRepair, ResortTrussBuildsThenFollowsChanges) {
    kelo::DeleteGraph g;
    buildIndexed(g, 7, smallFixture());
    std::vector<unsigned> ids = {0, 1, 2};
    g.resortTruss(ids);  // first call: build only
    ASSERT_EQ(g.NbrByTruss.size(), g.Edges.size());
    for (std::size_t x = 0; x < g.Edges.size(); ++x) {
        ASSERT_EQ(g.NbrByTruss[x].size(), g.Edges[x].size());
        EXPECT_TRUE(std::is_sorted(g.NbrByTruss[x].begin(), g.NbrByTruss[x].end()));
    }
    // Deleting 0-1 lowers the other K5 edges from 5 to 4 (K5 minus an edge is
    // a 4-truss) and 0-5, 1-5 to 2; node 2 has three edges lowered at once.
    std::vector<unsigned> changed;
    g.UpdateTrussofDelete2(0, 1, changed);
    g.resortTruss(changed);
    for (std::size_t x = 0; x < g.Edges.size(); ++x) {
        SCOPED_TRACE("node " + std::to_string(x));
        EXPECT_TRUE(std::is_sorted(g.NbrByTruss[x].begin(), g.NbrByTruss[x].end()));
        std::multiset<std::pair<int, unsigned>> want, have(g.NbrByTruss[x].begin(), g.NbrByTruss[x].end());
        for (const auto& e : g.Edges[x]) want.insert({e.truss, e.node});
        EXPECT_EQ(have, want);
    }
}

// ---------------------------------------------------------------- console

// Every decimal number with a fractional part (digits, '.', digits) becomes "T".
std::string squashTimes(const std::string& s) {
    auto digit = [&](std::size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; };
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t j = i;
        while (digit(j)) ++j;
        if (j > i && j < s.size() && s[j] == '.' && digit(j + 1)) {
            j += 1;
            while (digit(j)) ++j;
            out += 'T';
            i = j;
        } else if (j > i) {
            out.append(s, i, j - i);
            i = j;
        } else {
            out += s[i++];
        }
    }
    return out;
}

// The one-by-one driver's end rebuilds from its upper lists (kept in step
// with every deletion) are BuildTCPofNode's: the same console counts and the
// same forests entry for entry as rebuilding from the graph, after every run,
// on every kind of random graph, for runs of single and of many deletions.
TEST(TCPDeleteDifferential, EndRebuildsFromUpperListsAreThoseFromTheGraph) {
    const int seeds = truss_test::heavy() ? 12 : 2;
    for (const auto& rc : randomCases()) {
        for (int s = 0; s < seeds; ++s) {
            const std::uint64_t seed = 4000 + 13 * s;
            SCOPED_TRACE(std::string(rc.name) + " seed " + std::to_string(seed));
            EdgeList live = rc.make(seed);
            const int n = truss_test::nodeBound(live);
            kelo::DeleteGraph lists, graph;
            buildIndexed(lists, n, live);
            buildIndexed(graph, n, live);
            lists.deleteRepair.upperLists = 1;
            graph.deleteRepair.upperLists = 0;
            truss_test::Rng rng(seed);
            for (int round = 0; round < 3 && !live.empty(); ++round) {
                Batch batch = pickBatch(lists, n, live, round == 1 ? 1 : 25, rng), copy = batch;
                const Console a = captured([&] { lists.TCPUpdateofMultiDeleteMain(batch, "", 0); });
                const Console b = captured([&] { graph.TCPUpdateofMultiDeleteMain(copy, "", 0); });
                EXPECT_EQ(a.err, b.err);
                EXPECT_EQ(squashTimes(a.out), squashTimes(b.out));
                ASSERT_EQ(lists.Forest.size(), graph.Forest.size());
                for (std::size_t x = 0; x < lists.Forest.size(); ++x) {
                    const auto& f = lists.Forest[x];
                    const auto& g = graph.Forest[x];
                    ASSERT_EQ(f.size(), g.size()) << "forest of " << x;
                    for (std::size_t p = 0; p < f.size(); ++p) {
                        ASSERT_EQ(f[p].size(), g[p].size()) << "forest of " << x << ", position " << p;
                        for (std::size_t i = 0; i < f[p].size(); ++i) {
                            ASSERT_EQ(f[p][i].v, g[p][i].v) << "forest of " << x << ", position " << p;
                            ASSERT_EQ(f[p][i].weight, g[p][i].weight) << "forest of " << x << ", position " << p;
                        }
                    }
                }
                dropFromLive(live, batch);
                expectExact(lists, n, live, "round " + std::to_string(round));
                if (testing::Test::HasFailure()) return;
            }
        }
    }
}

TEST(TCPDeleteConsole, EmptyBatchPrintsEveryLineWithZeroCounts) {
    kelo::DeleteGraph g;
    buildIndexed(g, 7, smallFixture());
    Batch none;
    Console c = captured([&] { g.UpdateTCPofDelete(none, "", 0); });
    EXPECT_EQ(squashTimes(c.out),
              "update truss time: Ellapsed Time: T\n"
              "0 nbrTotalChangeEdge\n"
              "find candidate tcp Ellapsed Time: T\n"
              "remove query Ellapsed Time: T\n"
              "connectQuery Ellapsed Time: T\n"
              "0 Node adaptive rebuild TCP, T\n"
              "0 Node adaptive rebuild TCP, 0 Edge's TCP update\n"
              "tcp time: Ellapsed Time: T\n");
    EXPECT_EQ(c.err, "option_case_1_rebuild = 0\nremoveQuerySize = 0\nconnectQuerySize = 0\n");
    c = captured([&] { g.TCPUpdateofMultiDeleteMain(none, "", 0); });
    EXPECT_EQ(squashTimes(c.out), "update truss time: Ellapsed Time: T\n0 nbrTotalChangeEdge\n");
    EXPECT_EQ(c.err, "removeQuerySize = 0\nconnectQuerySize = 0\ninfo_nbr_Edge_update = 0\n");
}

std::string lineValue(const std::string& text, const std::string& key) {
    const std::size_t at = text.find(key + " = ");
    if (at == std::string::npos) return "?";
    const std::size_t from = at + key.size() + 3;
    return text.substr(from, text.find('\n', from) - from);
}

TEST(TCPDeleteConsole, QueryCountsFollowTheTrianglesOfTheDeletedEdge) {
    struct Row {
        const char* name;
        Driver driver;
        std::pair<unsigned, unsigned> edge;
        const char* removeQuerySize;
    } rows[] = {
        // 0-1 lies in 4 triangles: 2t removals in the batch driver, two rebuilds one by one.
        {"batch, four triangles", Driver::Batch, {0, 1}, "8"},
        {"one by one, four triangles", Driver::OneByOne, {0, 1}, "2"},
        {"batch, no triangle", Driver::Batch, {4, 6}, "0"},
        {"one by one, no triangle", Driver::OneByOne, {4, 6}, "0"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        kelo::DeleteGraph g;
        EdgeList live = smallFixture();
        buildIndexed(g, 7, live);
        // One reconnection per apex whose forest holds the lost pair.
        int connects = 0;
        for (unsigned w = 0; w < 7; ++w)
            if (positionOf(g, w, r.edge.first) != kNone && positionOf(g, w, r.edge.second) != kNone &&
                g.findEdgeInForeset(w, r.edge.first, r.edge.second, true) != kNone)
                ++connects;
        Batch batch = {r.edge};
        Console c = captured([&] {
            if (r.driver == Driver::Batch)
                g.UpdateTCPofDelete(batch, "", 0);
            else
                g.TCPUpdateofMultiDeleteMain(batch, "", 0);
        });
        EXPECT_EQ(lineValue(c.err, "removeQuerySize"), r.removeQuerySize);
        EXPECT_EQ(lineValue(c.err, "connectQuerySize"), std::to_string(connects));
        EXPECT_EQ(c.err.rfind("\r\t\t0", 0), 0u) << "progress at deletion index 0";
        dropFromLive(live, batch);
        expectExact(g, 7, live, r.name);
    }
}

TEST(TCPDeleteConsole, ProgressEveryTenthDeletion) {
    EdgeList live = truss_test::erdosRenyi(40, 200, 9);
    kelo::DeleteGraph g;
    buildIndexed(g, 40, live);
    Batch batch;
    for (int i = 0; i < 25; ++i) batch.emplace_back(live[i].first, live[i].second);
    Console c = captured([&] { g.UpdateTCPofDelete(batch, "", 0); });
    EXPECT_EQ(c.err.substr(0, c.err.find("option_case_1_rebuild")), "\r\t\t0\r\t\t10\r\t\t20");
}

}  // namespace

// The batch driver's choice to rebuild forests instead of repairing them,
// forced at every size: first per node, then every forest at once.
TEST(TCPDeleteDifferential, RebuildInsteadOfRepairKeepsExactIndex) {
    const std::uint64_t never = ~std::uint64_t{0};
    using Minimums = kelo::tcp::RebuildMinimums;
    for (const Minimums m : {Minimums{0, never}, Minimums{never, 0}}) {
        // The choice is taken: the console counts the rebuilt nodes.
        EdgeList live = truss_test::cliqueRich(200, 30, 12, 9);
        const int n = truss_test::nodeBound(live);
        kelo::DeleteGraph g;
        buildIndexed(g, n, live);
        g.rebuildMinimums = m;
        truss_test::Rng rng(5);
        Batch batch = pickBatch(g, n, live, 40, rng);
        const Console c = captured([&] { g.UpdateTCPofDelete(batch, "", 0); });
        dropFromLive(live, batch);
        expectExact(g, n, live, m.node == 0 ? "per node" : "all");
        const std::size_t at = c.out.find(" Node adaptive rebuild TCP");
        ASSERT_NE(at, std::string::npos) << c.out;
        EXPECT_GT(std::stoi(c.out.substr(c.out.rfind('\n', at) + 1)), 0) << c.out;
        sweep(Driver::Batch, truss_test::heavy() ? 30 : 3, 3, 30, m);
    }
}

// Both drivers on one thread and on four (per-node rebuilds, whole builds and
// the final sort threaded): the same console but for its timings and the same
// forests entry for entry, on the repair path and on both rebuild paths.
TEST(TCPDeleteThreads, DriversAreTheSameOnOneAndFourThreads) {
    const std::uint64_t never = ~std::uint64_t{0};
    using Minimums = kelo::tcp::RebuildMinimums;
    auto withoutTimes = [](const std::string& text) {
        std::string out;
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find('\n', at);
            end = end == std::string::npos ? text.size() : end + 1;
            const std::string l = text.substr(at, end - at);
            if (l.find("Ellapsed Time") == std::string::npos && l.find("TCP, ") == std::string::npos) out += l;
            at = end;
        }
        return out;
    };
    for (Driver driver : {Driver::Batch, Driver::OneByOne})
        for (const Minimums m : {Minimums{never, never}, Minimums{0, never}, Minimums{never, 0}}) {
            SCOPED_TRACE(std::string(driver == Driver::Batch ? "batch" : "one by one") +
                         (m.node == 0 ? ", per node" : m.full == 0 ? ", all" : ", repair"));
            EdgeList live = truss_test::cliqueRich(160, 24, 10, 4);
            const int n = truss_test::nodeBound(live);
            kelo::DeleteGraph one, four;
            buildIndexed(one, n, live);
            buildIndexed(four, n, live);
            one.rebuildMinimums = four.rebuildMinimums = m;
            truss_test::Rng rng(11);
            for (int round = 0; round < 2; ++round) {
                Batch batch = pickBatch(one, n, live, 30, rng), copy = batch;
                auto run = [&](kelo::DeleteGraph& g, Batch& b) {
                    return captured([&] {
                        if (driver == Driver::Batch)
                            g.UpdateTCPofDelete(b, "", 0);
                        else
                            g.TCPUpdateofMultiDeleteMain(b, "", 0);
                    });
                };
                const Console c1 = run(one, batch);
                kelo::par::setThreads(4);
                kelo::par::setEvenForSmallInputs(true);
                const Console c4 = run(four, copy);
                kelo::par::setThreads(1);
                kelo::par::setEvenForSmallInputs(false);
                EXPECT_EQ(withoutTimes(c1.out), withoutTimes(c4.out));
                EXPECT_EQ(c1.err, c4.err);
                ASSERT_EQ(one.Forest.size(), four.Forest.size());
                for (std::size_t x = 0; x < one.Forest.size(); ++x) {
                    const auto& a = one.Forest[x];
                    const auto& b = four.Forest[x];
                    bool same = a.size() == b.size();
                    for (std::size_t p = 0; same && p < a.size(); ++p) {
                        same = a[p].size() == b[p].size();
                        for (std::size_t i = 0; same && i < a[p].size(); ++i)
                            same = a[p][i].v == b[p][i].v && a[p][i].weight == b[p][i].weight;
                    }
                    ASSERT_TRUE(same) << "forest of node " << x << " differs after round " << round;
                }
                dropFromLive(live, batch);
                expectExact(four, n, live, "round " + std::to_string(round));
                if (testing::Test::HasFailure()) return;
            }
        }
}

// The drivers' change lists sorted and made unique: the same list as a sort
// and unique give, whether the ids are dense (a bit per id) or sparse.
TEST(TCPDeleteRepair, SortUniqueIdsIsSortThenUnique) {
    struct Row {
        const char* what;
        std::size_t count;
        std::uint64_t bound;
    } rows[] = {
        {"empty", 0, 1}, {"one id", 1, 1}, {"dense with repeats", 5000, 700}, {"dense, every id", 4000, 4000},
        {"around a word", 200, 130}, {"sparse", 300, 1000000}, {"near the top of the range", 50, 4294967295u},
    };
    truss_test::Rng rng(5);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<unsigned> ids;
        for (std::size_t i = 0; i < r.count; ++i) ids.push_back(static_cast<unsigned>(r.bound - 1 - rng.below(r.bound)));
        std::vector<unsigned> want = ids;
        std::sort(want.begin(), want.end());
        want.erase(std::unique(want.begin(), want.end()), want.end());
        kelo::sortUniqueIds(ids);
        EXPECT_EQ(ids, want);
    }
}
