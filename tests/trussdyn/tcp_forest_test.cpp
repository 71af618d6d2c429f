// Forest primitives of the TCP index on small hand-made neighbourhoods.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "graph/DynamicGraph.h"
#include "graph_gen.h"
#include "tcp_graphs.h"

using kelo::_WeightEdge;
using kelo::DynamicGraph;

namespace {

constexpr unsigned kNone = 0xFFFFFFFFu;

bool sameEdge(const _WeightEdge& a, const _WeightEdge& b) { return a.u == b.u && a.v == b.v && a.weight == b.weight; }

// Node 0 with neighbours 1, 2, 3, 4 at positions 0 .. 3; node 9 is no
// neighbour. Forest of node 0: 0-1 (weight 5) and 1-2 (weight 3).
struct SmallForest : ::testing::Test {
    DynamicGraph g;
    void SetUp() override {
        insertGraph(g, 10, {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2}, {2, 3}, {5, 9}}, {5, 6, 3, 2, 5, 3, 2});
        g.Forest.resize(10);
        g.Forest[0].resize(3);
        g.insertEdgeIntoForest(0, 0, 1, 5, false);
        g.insertEdgeIntoForest(0, 1, 2, 3, false);
    }
};

TEST_F(SmallForest, FindEdgeCases) {
    struct Row {
        unsigned a, b;
        bool byNode;
        unsigned want;
    } rows[] = {
        {0, 1, false, 0},      // first entry of list 0
        {1, 2, false, 1},      // second entry of list 1
        {2, 1, false, 0},      // mirrored copy
        {0, 2, false, kNone},  // no such forest edge
        {3, 0, false, kNone},  // position equal to the forest length
        {0, 3, false, kNone},
        {1, 2, true, 0},       // nodes 1, 2 are positions 0, 1
        {2, 3, true, 1},       // nodes 2, 3 are positions 1, 2
        {9, 1, true, kNone},   // node 9 is not a neighbour, whatever the lists hold
        {0, 1, true, kNone},   // node 0 is x itself
        {1, 4, true, kNone},   // node 4 at position 3, beyond the forest
    };
    for (const Row& r : rows)
        EXPECT_EQ(g.findEdgeInForeset(0, r.a, r.b, r.byNode), r.want) << r.a << "-" << r.b << " byNode " << r.byNode;
}

TEST_F(SmallForest, InsertGrowsAndStoresBothCopies) {
    g.insertEdgeIntoForest(0, 7, 2, 4, false);
    ASSERT_EQ(g.Forest[0].size(), 8u);
    ASSERT_EQ(g.Forest[0][7].size(), 1u);
    EXPECT_TRUE(sameEdge(g.Forest[0][7][0], {7, 2, 4}));
    EXPECT_TRUE(sameEdge(g.Forest[0][2].back(), {2, 7, 4}));
    // With sorting both end lists come out by non-increasing weight.
    g.insertEdgeIntoForest(0, 1, 3, 9, true);
    EXPECT_TRUE(sameEdge(g.Forest[0][1][0], {1, 3, 9}));
    EXPECT_TRUE(sameEdge(g.Forest[0][3][0], {3, 1, 9}));
    for (unsigned a : {1u, 3u})
        EXPECT_TRUE(std::is_sorted(g.Forest[0][a].begin(), g.Forest[0][a].end(), _WeightEdge::trussDec));
}

TEST_F(SmallForest, RemoveMovesLastEntry) {
    g.Forest[0][1].push_back({1, 3, 1});  // list 1: ->0, ->2, ->3
    g.removeEdgefromForest(0, 1, 0);
    ASSERT_EQ(g.Forest[0][1].size(), 2u);
    EXPECT_EQ(g.Forest[0][1][0].v, 3u);
    EXPECT_EQ(g.Forest[0][1][1].v, 2u);
    g.removeEdgefromForest(0, 1, 1);  // the last one: just shortens
    ASSERT_EQ(g.Forest[0][1].size(), 1u);
    EXPECT_EQ(g.Forest[0][1][0].v, 3u);
    // One direction only: the copy at position 0 is still there.
    EXPECT_EQ(g.Forest[0][0].size(), 1u);
}

