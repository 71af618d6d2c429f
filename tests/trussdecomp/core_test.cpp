// Core decompositions, the bounded truss decomposition and the core index.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>

#include "core.h"
#include "store_fixture.h"
#include "test_support.h"
#include "truss_oracle.h"

using truss_test::EdgeList;

namespace {

class CoreTest : public td_test::InTempDir {};

// Three graphs per seed, one from each generator: 18 in a normal run and 120 in a heavy one.
std::vector<EdgeList> randomGraphs() {
    std::vector<EdgeList> graphs;
    for (std::uint64_t seed = 1; seed <= (truss_test::heavy() ? 40u : 6u); ++seed) {
        graphs.push_back(truss_test::erdosRenyi(60, 160, seed));
        graphs.push_back(truss_test::prefAttachment(80, 3, seed));
        graphs.push_back(truss_test::cliqueRich(70, 8, 7, seed));
    }
    return graphs;
}

// Copies n + 1 entries, so the extra id n is compared as well.
std::vector<int> corenessNow() { return std::vector<int>(coreness, coreness + n + 1); }

// Expected coreness of ids 0 .. n: the oracle's, 0 for the extra id n.
std::vector<int> oracleCores(const EdgeList& edges) {
    std::vector<int> c = truss_test::coreOracle(n, edges);
    c.resize(n + 1, 0);
    return c;
}

// Checks what truss_decompostion_K(bound) left against the full numbers.
void checkBoundedTruss(const EdgeList& edges, const std::vector<int>& full, int bound) {
    SCOPED_TRACE("bound " + std::to_string(bound));
    const int E = m / 2;
    ASSERT_EQ(E, static_cast<int>(edges.size()));
    // Pairs go in as eg stores them, while the lookup below orders them as smaller id, larger id.
    // This works because eg keeps the smaller end in u.
    std::set<std::pair<int, int>> rest;
    for (int e = 0; e < E; e++)
        if (full[e] > bound) rest.insert({eg[e].u, eg[e].v});
    auto inRest = [&](int a, int b) { return rest.count({std::min(a, b), std::max(a, b)}) != 0; };
    // Stays 0 when no edge is settled, and maxtruss must then be 0 as well.
    int top = 0;
    std::vector<int> nodeTop(n + 1, 0);
    for (int e = 0; e < E; e++) {
        const int u = eg[e].u, v = eg[e].v;
        if (full[e] <= bound) {
            ASSERT_TRUE(del[e]) << "edge " << e;
            EXPECT_EQ(truss[e], full[e]) << "edge " << e;
            top = std::max(top, full[e]);
            nodeTop[u] = std::max(nodeTop[u], full[e]);
            nodeTop[v] = std::max(nodeTop[v], full[e]);
        } else {
            ASSERT_FALSE(del[e]) << "edge " << e;
            // Counts the common neighbours of u and v that are joined to both by unsettled edges.
            // A triangle with one settled edge no longer supports e.
            int inside = 0;
            for (const endpoint& ep : g[u])
                if (ep.node != v && inRest(u, ep.node) && inRest(v, ep.node)) inside++;
            EXPECT_EQ(sup[e], inside) << "support of unsettled edge " << e;
        }
    }
    EXPECT_EQ(maxtruss, top);
    // Nodes without a settled edge are passed over. For a node with edges of both kinds, nodetruss
    // must be the largest settled number and not its full one.
    for (int x = 0; x < n; x++)
        if (nodeTop[x] > 0) {
            EXPECT_EQ(nodetruss[x], nodeTop[x]) << "node " << x;
        }
}

}  // namespace

TEST_F(CoreTest, CoreNumbersMatchOracleOnRandomGraphs) {
    for (const EdgeList& edges : randomGraphs()) {
        td_test::loadGraph(dir_, edges);
        testing::internal::CaptureStdout();
        core_decompostion();
        testing::internal::GetCapturedStdout();
        const std::vector<int> want = oracleCores(edges);
        ASSERT_EQ(corenessNow(), want);
        // All bounds run on one loaded graph, straight after each other, so each call has to
        // compute from the graph and not from the capped numbers left behind: 1000 comes after 5
        // and must still give the full values.
        for (int bound : {-1, 0, 1, 2, 3, 5, 1000}) {
            core_decompostion_K(bound);
            std::vector<int> capped = want;
            // The cap applies to every id, the extra id n included. With bound -1 all entries
            // become -1, even those whose core number is 0.
            for (int& c : capped) c = std::min(c, bound);
            ASSERT_EQ(corenessNow(), capped) << "bound " << bound;
        }
        // Core decompositions must leave the truss side untouched: no removed edges are recorded,
        // and L and del are still null.
        EXPECT_TRUE(removedEdges.empty());  // Tsize stays 0
        EXPECT_EQ(L, nullptr);
        EXPECT_EQ(del, nullptr);
    }
}

