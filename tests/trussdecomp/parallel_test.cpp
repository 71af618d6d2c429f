// One thread against many: the parallel loader and the level-synchronous
// peeling (which one thread runs too) must give the bytes, console lines and
// store of the ordered serial peel on seeded random graphs (with self-loops,
// repeats and comments), on the shared real graphs, and with parse chunks
// forced down to a few bytes so that every chunk boundary case is met. Bad input must name the same file and line.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "graph_gen.h"
#include "graph_store.h"
#include "process.h"
#include "test_support.h"
#include "truss.h"

using truss_test::EdgeList;

namespace {

// Restores the settings a test changes.
struct SettingsGuard {
    StoreSettings saved = store_settings;
    ~SettingsGuard() { store_settings = saved; }
};

// Everything the job leaves behind that a caller can observe.
struct Snapshot {
    std::string summary, output;
    int n = 0, m = 0, dmax = 0, maxsup = 0, maxtruss = 0;
    std::vector<std::vector<std::pair<int, int>>> adj;  // g after the decomposition
    std::vector<int> nodetruss, dels;
    std::vector<std::pair<int, int>> ends;  // eg
};

Snapshot runWith(const std::string& path, int threads, std::size_t chunk, bool edge_set = true,
                 std::size_t parallel_round = 0, bool peel_order = false, std::size_t parallel_load = 1) {
    reset_graph_store();
    store_settings.threads = threads;
    store_settings.parallel_round = parallel_round;
    store_settings.parse_chunk = chunk;
    store_settings.parallel_load = parallel_load;  // 1: small files on the threaded loader too
    store_settings.peel_order = peel_order;
    store_settings.edge_set = edge_set;
    // The output goes to this process's own folder, never beside the input
    // (the shared graphs live in a folder other runs read at the same time).
    static const std::string out_dir = truss_test::makeTempDir();
    const std::string out = out_dir + "/graph-before.truss";
    std::remove(out.c_str());
    std::vector<char> p(path.begin(), path.end());
    p.push_back('\0');
    testing::internal::CaptureStdout();
    Readin_Graph(p.data());
    truss_decompostion();
    Snapshot s;
    s.summary = testing::internal::GetCapturedStdout();
    Write_Truss_Index(out);
    s.output = truss_test::readFile(out);
    s.n = n;
    s.m = m;
    s.dmax = dmax;
    s.maxsup = maxsup;
    s.maxtruss = maxtruss;
    for (int x = 0; x <= n; ++x) {
        s.adj.emplace_back();
        for (const endpoint& e : g[x]) s.adj.back().emplace_back(e.node, e.value);
        if (x < n) s.nodetruss.push_back(g[x].empty() ? 0 : nodetruss[x]);
    }
    for (int e = 0; e < m / 2; ++e) s.ends.emplace_back(eg[e].u, eg[e].v);
    for (int e = 0; e < m; ++e) s.dels.push_back(del[e]);
    EXPECT_EQ(sup, nullptr);
    return s;
}

void expectSame(const Snapshot& a, const Snapshot& b) {
    ASSERT_EQ(a.output, b.output);
    EXPECT_EQ(a.summary, b.summary);
    EXPECT_EQ(a.n, b.n);
    EXPECT_EQ(a.m, b.m);
    EXPECT_EQ(a.dmax, b.dmax);
    EXPECT_EQ(a.maxsup, b.maxsup);
    EXPECT_EQ(a.maxtruss, b.maxtruss);
    EXPECT_EQ(a.ends, b.ends);
    EXPECT_EQ(a.adj, b.adj);  // g is handed back exactly as loaded
    EXPECT_EQ(a.nodetruss, b.nodetruss);
    EXPECT_EQ(a.dels, b.dels);
}

// Edge-list text with the roughness real files have: either orientation,
// repeats, self-loops, comment lines, odd white space, pairs split by line
// ends, no final line end.
std::string roughText(const EdgeList& simple, std::uint64_t seed) {
    truss_test::Rng r(seed);
    std::string t;
    if (r.below(3) == 0) t += "# generated\n";
    const char* seps[] = {" ", "\t", "  ", " \t"};
    for (std::size_t i = 0; i < simple.size(); ++i) {
        auto p = simple[i];
        if (r.below(2)) std::swap(p.first, p.second);
        t += std::to_string(p.first) + seps[r.below(4)] + std::to_string(p.second);
        const std::uint64_t k = r.below(40);
        t += k == 0 ? "\r\n" : k == 1 ? "\n\n" : k == 2 ? "\n% note\n" : k == 3 ? " " : "\n";
        if (r.below(7) == 0) t += std::to_string(p.second) + " " + std::to_string(p.first) + "\n";
        if (r.below(9) == 0) t += std::to_string(p.first) + " " + std::to_string(p.first) + "\n";
    }
    if (!t.empty() && r.below(2)) t.pop_back();
    return t;
}

TEST(ParallelTruss, RandomGraphsAgreeWithOneThread) {
    SettingsGuard keep;
    const std::string dir = truss_test::makeTempDir();
    const std::string path = dir + "/graph.txt";
    const int rounds = truss_test::heavy() ? 400 : 30;
    // More threads than a small test machine has cores makes every round
    // barrier slow; the heavy sweep adds them.
    const std::vector<int> counts = truss_test::heavy() ? std::vector<int>{2, 3, 8, 13} : std::vector<int>{2, 4};
    for (int i = 0; i < rounds; ++i) {
        const std::uint64_t seed = 7000 + i;
        truss_test::Rng r(seed);
        const int nodes = 2 + static_cast<int>(r.below(i < 10 ? 15 : 200));
        EdgeList e;
        switch (i % 4) {
            case 0: e = truss_test::erdosRenyi(nodes, static_cast<int>(r.below(nodes * 6 + 1)), seed); break;
            case 1: e = truss_test::prefAttachment(nodes, 1 + static_cast<int>(r.below(8)), seed); break;
            case 2: e = truss_test::cliqueRich(nodes, 1 + static_cast<int>(r.below(12)), 14, seed); break;
            default: e = truss_test::rmat(3 + static_cast<int>(r.below(6)), 2 + static_cast<int>(r.below(10)), seed);
        }
        truss_test::writeFile(path, roughText(e, seed * 3 + 1));
        SCOPED_TRACE("graph " + std::to_string(i));
        const Snapshot one = runWith(path, 1, 0);
        // One thread peels by levels too; the ordered bucket peel is the
        // independent reference (its early stops and list compactions differ).
        expectSame(runWith(path, 1, 0, true, 0, true), one);
        // Rounds on all threads, on one, and mixed (the default size keeps
        // these small graphs on one thread).
        const std::size_t rounds_at[] = {1, 0, 1 + r.below(40)};
        for (int threads : counts)
            for (std::size_t chunk : {std::size_t(0), std::size_t(1), std::size_t(64)}) {
                const std::size_t pr = rounds_at[(threads + chunk) % 3];
                SCOPED_TRACE("threads " + std::to_string(threads) + " chunk " + std::to_string(chunk) + " rounds from " +
                             std::to_string(pr));
                expectSame(one, runWith(path, threads, chunk, true, pr));
            }
        // One thread with tiny chunks reads the same as one big chunk.
        expectSame(one, runWith(path, 1, 3));
    }
}

// Small hub bounds send the edges of small graphs through the grouped
// search (marks of the hub, pieces of one group on several threads, the
// hub-side flag from the marks) and, where a group is too light to mark,
// back to galloping; the result must be the plain search's.
TEST(ParallelTruss, HubGroupsAgreeWithPlainSearch) {
    SettingsGuard keep;
    const std::string dir = truss_test::makeTempDir();
    const std::string path = dir + "/graph.txt";
    const int graphs = truss_test::heavy() ? 200 : 24;
    for (int i = 0; i < graphs; ++i) {
        const std::uint64_t seed = 9100 + i;
        truss_test::Rng r(seed);
        const int nodes = 20 + static_cast<int>(r.below(300));
        EdgeList e;
        switch (i % 3) {
            case 0: e = truss_test::prefAttachment(nodes, 2 + static_cast<int>(r.below(8)), seed); break;
            case 1: e = truss_test::cliqueRich(nodes, 2 + static_cast<int>(r.below(12)), 20, seed); break;
            default: e = truss_test::rmat(6 + static_cast<int>(r.below(4)), 4 + static_cast<int>(r.below(12)), seed);
        }
        truss_test::writeFile(path, roughText(e, seed + 5));
        SCOPED_TRACE("graph " + std::to_string(i));
        store_settings.hub_len = 0;
        const Snapshot plain = runWith(path, 1, 0);
        struct Case {
            std::uint32_t hub_len;
            int threads;
            std::size_t parallel_round;
        };
        const Case cases[] = {{1, 1, 0}, {4, 1, 0}, {1, 3, 1}, {8, 4, 1}, {2, 2, 1 + r.below(30)}, {16, 3, 1}};
        for (const Case& c : cases) {
            SCOPED_TRACE("hub_len " + std::to_string(c.hub_len) + " threads " + std::to_string(c.threads) +
                         " rounds from " + std::to_string(c.parallel_round));
            store_settings.hub_len = c.hub_len;
            expectSame(plain, runWith(path, c.threads, 0, true, c.parallel_round));
        }
    }
}

// Small inputs load, and small graphs decompose, on the calling thread
// whatever the thread count; each bound is met exactly and missed by one on
// seeded random graphs, and every side must give the one-thread result.
TEST(ParallelTruss, SmallInputBoundsAgreeWithOneThread) {
    SettingsGuard keep;
    const std::string dir = truss_test::makeTempDir();
    const std::string path = dir + "/graph.txt";
    const int graphs = truss_test::heavy() ? 60 : 8;
    for (int i = 0; i < graphs; ++i) {
        const std::uint64_t seed = 9700 + i;
        truss_test::Rng r(seed);
        const EdgeList e = i % 2 ? truss_test::cliqueRich(60 + static_cast<int>(r.below(200)), 3 + static_cast<int>(r.below(10)), 16, seed)
                                 : truss_test::rmat(7 + static_cast<int>(r.below(3)), 4 + static_cast<int>(r.below(10)), seed);
        const std::string text = roughText(e, seed + 1);
        truss_test::writeFile(path, text);
        SCOPED_TRACE("graph " + std::to_string(i));
        const Snapshot one = runWith(path, 1, 0);
        const std::size_t edges = static_cast<std::size_t>(one.m / 2);
        const std::size_t bytes = text.size();
        struct Case {
            std::size_t load;   // parallel_load
            std::size_t round;  // parallel_round
            int threads;
        };
        const std::size_t round_at = std::max<std::size_t>(1, edges / 32);
        const Case cases[] = {
            {bytes, round_at, 3},          // both on threads, at the bounds
            {bytes + 1, round_at, 4},      // serial load, threaded decomposition
            {bytes, round_at + 1, 2},      // threaded load, serial decomposition
            {bytes + 1, round_at + 1, 3},  // both on the calling thread
            {bytes / 2, 1 + r.below(8), 4},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE("load from " + std::to_string(c.load) + " rounds from " + std::to_string(c.round) +
                         " threads " + std::to_string(c.threads));
            expectSame(one, runWith(path, c.threads, 0, true, c.round, false, c.load));
        }
    }
}

// The lists are refilled (after loading, and after the decomposition) from
// per-thread counts where those take at most 4 bytes per edge, else by
// atomic cursors and a sort of each list: graphs on both sides of that bound
// must give the one-thread lists, and the table must meet both sides.
TEST(ParallelTruss, RefillOnBothSidesOfTheCountBound) {
    SettingsGuard keep;
    const std::string dir = truss_test::makeTempDir();
    const std::string path = dir + "/graph.txt";
    int counted = 0, cursors = 0;
    for (int i = 0; i < 12; ++i) {
        const std::uint64_t seed = 9900 + i;
        truss_test::Rng r(seed);
        const int nodes = 30 + static_cast<int>(r.below(150));
        const EdgeList e = i % 2 ? truss_test::cliqueRich(nodes, 4 + static_cast<int>(r.below(8)), 16, seed)
                                 : truss_test::erdosRenyi(nodes, nodes + static_cast<int>(r.below(2 * nodes)), seed);
        truss_test::writeFile(path, roughText(e, seed + 2));
        SCOPED_TRACE("graph " + std::to_string(i));
        const Snapshot one = runWith(path, 1, 0);
        for (int threads : {2, 4}) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            ++(threads * (one.n + 1) <= one.m / 2 ? counted : cursors);
            expectSame(one, runWith(path, threads, 0, true, 1));
        }
    }
    EXPECT_GT(counted, 0);
    EXPECT_GT(cursors, 0);
}

