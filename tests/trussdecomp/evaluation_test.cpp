// Evaluation kit: the two clustering counts agree, the diameter sweeps give
// a lower bound (exact where the double sweep is), and the evaluation line.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "evaluation.h"
#include "store_fixture.h"
#include "test_support.h"

using truss_test::EdgeList;
using truss_test::readFile;

namespace {

// The tests use bare file names and expect lj_core_com_eval.csv to have no earlier lines, so each
// one depends on starting in a working directory of its own.
class EvaluationTest : public td_test::InTempDir {};

// A community subgraph built the way the reader builds it.
struct Sub {
    CommunityGraph G;
    std::vector<int> nodes;
    CommunityEdges E;
};

// Self-loops and repeats are skipped and k advances only for kept edges, so the edge numbers run
// from 0 without gaps. From {2,1}, {1,2}, {3,3} only 1-2 remains, with number 0, and node 3 does
// not appear at all.
Sub fromEdges(const EdgeList& edges) {
    Sub s;
    std::set<int> seen;
    int k = 0;
    for (auto [a, b] : edges) {
        if (a > b) std::swap(a, b);
        if (a == b || s.E.count({a, b})) continue;
        // Stored under both orders, so a lookup for a neighbour pair need not sort the two ids
        // first.
        s.E[{a, b}] = s.E[{b, a}] = k;
        for (int x : {a, b})
            if (seen.insert(x).second) s.nodes.push_back(x);
        s.G[a].push_back({b, k});
        s.G[b].push_back({a, k});
        ++k;
    }
    return s;
}

// Exact diameter of the component of nodes[0] by a search from every node.
int exactDiameter(const Sub& s) {
    int best = 0;
    for (int src : s.nodes) {
        std::map<int, int> dist = {{src, 0}};
        // order is queue and visiting order in one. Nodes enter by growing distance, so the last
        // entry is a farthest node from src, and its distance is all that has to be read. The loop
        // goes by index because the vector grows while it is walked.
        std::vector<int> order = {src};
        for (std::size_t i = 0; i < order.size(); i++)
            for (const endpoint& ep : s.G.at(order[i]))
                if (dist.emplace(ep.node, dist[order[i]] + 1).second) order.push_back(ep.node);
        best = std::max(best, dist[order.back()]);
    }
    return best;
}

// approximateDiameter prints a heading and one line per sweep, which would fill the test log.
int quietDiameter(int samples, const Sub& s) {
    testing::internal::CaptureStdout();
    const int d = approximateDiameter(samples, s.G, s.nodes);
    testing::internal::GetCapturedStdout();
    return d;
}

// Each node v is attached to one of the nodes 0 to v - 1, so the result is connected and has nodes
// - 1 edges. It takes at least two nodes to get an edge, and callers ask for no fewer.
EdgeList randomTree(int nodes, std::uint64_t seed) {
    truss_test::Rng rng(seed);
    EdgeList t;
    for (int v = 1; v < nodes; v++) t.push_back({static_cast<int>(rng.below(v)), v});
    return t;
}

}  // namespace

TEST_F(EvaluationTest, ClusteringCountsAgree) {
    const int rounds = truss_test::heavy() ? 300 : 40;
    for (int s = 1; s <= rounds; s++) {
        EdgeList edges;
        switch (s % 4) {
            case 0: edges = truss_test::erdosRenyi(30, 90, s); break;
            case 1: edges = truss_test::cliqueRich(40, 6, 8, s); break;
            case 2: edges = truss_test::prefAttachment(50, 2, s); break;
            default: edges = randomTree(25, s); break;
        }
        const Sub sub = fromEdges(edges);
        testing::internal::CaptureStdout();
        const double a = localCC(sub.G, sub.nodes, sub.E);
        const double b = localCC_TL(sub.G, sub.nodes, sub.E);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "localcc begin\nlocalcc begin\n");
        // Exact equality of doubles on purpose: it holds only while both functions add the same
        // terms in an order that rounds the same way. Reordering the sum in one of them can fail
        // here although the value is right.
        EXPECT_EQ(a, b) << "seed " << s;
        EXPECT_GE(a, 0.0);
        EXPECT_LE(a, 1.0);
    }
}