TEST_F(CoreTest, CoreNumbersMatchOracleOnRealGraphs) {
    if (truss_test::dataDir().empty()) GTEST_SKIP() << "no shared data";
    for (const char* name : {"CA-GrQc.txt", "facebook_combined.txt"}) {
        const std::string path = truss_test::dataDir() + "/" + name;
        const EdgeList edges = td_test::readEdgeList(path);
        td_test::loadGraph(dir_, edges);
        testing::internal::CaptureStdout();
        core_decompostion();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(corenessNow(), oracleCores(edges)) << name;
    }
}

TEST_F(CoreTest, BoundedTrussSettlesExactlyTheLowEdges) {
    for (const EdgeList& edges : randomGraphs()) {
        const std::vector<int> full = truss_test::trussOracle(truss_test::nodeBound(edges), edges);
        // The guard is needed because max_element on an empty list returns end(), which must not
        // be read.
        const int top = full.empty() ? 0 : *std::max_element(full.begin(), full.end());
        // INT_MIN and 1 settle nothing, since the smallest truss number is 2. top - 1 leaves just
        // the highest class, while top and INT_MAX settle every edge. The two extremes would also
        // expose arithmetic on the bound that overflows.
        for (int bound : {INT_MIN, 1, 2, 3, 4, top - 1, top, INT_MAX}) {
            // Loaded afresh for each bound, because a run leaves its marks in del, sup and truss.
            td_test::loadGraph(dir_, edges);
            truss_decompostion_K(bound);
            checkBoundedTruss(edges, full, bound);
            // An ASSERT inside the helper only returns from the helper, so the test has to ask for
            // the failure itself before it goes on.
            if (HasFatalFailure()) return;
        }
    }
}

TEST_F(CoreTest, BoundedTrussOnRealGraph) {
    if (truss_test::dataDir().empty()) GTEST_SKIP() << "no shared data";
    const EdgeList edges = td_test::readEdgeList(truss_test::dataDir() + "/CA-GrQc.txt");
    const std::vector<int> full = truss_test::trussOracle(truss_test::nodeBound(edges), edges);
    for (int bound : {3, 6, 12}) {
        td_test::loadGraph(dir_, edges);
        truss_decompostion_K(bound);
        checkBoundedTruss(edges, full, bound);
    }
}

// Triangle 0-1-2 with pendant 2-3, and K4 with pendant 3-4.
TEST_F(CoreTest, SmallFixtures) {
    const EdgeList tri = {{0, 1}, {1, 2}, {0, 2}, {2, 3}};
    td_test::loadGraph(dir_, tri);
    testing::internal::CaptureStdout();
    core_decompostion();
    // Node 2 has the neighbours 0, 1 and 3, hence degree 3; the triangle gives the core number 2.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "maxdegree=3, maxcore=2 \n");
    // Five entries for four nodes: the last one is the extra id n = 4.
    EXPECT_EQ(corenessNow(), (std::vector<int>{2, 2, 2, 1, 0}));
    core_decompostion_K(1);
    EXPECT_EQ(corenessNow(), (std::vector<int>{1, 1, 1, 1, 0}));

    // The edges 0 to 5 form the K4 and have truss number 4. Edge 6 is the pendant with truss
    // number 2, so bound 2 settles that one alone.
    const EdgeList k4 = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}, {3, 4}};
    td_test::loadGraph(dir_, k4);
    testing::internal::CaptureStdout();
    truss_decompostion_K(2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Each K4 edge lies in two triangles. Removing the pendant edge breaks none of them, so the
    // support stays at 2.
    for (int e = 0; e < 6; e++) {
        EXPECT_FALSE(del[e]);
        EXPECT_EQ(sup[e], 2);
    }
    EXPECT_TRUE(del[6]);
    EXPECT_EQ(truss[6], 2);
    // This is the largest settled number; the 4 of the clique was never reached.
    EXPECT_EQ(maxtruss, 2);

    // Isolated ids get core number 0.
    td_test::loadGraph(dir_, {{0, 1}}, 5);
    testing::internal::CaptureStdout();
    core_decompostion();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "maxdegree=1, maxcore=1 \n");
    EXPECT_EQ(corenessNow(), (std::vector<int>{1, 1, 0, 0, 0, 0}));
}

TEST_F(CoreTest, CoreIndexFileAndConsole) {
    truss_test::writeFile(dir_ + "/graph.txt", "0 1\n1 2\n0 2\n2 3\n");
    std::string prefix = dir_ + "/";
    char* argv[] = {const_cast<char*>("trussdecomp"), &prefix[0], nullptr};
    // The index file is appended to and not replaced, so after two runs it holds the same lines
    // twice.
    for (int run = 1; run <= 2; run++) {
        reset_graph_store();
        testing::internal::CaptureStdout();
        buildcoreIndex(2, argv);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(td_test::maskTimes(out, ": "),
                  "Graph loading...\nBuilding Core Index...\nmaxdegree=3, maxcore=2 \nIndex Time (ms): T\n");
    }
    // One line per id with its core number, ending with the extra id n = 4 at 0. It is the same
    // form that the core query batch reads back.
    const std::string once = "0 2\n1 2\n2 2\n3 1\n4 0\n";
    EXPECT_EQ(truss_test::readFile(dir_ + "/core_index.txt"), once + once);
}