TEST_F(SmallForest, ExpandLevelCases) {
    struct Row {
        unsigned s;
        int k;
        std::vector<unsigned> want;
    } rows[] = {
        {0, 4, {0, 1}},     {0, 3, {0, 1, 2}}, {0, 6, {0}},        {0, 2, {0, 1, 2}},
        {2, 3, {2, 1, 0}}, {1, 3, {1, 0, 2}}, {3, 2, {}}, /* s at the forest length */
    };
    std::vector<std::pair<int, unsigned>> out{{7, 7}};
    std::vector<std::pair<unsigned, unsigned>> pairs;
    std::vector<int> truss;
    for (const Row& r : rows) {
        g.expandLvlK_e(0, r.s, r.k, out);
        std::vector<unsigned> got;
        for (const auto& p : out) {
            got.push_back(p.second);
            EXPECT_EQ(p.first, g.Edges[0][p.second].truss) << "first member is the truss of x - neighbour";
        }
        EXPECT_EQ(got, r.want) << "s " << r.s << " k " << r.k;
        // The deletion side's form: same tree, position first.
        g.expandLvlK(0, r.s, r.k, pairs, truss);
        std::vector<unsigned> got2;
        for (const auto& p : pairs) got2.push_back(p.first);
        EXPECT_EQ(got2, r.want);
        ASSERT_EQ(truss.size(), pairs.size());
        for (std::size_t i = 0; i < truss.size(); ++i) EXPECT_EQ(truss[i], g.Edges[0][pairs[i].first].truss);
    }
}

TEST_F(SmallForest, UnzipCases) {
    struct Row {
        int k;
        std::size_t kept;  // entries left over all lists
    } rows[] = {{2, 4}, {3, 2}, {4, 2}, {5, 0}, {100, 0}};
    for (const Row& r : rows) {
        auto F = g.Forest[0];
        std::vector<_WeightEdge> out{{9, 9, 9}};
        g.unzipBelowLvlK(F, r.k, out);
        std::size_t kept = 0;
        for (const auto& list : F) {
            kept += list.size();
            for (const auto& e : list) EXPECT_GT(e.weight, r.k);
        }
        EXPECT_EQ(kept, r.kept) << "k " << r.k;
        // out is appended to, and gets every edge once from its smaller end.
        ASSERT_EQ(out.size(), 3u) << "k " << r.k;
        EXPECT_TRUE(sameEdge(out[0], {9, 9, 9}));
        EXPECT_TRUE(sameEdge(out[1], {0, 1, 5}));
        EXPECT_TRUE(sameEdge(out[2], {1, 2, 3}));
    }
}

TEST_F(SmallForest, UnionFromForest) {
    kelo::UnionSet T;
    T.reset(5);
    g.insertEdgeIntoForest(0, 3, 4, 2, false);
    g.BuildUnionFromForest(g.Forest[0], T);
    EXPECT_EQ(T.find(0), T.find(2));
    EXPECT_EQ(T.find(3), T.find(4));
    EXPECT_NE(T.find(0), T.find(3));
}

TEST_F(SmallForest, DisplayForest) {
    DynamicGraph h;
    insertGraph(h, 6, {{5, 1}, {5, 2}, {5, 3}}, {3, 3, 3});
    h.Forest.resize(6);
    h.insertEdgeIntoForest(5, 0, 2, 3, false);
    h.insertEdgeIntoForest(5, 2, 1, 3, false);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    h.displayForest(5);
    std::string err = ::testing::internal::GetCapturedStderr();
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(err, "x = 5\n");
    EXPECT_EQ(out, "0: 2 \n1: 2 \n2: 0 1 \n");
}