TEST(ParallelTruss, PeelOrderKeepsTheSerialPeelAtAnyThreadCount) {
    SettingsGuard keep;
    const std::string dir = truss_test::makeTempDir();
    const std::string path = dir + "/graph.txt";
    for (int i = 0; i < 20; ++i) {
        truss_test::writeFile(path, roughText(truss_test::cliqueRich(80, 6, 12, 300 + i), 11 + i));
        std::vector<std::vector<std::pair<int, int>>> order[2];
        std::string outputs[2];
        for (int k = 0; k < 2; ++k) {
            reset_graph_store();
            store_settings = StoreSettings{};
            store_settings.threads = k == 0 ? 1 : 6;
            store_settings.parallel_load = 1;
            std::vector<char> p(path.begin(), path.end());
            p.push_back('\0');
            Readin_Graph(p.data());
            testing::internal::CaptureStdout();
            truss_decompostion();
            outputs[k] = testing::internal::GetCapturedStdout();
            ASSERT_NE(inde, nullptr);
            for (int x = 0; x < n; ++x) {
                order[k].emplace_back();
                for (const endpoint& e : inde[x]) order[k].back().emplace_back(e.node, e.value);
            }
        }
        EXPECT_EQ(outputs[0], outputs[1]);
        EXPECT_EQ(order[0], order[1]) << "graph " << i;
    }
}

