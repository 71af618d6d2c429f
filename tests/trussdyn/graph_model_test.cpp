// Adjacency edits and the neighbour-index helpers: every invariant holds
// after loads, inserts, deletes and re-inserts, against a plain edge set.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "graph/DynamicGraph.h"
#include "dyn_fixtures.h"
#include "graph_gen.h"
#include "graph_invariants.h"
#include "test_support.h"
#include "error_expect.h"
#include "graph/PairOrder.h"

using kelo::DynamicGraph;

namespace {
// The id that marks an adjacency entry as deleted while the entry keeps its slot.
constexpr std::uint32_t kDead = 0xFFFFFFFFu;

// Gives the three per-node tables the same length, with an empty list for each node. EdgePos is
// not touched, so g must not have held edges before.
void makeEmptyNodes(DynamicGraph& g, unsigned n) {
    g.n = n;
    g.Edges.assign(n, {});
    g.RevPos.assign(n, {});
    g.NbrPos.assign(n, {});
}

// Live edges with their truss numbers, read back from the adjacency lists.
std::map<std::pair<unsigned, unsigned>, int> liveEdges(const DynamicGraph& g) {
    std::map<std::pair<unsigned, unsigned>, int> out;
    // An edge is stored at both of its ends; the test x < e.node takes it once, keyed by smaller
    // and larger node. The truss number therefore comes from the smaller end, and agreement of the
    // two ends is left to the invariant check.
    for (unsigned x = 0; x < g.Edges.size(); ++x)
        for (const auto& e : g.Edges[x])
            if (e.id != kDead && x < e.node) out[{x, e.node}] = e.truss;
    return out;
}
}  // namespace

TEST(UtilTemplates, InsertIntoVectorKeepsKeyOrder) {
    std::vector<std::pair<unsigned, unsigned>> v{{7, 0}, {2, 1}};
    std::sort(v.begin(), v.end(), kelo::util::KeyValueCmp<unsigned, unsigned>);
    // The new pair goes between keys 2 and 7. The extra parentheses keep the macro from splitting
    // its arguments at the template's comma.
    EXPECT_EQ((kelo::util::InsertIntoVector<unsigned, unsigned>(v, {4, 2})), 4294967295u);
    EXPECT_EQ(v, (std::vector<std::pair<unsigned, unsigned>>{{2, 1}, {4, 2}, {7, 0}}));
    // The comparators look at the key only, unsigned as instantiated.
    EXPECT_FALSE((kelo::util::KeyValueCmp<unsigned, int>({3, 9}, {3, 1})));
    // As a signed number 0xFFFFFFFF would be -1 and sort before 3; as unsigned it is the largest
    // key.
    EXPECT_TRUE((kelo::util::KeyValueCmp<unsigned, int>({3, 9}, {0xFFFFFFFFu, 1})));
    EXPECT_TRUE((kelo::util::KeyValueCmp<int, int>({-1, 0}, {0, 0})));
    EXPECT_TRUE((kelo::util::KeyValueCmpGreater<int, int>({5, 0}, {4, 9})));
    EXPECT_FALSE((kelo::util::KeyValueCmpGreater<int, int>({4, 0}, {4, 9})));
}

TEST(AdjGraphEdits, InsertDeleteReinsertExamples) {
    DynamicGraph g;
    makeEmptyNodes(g, 6);
    EXPECT_EQ(g.insertEdge(5, 2, 4), 0u);
    // The ends were given as 5, 2, but the position is recorded at the smaller one: node 2, slot
    // 0.
    EXPECT_EQ(g.EdgePos, (std::vector<std::pair<unsigned, unsigned>>{{2, 0}}));
    EXPECT_EQ(g.Edges[2].size(), 1u);
    EXPECT_EQ(g.Edges[2][0].node, 5u);
    EXPECT_EQ(g.Edges[5][0].node, 2u);
    EXPECT_EQ(g.Edges[5][0].truss, 4);
    // RevPos[x][i] is the slot, in the neighbour's list, of the twin of Edges[x][i].
    EXPECT_EQ(g.RevPos[2], std::vector<unsigned>{0});
    EXPECT_EQ(g.RevPos[5], std::vector<unsigned>{0});
    // NbrPos holds pairs of neighbour and slot, ordered by neighbour.
    EXPECT_EQ(g.NbrPos[2], (std::vector<std::pair<unsigned, unsigned>>{{5, 0}}));
    checkGraphInvariants(g);

    g.insertEdge(2, 3, 3);
    g.deleteEdge(5, 2);  // tombstone at Edges[2][0] and Edges[5][0]
    EXPECT_EQ(g.Edges[2].size(), 2u);
    EXPECT_EQ(g.Edges[2][0].id, kDead);
    EXPECT_EQ(g.Edges[2][0].truss, 4);
    // Neighbour 3 keeps slot 1, because a deletion moves no entries; closing the gap would make
    // the stored positions wrong.
    EXPECT_EQ(g.NbrPos[2], (std::vector<std::pair<unsigned, unsigned>>{{3, 1}}));
    EXPECT_TRUE(g.NbrPos[5].empty());
    EXPECT_EQ(g.EdgePos[0], std::make_pair(2u, 0u));
    checkGraphInvariants(g);

    // Re-insert: a new id, appended after the tombstones, which stay.
    EXPECT_EQ(g.insertEdge(2, 5, 6), 2u);
    // Slot 0 of node 2 is the tombstone and slot 1 is neighbour 3, so the new entry lands in slot
    // 2.
    EXPECT_EQ(g.EdgePos[2], std::make_pair(2u, 2u));
    EXPECT_EQ(g.Edges[5].size(), 2u);
    EXPECT_EQ(g.Edges[5][0].id, kDead);
    EXPECT_EQ(g.Edges[5][1].id, 2u);
    EXPECT_EQ(g.RevPos[5][1], 2u);
    EXPECT_EQ(g.NbrPos[2], (std::vector<std::pair<unsigned, unsigned>>{{3, 1}, {5, 2}}));
    checkGraphInvariants(g);
}