TEST(UnionSet, ResetFindUnite) {
    kelo::UnionSet T;
    T.reset(4);
    ASSERT_EQ(T.parent.size(), 4u);
    T.unite(0, 1);  // equal ranks: 0 hangs below 1, whose rank rises
    EXPECT_EQ(T.parent[0], 1);
    EXPECT_EQ(T.rank[1], 1);
    T.unite(2, 1);  // rank[1] > rank[2]: 2 hangs below 1
    EXPECT_EQ(T.parent[2], 1);
    T.unite(3, 3);
    EXPECT_EQ(T.find(3), 3);
    T.parent[3] = 2;  // a chain 3 -> 2 -> 1: find compresses it
    EXPECT_EQ(T.find(3), 1);
    EXPECT_EQ(T.parent[3], 1);
    // Reset to fewer elements keeps the size and leaves the tail alone.
    T.reset(2);
    EXPECT_EQ(T.parent.size(), 4u);
    EXPECT_EQ(T.parent[3], 1);
    EXPECT_EQ(T.parent[1], 1);
    EXPECT_EQ(T.rank[1], 0);
}

TEST(TriangleListing, HandMadeCases) {
    DynamicGraph g;
    // 0 and 1 share 2 and 3; 4 is isolated; 5 - 6 share nothing.
    insertGraph(g, 8, {{0, 3}, {1, 2}, {0, 2}, {1, 3}, {0, 1}, {5, 6}, {5, 7}, {1, 7}}, {3, 3, 3, 3, 3, 2, 2, 2});
    std::vector<std::pair<unsigned, unsigned>> out{{1, 1}};
    g.TriangleListingXY(0, 1, out);
    // Ascending in the common neighbour: node 2 then node 3.
    std::vector<std::pair<unsigned, unsigned>> want{{1, 0}, {0, 1}};
    EXPECT_EQ(out, want);
    g.TriangleListingXY(1, 0, out);
    want = {{0, 1}, {1, 0}};
    EXPECT_EQ(out, want);
    g.TriangleListingXY(5, 6, out);
    EXPECT_TRUE(out.empty());
    g.TriangleListingXY(4, 0, out);
    EXPECT_TRUE(out.empty());
    g.TriangleListingXY(0, 4, out);
    EXPECT_TRUE(out.empty());
    // A deleted edge closes no triangle.
    g.deleteEdge(1, 2);
    g.TriangleListingXY(0, 1, out);
    want = {{0, 1}};
    EXPECT_EQ(out, want);
}

// Hubs with tens of thousands of neighbours take the binary-search and
// galloping paths of the cursor; the result must match a plain scan.
TEST(TriangleListing, LongListsMatchPlainScan) {
    const int n = 60000;
    truss_test::EdgeList edges;
    truss_test::Rng rng(7);
    for (int v = 3; v < n; ++v) {
        if (v % 2 == 0 || rng.below(3) == 0) edges.push_back({0, v});  // hub 0: dense
        if (v % 3 == 0 || rng.below(50) == 0) edges.push_back({1, v});  // hub 1: other pattern
        if (rng.below(4000) == 0) edges.push_back({2, v});             // node 2: a few
    }
    edges = truss_test::simplify(edges);
    DynamicGraph g;
    insertGraph(g, n, edges, std::vector<int>(edges.size(), 2));
    std::vector<std::pair<unsigned, unsigned>> out;
    for (auto [x, y] : {std::pair<unsigned, unsigned>{0, 1}, {1, 0}, {0, 2}, {2, 0}, {1, 2}, {2, 1}}) {
        g.TriangleListingXY(x, y, out);
        EXPECT_EQ(out, commonNeighbours(g, x, y)) << x << " " << y;
    }
}

TEST(FlushTruss, FillAndRefresh) {
    DynamicGraph g;
    insertGraph(g, 4, {{0, 1}, {1, 2}, {2, 3}}, {4, 5, 6});
    g.deleteEdge(1, 2);  // the deleted id keeps its slot and its truss
    std::vector<int> snap;
    std::vector<unsigned> ids{7, 8};  // ignored when the snapshot is empty
    g.flushTruss(snap, ids);
    EXPECT_EQ(snap, (std::vector<int>{4, 5, 6}));
    g.Edges[3][0].truss = 9;
    g.Edges[2][1].truss = 9;
    g.Edges[0][0].truss = 1;
    ids = {2};
    g.flushTruss(snap, ids);
    EXPECT_EQ(snap, (std::vector<int>{4, 5, 9}));
}

}  // namespace