TEST(ParallelTruss, StoreWithoutEdgeSetAndWithIt) {
    SettingsGuard keep;
    const std::string dir = truss_test::makeTempDir();
    const std::string path = dir + "/graph.txt";
    truss_test::writeFile(path, roughText(truss_test::erdosRenyi(60, 300, 5), 6));
    const Snapshot with = runWith(path, 4, 16, true);
    EXPECT_EQ(eset.size(), static_cast<std::size_t>(m));
    for (int e = 0; e < m / 2; ++e) {
        ASSERT_EQ(eset.find(eg[e].u, eg[e].v), e);
        ASSERT_EQ(eset.find(eg[e].v, eg[e].u), e);
    }
    const Snapshot without = runWith(path, 4, 16, false);
    EXPECT_EQ(eset.size(), 0u);
    EXPECT_EQ(eset.find(eg[0].u, eg[0].v), -1);
    expectSame(with, without);
}

class ParallelRealGraph : public testing::TestWithParam<const char*> {};

TEST_P(ParallelRealGraph, ThreadCountsAgree) {
    SettingsGuard keep;
    const std::string path = truss_test::dataDir() + "/" + GetParam() + ".txt";
    if (truss_test::dataDir().empty() || !truss_test::fileExists(path)) GTEST_SKIP() << "no " << path;
    const Snapshot one = runWith(path, 1, 0);
    expectSame(runWith(path, 1, 0, true, 0, true), one);
    expectSame(one, runWith(path, 3, 4096, true, 64));
    // The default bounds: the timed empty step on mid-sized graphs, and the
    // level peel's bounds that follow its timed rounds on the larger ones.
    expectSame(one, runWith(path, 4, 0, true, 0, false, 0));
    if (truss_test::heavy()) expectSame(one, runWith(path, 8, 0));
}

