// Several threads against one: the thread setting, the parallel integer
// reader against TextReader, truss index loads, TCP builds and the TCP index
// file, which must come out byte for byte as the serial code makes them, and
// errors, which must name the same file, line and problem.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dyn_fixtures.h"
#include "error_expect.h"
#include "graph/Compact.h"
#include "graph/DynamicGraph.h"
#include "graph_gen.h"
#include "io/ParallelTextReader.h"
#include "io/TextReader.h"
#include "par/Threads.h"
#include "process.h"
#include "tcp_graphs.h"
#include "test_support.h"

using kelo::DynamicGraph;
using kelo::util::ParallelTextReader;
using kelo::util::TextReader;
using truss_test::EdgeList;

namespace {

// Sets the thread count for one scope, back to serial after; small inputs
// get the threads too, and with smallWindows the readers take files in
// windows of a few dozen bytes per thread, so that small graphs exercise the
// parallel code and its window ends.
struct Threads {
    explicit Threads(int n, bool smallWindows = false) {
        kelo::par::setThreads(n);
        kelo::par::setEvenForSmallInputs(true);
        kelo::par::setSmallWindows(smallWindows);
    }
    ~Threads() {
        kelo::par::setThreads(1);
        kelo::par::setEvenForSmallInputs(false);
        kelo::par::setSmallWindows(false);
    }
};

const int kThreadCounts[] = {2, 3, 8};

std::string tempFile(const std::string& name, const std::string& content) {
    static const std::string dir = truss_test::makeTempDir();
    const std::string path = dir + "/" + name;
    truss_test::writeFile(path, content);
    return path;
}

// Made-up truss numbers the loaders accept: from 2 to 1 + the smaller degree
// of the two ends (one thread against many needs no true ones).
std::vector<int> plausibleTruss(const EdgeList& edges, std::uint64_t seed) {
    std::vector<std::uint64_t> degree(static_cast<std::size_t>(truss_test::nodeBound(edges)), 0);
    for (const auto& e : edges) {
        ++degree[static_cast<std::size_t>(e.first)];
        ++degree[static_cast<std::size_t>(e.second)];
    }
    truss_test::Rng rng(seed);
    std::vector<int> truss;
    for (const auto& e : edges) {
        const std::uint64_t d = std::min(degree[static_cast<std::size_t>(e.first)], degree[static_cast<std::size_t>(e.second)]);
        truss.push_back(2 + static_cast<int>(rng.below(std::min<std::uint64_t>(d, 12))));
    }
    return truss;
}

TEST(ThreadSetting, DefaultsAndRefusals) {
    const int all = kelo::par::availableThreads();
    EXPECT_GE(all, 1);
    EXPECT_EQ(kelo::par::threadsFromSetting(nullptr), all);
    EXPECT_EQ(kelo::par::threadsFromSetting(""), all);
    EXPECT_EQ(kelo::par::threadsFromSetting("1"), 1);
    EXPECT_EQ(kelo::par::threadsFromSetting("12"), 12);
    EXPECT_EQ(kelo::par::threadsFromSetting("1024"), 1024);
    for (const char* bad : {"0", "-2", "abc", "4x", " 4", "1025", "99999999999999999999", "+3"}) {
        EXPECT_TRUE(truss_test::throwsError([&] { kelo::par::threadsFromSetting(bad); }, 2, "TRUSS_THREADS")) << bad;
        EXPECT_EQ(truss_test::errorMessage([&] { kelo::par::threadsFromSetting(bad); }),
                  std::string("trussdyn: TRUSS_THREADS must be a whole number from 1 to 1024, got \"") + bad + "\"");
    }
    kelo::par::setThreads(0);
    EXPECT_EQ(kelo::par::threads(), 1);
    kelo::par::setThreads(6);
    EXPECT_EQ(kelo::par::threadsFor(0, 10), 1);
    EXPECT_EQ(kelo::par::threadsFor(25, 10), 2);
    EXPECT_EQ(kelo::par::threadsFor(1000, 10), 6);
    kelo::par::setEvenForSmallInputs(true);
    EXPECT_EQ(kelo::par::threadsFor(0, 10), 6);
    kelo::par::setEvenForSmallInputs(false);
    kelo::par::setThreads(1);
    EXPECT_EQ(kelo::par::threadsFor(1000, 10), 1);
}

// ------------------------------------------------------------ the reader

// Random text of integer tokens, some out of range or malformed, between all
// kinds of white space, with lines now and then far longer than a window.
std::string randomTokens(truss_test::Rng& rng, std::size_t tokens, bool withBad) {
    static const char* const kBlanks[] = {" ", "\n", "\t", "\r\n", "  ", "\n\n", "\v", "\f", "\r", " \n "};
    static const char* const kBad[] = {"1.5", "x", "12a", "-", "+", "--1", "2147483648", "-2147483649",
                                       "99999999999999999999999", "0x10", "7-"};
    std::string s;
    if (rng.below(4) == 0) s += kBlanks[rng.below(10)];
    for (std::size_t i = 0; i < tokens; ++i) {
        const auto kind = rng.below(100);
        if (withBad && kind == 0) {
            s += kBad[rng.below(11)];
        } else if (kind < 5) {
            s += std::to_string(static_cast<long long>(rng.below(4294967296ull)) - 2147483648ll);
        } else if (kind < 8) {
            s += std::string(rng.below(4), '0') + std::to_string(rng.below(1000));
        } else if (kind < 10) {
            s += (rng.below(2) ? "+" : "-") + std::to_string(rng.below(100));
        } else {
            s += std::to_string(rng.below(100000));
        }
        if (kind == 50) s += std::string(rng.below(200), ' ');
        s += kBlanks[rng.below(10)];
    }
    if (rng.below(2)) s.pop_back();  // sometimes no white space at the end
    return s;
}

// Every status, value, line and bad token the two readers give, up to the
// end or the first refused token (where the loaders stop).
void expectSameStream(const std::string& path, int threads, std::size_t bytesPerThread) {
    TextReader one;
    ParallelTextReader many(threads, bytesPerThread);
    ASSERT_TRUE(one.open(path.c_str()));
    ASSERT_TRUE(many.open(path.c_str()));
    EXPECT_EQ(many.fileSize(), one.fileSize());
    for (std::size_t k = 0;; ++k) {
        int a = -7, b = -7;
        const TextReader::Status sa = one.nextInt(a);
        const TextReader::Status sb = many.nextInt(b);
        ASSERT_EQ(sb, sa) << "token " << k;
        ASSERT_EQ(many.line(), one.line()) << "token " << k;
        if (sa == TextReader::Ok) {
            ASSERT_EQ(b, a) << "token " << k;
            continue;
        }
        if (sa != TextReader::End) {
            EXPECT_EQ(many.badToken(), one.badToken()) << "token " << k;
        }
        EXPECT_EQ(truss_test::errorMessage([&] { many.fail("x"); }), truss_test::errorMessage([&] { one.fail("x"); }));
        break;
    }
}

TEST(ParallelReader, SameStreamAsTextReader) {
    const int seeds = truss_test::heavy() ? 60 : 15;
    for (int s = 0; s < seeds; ++s) {
        truss_test::Rng rng(500 + s);
        const std::string path =
            tempFile("tokens" + std::to_string(s) + ".txt", randomTokens(rng, 300 + rng.below(3000), s % 3 != 0));
        for (int threads : kThreadCounts)
            for (std::size_t share : {std::size_t{1}, std::size_t{5}, std::size_t{61}, std::size_t{4096}}) {
                SCOPED_TRACE("seed " + std::to_string(s) + " threads " + std::to_string(threads) + " share " +
                             std::to_string(share));
                expectSameStream(path, threads, share);
            }
    }
    // Edge cases of the file itself.
    for (const std::string& text : {std::string(), std::string("\n\n\n"), std::string("5"), std::string("-"),
                                    std::string("1 2\r\n3 x\n"), std::string(100, '7'), std::string("\0 1", 3)}) {
        const std::string path = tempFile("edge.txt", text);
        for (int threads : kThreadCounts) expectSameStream(path, threads, 2);
    }
}

// ------------------------------------------------------------ loads

void expectSameGraph(const DynamicGraph& a, const DynamicGraph& b) {
    ASSERT_EQ(a.n, b.n);
    ASSERT_EQ(a.Edges.size(), b.Edges.size());
    for (std::size_t x = 0; x < a.Edges.size(); ++x) {
        ASSERT_EQ(a.Edges[x].size(), b.Edges[x].size()) << "node " << x;
        for (std::size_t k = 0; k < a.Edges[x].size(); ++k) {
            const auto &p = a.Edges[x][k], &q = b.Edges[x][k];
            ASSERT_TRUE(p.node == q.node && p.id == q.id && p.truss == q.truss) << "node " << x << " position " << k;
        }
        ASSERT_EQ(a.RevPos[x], b.RevPos[x]) << "node " << x;
        ASSERT_EQ(a.NbrPos[x], b.NbrPos[x]) << "node " << x;
    }
    ASSERT_EQ(a.EdgePos, b.EdgePos);
    EXPECT_EQ(a.EdgePos.capacity(), b.EdgePos.capacity());
    EXPECT_EQ(a.EdgeStamp, b.EdgeStamp);
    EXPECT_EQ(a.EdgeSup, b.EdgeSup);
}

void loadQuietly(DynamicGraph& g, const std::string& path, int inc, const DynamicGraph::NodePairs* coming = nullptr) {
    testing::internal::CaptureStdout();
    try {
        g.loadFromkTrussIndexInc(path.c_str(), inc, coming);
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    testing::internal::GetCapturedStdout();
}

// Each edge once, ends in either order, lines in random order, with random
// white space between the numbers.
std::string shuffledIndexText(truss_test::Rng& rng, int n, EdgeList edges) {
    std::vector<int> truss = plausibleTruss(edges, rng.next());
    for (std::size_t i = edges.size(); i > 1; --i) {
        const std::size_t j = rng.below(i);
        std::swap(edges[i - 1], edges[j]);
        std::swap(truss[i - 1], truss[j]);
    }
    std::size_t k = 0;
    static const char* const kGaps[] = {" ", "  ", "\t", " \r"};
    std::string s = std::to_string(n) + " " + std::to_string(edges.size()) + "\n";
    for (auto e : edges) {
        if (rng.below(2)) std::swap(e.first, e.second);
        s += std::to_string(e.first) + kGaps[rng.below(4)] + std::to_string(e.second) + kGaps[rng.below(4)] +
             std::to_string(truss[k++]) + (rng.below(10) == 0 ? "\r\n" : "\n");
    }
    return s;
}

TEST(ParallelLoad, SameGraphAsSerial) {
    const int seeds = truss_test::heavy() ? 8 : 2;
    for (int s = 1; s <= seeds; ++s) {
        struct Case {
            const char* name;
            int n;
            EdgeList edges;
        };
        const std::vector<Case> cases{
            {"erdosRenyi", 300, truss_test::erdosRenyi(300, 3000, s)},
            {"prefAttachment", 2000, truss_test::prefAttachment(2000, 6, s)},
            {"cliqueRich", 500, truss_test::cliqueRich(500, 60, 12, s)},
            {"rmat", 1 << 13, truss_test::rmat(13, 8, s)},
            // Node ids far above the ones in use: empty lists in between.
            {"sparseIds", 70000, {{69999, 3}, {3, 12}, {40000, 12}, {0, 69999}}},
        };
        for (const auto& c : cases) {
            truss_test::Rng rng(900 + s);
            const std::string path = tempFile(std::string(c.name) + ".truss", shuffledIndexText(rng, c.n, c.edges));
            const int inc = static_cast<int>(rng.below(50));
            DynamicGraph serial;
            loadQuietly(serial, path, inc);
            // Pairs announced to the loader, some out of range or loops:
            // room in the lists, the same graph.
            DynamicGraph::NodePairs coming;
            for (int i = 0; i < 40; ++i)
                coming.emplace_back(static_cast<unsigned>(rng.below(static_cast<std::uint64_t>(c.n) + 3)),
                                    static_cast<unsigned>(rng.below(static_cast<std::uint64_t>(c.n) + 3)));
            coming.emplace_back(0u, 0u);
            std::vector<std::size_t> room(static_cast<std::size_t>(c.n), 0);
            for (const auto& p : coming) {
                if (p.first == p.second || p.first >= room.size() || p.second >= room.size()) continue;
                ++room[p.first];
                ++room[p.second];
            }
            for (int threads : {1, 2, 3, 8}) {
                SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(s) + " threads " +
                             std::to_string(threads));
                Threads use(threads);
                if (threads > 1) {
                    DynamicGraph g;
                    loadQuietly(g, path, inc);
                    expectSameGraph(serial, g);
                }
                DynamicGraph r;
                loadQuietly(r, path, inc, &coming);
                expectSameGraph(serial, r);
                for (std::size_t x = 0; x < r.Edges.size(); ++x) {
                    const std::size_t want = r.Edges[x].size() + room[x];
                    ASSERT_TRUE(r.Edges[x].capacity() >= want && r.RevPos[x].capacity() >= want &&
                                r.NbrPos[x].capacity() >= want)
                        << "node " << x;
                }
            }
        }
    }
}

// A graph fresh from the loader parks its neighbour index and remakes it:
// the same lookups while parked, the same index after, and a graph whose
// lists were edited keeps its index.
TEST(ParallelLoad, ParkedPositionsAnswerAlike) {
    for (int s = 1; s <= 2; ++s) {
        const std::vector<std::pair<std::string, EdgeList>> cases{
            {"erdosRenyi", truss_test::erdosRenyi(200, 1500, s)},
            {"rmat", truss_test::rmat(11, 8, s)},
            {"sparseIds", {{900, 3}, {3, 12}, {400, 12}, {0, 900}}},
        };
        for (const auto& c : cases) {
            const int n = truss_test::nodeBound(c.second);
            truss_test::Rng rng(700 + s);
            const std::string path = tempFile(c.first + "-park.truss", shuffledIndexText(rng, n, c.second));
            for (int threads : {1, 3}) {
                SCOPED_TRACE(c.first + " seed " + std::to_string(s) + " threads " + std::to_string(threads));
                Threads use(threads);
                DynamicGraph g;
                loadQuietly(g, path, 0);
                const DynamicGraph before = g;
                // Every edge both ways, absent pairs, nodes past the end.
                std::vector<std::pair<unsigned, unsigned>> probes;
                for (const auto& e : c.second) {
                    probes.emplace_back(e.first, e.second);
                    probes.emplace_back(e.second, e.first);
                }
                for (int i = 0; i < 300; ++i)
                    probes.emplace_back(static_cast<unsigned>(rng.below(static_cast<std::uint64_t>(n) + 2)),
                                        static_cast<unsigned>(rng.below(static_cast<std::uint64_t>(n) + 2)));
                std::vector<unsigned> want;
                for (const auto& p : probes) want.push_back(g.positionOf(p.first, p.second));
                ASSERT_TRUE(g.parkPositions(threads));
                EXPECT_TRUE(g.positionsParked());
                EXPECT_TRUE(g.NbrPos.empty());
                EXPECT_FALSE(g.parkPositions(threads));
                for (std::size_t i = 0; i < probes.size(); ++i)
                    ASSERT_EQ(g.positionOf(probes[i].first, probes[i].second), want[i])
                        << probes[i].first << " " << probes[i].second;
                EXPECT_TRUE(truss_test::throwsError([&] { g.insertEdge(0, 1, 2); }, 1, "positions are parked"));
                EXPECT_TRUE(truss_test::throwsError([&] { g.deleteEdge(c.second[0].first, c.second[0].second); }, 1,
                                                    "positions are parked"));
                g.restorePositions(threads);
                EXPECT_FALSE(g.positionsParked());
                expectSameGraph(before, g);
                for (std::size_t x = 0; x < g.Edges.size(); ++x)
                    ASSERT_EQ(g.NbrPos[x].capacity(), g.Edges[x].capacity()) << "node " << x;

                // An insertion leaves lists out of neighbour order, a deletion
                // a tombstone: neither index can be remade from Edges.
                for (const bool insert : {true, false}) {
                    DynamicGraph h = before;
                    if (insert) {
                        // A new neighbour below a's largest one comes last.
                        unsigned a = 0, b = 0;
                        while (a == b || h.Edges[a].empty() || b > h.Edges[a].back().node ||
                               h.positionOf(a, b) != kelo::kNoPosition) {
                            a = static_cast<unsigned>(rng.below(static_cast<std::uint64_t>(n)));
                            b = static_cast<unsigned>(rng.below(static_cast<std::uint64_t>(n)));
                        }
                        h.insertEdge(a, b, 2);
                    } else {
                        h.deleteEdge(c.second.back().first, c.second.back().second);
                    }
                    const auto index = h.NbrPos;
                    EXPECT_FALSE(h.parkPositions(threads)) << (insert ? "insertion" : "deletion");
                    EXPECT_FALSE(h.positionsParked());
                    EXPECT_EQ(index, h.NbrPos);
                }
            }
        }
    }
}

TEST(ParallelLoad, SharedGraphsLoadAlike) {
    const std::string dir = truss_test::dataDir();
    if (dir.empty()) GTEST_SKIP() << "no shared data folder";
    for (const char* name : {"CA-GrQc", "Wiki-Vote", "facebook_combined"}) {
        const EdgeList edges = readEdgeListFile(dir + "/" + name + ".txt");
        ASSERT_FALSE(edges.empty()) << name;
        truss_test::Rng rng(3);
        const std::string path =
            tempFile(std::string(name) + ".truss", shuffledIndexText(rng, truss_test::nodeBound(edges), edges));
        DynamicGraph serial;
        loadQuietly(serial, path, 0);
        for (int threads : {4, 7}) {
            SCOPED_TRACE(std::string(name) + " threads " + std::to_string(threads));
            Threads use(threads);
            DynamicGraph g;
            loadQuietly(g, path, 0);
            expectSameGraph(serial, g);
        }
    }
}

std::string loadError(const std::string& path, int threads) {
    Threads use(threads);
    return truss_test::errorMessage([&] {
        DynamicGraph g;
        loadQuietly(g, path, 0);
    });
}

// Small broken files, and the same faults deep inside an input of several
// windows: the first fault in file order, with the same line.
TEST(ParallelLoad, ErrorsNameTheSameFileAndLine) {
    const std::vector<std::string> small{
        "0 1\n0 1 2\n", "2 -1\n", "3 1.5\n", "3", "2 1\n0 2 3\n", "3 1\n-1 1 2\n", "3 2\n0 1 2\n0 x 3\n",
        "3 1\n0 1 99999999999\n", "3 3\n0 1 2\n1 2 2\n", "3 2\n0 1 2\n1 2", "3 1\n1 1 2\n",
        "3 3\n0 1 2\n1 2 2\n1 0 2\n", "3 2\n0 1\n2 1 1 2\n", "3 1\n0\n\n\n1\n\n 5x\n"};
    for (std::size_t i = 0; i < small.size(); ++i) {
        const std::string path = tempFile("small" + std::to_string(i) + ".truss", small[i]);
        const std::string want = loadError(path, 1);
        ASSERT_FALSE(want.empty()) << small[i];
        for (int threads : kThreadCounts) EXPECT_EQ(loadError(path, threads), want) << small[i];
    }

    // About 10 MB, more than one window at two threads (8 MiB), with lines
    // of varied length so that the faults sit anywhere inside a chunk.
    const int n = 200000, m = 260000;
    truss_test::Rng rng(11);
    std::vector<std::string> lines;
    std::string header = std::to_string(n) + " " + std::to_string(m) + "\n";
    for (int k = 0; k < m; ++k)
        lines.push_back(std::to_string(k % n) + std::string(1 + rng.below(20), ' ') + std::to_string((k + 1 + k / n) % n) +
                        " 2\n");
    auto withLine = [&](int at, const std::string& text) {
        std::string s = header;
        for (int k = 0; k < m; ++k) s += (k == at ? text : lines[static_cast<std::size_t>(k)]);
        return s;
    };
    struct Fault {
        const char* name;
        int at;
        std::string text;
        const char* expected;  // a piece of the serial message
    };
    const std::vector<Fault> faults{
        {"token", 230001, "5 7 x9\n", "line 230003: truss number of edge line 230002 is not an integer: \"x9\""},
        {"range", 250000, "5 200000 3\n", "line 250002: endpoint 200000 of edge line 250001 is not below"},
        {"loop", 240000, "17\n\n17 4\n", "line 240004: edge line 240001 is a self-loop 17 17"},
        {"repeat", 259990, "1 0 3\n", "edge 0 1 is listed more than once (edge lines 1 and 259991)"},
        {"cut", m, "", "file ends before the 260000 announced edge lines (found 259999)"},
    };
    for (const auto& f : faults) {
        std::string text = withLine(f.at, f.text);
        if (f.at == m) text.resize(text.size() - lines.back().size());
        const std::string path = tempFile(std::string("big_") + f.name + ".truss", text);
        const std::string want = loadError(path, 1);
        EXPECT_NE(want.find(f.expected), std::string::npos) << want;
        EXPECT_EQ(want.rfind(path, 0), 0u) << want;
        for (int threads : {2, 5}) EXPECT_EQ(loadError(path, threads), want) << f.name << " threads " << threads;
    }
}

// ------------------------------------------------------------ TCP build and file

std::string indexBytes(const DynamicGraph& g, const std::string& name) {
    const std::string path = tempFile(name, "");
    g.writeTCPIndexFile(path.c_str());
    const std::string bytes = truss_test::readFile(path);
    std::remove(path.c_str());
    return bytes;
}

void buildQuietly(DynamicGraph& g) {
    g.Forest.assign(g.Edges.size(), {});
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    g.BuildTCPGraphInside();
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
}

// Builds with one thread and with several, from the same graph; the forests
// and the index file must not differ.
void expectSameBuild(DynamicGraph& g, const std::string& what) {
    buildQuietly(g);
    const auto serial = g.Forest;
    const std::string serialBytes = indexBytes(g, "serial.bin");
    for (int threads : kThreadCounts) {
        SCOPED_TRACE(what + " threads " + std::to_string(threads));
        Threads use(threads);
        buildQuietly(g);
        ASSERT_EQ(g.Forest.size(), serial.size());
        for (std::size_t x = 0; x < serial.size(); ++x) {
            ASSERT_EQ(g.Forest[x].size(), serial[x].size()) << "node " << x;
            for (std::size_t a = 0; a < serial[x].size(); ++a) {
                ASSERT_EQ(g.Forest[x][a].size(), serial[x][a].size()) << "node " << x << " list " << a;
                for (std::size_t j = 0; j < serial[x][a].size(); ++j) {
                    const auto &p = g.Forest[x][a][j], &q = serial[x][a][j];
                    ASSERT_TRUE(p.u == q.u && p.v == q.v && p.weight == q.weight) << "node " << x << " list " << a;
                }
            }
        }
        ASSERT_EQ(indexBytes(g, "parallel.bin"), serialBytes);
    }
}

TEST(ParallelBuild, SameForestsAndIndexFile) {
    const int seeds = truss_test::heavy() ? 8 : 2;
    for (int s = 1; s <= seeds; ++s) {
        struct Case {
            const char* name;
            int n;
            EdgeList edges;
        };
        const std::vector<Case> cases{
            {"erdosRenyi", 80, truss_test::erdosRenyi(80, 900, s)},
            {"prefAttachment", 1500, truss_test::prefAttachment(1500, 6, s)},
            {"cliqueRich", 400, truss_test::cliqueRich(400, 60, 12, s)},
            {"rmat", 1 << 11, truss_test::rmat(11, 8, s)},
        };
        for (const auto& c : cases) {
            truss_test::Rng rng(40 + s);
            const std::vector<int> truss = plausibleTruss(c.edges, 40 + s);
            DynamicGraph g;
            loadGraphFromEdges(g, c.n, c.edges, truss);
            expectSameBuild(g, std::string(c.name) + " seed " + std::to_string(s));
            // Tombstones and appended positions.
            for (const auto& e : c.edges)
                if (rng.below(6) == 0) g.deleteEdge(e.first, e.second);
            for (int i = 0; i < c.n; ++i) {
                const unsigned a = static_cast<unsigned>(rng.below(c.n)), b = static_cast<unsigned>(rng.below(c.n));
                if (a != b && g.positionOf(a, b) == kelo::kNoPosition) g.insertEdge(a, b, 2 + static_cast<int>(rng.below(6)));
            }
            expectSameBuild(g, std::string(c.name) + " updated, seed " + std::to_string(s));
        }
    }
}

// The written layout's remap on threads: the same forests entry for entry as
// on one thread, and, where forests no longer fit (an edge deleted under two
// nodes' forests), the refusal of the first such node, as one thread gives.
TEST(ParallelBuild, CompactRemapIsTheSerialOne) {
    auto same = [](const DynamicGraph& a, const DynamicGraph& b) {
        if (a.Forest.size() != b.Forest.size()) return false;
        for (std::size_t x = 0; x < a.Forest.size(); ++x) {
            if (a.Forest[x].size() != b.Forest[x].size()) return false;
            for (std::size_t p = 0; p < a.Forest[x].size(); ++p) {
                const auto& la = a.Forest[x][p];
                const auto& lb = b.Forest[x][p];
                if (la.size() != lb.size()) return false;
                for (std::size_t i = 0; i < la.size(); ++i)
                    if (la[i].u != lb[i].u || la[i].v != lb[i].v || la[i].weight != lb[i].weight) return false;
            }
        }
        return true;
    };
    auto refusal = [](DynamicGraph g, int threads) {
        Threads t(threads);
        try {
            kelo::remapForestToCompact(g);
        } catch (const kelo::Error& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    for (int s = 1; s <= (truss_test::heavy() ? 6 : 2); ++s) {
        SCOPED_TRACE("seed " + std::to_string(s));
        const int n = 3000;
        const EdgeList edges = truss_test::prefAttachment(n, 5, s);
        DynamicGraph g;
        loadGraphFromEdges(g, n, edges, plausibleTruss(edges, 60 + s));
        truss_test::Rng rng(60 + s);
        // Tombstones and appended positions, then forests that fit them.
        for (const auto& e : edges)
            if (rng.below(5) == 0) g.deleteEdge(e.first, e.second);
        for (int i = 0; i < n; ++i) {
            const unsigned a = static_cast<unsigned>(rng.below(n)), b = static_cast<unsigned>(rng.below(n));
            if (a != b && g.positionOf(a, b) == kelo::kNoPosition) g.insertEdge(a, b, 2 + static_cast<int>(rng.below(6)));
        }
        g.Forest.assign(g.Edges.size(), {});
        g.BuildTCPGraphInside();

        // Two deleted edges, one at a node from 2000 up, one from 500 up, each
        // under a forest edge of that node (far apart: other threads' nodes).
        DynamicGraph stale = g;
        std::vector<unsigned> cut;
        for (unsigned from : {2000u, 500u})
            for (unsigned x = from; x < stale.Edges.size() && cut.size() < (from == 2000u ? 1u : 2u); ++x)
                for (const auto& p : stale.NbrPos[x])
                    if (p.second < stale.Forest[x].size() && !stale.Forest[x][p.second].empty()) {
                        stale.deleteEdge(x, p.first);
                        cut.push_back(x);
                        break;
                    }
        ASSERT_EQ(cut.size(), 2u);
        const std::string serial = refusal(stale, 1);
        const std::size_t at = serial.find("at node ");
        ASSERT_NE(at, std::string::npos) << serial;
        EXPECT_LE(std::stoul(serial.substr(at + 8)), cut[1]) << serial;
        for (int t : kThreadCounts) EXPECT_EQ(refusal(stale, t), serial) << t << " threads";

        DynamicGraph one = g;
        kelo::remapForestToCompact(one);
        for (int t : kThreadCounts) {
            DynamicGraph many = g;
            {
                Threads threads(t);
                kelo::remapForestToCompact(many);
            }
            EXPECT_TRUE(same(one, many)) << t << " threads";
        }
    }
}

TEST(ParallelBuild, SharedGraphsBuildAlike) {
    const std::string dir = truss_test::dataDir();
    if (dir.empty()) GTEST_SKIP() << "no shared data folder";
    for (const char* name : {"CA-GrQc", "facebook_combined"}) {
        const EdgeList edges = readEdgeListFile(dir + "/" + name + ".txt");
        ASSERT_FALSE(edges.empty()) << name;
        // Any weights will do for one thread against many; few distinct
        // values give many ties, which the stable order must settle alike.
        truss_test::Rng rng(8);
        const std::vector<int> truss = plausibleTruss(edges, 8);
        DynamicGraph g;
        loadGraphFromEdges(g, truss_test::nodeBound(edges), edges, truss);
        expectSameBuild(g, name);
    }
}

}  // namespace

// ------------------------------------------------------------ TCP index reload

namespace {

// The forests a reload gives, or the message of its refusal.
struct Reloaded {
    std::string error;
    std::vector<kelo::ForestOfNode> forest;
};

Reloaded reload(DynamicGraph& g, const std::string& path) {
    Reloaded r;
    r.error = truss_test::errorMessage([&] { g.readTCPIndexFile(path.c_str()); });
    if (r.error.empty()) r.forest.swap(g.Forest);
    g.Forest.clear();
    return r;
}

// One reload with one thread, then with several, whole windows and tiny ones.
void expectSameReload(DynamicGraph& g, const std::string& path, const std::string& what) {
    const Reloaded one = reload(g, path);
    for (int threads : kThreadCounts)
        for (bool small : {false, true}) {
            Threads use(threads, small);
            const Reloaded many = reload(g, path);
            ASSERT_EQ(many.error, one.error) << what << " threads " << threads << (small ? " small windows" : "");
            ASSERT_TRUE(sameForests(many.forest, one.forest)) << what << " threads " << threads;
        }
}

}  // namespace

TEST(ParallelReload, SameForestsAndSameRefusals) {
    const int seeds = truss_test::heavy() ? 6 : 2;
    for (int s = 1; s <= seeds; ++s) {
        truss_test::Rng rng(70 + s);
        const EdgeList edges = s % 2 ? truss_test::rmat(10, 6, s) : truss_test::cliqueRich(300, 50, 10, s);
        const int n = truss_test::nodeBound(edges);
        const std::vector<int> truss = plausibleTruss(edges, 70 + s);
        DynamicGraph g;
        loadGraphFromEdges(g, n, edges, truss);
        buildQuietly(g);
        const std::string good = indexBytes(g, "good.bin");
        g.Forest.clear();
        const std::string path = tempFile("index.bin", good);
        expectSameReload(g, path, "intact, seed " + std::to_string(s));
        const Reloaded intact = reload(g, path);
        ASSERT_EQ(intact.error, "");

        // Damage anywhere: cuts, extra bytes, and overwritten counts, row
        // starts and entries (a count or a position made small, large or
        // negative).
        const int damages = truss_test::heavy() ? 200 : 40;
        for (int d = 0; d < damages; ++d) {
            std::string bad = good;
            const auto kind = rng.below(4);
            const std::size_t at = rng.below(bad.size());
            if (kind == 0) {
                bad.resize(at);
            } else if (kind == 1) {
                bad.insert(at, std::string(1 + rng.below(30), static_cast<char>(rng.below(256))));
            } else {
                const std::uint32_t values[] = {0u, 1u, 2u, 0xffffffffu, 0x7fffffffu, static_cast<std::uint32_t>(rng.below(64))};
                const std::uint32_t v = values[rng.below(6)];
                const std::size_t word = at / 4 * 4;
                if (word + 4 <= bad.size()) std::memcpy(&bad[word], &v, 4);
            }
            truss_test::writeFile(path, bad);
            expectSameReload(g, path, "damage " + std::to_string(d) + " kind " + std::to_string(kind) + " at " +
                                          std::to_string(at) + ", seed " + std::to_string(s));
        }
    }
}

// A record of the index file as bytes.
struct _WeightEdgeBytes {
    std::uint32_t u, v;
    std::int32_t weight;
};

// More third edges than one lookup batch: damaged weights and positions in
// the first and the second batch are reported as the serial reader meets
// them, batch by batch.
TEST(ParallelReload, RefusalsAcrossLookupBatches) {
    const EdgeList edges = truss_test::rmat(14, 8, 5);
    DynamicGraph g;
    loadGraphFromEdges(g, truss_test::nodeBound(edges), edges, plausibleTruss(edges, 5));
    buildQuietly(g);
    const std::string good = indexBytes(g, "batches.bin");
    std::size_t forestEdges = 0;
    for (const auto& F : g.Forest)
        for (const auto& list : F) forestEdges += list.size();
    ASSERT_GT(forestEdges / 2, std::size_t{1} << 17) << "too few third edges for two batches";
    g.Forest.clear();
    truss_test::Rng rng(17);
    const std::string path = tempFile("batches.bin", good);
    expectSameReload(g, path, "intact");
    for (int d = 0; d < 4; ++d) {
        std::string bad = good;
        // Two damaged records, one early and one late in the file.
        for (std::size_t at : {rng.below(bad.size() / 3), bad.size() / 2 + rng.below(bad.size() / 2)}) {
            const std::uint32_t v = static_cast<std::uint32_t>(2 + rng.below(40));
            const std::size_t word = at / 4 * 4;
            std::memcpy(&bad[word], &v, 4);
        }
        truss_test::writeFile(path, bad);
        expectSameReload(g, path, "damage " + std::to_string(d));
    }
    // A wrong weight in both copies of node 0's first forest edge (found only
    // by the lookup of the first batch) before a cut near the end of the
    // file: the weight is what the serial reader reports.
    std::string bad = good;
    std::size_t pos = 0;
    for (;;) {
        std::int32_t r, p;
        std::memcpy(&r, &bad[pos], 4);
        if (r > 0) {
            _WeightEdgeBytes first;
            std::memcpy(&first, &bad[pos + 4], 12);
            for (std::int32_t j = 0; j < r; ++j) {
                _WeightEdgeBytes e;
                std::memcpy(&e, &bad[pos + 4 + 12 * static_cast<std::size_t>(j)], 12);
                if ((e.u == first.u && e.v == first.v) || (e.u == first.v && e.v == first.u)) {
                    e.weight += 1;
                    std::memcpy(&bad[pos + 4 + 12 * static_cast<std::size_t>(j)], &e, 12);
                }
            }
            break;
        }
        std::memcpy(&p, &bad[pos + 4 + 12 * static_cast<std::size_t>(r)], 4);
        pos += 8 + 12 * static_cast<std::size_t>(r) + 8 * static_cast<std::size_t>(p);
    }
    bad.resize(bad.size() - bad.size() / 50);
    truss_test::writeFile(path, bad);
    const Reloaded one = reload(g, path);
    EXPECT_NE(one.error.find("has weight"), std::string::npos) << one.error;
    expectSameReload(g, path, "weight before a cut");
}
