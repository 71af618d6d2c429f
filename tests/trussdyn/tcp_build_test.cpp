// Construction of the TCP index: hand-made neighbourhoods with known forests,
// then every forest of random and real graphs against the independent
// validator.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "graph/DynamicGraph.h"
#include "dyn_fixtures.h"
#include "graph_gen.h"
#include "tcp_graphs.h"
#include "tcp_validator.h"
#include "test_support.h"
#include "truss_oracle.h"

using kelo::_WeightEdge;
using kelo::DynamicGraph;
using truss_test::EdgeList;

namespace {

std::vector<std::vector<_WeightEdge>> forestOf(std::initializer_list<std::vector<_WeightEdge>> lists) { return lists; }

std::string show(const std::vector<std::vector<_WeightEdge>>& F) {
    std::string s;
    for (std::size_t a = 0; a < F.size(); ++a) {
        s += std::to_string(a) + ":";
        for (const auto& e : F[a])
            s += " {" + std::to_string(e.u) + "," + std::to_string(e.v) + "," + std::to_string(e.weight) + "}";
        s += "\n";
    }
    return s;
}

void buildQuietly(DynamicGraph& g) {
    g.Forest.assign(g.Edges.size(), {});
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    g.BuildTCPGraphInside();
    ::testing::internal::GetCapturedStderr();
    ::testing::internal::GetCapturedStdout();
}

TEST(TCPBuild, ThreePairwiseAdjacentNeighbours) {
    DynamicGraph g;
    // x = 0; neighbours 1, 2, 3 at positions 0, 1, 2; weights 5 (1-2), 4 (1-3), 3 (2-3).
    insertGraph(g, 4, {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}, {9, 9, 9, 5, 4, 3});
    buildQuietly(g);
    auto want = forestOf({{{0, 1, 5}, {0, 2, 4}}, {{1, 0, 5}}, {{2, 0, 4}}});
    EXPECT_TRUE(sameForest(g.Forest[0], want)) << show(g.Forest[0]);
    checkTCPIndex(g);
}

TEST(TCPBuild, TriangleWeightIsSmallestTruss) {
    DynamicGraph g;
    // truss(x, y) = 5, truss(x, w) = 4, truss(y, w) = 6, x = 0, y = 1, w = 2.
    insertGraph(g, 3, {{0, 1}, {0, 2}, {1, 2}}, {5, 4, 6});
    buildQuietly(g);
    EXPECT_TRUE(sameForest(g.Forest[0], forestOf({{{0, 1, 4}}, {{1, 0, 4}}}))) << show(g.Forest[0]);
    EXPECT_EQ(g.Forest[1][0][0].weight, 4);
    EXPECT_EQ(g.Forest[2][0][0].weight, 4);
    checkTCPIndex(g);
}

TEST(TCPBuild, ForestLengthRules) {
    DynamicGraph g;
    // Node 0: neighbours 1 .. 5 at positions 0 .. 4, only 1-3 closes a
    // triangle (positions 0 and 2). Node 6 is isolated; 7 is the centre of a
    // star without triangles.
    insertGraph(g, 11, {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {1, 3}, {7, 8}, {7, 9}, {7, 10}},
                {3, 3, 3, 3, 3, 3, 2, 2, 2});
    buildQuietly(g);
    EXPECT_EQ(g.Forest[0].size(), 3u);
    EXPECT_TRUE(sameForest(g.Forest[6], forestOf({{}})));
    EXPECT_TRUE(sameForest(g.Forest[7], forestOf({{}})));
    checkTCPIndex(g);
    for (kelo::NodeIndex x = 0; x < 11; ++x) EXPECT_TRUE(checkFreshForestShape(g, x));
    // A second whole build replaces the forests instead of adding to them.
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    g.BuildTCPGraphInside();
    ::testing::internal::GetCapturedStderr();
    ::testing::internal::GetCapturedStdout();
    checkTCPIndex(g);
    // Node 0 loses its only triangle: its rebuilt forest is one empty list.
    g.deleteEdge(1, 3);
    g.BuildTCPofNode(0);
    EXPECT_TRUE(sameForest(g.Forest[0], forestOf({{}})));
}

TEST(TCPBuild, EmptyGraphPrintsCountAndTime) {
    DynamicGraph g;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    g.BuildTCPGraphInside();
    std::string err = ::testing::internal::GetCapturedStderr();
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(err, "Edges.size() = 0\n");
    // "%.4lf" of the processor seconds.
    const std::string head = "TCP build Ellapsed Time: ";
    ASSERT_EQ(out.compare(0, head.size(), head), 0) << out;
    std::string num = out.substr(head.size());
    ASSERT_GE(num.size(), 6u) << out;
    EXPECT_EQ(num.back(), '\n');
    num.pop_back();
    const std::size_t dot = num.find('.');
    ASSERT_NE(dot, std::string::npos) << out;
    EXPECT_EQ(num.size() - dot - 1, 4u) << out;
    EXPECT_EQ(num.find_first_not_of("0123456789."), std::string::npos) << out;
    EXPECT_TRUE(g.Forest.empty());
}

struct Square : ::testing::Test {
    // x = 0 with neighbours 1, 2, 3, 4 (positions 0 .. 3), all pairs adjacent.
    DynamicGraph g;
    void SetUp() override {
        insertGraph(g, 5, {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}},
                    {5, 5, 5, 5, 5, 5, 5, 5, 5, 5});
        g.Forest.assign(5, {});
    }
};