TEST_F(EvaluationTest, ClusteringFixtures) {
    struct Row {
        const char* what;
        EdgeList edges;
        double want;
    };
    // In the last row nodes 1 and 2 score 1. Node 3 has three neighbours and one linked pair out
    // of three, so 1/3. Node 4 has a single neighbour and scores 0 but still counts in the
    // average: 2.3333 / 4 = 0.5833.
    const Row rows[] = {
        {"triangle", {{1, 2}, {2, 3}, {1, 3}}, 1.0},
        {"star of three leaves", {{0, 1}, {0, 2}, {0, 3}}, 0.0},
        {"triangle with a pendant", {{1, 2}, {2, 3}, {1, 3}, {3, 4}}, (1.0 + 1.0 + 1.0 / 3 + 0.0) / 4},
    };
    for (const Row& r : rows) {
        const Sub s = fromEdges(r.edges);
        testing::internal::CaptureStdout();
        EXPECT_DOUBLE_EQ(localCC(s.G, s.nodes, s.E), r.want) << r.what;
        EXPECT_DOUBLE_EQ(localCC_TL(s.G, s.nodes, s.E), r.want) << r.what;
        testing::internal::GetCapturedStdout();
    }
}

TEST_F(EvaluationTest, DiameterLowerBoundAndExactWhereSweepsAre) {
    for (int s = 1; s <= (truss_test::heavy() ? 200 : 30); s++) {
        const Sub tree = fromEdges(randomTree(2 + s % 30, s));
        // Two sweeps are exact on a tree: the node farthest from any start is an end of a longest
        // path, and the second sweep from there measures that path.
        EXPECT_EQ(quietDiameter(2, tree), exactDiameter(tree)) << "tree, seed " << s;
        EdgeList path, cycle;
        const int len = 2 + s % 17;
        for (int v = 1; v < len; v++) path.push_back({v - 1, v});
        cycle = path;
        // With two nodes the closing edge would only repeat 0-1, so the cycle starts at length 3.
        if (len >= 3) cycle.push_back({len - 1, 0});
        EXPECT_EQ(quietDiameter(2, fromEdges(path)), len - 1);
        // One sweep is enough on a cycle, because every node has the same greatest distance to the
        // others.
        EXPECT_EQ(quietDiameter(1, fromEdges(cycle)), exactDiameter(fromEdges(cycle)));
        // A connected random graph: a tree plus random chords.
        EdgeList dense = randomTree(30, 1000 + s);
        const EdgeList extra = truss_test::erdosRenyi(30, 20, s);
        dense.insert(dense.end(), extra.begin(), extra.end());
        const Sub sub = fromEdges(dense);
        const int d = quietDiameter(5, sub);
        // Each sweep measures a real distance in the graph, so the estimate can fall short of the
        // diameter but not exceed it.
        EXPECT_LE(d, exactDiameter(sub));
        EXPECT_GE(d, 1);
    }
}

TEST_F(EvaluationTest, DiameterSweepCounts) {
    const Sub path = fromEdges({{1, 2}, {2, 3}});
    testing::internal::CaptureStdout();
    EXPECT_EQ(approximateDiameter(0, path.G, path.nodes), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "diameter\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(approximateDiameter(2, path.G, path.nodes), 2);
    const std::string two = testing::internal::GetCapturedStdout();
    // The start is random. From the middle node the first sweep sees distance 1 and the second,
    // from an end, 2; from an end both sweeps see 2.
    EXPECT_TRUE(two == "diameter\n1\n2\n" || two == "diameter\n2\n2\n") << two;
    // On this path of three nodes a limit of 50 or -1 gives the same three sweeps as 3, so the
    // output is the heading and three lines.
    for (int samples : {3, 50, -1}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(approximateDiameter(samples, path.G, path.nodes), 2);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 4) << "samples " << samples;  // 3 sweeps
    }
}