INSTANTIATE_TEST_SUITE_P(ParallelTruss, ParallelRealGraph,
                         testing::Values("power", "CA-GrQc", "oregon1_010331", "facebook_combined", "Wiki-Vote",
                                         "CA-HepPh", "BlogCatalog3"),
                         [](const testing::TestParamInfo<const char*>& i) {
                             std::string s = i.param;
                             for (char& c : s)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return s;
                         });

// A bad input stops the loader with one message; the message must be the
// same at every thread count and chunk size.
struct BadCase {
    const char* name;
    std::string text;
    std::string message;  // after "trussdecomp: PATH"
};

std::vector<BadCase> badCases() {
    std::string good;
    for (int i = 0; i < 3000; ++i) good += std::to_string(i % 97) + " " + std::to_string((i * 7 + 1) % 101) + "\n";
    // 3000 good lines, so the problem sits on line 3001 (or later).
    return {
        {"word_mid_file", good + "5 x\n" + good, ":3001: 'x' is not a decimal integer"},
        {"negative_mid_file", good + "# c\n-4 1\n" + good + "y 1\n", ":3002: negative node id -4"},
        {"too_large_mid_file", good + "3 2147483646\n" + good, ":3001: node id 2147483646 is too large (the largest allowed is 2147483645)"},
        {"long_token", good + "1 " + std::string(50, '7') + "z\n", ":3001: '" + std::string(40, '7') + "...' is not a decimal integer"},
        {"trailing_number", good + "1 2\n7\n", ":3002: trailing number 7 has no partner"},
        {"trailing_after_split_pair", good + "1\n2 7\n", ":3002: trailing number 7 has no partner"},
        {"bad_after_comment_line", good + "% fine\n  # fine too\n 1 2 3.0\n", ":3003: '3.0' is not a decimal integer"},
        {"hash_after_number", good + "1 2 # not a comment\n", ":3001: '#' is not a decimal integer"},
        {"first_line", "a b\n" + good, ":1: 'a' is not a decimal integer"},
    };
}