TEST_F(Square, InsertIntoExistingForest) {
    g.insertEdgeIntoForest(0, 0, 1, 5, false);
    auto before = g.Forest[0];
    std::vector<_WeightEdge> none;
    ::testing::internal::CaptureStdout();
    g.insertEdgesIntoExistingForest(0, none);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), " insertEdgesIntoExistingForest \n");
    EXPECT_TRUE(sameForest(g.Forest[0], before));
    // 1-0 joins one tree (dropped), 3-0 grows the forest to position 3,
    // 2-3 joins two trees; the forest is then spanning and 2-1 is not looked at.
    std::vector<_WeightEdge> cand{{1, 0, 5}, {3, 0, 5}, {2, 3, 5}, {2, 1, 5}};
    ::testing::internal::CaptureStdout();
    g.insertEdgesIntoExistingForest(0, cand);
    ::testing::internal::GetCapturedStdout();
    auto want = forestOf({{{0, 1, 5}, {0, 3, 5}}, {{1, 0, 5}}, {{2, 3, 5}}, {{3, 0, 5}, {3, 2, 5}}});
    EXPECT_TRUE(sameForest(g.Forest[0], want)) << show(g.Forest[0]);
    EXPECT_TRUE(checkTCPNode(g, 0));
}

TEST_F(Square, BuildFromGivenCandidates) {
    std::vector<_WeightEdge> cand{{0, 1, 5}, {1, 0, 5}, {2, 3, 5}, {0, 2, 5}, {1, 3, 5}};
    g.buildForestFromEdges(0, cand, 5);
    EXPECT_EQ(g.Forest[0].size(), 6u);
    auto want = forestOf({{{0, 1, 5}, {0, 2, 5}}, {{1, 0, 5}}, {{2, 3, 5}, {2, 0, 5}}, {{3, 2, 5}}, {}, {}});
    EXPECT_TRUE(sameForest(g.Forest[0], want)) << show(g.Forest[0]);
}

struct RandomCase {
    const char* name;
    int n;
    EdgeList edges;
};

std::vector<RandomCase> randomCases(std::uint64_t seed) {
    return {
        {"erdosRenyi", 60, truss_test::erdosRenyi(60, 500, seed)},
        {"prefAttachment", 300, truss_test::prefAttachment(300, 5, seed)},
        {"cliqueRich", 200, truss_test::cliqueRich(200, 40, 9, seed)},
        {"rmat", 1024, truss_test::rmat(10, 8, seed)},
    };
}

// Positions in the order of a shuffled edge list, so lists are not sorted.
void loadShuffled(DynamicGraph& g, int n, EdgeList edges, std::uint64_t seed) {
    std::vector<int> truss = truss_test::trussOracle(n, edges);
    truss_test::Rng rng(seed);
    for (std::size_t i = edges.size(); i > 1; --i) {
        std::size_t j = rng.below(i);
        std::swap(edges[i - 1], edges[j]);
        std::swap(truss[i - 1], truss[j]);
    }
    insertGraph(g, n, edges, truss);
}

TEST(TCPBuild, RandomGraphsAgainstValidator) {
    const int seeds = truss_test::heavy() ? 12 : 3;
    for (int s = 1; s <= seeds; ++s)
        for (auto& c : randomCases(1000 + s)) {
            SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(s));
            DynamicGraph g;
            loadShuffled(g, c.n, c.edges, s);
            buildQuietly(g);
            checkTCPIndex(g);
            for (kelo::NodeIndex x = 0; x < g.Edges.size(); ++x) ASSERT_TRUE(checkFreshForestShape(g, x));
            // One node at a time gives the same forests.
            auto whole = g.Forest;
            for (kelo::NodeIndex x = 0; x < g.Edges.size(); ++x) {
                g.BuildTCPofNode(x);
                ASSERT_TRUE(sameForest(g.Forest[x], whole[x])) << "node " << x;
            }
            // Deletions leave tombstones, insertions append positions, truss
            // numbers move: rebuilding every node must still give maximum
            // spanning forests of the changed neighbourhoods.
            truss_test::Rng rng(77 + s);
            for (const auto& e : c.edges)
                if (rng.below(8) == 0) g.deleteEdge(e.first, e.second);
            for (int i = 0; i < c.n; ++i) {
                unsigned a = rng.below(c.n), b = rng.below(c.n);
                if (a == b) continue;
                const auto& na = g.NbrPos[a];
                if (std::any_of(na.begin(), na.end(), [&](const auto& p) { return p.first == b; })) continue;
                g.insertEdge(a, b, 2 + static_cast<int>(rng.below(6)));
            }
            for (kelo::NodeIndex x = 0; x < g.Edges.size(); ++x)
                for (unsigned p = 0; p < g.Edges[x].size(); ++p)
                    if (rng.below(5) == 0) {
                        int t = 2 + static_cast<int>(rng.below(7));
                        auto& e = g.Edges[x][p];
                        e.truss = t;
                        g.Edges[e.node][g.RevPos[x][p]].truss = t;
                    }
            for (kelo::NodeIndex x = 0; x < g.Edges.size(); ++x) g.BuildTCPofNode(x);
            checkTCPIndex(g);
            for (kelo::NodeIndex x = 0; x < g.Edges.size(); ++x) ASSERT_TRUE(checkFreshForestShape(g, x));
            // The whole-index build skips the tombstones as well.
            auto rebuilt = g.Forest;
            buildQuietly(g);
            for (kelo::NodeIndex x = 0; x < g.Edges.size(); ++x)
                ASSERT_TRUE(sameForest(g.Forest[x], rebuilt[x])) << "node " << x;
        }
}

