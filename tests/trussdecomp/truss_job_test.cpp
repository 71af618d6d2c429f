// The static truss job in-process: loader, decomposition and writer on edge
// cases and, differentially, on random and real graphs against the
// independent oracles.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "graph_gen.h"
#include "graph_store.h"
#include "literal_peel.h"
#include "process.h"
#include "test_support.h"
#include "truss.h"
#include "truss_oracle.h"

using truss_test::EdgeList;

namespace {

// Drives the whole job, from edge-list text through loading and decomposition to the written
// index, and compares the outcome with fixed texts or with separately computed answers. Each run
// resets the globals and then leaves them filled, so a test can inspect the lists and edge ids of
// the latest run only. Random and real graphs go through one checker, which always compares the
// index file and, when asked, also the peel order, node values and summary. The random graphs are
// first roughened with loops and repeats that must not change the edges found.
struct JobResult {
    std::string summary;  // what the decomposition printed
    std::string output;   // the truss index file
};

// Runs load, decomposition and writer on the given edge-list text. The
// globals stay filled until the next call.
JobResult runJob(const std::string& text) {
    // One folder serves every call in this process, so the input is overwritten each time. The old
    // index must be removed as well, or a run that wrote nothing would be judged by the bytes of
    // the run before.
    static const std::string dir = truss_test::makeTempDir();
    const std::string in = dir + "/graph.txt", out = dir + "/graph-before.truss";
    truss_test::writeFile(in, text);
    std::remove(out.c_str());
    reset_graph_store();
    // The loader is handed a writable, zero-terminated copy of the path.
    std::vector<char> path(in.begin(), in.end());
    path.push_back('\0');
    Readin_Graph(path.data());
    // Capturing starts after the load and ends before the writer, so the summary holds only what
    // the decomposition printed.
    testing::internal::CaptureStdout();
    truss_decompostion();
    JobResult r;
    r.summary = testing::internal::GetCapturedStdout();
    Write_Truss_Index(out);
    r.output = truss_test::readFile(out);
    return r;
}

std::string pairsText(const EdgeList& pairs) {
    std::string s;
    for (auto& p : pairs) s += std::to_string(p.first) + " " + std::to_string(p.second) + "\n";
    return s;
}

// Simple edges by first appearance, lower endpoint first.
EdgeList firstAppearance(const EdgeList& raw) {
    // Loops and repeats go, and the swap gives the form the index uses: input "5 1" is listed as
    // "1 5". The order of the pairs matters, since the output lines follow it.
    EdgeList e = truss_test::simplify(raw);
    for (auto& p : e)
        if (p.first > p.second) std::swap(p.first, p.second);
    return e;
}

// Must be given the raw pairs, since a self-loop raises the bound though it adds no edge: "3 3"
// gives 4. An empty list gives 1, matching the "1 0" header of the empty case.
int idBound(const EdgeList& raw) {
    int b = 0;
    for (auto& p : raw) b = std::max({b, p.first, p.second});
    return b + 1;
}

// Output bytes against the brute-force oracle; peel order, nodetruss and the
// summary against the plain model.
void checkAgainstOracles(const EdgeList& raw, bool checkPeelOrder) {
    // The job sees the raw pairs while the oracle gets the simplified ones with the bound of the
    // raw ones. A failed ASSERT leaves only this function, so a caller's loop goes on with its
    // next graph.
    JobResult r = runJob(pairsText(raw));
    EdgeList simple = firstAppearance(raw);
    int nb = idBound(raw);
    std::vector<int> t = truss_test::trussOracle(nb, simple);
    ASSERT_EQ(r.output, truss_test::trussIndexText(nb, simple, t));
    if (!checkPeelOrder) return;
    truss_test::LiteralPeel lit = truss_test::literalPeel(raw);
    ASSERT_EQ(n, lit.n);
    ASSERT_EQ(dmax, lit.dmax);
    ASSERT_EQ(maxtruss, lit.maxtruss);
    ASSERT_EQ(r.summary, "dmax=" + std::to_string(lit.dmax) + ", maxtruss=" + std::to_string(lit.maxtruss) + " \n");
    for (int x = 0; x < n; ++x) {
        // Entries are compared position by position, because their order in the list records the
        // order of peeling. Equal sizes are required first so that the index stays inside both
        // lists.
        ASSERT_EQ(inde[x].size(), lit.inde[x].size()) << "node " << x;
        for (std::size_t i = 0; i < inde[x].size(); ++i) {
            ASSERT_EQ(inde[x][i].node, lit.inde[x][i].first) << "node " << x << " entry " << i;
            ASSERT_EQ(inde[x][i].value, lit.inde[x][i].second) << "node " << x << " entry " << i;
        }
        // A node without edges is left out of this comparison.
        if (!g[x].empty()) {
            ASSERT_EQ(nodetruss[x], lit.nodetruss[x]) << "node " << x;
        }
    }
}

// Adds self-loops and repeats in both orientations, and flips some pairs.
EdgeList roughen(const EdgeList& simple, int nodes, std::uint64_t seed) {
    truss_test::Rng r(seed);
    EdgeList raw;
    for (auto p : simple) {
        if (r.below(2)) std::swap(p.first, p.second);
        raw.push_back(p);
        // The loop node is drawn from all ids below nodes, so it may be one that has no edge. The
        // test on nodes keeps the draw from getting an empty range.
        if (r.below(6) == 0 && nodes > 0) {
            int x = static_cast<int>(r.below(nodes));
            raw.push_back({x, x});
        }
        // The pair is drawn from what has been added so far, loops and earlier repeats included. A
        // repeat thus comes after its original, and the order of first appearance stays that of
        // simple.
        if (r.below(5) == 0 && !raw.empty()) {
            auto q = raw[r.below(raw.size())];
            if (r.below(2)) std::swap(q.first, q.second);
            raw.push_back(q);
        }
    }
    return raw;
}

// The expected output starts with the id bound and the number of distinct edges, followed by one
// "u v truss" line per edge; n is that same bound.
struct EdgeCase {
    const char* name;
    const char* input;
    const char* output;
    const char* summary;
    int n;
};

// In k4_with_pendant each edge among nodes 0 to 3 lies in two triangles of the clique and gets 4,
// while edge 3-4 lies in none and gets 2. Node 3 has four neighbours, hence dmax=4, and the header
// is "5 7".
const EdgeCase kEdgeCases[] = {
    {"empty", "", "1 0\n", "dmax=0, maxtruss=0 \n", 1},
    {"self_loop_only", "3 3\n", "4 0\n", "dmax=0, maxtruss=0 \n", 4},
    {"repeats_both_orientations", "1 2\n2 1\n1 2\n", "3 1\n1 2 2\n", "dmax=1, maxtruss=2 \n", 3},
    {"first_appearance_ids", "5 1\n0 3\n", "6 2\n1 5 2\n0 3 2\n", "dmax=1, maxtruss=2 \n", 6},
    {"ids_with_gaps", "0 7\n", "8 1\n0 7 2\n", "dmax=1, maxtruss=2 \n", 8},
    {"one_edge", "0 1\n", "2 1\n0 1 2\n", "dmax=1, maxtruss=2 \n", 2},
    {"triangle_in_input_order", "0 1\n1 2\n0 2\n", "3 3\n0 1 3\n1 2 3\n0 2 3\n", "dmax=2, maxtruss=3 \n", 3},
    {"lower_endpoint_first", "5 1\n1 0\n", "6 2\n1 5 2\n0 1 2\n", "dmax=2, maxtruss=2 \n", 6},
    {"k4_with_pendant", "0 1\n0 2\n0 3\n1 2\n1 3\n2 3\n3 4\n",
     "5 7\n0 1 4\n0 2 4\n0 3 4\n1 2 4\n1 3 4\n2 3 4\n3 4 2\n", "dmax=4, maxtruss=4 \n", 5},
    {"comment_lines", "# from a public data set\n  % FromNodeId ToNodeId\n0 1\n\t# more\n", "2 1\n0 1 2\n",
     "dmax=1, maxtruss=2 \n", 2},
    {"any_white_space", "0\t1\r\n1 2\r\n\n 2\n0", "3 3\n0 1 3\n1 2 3\n0 2 3\n", "dmax=2, maxtruss=3 \n", 3},
    {"pairs_across_lines", "0\n1 2\n3", "4 2\n0 1 2\n2 3 2\n", "dmax=1, maxtruss=2 \n", 4},
    {"explicit_plus_sign", "+0 +1", "2 1\n0 1 2\n", "dmax=1, maxtruss=2 \n", 2},
    {"no_final_line_end", "0 1\n1 2\n2 0", "3 3\n0 1 3\n1 2 3\n0 2 3\n", "dmax=2, maxtruss=3 \n", 3},
};

// GoogleTest finds this by argument-dependent lookup and shows the case name in messages instead
// of the raw bytes of the struct.
void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

class EdgeCaseTest : public testing::TestWithParam<EdgeCase> {};

TEST_P(EdgeCaseTest, OutputSummaryAndBound) {
    const EdgeCase& c = GetParam();
    JobResult r = runJob(c.input);
    EXPECT_EQ(r.output, c.output);
    EXPECT_EQ(r.summary, c.summary);
    EXPECT_EQ(n, c.n);
    EXPECT_EQ(sup, nullptr);  // released by the decomposition
    // There is one list more than there are nodes, and this last one must exist and be empty.
    EXPECT_TRUE(g[n].empty());
    // Both counts take each edge once per direction, so a single edge gives 2.
    EXPECT_EQ(static_cast<std::size_t>(m), eset.size());
}

INSTANTIATE_TEST_SUITE_P(TrussJob, EdgeCaseTest, testing::ValuesIn(kEdgeCases),
                         [](const testing::TestParamInfo<EdgeCase>& i) { return std::string(i.param.name); });

TEST(TrussJob, LoaderStructures) {
    // Three lines that name the same edge must leave one edge with id 0, stored from both ends;
    // the value in a list entry of g is that edge id.
    runJob("1 2\n2 1\n1 2\n");
    EXPECT_EQ(m, 2);
    EXPECT_EQ(eg[0].u, 1);
    EXPECT_EQ(eg[0].v, 2);
    ASSERT_EQ(g[1].size(), 1u);
    EXPECT_EQ(g[1][0].node, 2);
    EXPECT_EQ(g[1][0].value, 0);
    ASSERT_EQ(g[2].size(), 1u);
    EXPECT_EQ(g[2][0].node, 1);
    EXPECT_EQ(eset.find(2, 1), 0);
    EXPECT_EQ(eset.find(1, 2), 0);
    EXPECT_EQ(eset.find(1, 1), -1);
    EXPECT_FALSE(eset.contains(0, 1));
    EXPECT_EQ(eset.find(-1, -1), -1);  // ids outside the graph are no edge
    EXPECT_EQ(eset.find(1, 1000), -1);
    EXPECT_EQ(eset.size(), 2u);

    runJob("0 7\n");
    EXPECT_EQ(n, 8);
    EXPECT_EQ(dmax, 1);
    for (int x = 1; x < 7; ++x) EXPECT_TRUE(g[x].empty());

    runJob("0 1\n0 2\n0 3\n1 2\n1 3\n2 3\n3 4\n");
    // A node takes the highest truss number among its edges: node 3 has three clique edges at 4
    // and the pendant at 2.
    EXPECT_EQ(nodetruss[3], 4);
    EXPECT_EQ(nodetruss[4], 2);
    // The pendant edge is peeled first, so it leads node 3's list.
    ASSERT_EQ(inde[3].size(), 4u);
    EXPECT_EQ(inde[3][0].node, 4);
    EXPECT_EQ(inde[3][0].value, 2);
}

TEST(TrussJob, RandomGraphsMatchOracles) {
    const int rounds = truss_test::heavy() ? 3000 : 300;
    for (int i = 0; i < rounds; ++i) {
        // The seed depends only on the round number, so the round named in a failure is enough to
        // rebuild its graph.
        const std::uint64_t seed = 1000 + i;
        truss_test::Rng r(seed);
        int nodes = 1 + static_cast<int>(r.below(i < 100 ? 12 : 70));
        EdgeList simple;
        switch (i % 4) {
            case 0: simple = truss_test::erdosRenyi(nodes, static_cast<int>(r.below(nodes * 4 + 1)), seed); break;
            case 1: simple = truss_test::prefAttachment(nodes, 1 + static_cast<int>(r.below(5)), seed); break;
            case 2: simple = truss_test::cliqueRich(nodes, 1 + static_cast<int>(r.below(6)), 9, seed); break;
            default: simple = truss_test::rmat(1 + static_cast<int>(r.below(6)), 1 + static_cast<int>(r.below(8)), seed);
        }
        EdgeList raw = roughen(simple, nodes, seed * 7 + 1);
        if (i % 25 == 0) raw = EdgeList{};                       // empty
        // No edge survives here, yet the id bound must still be 6 because of the loop at 5.
        if (i % 25 == 1) raw = EdgeList{{2, 2}, {0, 0}, {5, 5}};  // self-loops only
        SCOPED_TRACE("round " + std::to_string(i));
        checkAgainstOracles(raw, true);
    }
}

TEST(TrussJob, CliquesWithPendantsMatchOracles) {
    // Chains of cliques glued by nodes and edges, with pendant paths hanging
    // off them: deep levels and long runs of support-0 edges.
    for (int i = 0; i < 40; ++i) {
        EdgeList e = truss_test::cliqueRich(60, 4 + i % 5, 12, 500 + i);
        // New path nodes are numbered from 60 on, beyond the node count given to the generator.
        int next = 60;
        for (int p = 0; p < 5; ++p) {
            // The list must not be empty here, as its size is the divisor. It grows as paths are
            // added, so a later path may also start from an earlier one. Path p has p + 1 edges,
            // 15 in all, which brings next to 75.
            int at = e[(p * 13 + i) % e.size()].first;
            for (int len = 0; len < 1 + p; ++len, ++next) {
                e.push_back({at, next});
                at = next;
            }
        }
        SCOPED_TRACE("graph " + std::to_string(i));
        checkAgainstOracles(roughen(e, next, 900 + i), true);
    }
}

// Reading ends at the first token that is not an integer, so a comment line would cut the list
// short, and a last number without a partner is dropped. Loops and repeats are kept for the
// checker.
EdgeList readPairs(const std::string& path) {
    std::ifstream f(path);
    EdgeList e;
    int u, v;
    while (f >> u >> v) e.push_back({u, v});
    return e;
}

// One test per graph so that CTest runs them side by side.
class RealGraphTest : public testing::TestWithParam<const char*> {};

TEST_P(RealGraphTest, MatchesOracles) {
    const std::string dir = truss_test::dataDir();
    const std::string path = dir + "/" + GetParam() + ".txt";
    if (dir.empty() || !truss_test::fileExists(path)) GTEST_SKIP() << "no " << path;
    EdgeList raw = readPairs(path);
    // The plain model's ordered map is too slow for the larger graphs under
    // the sanitizers; there the output bytes alone are compared.
    checkAgainstOracles(raw, raw.size() < 60000 || truss_test::heavy());
}

INSTANTIATE_TEST_SUITE_P(TrussJob, RealGraphTest,
                         testing::Values("power", "CA-GrQc", "oregon1_010331", "CA-HepTh", "facebook_combined",
                                         "Wiki-Vote", "CA-HepPh", "BlogCatalog3"),
                         [](const testing::TestParamInfo<const char*>& i) {
                             std::string s = i.param;
                             // Test names may hold only letters, digits and underscores, so
                             // "CA-GrQc" becomes "CA_GrQc". The cast in the check matters because
                             // isalnum is undefined for negative char values.
                             for (char& c : s)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return s;
                         });

}  // namespace
