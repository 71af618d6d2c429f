// Loading, dumping, converting and checking truss files, with their console
// lines, and every refused input with its message and exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "graph/DynamicGraph.h"
#include "dyn_fixtures.h"
#include "error_expect.h"
#include "graph_gen.h"
#include "graph_invariants.h"
#include "process.h"
#include "test_support.h"
#include "truss_oracle.h"

using kelo::DynamicGraph;
using kelo::_WeightEdge;

namespace {
constexpr std::uint32_t kDead = 0xFFFFFFFFu;

// Created on first use and shared by all tests in the process, so a file name used twice means the
// later content replaces the earlier.
const std::string& dir() {
    static const std::string d = truss_test::makeTempDir();
    return d;
}
std::string put(const std::string& name, const std::string& content) {
    const std::string p = dir() + "/" + name;
    truss_test::writeFile(p, content);
    return p;
}

// Builds binary file content piece by piece in the machine's own byte order. Each call returns the
// object, so a whole file can be written as one chain. Values are taken unsigned, which lets a
// test write a negative count by its bit pattern, 0xFFFFFFFF for -1.
struct Bin {
    std::string s;
    Bin& i32(std::uint32_t v) {
        s.append(reinterpret_cast<const char*>(&v), 4);
        return *this;
    }
    // One record is 12 bytes: two node ids and the truss number.
    Bin& rec(std::uint32_t u, std::uint32_t v, int w) { return i32(u).i32(v).i32(static_cast<std::uint32_t>(w)); }
    // Copies eight bytes from an unsigned long, so this needs a platform where that type is 64
    // bits wide.
    Bin& u64(unsigned long v) {
        s.append(reinterpret_cast<const char*>(&v), 8);
        return *this;
    }
};

// Binary graph file from rows of (neighbour, truss).
std::string graphFile(const std::vector<std::vector<std::pair<unsigned, int>>>& rows) {
    // The layout is the record count, the records row by row, the number of row starts, and the
    // row starts as 64-bit values. There is one start more than there are rows. A triangle has
    // three rows of two records: count 6, six records, 4 starts, then 0, 2, 4, 6.
    Bin b;
    unsigned long total = 0;
    for (const auto& r : rows) total += r.size();
    b.i32(static_cast<std::uint32_t>(total));
    for (std::size_t d = 0; d < rows.size(); ++d)
        for (const auto& e : rows[d]) b.rec(static_cast<std::uint32_t>(d), e.first, e.second);
    b.i32(static_cast<std::uint32_t>(rows.size() + 1));
    unsigned long off = 0;
    b.u64(0);
    // A running sum, so each value is the end of one row and the start of the next. The last one
    // equals the total written at the front, which the loader checks.
    for (const auto& r : rows) b.u64(off += r.size());
    return b.s;
}

// Headerless dump text expected for a set of live edges.
std::string dumpText(std::vector<std::tuple<unsigned, unsigned, int>> e, int offset) {
    // Turns each edge smaller endpoint first before sorting, since the order of the dump is by
    // those pairs. The offset is added afterwards; being the same for all ids, it does not change
    // the order.
    for (auto& t : e)
        if (std::get<0>(t) > std::get<1>(t)) std::swap(std::get<0>(t), std::get<1>(t));
    std::sort(e.begin(), e.end());
    std::string s;
    for (const auto& t : e)
        s += std::to_string(std::get<0>(t) + offset) + " " + std::to_string(std::get<1>(t) + offset) + " " +
             std::to_string(std::get<2>(t)) + "\n";
    return s;
}
}  // namespace