class ParallelBadInput : public testing::TestWithParam<BadCase> {};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

void loadOrDie(const std::string& path, int threads, std::size_t chunk) {
    store_settings.threads = threads;
    store_settings.parse_chunk = chunk;
    store_settings.parallel_load = 1;
    std::vector<char> p(path.begin(), path.end());
    p.push_back('\0');
    Readin_Graph(p.data());
    std::exit(0);
}

std::string regexQuote(const std::string& s) {
    std::string r;
    for (char c : s) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) r += '\\';
        r += c;
    }
    return r;
}

TEST_P(ParallelBadInput, SameFileAndLineAtAnyThreadCount) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SettingsGuard keep;
    const BadCase& c = GetParam();
    const std::string dir = truss_test::makeTempDir();
    const std::string path = dir + "/graph.txt";
    truss_test::writeFile(path, c.text);
    // The death test runs in a fresh process with its own temporary folder.
    const std::string want = "^trussdecomp: /[^:]*/graph\\.txt" + regexQuote(c.message) + "\n$";
    for (int threads : {1, 3, 8})
        for (std::size_t chunk : {std::size_t(0), std::size_t(2), std::size_t(100)}) {
            SCOPED_TRACE("threads " + std::to_string(threads) + " chunk " + std::to_string(chunk));
            EXPECT_EXIT(loadOrDie(path, threads, chunk), testing::ExitedWithCode(1), want);
        }
}

INSTANTIATE_TEST_SUITE_P(ParallelTruss, ParallelBadInput, testing::ValuesIn(badCases()),
                         [](const testing::TestParamInfo<BadCase>& i) { return std::string(i.param.name); });

}  // namespace
