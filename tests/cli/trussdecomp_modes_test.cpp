// The option modes of trussdecomp run as processes: outputs, console lines,
// exit statuses and the stops on bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include "graph_gen.h"
#include "process.h"
#include "test_support.h"
#include "truss_oracle.h"

using truss_test::fileExists;
using truss_test::readFile;
using truss_test::runProcess;
using truss_test::writeFile;

namespace {

// Runs the option modes of trussdecomp in a temporary folder made before and deleted after each
// test. The folder serves twice: with a slash added it is the PREFIX argument, and it is also the
// working directory, where --evaluate finds its default input and writes its log. Tests write
// input files, call run, then compare status, streams and result files. Timings are masked first,
// and truss communities are turned into sets of edge numbers so that their order does not matter.
class ModesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = truss_test::makeTempDir();
        p_ = dir_ + "/";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    truss_test::ProcResult run(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {truss_test::trussdecompBin()};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProcess(argv, dir_);
    }
    std::string dir_, p_;
};

// Masks the number after the last marker on each line (timings).
std::string mask(const std::string& text, const std::string& marker) {
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line)) {
        const std::size_t at = line.rfind(marker);
        // Only a line with nothing but number characters after its last marker is changed: with a
        // comma, 3,2,1,0.25 becomes 3,2,1,T, while the CSV header has letters there and stays as
        // it is.
        if (at != std::string::npos && at + marker.size() < line.size() &&
            line.find_first_not_of("0123456789.e+-", at + marker.size()) == std::string::npos)
            line = line.substr(0, at + marker.size()) + "T";
        out += line + "\n";
    }
    return out;
}

// Blocks of a community file as edge-index sets of edges, sorted.
std::vector<std::vector<int>> readBlocks(const std::string& text, const truss_test::EdgeList& edges) {
    std::map<std::pair<int, int>, int> index;
    for (int i = 0; i < static_cast<int>(edges.size()); i++)
        index[{std::min(edges[i].first, edges[i].second), std::max(edges[i].first, edges[i].second)}] = i;
    std::vector<std::vector<int>> blocks;
    std::vector<int> cur;
    std::istringstream in(text);
    int a, b;
    while (in >> a) {
        if (a == -1) {
            std::sort(cur.begin(), cur.end());
            blocks.push_back(cur);
            cur.clear();
            continue;
        }
        in >> b;
        EXPECT_LT(a, b);
        // The lookup throws for a pair that is not an edge of the graph, which fails the test.
        cur.push_back(index.at({a, b}));
    }
    EXPECT_TRUE(cur.empty()) << "block without -1";
    std::sort(blocks.begin(), blocks.end());
    return blocks;
}

}  // namespace

TEST_F(ModesTest, HelpAndWrongCommandLines) {
    const auto help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: trussdecomp PREFIX\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--truss-search PREFIX"), std::string::npos);
    EXPECT_EQ(help.err, "");
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--bogus"}, {"--core-index"}, {"--core-search", "a", "b"},
                                               {"--evaluate", "f", "x1"}, {"--evaluate", "f", "1", "2"},
                                               {"--help", "more"}}) {
        const auto r = run(args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("usage: trussdecomp PREFIX\n"), std::string::npos) << r.err;
    }
}

TEST_F(ModesTest, CoreIndexAndCoreSearch) {
    writeFile(p_ + "graph.txt", "0 1\n1 2\n0 2\n2 3\n");
    auto r = run({"--core-index", p_});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(mask(r.out, ": "),
              "Graph loading...\nBuilding Core Index...\nmaxdegree=3, maxcore=2 \nIndex Time (ms): T\n");
    // Nodes 0, 1 and 2 form a triangle and get core number 2; node 3 hangs on it by one edge and
    // gets 1. The index also has a line for id 4, one past the highest, with 0.
    EXPECT_EQ(readFile(p_ + "core_index.txt"), "0 2\n1 2\n2 2\n3 1\n4 0\n");

    writeFile(p_ + "core_querynodes.txt", "3 2\n0 3\n");
    r = run({"--core-search", p_});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Output folder created!\nGraph loading...\nCore Index Loading...\n"
              "community search: id= 3, k=2\ncommunity search: id= 0, k=3\n");
    EXPECT_EQ(mask(readFile(p_ + "core_query_index.csv"), ","),
              "node id,query k,community number,running time(ms)\n3,2,1,T\n0,3,1,T\n");
    // Line order counts here. Node 3 has core number 1, below k=2, yet its file is expected to
    // hold its edge to node 2 and the triangle. No node reaches core number 3, so the query for
    // node 0 leaves just the end mark, which the log still counts as one community.
    EXPECT_EQ(readFile(p_ + "corecom/3.txt"), "2 3\n1 2\n0 2\n0 1\n-1\n");
    EXPECT_EQ(readFile(p_ + "corecom/0.txt"), "-1\n");
    r = run({"--core-search", p_});
    EXPECT_EQ(r.out.rfind("Failed to create output folder.\n", 0), 0u);
}

