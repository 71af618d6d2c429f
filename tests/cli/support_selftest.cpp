// Checks of the shared test support itself, so a broken oracle cannot make
// every other suite pass or fail for the wrong reason.
#include <gtest/gtest.h>

#include <algorithm>

#include "graph_gen.h"
#include "process.h"
#include "test_support.h"
#include "truss_oracle.h"

using namespace truss_test;

TEST(TestSupport, TrussOracleKnownGraphs) {
    // K4 plus a pendant edge and a separate triangle.
    EdgeList g = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}, {3, 4}, {5, 6}, {6, 7}, {5, 7}};
    std::vector<int> t = trussOracle(8, g);
    EXPECT_EQ(t, (std::vector<int>{4, 4, 4, 4, 4, 4, 2, 3, 3, 3}));
    std::vector<int> c = coreOracle(8, g);
    EXPECT_EQ(c, (std::vector<int>{3, 3, 3, 3, 1, 2, 2, 2}));
}

TEST(TestSupport, CommunitiesSplitAtSharedNode) {
    // Two triangles sharing node 0 are separate 3-truss communities of 0.
    EdgeList g = {{0, 1}, {1, 2}, {0, 2}, {0, 3}, {3, 4}, {0, 4}};
    std::vector<int> t = trussOracle(5, g);
    auto comms = trussCommunities(5, g, t, 0, 3);
    EXPECT_EQ(comms, (std::vector<std::vector<int>>{{0, 1, 2}, {3, 4, 5}}));
    EXPECT_TRUE(trussCommunities(5, g, t, 0, 4).empty());
}

TEST(TestSupport, GeneratorsAreSimpleAndSeeded) {
    for (const EdgeList& g : {erdosRenyi(50, 200, 1), prefAttachment(60, 3, 2), rmat(8, 8, 3), cliqueRich(40, 6, 7, 4)}) {
        EXPECT_EQ(simplify(g), g);
        for (auto e : g) EXPECT_NE(e.first, e.second);
    }
    EXPECT_EQ(rmat(8, 8, 3), rmat(8, 8, 3));
    EXPECT_NE(erdosRenyi(50, 200, 1), erdosRenyi(50, 200, 2));
}

TEST(TestSupport, RunProcessCapturesStreamsAndStatus) {
    ProcResult r = runProcess({"/bin/sh", "-c", "echo out; echo err >&2; exit 3"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "out\n");
    EXPECT_EQ(r.err, "err\n");
    std::string d = makeTempDir();
    writeFile(d + "/f", "abc");
    EXPECT_EQ(readFile(d + "/f"), "abc");
    EXPECT_TRUE(fileExists(d + "/f"));
}