TEST(TextLoader, SmallExampleAndConsoleLine) {
    // A path has no triangle: both truss numbers are 2 (3 would be refused).
    const std::string p = put("ex.truss", "3 2\n1 0 2\n2 1 2\n");
    DynamicGraph g;
    testing::internal::CaptureStdout();
    g.loadFromkTrussIndex(p.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "read truss-index\n");
    checkGraphInvariants(g);
    EXPECT_EQ(g.n, 3u);
    // EdgePos maps an edge id to its smaller endpoint and the position in that node's list. Line
    // "2 1 2" is edge 1; node 1's sorted list is 0, 2, so the edge is found at {1, 1}.
    EXPECT_EQ(g.EdgePos, (std::vector<std::pair<unsigned, unsigned>>{{0, 0}, {1, 1}}));
    ASSERT_EQ(g.Edges[1].size(), 2u);
    EXPECT_EQ(g.Edges[1][0].node, 0u);
    EXPECT_EQ(g.Edges[1][0].id, 0u);
    EXPECT_EQ(g.Edges[1][0].truss, 2);
    EXPECT_EQ(g.Edges[1][1].node, 2u);
    EXPECT_EQ(g.Edges[1][1].id, 1u);
    // One zeroed slot per edge in each of the two arrays.
    EXPECT_EQ(g.EdgeStamp, std::vector<int>(2, 0));
    EXPECT_EQ(g.EdgeSup, std::vector<int>(2, 0));
    EXPECT_TRUE(g.Forest.empty());
}