// Every bad input stops before any query is answered: non-zero status, the
// file, line and problem on stderr, no log header and no community file.
TEST_F(ModesTest, CoreSearchStopsOnBadInput) {
    struct Row {
        const char* index;  // nullptr: no file
        const char* queries;
        std::string message;
    };
    // The graph's highest id is 3 and the accepted range runs one further, to 4, so 5 is the first
    // id refused.
    const Row rows[] = {
        {nullptr, "3 2\n", "cannot open input file " + p_ + "core_index.txt"},
        {"0 2\n1 x2\n", "3 2\n", p_ + "core_index.txt:2: "},
        {"0 2\n\n9 1\n", "3 2\n", p_ + "core_index.txt:3: node id 9 outside 0 .. 4"},
        {"0 2\n1\n", "3 2\n", p_ + "core_index.txt:2: node id 1 without its second number"},
        {"0 2\n", nullptr, "cannot open input file " + p_ + "core_querynodes.txt"},
        {"0 2\n", "3 2\n-1 2\n", p_ + "core_querynodes.txt:2: node id -1 outside 0 .. 4"},
        {"0 2\n", "3 2\n5 2\n", p_ + "core_querynodes.txt:2: node id 5 outside 0 .. 4"},
        {"0 2\n", "3 2.5\n", p_ + "core_querynodes.txt:1: "},
    };
    writeFile(p_ + "graph.txt", "0 1\n1 2\n0 2\n2 3\n");
    for (const Row& r : rows) {
        // Clears the files of the row before; otherwise a row with nullptr would find an old one.
        std::filesystem::remove(p_ + "core_index.txt");
        std::filesystem::remove(p_ + "core_querynodes.txt");
        if (r.index) writeFile(p_ + "core_index.txt", r.index);
        if (r.queries) writeFile(p_ + "core_querynodes.txt", r.queries);
        const auto res = run({"--core-search", p_});
        EXPECT_EQ(res.status, 1) << r.message;
        EXPECT_NE(res.err.find(r.message), std::string::npos) << res.err;
        EXPECT_EQ(res.out.find("community search"), std::string::npos) << res.out;
        EXPECT_FALSE(fileExists(p_ + "core_query_index.csv")) << r.message;
        // Where 3 2 is a valid first query, this file would appear if queries were answered before
        // all input was checked.
        EXPECT_FALSE(fileExists(p_ + "corecom/3.txt")) << r.message;
    }
}

TEST_F(ModesTest, TrussSearchMatchesOracle) {
    const truss_test::EdgeList edges = truss_test::cliqueRich(80, 12, 7, 7);
    truss_test::writeEdgeList(p_ + "graph.txt", edges);
    const int bound = truss_test::nodeBound(edges);
    const std::vector<int> t = truss_test::trussOracle(bound, edges);
    const int top = *std::max_element(t.begin(), t.end());
    truss_test::Rng rng(42);
    std::string queries;
    std::vector<std::pair<int, int>> asked;
    // Steps of 3 ask for each node at most once, which matters because the result file is named
    // after the node.
    for (int q = 0; q < bound; q += 3) {
        // k runs from 2 to top + 1, one more than the largest truss number, so a query that no
        // edge can satisfy may come up too.
        const int k = 2 + static_cast<int>(rng.below(top));
        asked.push_back({q, k});
        queries += std::to_string(q) + " " + std::to_string(k) + "\n";
    }
    writeFile(p_ + "truss_querynodes.txt", queries);
    const auto r = run({"--truss-search", p_});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Output folder created!\nGraph loading...\ndmax=", 0), 0u) << r.out;
    std::string csv = "node id,query k,community number,running time(ms)\n";
    for (auto [q, k] : asked) {
        const auto want = truss_test::trussCommunities(bound, edges, t, q, k);
        EXPECT_EQ(readBlocks(readFile(p_ + "trusscom/" + std::to_string(q) + ".txt"), edges), want)
            << "q " << q << " k " << k;
        EXPECT_NE(r.out.find("community search: id= " + std::to_string(q) + ", k=" + std::to_string(k) + "\n"),
                  std::string::npos);
        csv += std::to_string(q) + "," + std::to_string(k) + "," + std::to_string(want.size()) + ",T\n";
    }
    EXPECT_EQ(mask(readFile(p_ + "truss_query.csv"), ","), csv);

    // The first query is valid and the second id is too high. The log must keep the earlier run's
    // content, so the whole query file has to be checked before the log is changed.
    writeFile(p_ + "truss_querynodes.txt", "1 3\n" + std::to_string(bound + 1) + " 3\n");
    const auto bad = run({"--truss-search", p_});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("truss_querynodes.txt:2: node id"), std::string::npos) << bad.err;
    EXPECT_EQ(mask(readFile(p_ + "truss_query.csv"), ","), csv);  // untouched
}

TEST_F(ModesTest, EvaluateDefaultAndNamedFile) {
    std::filesystem::create_directory(dir_ + "/lj_trusscom");
    writeFile(dir_ + "/lj_trusscom/1.txt", "1 2\n2 3\n1 3\n-1\n");
    auto r = run({"--evaluate"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Community: \n3\ndiameter\n", 0), 0u) << r.out;
    // There is no closing -1 here: the end of the file ends the community as well.
    writeFile(p_ + "c.txt", "4 5\n5 6\n6 7\n");
    r = run({"--evaluate", p_ + "c.txt", "17"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The second run adds its line below the first. The path 4-5-6-7 has 4 nodes and 3 edges, 3 of
    // 6 possible pairs is 0.5, and its ends are 3 steps apart; the triangle has 3 of 3 pairs, so
    // 1.
    EXPECT_EQ(readFile(dir_ + "/lj_core_com_eval.csv"), "1,3,3,1,1,1\n17,4,3,0.5,3,0\n");
    r = run({"--evaluate", p_ + "none.txt", "3"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(p_ + "none.txt"), std::string::npos);
}