// Evaluation lines of community files whose figures do not depend on the
// random start: paths, cycles and cliques.
TEST_F(EvaluationTest, EvaluationLines) {
    struct Row {
        const char* what;
        const char* file;
        int id;
        const char* line;  // "" when no line is due
        const char* console_head;
    };
    // A line holds the id, then averages over the communities: nodes, edges, density, diameter and
    // clustering. In the third row a triangle (3 nodes, 3 edges, 1, 1, 1) and a path of four (4
    // nodes, 3 edges, 0.5, 3, 0) average to 3.5, 3, 0.75, 2 and 0.5.
    const Row rows[] = {
        {"repeat and self-loop dropped", "1 2 2 1 3 3 2 3 -1\n", 1, "1,3,2,0.666667,2,0\n", "Community: \n2\n"},
        {"no closing -1", "5 6\n6 7\n", 2, "2,3,2,0.666667,2,0\n", "diameter\n"},
        {"two communities averaged", "1 2\n2 3\n1 3\n-1\n4 5\n5 6\n6 7\n-1\n", 3, "3,3.5,3,0.75,2,0.5\n",
         "Community: \n3\n"},
        {"empty communities only", "-1\n-1\n", 4, "", "Community: \n0\nCommunity: \n0\n"},
        {"empty file", "", 5, "", ""},
    };
    // Collects the lines of all rows so far, because every call appends to the same csv. A row
    // without a line must leave the file as it was.
    std::string want;
    for (const Row& r : rows) {
        truss_test::writeFile("c.txt", r.file);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        Read_Commnunities("c.txt", r.id);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        want += r.line;
        EXPECT_EQ(readFile("lj_core_com_eval.csv"), want) << r.what;
        // Only the start of the console text is fixed; the sweep lines further on depend on the
        // random start node.
        EXPECT_EQ(out.substr(0, std::string(r.console_head).size()), r.console_head) << r.what;
        // Something on stderr and a line in the csv exclude each other: a file without any usable
        // community gives a message and no line.
        EXPECT_EQ(err.empty(), r.line[0] != '\0') << r.what << ": " << err;
    }
    // The default entry point reads lj_trusscom/1.txt with id 1.
    std::filesystem::create_directory("lj_trusscom");
    truss_test::writeFile("lj_trusscom/1.txt", "1 2\n2 3\n1 3\n-1\n");
    testing::internal::CaptureStdout();
    CommunityEvaluation();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(readFile("lj_core_com_eval.csv"), want + "1,3,3,1,1,1\n");
}

TEST_F(EvaluationTest, BadCommunityFilesStopNamingFileAndLine) {
    struct Row {
        const char* content;
        const char* message;
    };
    // A -1 closes a community only where a new pair would begin. As the second number of a pair,
    // as in "4 -1", it is a negative node id. The last row holds a number too large for a 32-bit
    // int.
    const Row rows[] = {
        {"1 2\n2 x\n", "c.txt:2"},
        {"1 2\n3\n", "c.txt:2: node id 3 without its partner"},
        {"1 2\n-4 2\n", "c.txt:2: negative node id -4"},
        {"1 2\n4 -1\n", "c.txt:2: negative node id -1"},
        {"1 99999999999\n", "c.txt:1"},
    };
    for (const Row& r : rows) {
        truss_test::writeFile("c.txt", r.content);
        // EXPECT_EXIT runs the call in a child process, so the exit with code 1 does not end the
        // test program, and matches the message against the child's stderr.
        EXPECT_EXIT(Read_Commnunities("c.txt", 1), testing::ExitedWithCode(1), r.message) << r.content;
        // The child works in the same directory, so a line written before the error would show up
        // here. Valid pairs ahead of the bad one must not produce any output.
        EXPECT_EQ(readFile("lj_core_com_eval.csv"), "");
    }
    EXPECT_EXIT(Read_Commnunities("missing.txt", 1), testing::ExitedWithCode(1), "missing.txt");
}