// Every shared real graph: the whole index, then single-node rebuilds after a
// few deletions. The truss oracle is slow on the largest ones under the
// sanitizers, so without TRUSS_HEAVY they carry a stand-in per-edge number
// (1 + the smaller core number of the two ends, an upper bound of the truss
// number with the same kind of ties) and skip the rebuild round; the forests
// must fit whatever numbers the graph holds.
class TCPBuildData : public ::testing::TestWithParam<const char*> {};

TEST_P(TCPBuildData, ValidatorAfterBuilds) {
    const std::string dir = truss_test::dataDir();
    if (dir.empty()) GTEST_SKIP() << "no shared data folder";
    const std::string name = GetParam();
    const bool big = name == "BlogCatalog3" || name == "CA-HepPh" || name == "Wiki-Vote";
    const bool exact = !big || truss_test::heavy();
    EdgeList edges = readEdgeListFile(dir + "/" + name + ".txt");
    ASSERT_FALSE(edges.empty()) << name;
    std::sort(edges.begin(), edges.end());
    const int n = truss_test::nodeBound(edges);
    auto t0 = std::chrono::steady_clock::now();
    auto lap = [&](const char* what) {
        auto t1 = std::chrono::steady_clock::now();
        if (truss_test::heavy())
            std::printf("  %s: %s %.2f s\n", name.c_str(), what, std::chrono::duration<double>(t1 - t0).count());
        t0 = t1;
    };
    std::vector<int> truss;
    if (exact) {
        truss = truss_test::trussOracle(n, edges);
    } else {
        std::vector<int> core = truss_test::coreOracle(n, edges);
        for (const auto& e : edges) truss.push_back(1 + std::min(core[e.first], core[e.second]));
    }
    lap("truss numbers");
    DynamicGraph g;
    loadGraphFromEdges(g, n, edges, truss);
    lap("load");
    buildQuietly(g);
    lap("build");
    checkTCPIndex(g);
    lap("validate");
    if (!exact) return;
    truss_test::Rng rng(5);
    for (std::size_t i = 0; i < edges.size(); i += 1 + rng.below(200)) g.deleteEdge(edges[i].first, edges[i].second);
    // A deletion changes the neighbourhoods of both ends and of their common
    // neighbours; rebuild all nodes, check all.
    for (kelo::NodeIndex x = 0; x < g.Edges.size(); ++x) g.BuildTCPofNode(x);
    lap("node rebuilds");
    checkTCPIndex(g);
    lap("validate");
}

INSTANTIATE_TEST_SUITE_P(SharedGraphs, TCPBuildData,
                         ::testing::Values("power", "CA-GrQc", "oregon1_010331", "CA-HepTh", "facebook_combined",
                                           "Wiki-Vote", "CA-HepPh", "BlogCatalog3"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             std::string s = i.param;
                             std::replace(s.begin(), s.end(), '-', '_');
                             return s;
                         });

}  // namespace

TEST(TCPBuild, NodeWithoutNeighboursExpandsToNothing) {
    // A node without edges gets a forest of one empty list, but has no
    // position 0: expanding it must find nothing rather than read past its list.
    DynamicGraph g;
    loadGraphFromEdges(g, 3, {{0, 1}}, {2});
    buildQuietly(g);
    ASSERT_EQ(g.Forest[2].size(), 1u);
    ASSERT_TRUE(g.Edges[2].empty());
    std::vector<std::pair<int, unsigned>> out{{9, 9}};
    g.expandLvlK_e(2, 0, 2, out);
    EXPECT_TRUE(out.empty());
    std::vector<std::pair<unsigned, unsigned>> pairs{{9, 9}};
    std::vector<int> truss{9};
    g.expandLvlK(2, 0, 2, pairs, truss);
    EXPECT_TRUE(pairs.empty());
    EXPECT_TRUE(truss.empty());
}