TEST(TextLoader, IncReservesSlotsAndMissingFileLeavesGraphEmpty) {
    DynamicGraph g;
    loadGraphFromEdgesInc(g, 5, {{0, 1}, {1, 2}, {2, 3}, {3, 4}}, {2, 2, 2, 2}, 5);
    // Four edges from the file plus five reserved slots make nine. EdgePos below stays at four,
    // since it grows with real edges and not with the reserve.
    EXPECT_EQ(g.EdgeStamp, std::vector<int>(9, 0));
    EXPECT_EQ(g.EdgeSup, std::vector<int>(9, 0));
    EXPECT_EQ(g.EdgePos.size(), 4u);

    DynamicGraph e;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // A file that cannot be opened, or a null path, is not an error for this loader: the console
    // line is still printed, nothing goes to standard error, and the graph stays empty.
    e.loadFromkTrussIndex((dir() + "/absent.truss").c_str());
    e.loadFromkTrussIndexInc(nullptr, 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "read truss-index\nread truss-index\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(e.Edges.empty());
    EXPECT_TRUE(e.EdgeStamp.empty());
    EXPECT_EQ(e.n, 0u);
}

// Random graphs in shuffled line order, random orientation and ragged white
// space: lists come out sorted, ids follow file order, and the dump gives
// back exactly the edges and truss numbers of the file.
TEST(TextLoader, RandomFilesLoadAndDumpBack) {
    const int rounds = truss_test::heavy() ? 30 : 5;
    for (int round = 0; round < rounds; ++round) {
        const std::uint64_t seed = 77 + round;
        const int n = 40 + 10 * round;
        truss_test::EdgeList edges = round % 2 ? truss_test::prefAttachment(n, 3, seed)
                                               : truss_test::cliqueRich(n, 6, 7, seed);
        const std::vector<int> truss = truss_test::trussOracle(n, edges);
        truss_test::Rng rng(seed);
        std::vector<std::size_t> order(edges.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        // A Fisher-Yates shuffle: below(i) picks from the positions 0 to i - 1 that are not
        // settled yet. It separates file order from generator order, so the id checks below cannot
        // pass by accident.
        for (std::size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[rng.below(i)]);
        // Some gaps contain line breaks, so the two endpoints of an edge may stand on different
        // lines. The loader has to read value by value and not line by line.
        const char* gaps[] = {" ", "\t", "  ", "\r\n", "\n\n"};
        // The header announces three more nodes than the generator was asked for, so the file also
        // has nodes without edges.
        std::string text = std::to_string(n + 3) + "\t" + std::to_string(edges.size()) + "\n";
        std::vector<std::tuple<unsigned, unsigned, int>> expect;
        for (std::size_t i : order) {
            unsigned a = edges[i].first, b = edges[i].second;
            if (rng.below(2)) std::swap(a, b);
            text += std::to_string(a) + gaps[rng.below(5)] + std::to_string(b) + " " + std::to_string(truss[i]) + "\n";
            expect.emplace_back(a, b, truss[i]);
        }
        // Reading must stop after the announced number of edges, so what follows them is not
        // looked at.
        text += "trailing words are ignored\n";
        const std::string p = put("rand.truss", text);
        DynamicGraph g;
        g.loadFromkTrussIndex(p.c_str());
        ASSERT_EQ(graphInvariantViolation(g), "") << "round " << round;
        ASSERT_EQ(g.EdgePos.size(), edges.size());
        // Edge id k belongs to the k-th edge in the file, which is edges[order[k]]. Its EdgePos
        // entry must lead to the list of the smaller endpoint, and the entry there must name the
        // larger one with the right truss number.
        for (std::size_t k = 0; k < order.size(); ++k) {
            const auto& ep = g.EdgePos[k];
            const auto& e = g.Edges[ep.first][ep.second];
            EXPECT_EQ(std::min(edges[order[k]].first, edges[order[k]].second), static_cast<int>(ep.first));
            EXPECT_EQ(std::max(edges[order[k]].first, edges[order[k]].second), static_cast<int>(e.node));
            EXPECT_EQ(e.truss, truss[order[k]]);
        }
        for (const auto& l : g.Edges)
            ASSERT_TRUE(std::is_sorted(l.begin(), l.end(), [](auto& a, auto& b) { return a.node < b.node; }));
        const std::string out = dir() + "/rand_out.truss";
        // Both sides are in sorted order, so the shuffle and the swapped endpoints must leave no
        // trace in the dump.
        g.dumpTrussIntoTXT(out.c_str(), 0);
        EXPECT_EQ(truss_test::readFile(out), dumpText(expect, 0)) << "round " << round;
    }
}

// Sparse ids over a wide range: the bucket passes of the loader see keys of
// many digits.
TEST(TextLoader, WideIdRangeLoadsExactly) {
    const int n = 200000;
    truss_test::EdgeList small = truss_test::cliqueRich(400, 30, 8, 99);
    truss_test::Rng rng(3);
    std::vector<int> rename(400);
    std::set<int> used;
    for (auto& r : rename) {
        // insert() reports false for an id already taken, and the draw is repeated until it is
        // new. The renaming is therefore one-to-one, and no two nodes of the small graph merge.
        do r = static_cast<int>(rng.below(n)); while (!used.insert(r).second);
    }
    truss_test::EdgeList edges;
    std::vector<std::tuple<unsigned, unsigned, int>> expect;
    // Renaming nodes does not change truss numbers, so the oracle can run on the 400 original ids
    // and need not handle 200000.
    const std::vector<int> truss = truss_test::trussOracle(400, small);
    for (std::size_t i = 0; i < small.size(); ++i) {
        edges.emplace_back(rename[small[i].first], rename[small[i].second]);
        expect.emplace_back(edges.back().first, edges.back().second, truss[i]);
    }
    DynamicGraph g;
    loadGraphFromEdges(g, n, edges, truss);
    ASSERT_EQ(graphInvariantViolation(g), "");
    for (std::size_t k = 0; k < edges.size(); ++k)
        EXPECT_EQ(g.Edges[g.EdgePos[k].first][g.EdgePos[k].second].node,
                  static_cast<unsigned>(std::max(edges[k].first, edges[k].second)));
    const std::string out = dir() + "/wide.truss";
    g.dumpTrussIntoTXT(out.c_str(), 0);
    EXPECT_EQ(truss_test::readFile(out), dumpText(expect, 0));
}

TEST(Dump, OrderOffsetTombstonesAndEdgeList) {
    DynamicGraph g;
    // Four spare slots are reserved, enough for the three insertions that follow.
    loadGraphFromEdgesInc(g, 8, {{0, 1}, {1, 2}, {0, 2}}, {3, 3, 3}, 4);
    g.insertEdge(1, 7, 2);
    g.insertEdge(1, 4, 2);  // appended after 7: the list is no longer sorted
    g.insertEdge(0, 3, 2);
    // The edge leaves a dead entry in the lists, which neither dump may print.
    g.deleteEdge(0, 2);
    checkGraphInvariants(g);
    const std::string p = dir() + "/d.truss", q = dir() + "/d.edges";
    put("d.truss", "old content that the dump replaces\n");
    g.dumpTrussIntoTXT(p.c_str(), 5);
    // Shifted by 5, edge 0-1 reads "5 6" and 1-7 reads "6 12". The order is numeric, so 12 comes
    // after 9, and 4 comes before 7 although it was inserted later. Edge 0-1 keeps its 3 even
    // though its triangle is gone, because the dump writes stored numbers.
    EXPECT_EQ(truss_test::readFile(p), "5 6 3\n5 8 2\n6 7 3\n6 9 2\n6 12 2\n");
    g.dumpSortedEdgeIntoTXT(q.c_str(), 0);
    EXPECT_EQ(truss_test::readFile(q), "0 1\n0 3\n1 2\n1 4\n1 7\n");
    EXPECT_TRUE(truss_test::throwsError([&] { g.dumpTrussIntoTXT("/nonexistent-dir/out.truss", 0); }, 1,
                                        "^Cannot Open File: /nonexistent-dir/out.truss\n$"));
}

TEST(BinaryGraphLoader, ExampleIdsTwinsAndConsole) {
    // Each edge stands in the rows of both its endpoints, six records for the three edges.
    const std::string p =
        put("tri.bin", graphFile({{{1, 3}, {2, 3}}, {{0, 3}, {2, 3}}, {{0, 3}, {1, 3}}}));
    DynamicGraph g;
    testing::internal::CaptureStderr();
    g.loadFromTCPIndex(p.c_str(), true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "loadFromTCPIndex \n\"re_size\" = re_size\n\r0");
    checkGraphInvariants(g);
    EXPECT_EQ(g.n, 3u);
    // Ids are given in row order at the entry that names the larger endpoint: 0-1 gets 0, 0-2 gets
    // 1 and 1-2 gets 2. The twin entry in the other row must carry the same id, which the next
    // three lines check.
    EXPECT_EQ(g.EdgePos, (std::vector<std::pair<unsigned, unsigned>>{{0, 0}, {0, 1}, {1, 1}}));
    EXPECT_EQ(g.Edges[1][0].id, 0u);
    EXPECT_EQ(g.Edges[2][0].id, 1u);
    EXPECT_EQ(g.Edges[2][1].id, 2u);
    // Unlike the text loader, this one leaves EdgeStamp unallocated, so code that needs it has to
    // size it first.
    EXPECT_TRUE(g.EdgeStamp.empty());

    // One row start only: no rows, no entries.
    DynamicGraph e;
    // The number of rows is one less than the number of row starts, so a single start means a
    // graph with no nodes.
    e.loadFromTCPIndex(put("none.bin", Bin().i32(0).i32(1).u64(0).s).c_str(), false);
    EXPECT_EQ(e.n, 0u);
    EXPECT_TRUE(e.Edges.empty());
    DynamicGraph missing;
    missing.loadFromTCPIndex((dir() + "/absent.bin").c_str(), true);
    EXPECT_TRUE(missing.Edges.empty());
}

// Rows in arbitrary order keep that order; the indexes still agree with a
// text load of the same graph.
TEST(BinaryGraphLoader, UnsortedRowsAgreeWithTextLoad) {
    const int n = 60;
    truss_test::EdgeList edges = truss_test::cliqueRich(n, 5, 6, 4242);
    const std::vector<int> truss = truss_test::trussOracle(n, edges);
    // Both directions of an edge are entered, as the format demands, and each row is then shuffled
    // on its own.
    std::vector<std::vector<std::pair<unsigned, int>>> rows(n);
    for (std::size_t i = 0; i < edges.size(); ++i) {
        rows[edges[i].first].emplace_back(edges[i].second, truss[i]);
        rows[edges[i].second].emplace_back(edges[i].first, truss[i]);
    }
    truss_test::Rng rng(5);
    for (auto& r : rows)
        for (std::size_t i = r.size(); i > 1; --i) std::swap(r[i - 1], r[rng.below(i)]);
    DynamicGraph b, t;
    b.loadFromTCPIndex(put("rows.bin", graphFile(rows)).c_str(), true);
    loadGraphFromEdges(t, n, edges, truss);
    checkGraphInvariants(b);
    for (unsigned d = 0; d < static_cast<unsigned>(n); ++d) {
        ASSERT_EQ(b.Edges[d].size(), rows[d].size());
        // The loader must not sort: position k in the list is position k in the file row.
        for (std::size_t k = 0; k < rows[d].size(); ++k) EXPECT_EQ(b.Edges[d][k].node, rows[d][k].first);
    }
    // The two graphs have different list orders, so they are compared through their dumps, which
    // are sorted.
    const std::string pb = dir() + "/b.truss", pt = dir() + "/t.truss";
    b.dumpTrussIntoTXT(pb.c_str(), 0);
    t.dumpTrussIntoTXT(pt.c_str(), 0);
    EXPECT_EQ(truss_test::readFile(pb), truss_test::readFile(pt));
}

TEST(Conversion, BinaryTrussFileToText) {
    // The numbers are carried over as given and not recomputed: 0, 1 and 4 form a triangle, yet
    // 0-1 stays at 2 in the output. With offset 1 the record 4 1 3 becomes the line "2 5 3".
    const std::string p = put("t.bin", Bin().i32(3).rec(4, 1, 3).rec(1, 0, 2).rec(0, 4, 3).s);
    DynamicGraph g;
    testing::internal::CaptureStderr();
    g.convertTrussBin2Txt(p.c_str(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\"loadFromkTrussIndex\" = loadFromkTrussIndex\n" + p +
                  "\n\"read\" = read\nmax_Node_id = 4\n\"re_size\" = re_size\n\r0"
                  "\"loadFromkTrussIndex Finish\" = loadFromkTrussIndex Finish\n");
    EXPECT_EQ(truss_test::readFile(p + "_txt"), "1 2 2\n1 5 3\n2 5 3\n");
    // The format has no node count, so n is the largest id plus one: 4 + 1.
    EXPECT_EQ(g.n, 5u);

    DynamicGraph e;
    // With no records the largest id stays 0, so n becomes 1, and the text file is created but
    // empty.
    const std::string z = put("zero.bin", Bin().i32(0).s);
    e.convertTrussBin2Txt(z.c_str(), 0);
    EXPECT_EQ(truss_test::readFile(z + "_txt"), "");
    EXPECT_EQ(e.n, 1u);

    DynamicGraph m;
    testing::internal::CaptureStderr();
    // A missing input prints the start and finish lines without the steps between them, and no
    // output file may appear.
    m.convertTrussBin2Txt((dir() + "/absent.bin").c_str(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\"loadFromkTrussIndex\" = loadFromkTrussIndex\n"
              "\"loadFromkTrussIndex Finish\" = loadFromkTrussIndex Finish\n");
    EXPECT_FALSE(truss_test::fileExists(dir() + "/absent.bin_txt"));
}

TEST(Conversion, RandomBinaryFilesMatchTheirEdges) {
    for (int round = 0; round < 3; ++round) {
        const int n = 80 + 40 * round;
        truss_test::EdgeList edges = truss_test::prefAttachment(n, 4, 500 + round);
        const std::vector<int> truss = truss_test::trussOracle(n, edges);
        truss_test::Rng rng(round);
        Bin b;
        b.i32(static_cast<std::uint32_t>(edges.size()));
        std::vector<std::tuple<unsigned, unsigned, int>> expect;
        for (std::size_t i = 0; i < edges.size(); ++i) {
            unsigned u = edges[i].first, v = edges[i].second;
            // Random orientation in the records; the text must still list the smaller endpoint
            // first.
            if (rng.below(2)) std::swap(u, v);
            b.rec(u, v, truss[i]);
            expect.emplace_back(u, v, truss[i]);
        }
        const std::string p = put("rand_truss.bin", b.s);
        DynamicGraph g;
        testing::internal::CaptureStderr();
        g.convertTrussBin2Txt(p.c_str(), 3);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(truss_test::readFile(p + "_txt"), dumpText(expect, 3)) << "round " << round;
        // nodeBound() is the right figure here and not n, because only ids that occur in a record
        // can raise the node count.
        EXPECT_EQ(g.n, static_cast<unsigned>(truss_test::nodeBound(edges)));
    }
}

TEST(CheckAnswer, PassesAndFails) {
    DynamicGraph g;
    loadGraphFromEdges(g, 5, {{2, 4}, {0, 1}}, {2, 2});
    // A reference line holds a level, which is the truss number minus 2, so level 0 matches the
    // stored 2. The pairs may come in either orientation and in an order different from the
    // graph's.
    const std::string ok = put("ok.ans", "5 2 9\n4 2 0\n1 0 0\n");
    testing::internal::CaptureStdout();
    g.Check(ok.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "passed.\n");

    // Level 2 for edge 2-4 stands for truss number 4, while the graph holds 2. The output below
    // therefore shows "2 4 4" from the reference and then "2 4 2" from the graph; edge 0-1 agrees
    // and is not printed.
    const std::string bad = put("bad.ans", "5 2 2\n0 1 0\n2 4 2\n");
    // The mismatching pair is printed on standard output, reference first.
    const std::string diffLog = dir() + "/diff.log";
    testing::internal::CaptureStdout();
    const bool refused = truss_test::throwsError([&] { g.Check(bad.c_str()); }, 1,
                                                 "Check failed: .*bad.ans: 1 of 2 edges differ from the reference");
    truss_test::writeFile(diffLog, testing::internal::GetCapturedStdout());
    ASSERT_TRUE(refused);
    EXPECT_EQ(truss_test::readFile(diffLog), "2 4 4\n2 4 2\n");
}

// The name doubles as the file name, so it also shows up in the message. As the message is a
// regular expression, literal parentheses in it have to be escaped.
struct BadInput {
    const char* name;
    std::string content;
    const char* message;  // regular expression on standard error
};

TEST(BadInputs, TrussIndexTextFiles) {
    const std::vector<BadInput> cases{
        {"n0.truss", "0 1\n0 1 2\n", "n0.truss: line 1: header: node count 0 is not positive"},
        {"mneg.truss", "2 -4\n", "edge count -4 is not positive"},
        {"hdr.truss", "3 1.5\n", "line 1: header value is not an integer: \"1.5\""},
        {"short_hdr.truss", "3", "short_hdr.truss: file ends inside the header"},
        {"far.truss", "2 1\n0 2 3\n", "far.truss: line 2: endpoint 2 of edge line 1 is not below the node count 2"},
        {"neg.truss", "3 1\n-1 1 2\n", "endpoint -1 of edge line 1 is not below the node count 3"},
        {"word.truss", "3 2\n0 1 2\n0 x 3\n", "word.truss: line 3: second endpoint of edge line 2 is not an integer: \"x\""},
        {"big.truss", "3 1\n0 1 99999999999\n", "truss number of edge line 1 is out of the 32-bit integer range"},
        {"cut.truss", "3 3\n0 1 2\n1 2 2\n", "cut.truss: file ends before the 3 announced edge lines \\(found 2\\)"},
        {"cutmid.truss", "3 2\n0 1 2\n1 2", "file ends before the 2 announced edge lines \\(found 1\\)"},
        {"loop.truss", "3 1\n1 1 2\n", "loop.truss: line 2: edge line 1 is a self-loop 1 1"},
        {"twice.truss", "3 3\n0 1 2\n1 2 2\n1 0 2\n", "twice.truss: edge 0 1 is listed more than once \\(edge lines 1 and 3\\)"},
    };
    for (const auto& c : cases) {
        const std::string p = put(c.name, c.content);
        EXPECT_TRUE(truss_test::throwsError(
            [&] {
                DynamicGraph g;
                testing::internal::CaptureStdout();
                try {
                    g.loadFromkTrussIndex(p.c_str());
                } catch (...) {
                    // gtest allows one capture of standard output at a time, so it has to be
                    // closed on the throwing path too; otherwise the next case could not start its
                    // own. Rethrowing hands the error on to throwsError().
                    testing::internal::GetCapturedStdout();
                    throw;
                }
                testing::internal::GetCapturedStdout();
            },
            1, c.message))
            << c.name;
    }
    // The file itself is valid, so the refusal can come from nothing but the -1.
    const std::string p = put("inc.truss", "3 1\n0 1 2\n");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(truss_test::throwsError(
        [&] {
            DynamicGraph g;
            g.loadFromkTrussIndexInc(p.c_str(), -1);
        },
        1, "inc.truss: the number of extra edge slots \\(-1\\) is negative"));
    testing::internal::GetCapturedStdout();
}

TEST(BadInputs, BinaryGraphFiles) {
    // Each file breaks one rule. g_off.bin has no records, yet its row starts end at 1. In
    // g_high.bin both nodes have degree 1; an edge of truss number k lies in at least k - 2
    // triangles and needs degree k - 1 at both ends, so 2 is the most possible. "byte 4" is the
    // first record, right after the count. In g_tail.bin the proper content is 4 + 2 * 12 + 4 + 3
    // * 8 = 56 bytes, so the extra one is at byte 56.
    const std::vector<BadInput> cases{
        {"g_cut.bin", Bin().i32(2).rec(0, 1, 3).s, "g_cut.bin: file ends inside a block"},
        {"g_neg.bin", Bin().i32(0xFFFFFFFFu).s, "g_neg.bin: negative count -1"},
        {"g_off.bin", Bin().i32(0).i32(2).u64(0).u64(1).s, "g_off.bin: row starts end at 1, not at the record count 0"},
        {"g_one.bin", graphFile({{{1, 3}}, {}}), "g_one.bin: edge 0 1 is listed in row 0 only"},
        {"g_one2.bin", graphFile({{}, {{0, 3}}}), "g_one2.bin: edge 0 1 is listed in row 1 only"},
        {"g_loop.bin", graphFile({{{0, 3}}}), "g_loop.bin: row 0: self-loop"},
        {"g_far.bin", graphFile({{{5, 3}}, {}}), "g_far.bin: row 0: neighbour 5 is not below the row count 2"},
        {"g_rep.bin", graphFile({{{1, 3}, {1, 3}}, {{0, 3}, {0, 3}}}), "g_rep.bin: row 0: neighbour 1 is listed twice"},
        {"g_truss.bin", graphFile({{{1, 3}}, {{0, 4}}}), "g_truss.bin: edge 0 1 has truss number 3 in row 0 and 4 in row 1"},
        {"g_low.bin", graphFile({{{1, 1}}, {{0, 1}}}), "g_low.bin: byte 4 \\(row 0\\): truss number 1 of edge 0 1 is below 2"},
        {"g_high.bin", graphFile({{{1, 3}}, {{0, 3}}}), "g_high.bin: byte 4 \\(row 0\\): truss number 3 of edge 0 1 exceeds min\\(degree\\) \\+ 1 = 2"},
        {"g_tail.bin", graphFile({{{1, 2}}, {{0, 2}}}) + "z", "g_tail.bin: byte 56: 1 trailing bytes after the 2-D vector"},
    };
    for (const auto& c : cases) {
        const std::string p = put(c.name, c.content);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(truss_test::throwsError(
            [&] {
                DynamicGraph g;
                g.loadFromTCPIndex(p.c_str(), true);
            },
            1, c.message))
            << c.name;
        testing::internal::GetCapturedStderr();
    }
}

TEST(BadInputs, BinaryTrussFileWritesNothing) {
    // Two records are announced, 2 * 12 = 24 bytes, but one record and a lone 4-byte value follow,
    // 16 bytes.
    const std::string p = put("cut_truss.bin", Bin().i32(2).rec(0, 1, 3).i32(1).s);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(truss_test::throwsError(
        [&] {
            DynamicGraph g;
            g.convertTrussBin2Txt(p.c_str(), 0);
        },
        1, "cut_truss.bin: file ends inside a block \\(24 bytes announced, 16 present\\)"));
    testing::internal::GetCapturedStderr();
    // The input has to be checked in full before the output is created, otherwise a refused file
    // would leave a partial text behind.
    EXPECT_FALSE(truss_test::fileExists(p + "_txt"));
    // The top bit alone is the smallest 32-bit value, -2147483648, so this count cannot be made
    // positive by negating it.
    const std::string q = put("neg_truss.bin", Bin().i32(0x80000000u).s);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(truss_test::throwsError(
        [&] {
            DynamicGraph g;
            g.convertTrussBin2Txt(q.c_str(), 0);
        },
        1, "neg_truss.bin: negative count -2147483648"));
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(truss_test::fileExists(q + "_txt"));
}

TEST(BadInputs, ReferenceAnswerFiles) {
    DynamicGraph g;
    loadGraphFromEdges(g, 3, {{0, 1}}, {2});
    // The edge count may not exceed the third header value, so 2 against 1 is refused. Messages
    // starting with "Check failed" concern files that read well but do not fit as an answer. In
    // a_rep.ans the repeat is reported although the count also differs from the graph's single
    // edge, so repeats are looked for first.
    const std::vector<BadInput> cases{
        {"a_hdr.ans", "3 2 1\n0 1 0\n1 2 0\n", "a_hdr.ans: line 1: header: edge count 2 exceeds 1"},
        {"a_n.ans", "0 1 1\n0 1 0\n", "a_n.ans: line 1: header: node count 0 is not positive"},
        {"a_m.ans", "3 0 1\n", "header: edge count 0 is not positive"},
        {"a_far.ans", "3 1 1\n0 3 0\n", "a_far.ans: line 2: endpoint 3 of edge line 1 is outside 0 .. 2"},
        {"a_neg.ans", "3 1 1\n-1 2 0\n", "endpoint -1 of edge line 1 is outside 0 .. 2"},
        {"a_cut.ans", "3 2 2\n0 1 0\n", "a_cut.ans: file ends before the 2 announced edge lines"},
        {"a_word.ans", "3 1 1\n0 1 zero\n", "level of edge line 1 is not an integer: \"zero\""},
        {"a_rep.ans", "3 2 2\n0 1 0\n1 0 0\n", "Check failed: .*a_rep.ans: edge 0 1 is listed more than once"},
        {"a_len.ans", "3 2 2\n0 1 0\n1 2 0\n", "Check failed: .*a_len.ans: reference lists 2 edges, the graph holds 1"},
    };
    for (const auto& c : cases) {
        const std::string p = put(c.name, c.content);
        EXPECT_TRUE(truss_test::throwsError([&] { g.Check(p.c_str()); }, 1, c.message)) << c.name;
    }
    // A missing reference is an error, unlike a missing input to the loaders, which leaves the
    // graph empty: without a reference the check cannot report a pass.
    EXPECT_TRUE(truss_test::throwsError([&] { g.Check((dir() + "/absent.ans").c_str()); }, 1,
                                        "Cannot Open File: .*absent.ans"));
}
