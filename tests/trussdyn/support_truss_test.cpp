// The level-support deletion engine against the search-based deletion and
// full recomputation: on seeded random graphs, long sequences of deletions on
// one engine, broken up by insertions (search-based, on both graphs) after
// which the engine is built again on the grown graph, tombstones and
// re-inserted edges included. After every deletion the change list names the
// same edges as UpdateTrussofDelete2 on a twin (deleted edge first, levels
// rising), every truss number equals the twin's, every stored sup equals an
// independent recount, and every few steps the numbers equal the peeling
// oracle's.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "graph/DynamicGraph.h"
#include "dyn_fixtures.h"
#include "graph_gen.h"
#include "graph_invariants.h"
#include "io/Error.h"
#include "par/Threads.h"
#include "support_checker.h"
#include "test_support.h"
#include "truss/SupportTruss.h"
#include "truss_oracle.h"
#include "update_sequence.h"

using truss_test::EdgeList;

namespace {

int entryTruss(const kelo::AdjGraph& g, unsigned id) {
    const auto p = g.EdgePos[id];
    return g.Edges[p.first][p.second].truss;
}

struct Pair {
    kelo::DynamicGraph mine, ref;
    truss_test::LiveEdgeSet live;
    kelo::SupportTruss engine;
    Pair(int n, const EdgeList& edges) : live(n, edges) {
        const std::vector<int> t = truss_test::trussOracle(n, edges);
        loadGraphFromEdges(mine, n, edges, t);
        loadGraphFromEdges(ref, n, edges, t);
    }
};

void expectOracle(const Pair& p, const std::string& where) {
    const std::vector<int> want = truss_test::trussOracle(p.live.nodes(), p.live.edges());
    for (std::size_t i = 0; i < want.size(); ++i) {
        const unsigned id = p.live.ids()[i];
        const auto pos = p.mine.EdgePos[id];
        const kelo::_WeightNodeEdge& e = p.mine.Edges[pos.first][pos.second];
        const kelo::_WeightNodeEdge& twin = p.mine.Edges[e.node][p.mine.RevPos[pos.first][pos.second]];
        ASSERT_EQ(e.truss, want[i]) << where << ": edge " << p.live.edges()[i].first << "-"
                                    << p.live.edges()[i].second;
        ASSERT_EQ(twin.truss, e.truss) << where << ": twins disagree on edge id " << id;
    }
}

void deleteStep(Pair& p, int u, int v, const std::string& where) {
    std::vector<unsigned> got{777u}, want;
    p.ref.UpdateTrussofDelete2(static_cast<kelo::NodeIndex>(u), static_cast<kelo::NodeIndex>(v), want);
    p.engine.remove(p.mine, static_cast<kelo::NodeIndex>(u), static_cast<kelo::NodeIndex>(v), got);
    p.live.remove(u, v);
    ASSERT_FALSE(got.empty()) << where;
    EXPECT_EQ(got[0], want[0]) << where << ": deleted edge not first";
    // Levels from 3 upward: the lowered numbers (one below the old) rise.
    for (std::size_t i = 2; i < got.size(); ++i)
        EXPECT_LE(entryTruss(p.mine, got[i - 1]), entryTruss(p.mine, got[i])) << where << ": level order";
    EXPECT_EQ(got.size(), want.size()) << where;
    EXPECT_EQ(std::set<unsigned>(got.begin(), got.end()), std::set<unsigned>(want.begin(), want.end())) << where;
    for (unsigned id : p.live.ids()) ASSERT_EQ(entryTruss(p.mine, id), entryTruss(p.ref, id)) << where << " id " << id;
    ASSERT_EQ(supportViolation(p.mine, p.engine), "") << where;
}

struct Case {
    const char* kind;
    int n;
    EdgeList edges;
    int steps;
};

std::vector<Case> cases(bool heavy) {
    std::vector<Case> cs;
    const int seeds = heavy ? 24 : 4;
    const int steps = heavy ? 1000 : 200;
    for (int s = 1; s <= seeds; ++s) {
        const std::uint64_t seed = 6100u + static_cast<std::uint64_t>(s);
        cs.push_back({"erdosRenyi", 50, truss_test::erdosRenyi(50, 320, seed), steps});
        cs.push_back({"prefAttachment", 80, truss_test::prefAttachment(80, 6, seed), steps});
        cs.push_back({"rmat", 64, truss_test::rmat(6, 8, seed), steps});
        cs.push_back({"cliqueRich", 60, truss_test::cliqueRich(60, 10, 10, seed), steps});
    }
    if (heavy) {
        cs.push_back({"rmat", 512, truss_test::rmat(9, 8, 191), 2000});
        cs.push_back({"cliqueRich", 300, truss_test::cliqueRich(300, 40, 16, 192), 2000});
        cs.push_back({"prefAttachment", 400, truss_test::prefAttachment(400, 9, 193), 2000});
        cs.push_back({"webLike", 600, truss_test::webLike(600, 3, 14, 194), 2000});
    }
    return cs;
}

}  // namespace