TEST(AdjGraphEdits, InvariantCheckerCatchesCorruption) {
    DynamicGraph g;
    loadGraphFromEdges(g, 4, {{0, 1}, {1, 2}, {0, 2}, {2, 3}}, {3, 3, 3, 2});
    // The undamaged graph must pass first, or the failures expected below would prove nothing.
    // Each copy then gets a single fault.
    ASSERT_EQ(graphInvariantViolation(g), "");
    DynamicGraph a = g;
    a.Edges[1][0].truss = 9;  // twins disagree
    EXPECT_NE(graphInvariantViolation(a), "");
    DynamicGraph b = g;
    b.RevPos[0][0] = 1;
    EXPECT_NE(graphInvariantViolation(b), "");
    DynamicGraph c = g;
    c.NbrPos[2].pop_back();
    EXPECT_NE(graphInvariantViolation(c), "");
    DynamicGraph d = g;
    // The pairs stay correct and only their order is broken.
    std::swap(d.NbrPos[2][0], d.NbrPos[2][1]);
    EXPECT_NE(graphInvariantViolation(d), "");
    DynamicGraph e = g;
    e.EdgePos[1] = {2, 0};
    EXPECT_NE(graphInvariantViolation(e), "");
}

// Random loads followed by random inserts, deletes and re-inserts, compared
// with a plain edge map after every step.
TEST(AdjGraphEdits, RandomEditSequencesKeepEveryInvariant) {
    const int rounds = truss_test::heavy() ? 40 : 6;
    for (int round = 0; round < rounds; ++round) {
        // The seed depends on the round alone, so a failing round can be repeated.
        const std::uint64_t seed = 1000 + round;
        const int n = 30 + round * 3;
        truss_test::EdgeList edges = truss_test::erdosRenyi(n, 3 * n, seed);
        std::vector<int> truss(edges.size());
        truss_test::Rng rng(seed * 7 + 1);
        for (auto& t : truss) t = 2 + static_cast<int>(rng.below(5));
        // The loader refuses a truss number above min(degree) + 1.
        std::vector<int> degree(n, 0);
        for (const auto& e : edges) ++degree[e.first], ++degree[e.second];
        // With degrees 1 and 4 a drawn 6 becomes min(1, 4) + 1 = 2. Both ends of an edge have
        // degree 1 or more, so the result never falls below 2.
        for (std::size_t i = 0; i < edges.size(); ++i)
            truss[i] = std::min(truss[i], std::min(degree[edges[i].first], degree[edges[i].second]) + 1);
        DynamicGraph g;
        loadGraphFromEdgesInc(g, n, edges, truss, 50);
        checkGraphInvariants(g);
        std::map<std::pair<unsigned, unsigned>, int> model;
        for (std::size_t i = 0; i < edges.size(); ++i)
            model[{std::min(edges[i].first, edges[i].second), std::max(edges[i].first, edges[i].second)}] = truss[i];
        ASSERT_EQ(liveEdges(g), model);
        // The loaded edges hold the ids from 0 up to their count, so the first insert must return
        // that count.
        unsigned nextId = static_cast<unsigned>(edges.size());
        for (int step = 0; step < 300; ++step) {
            unsigned a = static_cast<unsigned>(rng.below(n)), b = static_cast<unsigned>(rng.below(n));
            // insertEdge refuses self-loops, so such a draw is skipped and a round makes at most
            // 300 edits.
            if (a == b) continue;
            auto key = std::make_pair(std::min(a, b), std::max(a, b));
            // Presence in the model decides the edit: a live pair is deleted, any other is
            // inserted, including pairs deleted earlier. The ends go in as drawn, so both orders
            // are tried.
            if (model.count(key)) {
                g.deleteEdge(a, b);
                model.erase(key);
            } else {
                int t = 2 + static_cast<int>(rng.below(6));
                // Ids of deleted edges are not handed out again, so the expected id only grows.
                ASSERT_EQ(g.insertEdge(a, b, t), nextId++);
                model[key] = t;
            }
            ASSERT_EQ(graphInvariantViolation(g), "") << "round " << round << " step " << step;
        }
        ASSERT_EQ(liveEdges(g), model);
        // EdgePos keeps an entry for every id ever given, deleted edges included.
        EXPECT_EQ(g.EdgePos.size(), nextId);
    }
}

TEST(AdjGraphEdits, BadEditsStopWithMessage) {
    DynamicGraph g;
    loadGraphFromEdges(g, 3, {{0, 1}}, {2});
    EXPECT_TRUE(truss_test::throwsError([&] { g.insertEdge(1, 1, 2); }, 1, "insertEdge: self-loop 1 1"));
    // With three nodes the highest valid number is 2, so 3 is the first one out of range.
    EXPECT_TRUE(truss_test::throwsError([&] { g.insertEdge(1, 3, 2); }, 1, "not below the node count 3"));
    // The edge was loaded as 0 1; naming it as 1 0 must find the same edge.
    EXPECT_TRUE(truss_test::throwsError([&] { g.insertEdge(1, 0, 2); }, 1, "already present"));
    EXPECT_TRUE(truss_test::throwsError([&] { g.deleteEdge(1, 2); }, 1, "deleteEdge: edge 1 2 is not in the graph"));
}