// Rounds of deletions on one engine; between rounds a few insertions and a
// new build. Marks are made by the default rule, always, or never (lookups
// by binary search), in turn by case, and are 16-bit or 32-bit places on
// alternate cases (every combination of the two comes up).
TEST(SupportTruss, RandomDeletionsMatchSearchAndRecomputation) {
    const auto cs = cases(truss_test::heavy());
    const std::size_t ratios[] = {16, 0, std::size_t(1) << 40};
    for (std::size_t c = 0; c < cs.size(); ++c) {
        const Case& rc = cs[c];
        Pair p(rc.n, rc.edges);
        p.engine.setMarkRatio(ratios[c % 3]);
        p.engine.setWideMarks(c % 2 == 1);
        truss_test::Rng rng(9100u + c);
        int done = 0;
        for (int round = 0; done < rc.steps && p.live.size() > 0; ++round) {
            const std::string at = std::string(rc.kind) + " case " + std::to_string(c) + " round " + std::to_string(round);
            const kelo::SupportTruss::BuildStats st = p.engine.build(p.mine);
            ASSERT_TRUE(st.exact) << at;
            EXPECT_EQ(st.liveEdges, p.live.size()) << at;
            ASSERT_EQ(supportViolation(p.mine, p.engine), "") << at << " after build";
            const int run = 10 + static_cast<int>(rng.below(40));
            for (int i = 0; i < run && p.live.size() > 0; ++i, ++done) {
                const auto e = p.live.randomLive(rng);
                std::ostringstream where;
                where << at << " step " << i << " delete " << e.first << "-" << e.second;
                // Either orientation.
                if (rng.below(2)) deleteStep(p, e.first, e.second, where.str());
                else deleteStep(p, e.second, e.first, where.str());
                if (::testing::Test::HasFailure()) return;
                if (i % 10 == 9) expectOracle(p, where.str());
                if (::testing::Test::HasFailure()) return;
            }
            checkGraphInvariants(p.mine);
            // Insertions around the engine leave it stale until the next build.
            for (int i = 0, m = static_cast<int>(rng.below(20)); i < m; ++i) {
                const auto e = p.live.randomAbsent(rng, rng.below(2) == 0);
                std::vector<unsigned> a, b;
                p.mine.UpdateTrussofInsert2(static_cast<kelo::NodeIndex>(e.first), static_cast<kelo::NodeIndex>(e.second), a);
                p.ref.UpdateTrussofInsert2(static_cast<kelo::NodeIndex>(e.first), static_cast<kelo::NodeIndex>(e.second), b);
                p.live.add(e.first, e.second, static_cast<unsigned>(p.mine.EdgePos.size() - 1));
            }
            expectOracle(p, at + " after insertions");
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// A graph taken apart edge by edge down to nothing, last edge first: every
// level is left many times, hubs lose all their neighbours.
TEST(SupportTruss, ShrinkToNothing) {
    for (int seed = 1; seed <= 4; ++seed) {
        const EdgeList full = seed % 2 ? truss_test::cliqueRich(40, 8, 10, 400u + seed)
                                       : truss_test::erdosRenyi(30, 220, 400u + seed);
        Pair p(truss_test::nodeBound(full), full);
        p.engine.setMarkRatio(seed <= 2 ? 16 : 0);
        p.engine.setWideMarks(seed % 2 == 0);
        ASSERT_TRUE(p.engine.build(p.mine).exact);
        for (std::size_t i = full.size(); i-- > 0;) {
            deleteStep(p, full[i].first, full[i].second, "shrink " + std::to_string(seed) + " edge " + std::to_string(i));
            if (::testing::Test::HasFailure()) return;
        }
        expectOracle(p, "empty");
    }
}

// Pairs that are not live edges change nothing; an engine that was not built,
// or was built on numbers that are not exact, refuses.
TEST(SupportTruss, RefusedCallsChangeNothing) {
    const EdgeList edges = {{0, 1}, {1, 2}, {0, 2}, {2, 3}, {1, 3}};
    Pair p(5, edges);
    std::vector<unsigned> changed{9u};
    kelo::SupportTruss unbuilt;
    EXPECT_THROW(unbuilt.remove(p.mine, 0, 1, changed), kelo::Error);
    ASSERT_TRUE(p.engine.build(p.mine).exact);
    for (const auto& pr : std::vector<std::pair<unsigned, unsigned>>{{0, 3}, {7, 0}, {0, 7}, {2, 2}, {4, 0}}) {
        changed = {9u};
        p.engine.remove(p.mine, pr.first, pr.second, changed);
        EXPECT_TRUE(changed.empty()) << pr.first << "-" << pr.second;
    }
    expectOracle(p, "refused");
    EXPECT_EQ(supportViolation(p.mine, p.engine), "");

    // Edge 0-1 claims truss 4: it has one triangle, so the count shows it.
    const unsigned pos = p.mine.positionOf(0, 1);
    p.mine.Edges[0][pos].truss = 4;
    p.mine.Edges[1][p.mine.RevPos[0][pos]].truss = 4;
    kelo::SupportTruss inexact;
    EXPECT_FALSE(inexact.build(p.mine).exact);
    EXPECT_FALSE(inexact.built());
    EXPECT_THROW(inexact.remove(p.mine, 2, 3, changed), kelo::Error);
}

// The count finds numbers that are not exact wherever they sit: a number
// below 2, an edge in no triangle above 2, an edge whose level triangles are
// too few, at the end of longer list or of shorter, on one thread or many.
TEST(SupportTruss, InexactNumbersAreFoundOnAnyThreadCount) {
    // Node 0 has the longest list; 3-4 is in no triangle.
    const EdgeList edges = {{0, 1}, {1, 2}, {0, 2}, {0, 3}, {2, 3}, {3, 4}, {0, 5}};
    struct Bad {
        unsigned a, b;
        int truss;
    };
    const std::vector<Bad> bads = {{3, 4, 1}, {3, 4, 3}, {0, 1, 4}, {1, 2, 4}, {0, 5, 0}};
    for (const Bad& bad : bads)
        for (int threads : {1, 3}) {
            Pair p(6, edges);
            const unsigned pos = p.mine.positionOf(bad.a, bad.b);
            p.mine.Edges[bad.a][pos].truss = bad.truss;
            p.mine.Edges[bad.b][p.mine.RevPos[bad.a][pos]].truss = bad.truss;
            kelo::par::setThreads(threads);
            kelo::par::setEvenForSmallInputs(true);
            const kelo::SupportTruss::BuildStats st = p.engine.build(p.mine);
            kelo::par::setThreads(1);
            kelo::par::setEvenForSmallInputs(false);
            EXPECT_FALSE(st.exact) << bad.a << "-" << bad.b << " at " << bad.truss << " on " << threads;
            EXPECT_EQ(st.liveEdges, edges.size());
            EXPECT_FALSE(p.engine.built());
        }
}

// The count splits over threads (triangles and sorts by node) and must give
// every sup of the serial count, on graphs holding deleted entries too; the
// deletions from the threaded count then stay exact, change list by change
// list.
TEST(SupportTruss, BuildIsTheSameAtAnyThreadCount) {
    const auto cs = cases(false);
    for (std::size_t c = 0; c < cs.size(); ++c) {
        const Case& rc = cs[c];
        const std::string at = std::string(rc.kind) + " case " + std::to_string(c);
        Pair p(rc.n, rc.edges);
        truss_test::Rng rng(9500u + c);
        // Deletions around the engine, on both graphs: tombstones in the lists.
        std::vector<unsigned> changed;
        for (int i = 0; i < 20 && p.live.size() > 0; ++i) {
            const auto e = p.live.randomLive(rng);
            p.mine.UpdateTrussofDelete2(static_cast<kelo::NodeIndex>(e.first), static_cast<kelo::NodeIndex>(e.second), changed);
            p.ref.UpdateTrussofDelete2(static_cast<kelo::NodeIndex>(e.first), static_cast<kelo::NodeIndex>(e.second), changed);
            p.live.remove(e.first, e.second);
        }
        ASSERT_TRUE(p.engine.build(p.mine).exact) << at;
        std::vector<unsigned> serial;
        for (unsigned id : p.live.ids()) serial.push_back(p.engine.support(id));
        for (int threads : {2, 3, 8}) {
            kelo::par::setThreads(threads);
            kelo::par::setEvenForSmallInputs(true);
            const kelo::SupportTruss::BuildStats st = p.engine.build(p.mine);
            kelo::par::setThreads(1);
            kelo::par::setEvenForSmallInputs(false);
            ASSERT_TRUE(st.exact) << at << " on " << threads << " threads";
            EXPECT_EQ(st.liveEdges, p.live.size()) << at << " on " << threads << " threads";
            std::vector<unsigned> got;
            for (unsigned id : p.live.ids()) got.push_back(p.engine.support(id));
            ASSERT_EQ(got, serial) << at << " on " << threads << " threads";
        }
        for (int i = 0; i < 40 && p.live.size() > 0; ++i) {
            const auto e = p.live.randomLive(rng);
            deleteStep(p, e.first, e.second, at + " after the threaded count, step " + std::to_string(i));
            if (::testing::Test::HasFailure()) return;
        }
        expectOracle(p, at + " after the threaded count");
    }
}

// The runs' nodes and marks in 16 bits or in 32 (forced) are two layouts of
// the same engine: on twin graphs, the same deletions must give the same
// change lists in the same order and the same sups, with marks made by the
// default rule, always, or never.
TEST(SupportTruss, NarrowAndWideLayoutsCascadeAlike) {
    const auto cs = cases(false);
    const std::size_t ratios[] = {64, 0, std::size_t(1) << 40};
    for (std::size_t c = 0; c < cs.size(); ++c) {
        const Case& rc = cs[c];
        const std::string at = std::string(rc.kind) + " case " + std::to_string(c);
        const std::vector<int> t = truss_test::trussOracle(rc.n, rc.edges);
        kelo::DynamicGraph narrowG, wideG;
        loadGraphFromEdges(narrowG, rc.n, rc.edges, t);
        loadGraphFromEdges(wideG, rc.n, rc.edges, t);
        kelo::SupportTruss narrow, wide;
        wide.setWideMarks(true);
        narrow.setMarkRatio(ratios[c % 3]);
        wide.setMarkRatio(ratios[c % 3]);
        ASSERT_TRUE(narrow.build(narrowG).exact) << at;
        ASSERT_TRUE(wide.build(wideG).exact) << at;
        truss_test::LiveEdgeSet live(rc.n, rc.edges);
        truss_test::Rng rng(9700u + c);
        for (int i = 0; i < rc.steps && live.size() > 0; ++i) {
            const auto e = live.randomLive(rng);
            std::vector<unsigned> a, b;
            narrow.remove(narrowG, static_cast<kelo::NodeIndex>(e.first), static_cast<kelo::NodeIndex>(e.second), a);
            wide.remove(wideG, static_cast<kelo::NodeIndex>(e.first), static_cast<kelo::NodeIndex>(e.second), b);
            live.remove(e.first, e.second);
            ASSERT_EQ(a, b) << at << " step " << i;
            for (unsigned id : live.ids()) {
                ASSERT_EQ(narrow.support(id), wide.support(id)) << at << " step " << i << " id " << id;
                ASSERT_EQ(entryTruss(narrowG, id), entryTruss(wideG, id)) << at << " step " << i << " id " << id;
            }
        }
        const std::vector<int> want = truss_test::trussOracle(live.nodes(), live.edges());
        for (std::size_t i = 0; i < want.size(); ++i)
            ASSERT_EQ(entryTruss(narrowG, live.ids()[i]), want[i]) << at << ": edge " << live.edges()[i].first << "-"
                                                                    << live.edges()[i].second;
    }
}
