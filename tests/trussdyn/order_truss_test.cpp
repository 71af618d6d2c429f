// The order-based engine against the search-based updates and full
// recomputation: on seeded random graphs with long mixed insert/delete
// sequences on one engine, after every update the truss numbers equal the
// peeling oracle's, the order passes the independent checker, and `changed`
// names the same edges as UpdateTrussofInsert2 / UpdateTrussofDelete2 run on
// a copy of the graph.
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
#include "order_checker.h"
#include "par/Threads.h"
#include "process.h"
#include "test_support.h"
#include "truss/OrderTruss.h"
#include "truss_oracle.h"
#include "update_sequence.h"

using truss_test::EdgeList;

namespace {

int entryTruss(const kelo::AdjGraph& g, unsigned id) {
    const auto p = g.EdgePos[id];
    return g.Edges[p.first][p.second].truss;
}

// The engine's graph, a twin graph for the search-based updates, and the
// mirror of the live edges. Both graphs issue the same ids.
struct Pair {
    kelo::DynamicGraph mine, ref;
    truss_test::LiveEdgeSet live;
    kelo::OrderTruss order;
    // markLimit: lists longer than that are searched, never marked.
    Pair(int n, const EdgeList& edges, int gapBits, std::size_t markLimit = std::size_t(1) << 20)
        : live(n, edges), order(gapBits) {
        const std::vector<int> t = truss_test::trussOracle(n, edges);
        loadGraphFromEdges(mine, n, edges, t);
        loadGraphFromEdges(ref, n, edges, t);
        order.setMarkLimit(markLimit);
        order.build(mine);
    }
};

void expectSameTrussAsOracle(const Pair& p, const std::string& where) {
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

// One step on both graphs; checks the change lists and the engine's state.
void step(Pair& p, const truss_test::UpdateStep& st, const std::string& where) {
    const auto u = static_cast<kelo::NodeIndex>(st.u), v = static_cast<kelo::NodeIndex>(st.v);
    std::vector<unsigned> got{777u}, want;
    if (st.insert) {
        const auto est = p.ref.estimateTruss(u, v);
        p.ref.UpdateTrussofInsert2(u, v, want);
        p.order.insert(p.mine, u, v, got);
        ASSERT_EQ(p.mine.EdgePos.size(), p.ref.EdgePos.size()) << where;
        const unsigned nid = static_cast<unsigned>(p.mine.EdgePos.size() - 1);
        p.live.add(st.u, st.v, nid);
        if (est.first == est.second) {
            ASSERT_FALSE(got.empty()) << where;
            EXPECT_EQ(got[0], nid) << where << ": settled new edge not first";
        }
        // Raised edges level by level from the top (levels read after the raise).
        const std::size_t from = est.first == est.second ? 2 : 1;
        for (std::size_t i = from; i < got.size(); ++i)
            EXPECT_GE(entryTruss(p.mine, got[i - 1]), entryTruss(p.mine, got[i])) << where << ": raise order";
    } else {
        p.ref.UpdateTrussofDelete2(u, v, want);
        p.order.remove(p.mine, u, v, got);
        p.live.remove(st.u, st.v);
        ASSERT_FALSE(got.empty()) << where;
        EXPECT_EQ(got[0], want[0]) << where << ": deleted edge not first";
        for (std::size_t i = 2; i < got.size(); ++i)
            EXPECT_LE(entryTruss(p.mine, got[i - 1]), entryTruss(p.mine, got[i])) << where << ": demotion order";
    }
    EXPECT_EQ(got.size(), want.size()) << where;
    EXPECT_EQ(std::set<unsigned>(got.begin(), got.end()), std::set<unsigned>(want.begin(), want.end())) << where;
    for (unsigned id : p.live.ids()) ASSERT_EQ(entryTruss(p.mine, id), entryTruss(p.ref, id)) << where << " id " << id;
    ASSERT_EQ(orderViolation(p.mine, p.order), "") << where;
    ASSERT_EQ(p.order.listsViolation(p.mine), "") << where;
}

struct Case {
    const char* kind;
    int n;
    EdgeList edges;
    int steps;
};

std::vector<Case> cases(bool heavy) {
    std::vector<Case> cs;
    const int seeds = heavy ? 24 : 5;
    const int steps = heavy ? 1000 : 250;
    for (int s = 1; s <= seeds; ++s) {
        const std::uint64_t seed = 5000u + static_cast<std::uint64_t>(s);
        cs.push_back({"erdosRenyi", 50, truss_test::erdosRenyi(50, 300, seed), steps});
        cs.push_back({"prefAttachment", 80, truss_test::prefAttachment(80, 5, seed), steps});
        cs.push_back({"rmat", 64, truss_test::rmat(6, 8, seed), steps});
        cs.push_back({"cliqueRich", 60, truss_test::cliqueRich(60, 9, 9, seed), steps});
    }
    if (heavy) {
        cs.push_back({"rmat", 512, truss_test::rmat(9, 8, 91), 1500});
        cs.push_back({"cliqueRich", 300, truss_test::cliqueRich(300, 40, 14, 92), 1500});
        cs.push_back({"prefAttachment", 400, truss_test::prefAttachment(400, 8, 93), 1500});
    }
    return cs;
}

}  // namespace

// Long mixed sequences on one engine per case; every other case spaces its
// labels 2 apart so that nearly every placement relabels, every other seed
// keeps no scratch, so that the fallback walks are taken, every third case
// marks no list longer than 6 entries (searches instead), and every fifth
// case starts the insertions' marks with room for two positions and wraps
// them every third stamp.
TEST(OrderTruss, RandomSequencesMatchSearchAndRecomputation) {
    const auto cs = cases(truss_test::heavy());
    for (std::size_t c = 0; c < cs.size(); ++c) {
        const Case& rc = cs[c];
        Pair p(rc.n, rc.edges, c % 2 ? 1 : 16, c % 3 == 2 ? 6 : std::size_t(1) << 20);
        if ((c / 4) % 2 == 1) p.order.setScratchLimits(0, 0);
        if (c % 5 == 3) p.order.setInsertMarks(1, 3);
        ASSERT_EQ(orderViolation(p.mine, p.order), "") << rc.kind << " case " << c << " after build";
        ASSERT_EQ(p.order.listsViolation(p.mine), "") << rc.kind << " case " << c << " after build";
        truss_test::Rng rng(8100u + c);
        for (int i = 0; i < rc.steps; ++i) {
            const truss_test::UpdateStep st = truss_test::nextRandomUpdate(p.live, rng);
            std::ostringstream where;
            where << rc.kind << " case " << c << " step " << i << (st.insert ? " insert " : " delete ") << st.u << "-"
                  << st.v;
            step(p, st, where.str());
            if (::testing::Test::HasFailure()) return;
            if (i % 50 == 49) {
                expectSameTrussAsOracle(p, where.str());
                checkGraphInvariants(p.mine);
                if (::testing::Test::HasFailure()) return;
            }
        }
        expectSameTrussAsOracle(p, std::string(rc.kind) + " end");
    }
}

// Grow a graph from one edge by insertions only, then take it apart again:
// every level is entered from below and left from above many times.
TEST(OrderTruss, GrowFromEmptyAndShrinkBack) {
    for (int seed = 1; seed <= 4; ++seed) {
        const EdgeList full = seed % 2 ? truss_test::cliqueRich(40, 8, 9, 300u + seed)
                                       : truss_test::erdosRenyi(30, 200, 300u + seed);
        Pair p(truss_test::nodeBound(full), EdgeList(full.begin(), full.begin() + 1), seed % 2 ? 1 : 16);
        for (std::size_t i = 1; i < full.size(); ++i)
            step(p, {true, full[i].first, full[i].second}, "grow " + std::to_string(seed) + " edge " + std::to_string(i));
        expectSameTrussAsOracle(p, "grown");
        for (std::size_t i = full.size(); i-- > 1;)
            step(p, {false, full[i].first, full[i].second}, "shrink " + std::to_string(seed) + " edge " + std::to_string(i));
        if (::testing::Test::HasFailure()) return;
    }
}

// Calls outside the preconditions change nothing and leave `changed` empty.
TEST(OrderTruss, RefusedCallsChangeNothing) {
    const EdgeList edges = {{0, 1}, {1, 2}, {0, 2}, {2, 3}};
    Pair p(5, edges, 16);
    std::vector<unsigned> changed{9u};
    const std::size_t ids = p.mine.EdgePos.size();
    p.order.insert(p.mine, 1, 1, changed);
    EXPECT_TRUE(changed.empty());
    changed = {9u};
    p.order.insert(p.mine, 0, 5, changed);
    EXPECT_TRUE(changed.empty());
    changed = {9u};
    p.order.insert(p.mine, 2, 0, changed);
    EXPECT_TRUE(changed.empty());
    changed = {9u};
    p.order.remove(p.mine, 0, 3, changed);
    EXPECT_TRUE(changed.empty());
    changed = {9u};
    p.order.remove(p.mine, 7, 0, changed);
    EXPECT_TRUE(changed.empty());
    EXPECT_EQ(p.mine.EdgePos.size(), ids);
    EXPECT_EQ(orderViolation(p.mine, p.order), "");
    expectSameTrussAsOracle(p, "refused");
    kelo::OrderTruss unbuilt;
    EXPECT_THROW(unbuilt.insert(p.mine, 0, 3, changed), kelo::Error);
}

// Truss numbers that cannot be the graph's are refused by build, naming the edge.
TEST(OrderTruss, BuildRefusesImpossibleTrussNumbers) {
    auto graph = [](std::vector<std::pair<std::pair<int, int>, int>> es) {
        kelo::AdjGraph g;
        g.Edges.resize(4);
        g.RevPos.resize(4);
        g.NbrPos.resize(4);
        for (const auto& e : es) g.insertEdge(e.first.first, e.first.second, e.second);
        return g;
    };
    struct Row {
        kelo::AdjGraph g;
        const char* text;
    };
    std::vector<Row> rows;
    rows.push_back({graph({{{0, 1}, 3}, {{1, 2}, 3}, {{0, 2}, 2}}), "edge 0-2 of truss 2 lies in the 3-truss"});
    rows.push_back({graph({{{0, 1}, 1}}), "edge 0-1 has truss number 1, below 2"});
    rows.push_back({graph({{{0, 1}, 3}, {{1, 2}, 2}}), "edge 0-1 has truss number 3, more than its endpoints' lists allow"});
    for (Row& r : rows) {
        kelo::OrderTruss o;
        try {
            o.build(r.g);
            ADD_FAILURE() << "accepted: " << r.text;
        } catch (const kelo::Error& e) {
            EXPECT_NE(std::string(e.what()).find(r.text), std::string::npos) << e.what();
        }
        EXPECT_FALSE(o.built());
    }
}

// The build splits over threads (supports by node, peelings by level) and
// must build the very order of the serial build, on graphs holding deleted
// entries too (a batch may build on a graph that earlier batches edited
// around the engine); updates from the threaded build then stay exact.
TEST(OrderTruss, BuildIsTheSameAtAnyThreadCount) {
    struct Snapshot {
        std::vector<std::vector<unsigned>> levels;
        std::vector<int> splus;
        bool operator==(const Snapshot& o) const { return levels == o.levels && splus == o.splus; }
    };
    const auto snapshot = [](const Pair& p) {
        Snapshot s;
        for (int k = 0; k < p.order.levelCount(); ++k) s.levels.push_back(p.order.levelOrder(k));
        for (unsigned id : p.live.ids()) s.splus.push_back(p.order.supportAfter(id));
        return s;
    };
    const auto cs = cases(false);
    for (std::size_t c = 0; c < cs.size(); ++c) {
        const Case& rc = cs[c];
        Pair p(rc.n, rc.edges, c % 2 ? 1 : 16);
        truss_test::Rng rng(9300u + c);
        std::vector<unsigned> changed;
        // Deletions around the engine, on both graphs: tombstones in the lists.
        for (int i = 0; i < 20 && !p.live.edges().empty(); ++i) {
            const auto e = p.live.edges()[rng.below(p.live.edges().size())];
            p.mine.UpdateTrussofDelete2(static_cast<kelo::NodeIndex>(e.first), static_cast<kelo::NodeIndex>(e.second), changed);
            p.ref.UpdateTrussofDelete2(static_cast<kelo::NodeIndex>(e.first), static_cast<kelo::NodeIndex>(e.second), changed);
            p.live.remove(e.first, e.second);
        }
        p.order.build(p.mine);
        const Snapshot serial = snapshot(p);
        ASSERT_EQ(orderViolation(p.mine, p.order), "") << rc.kind << " case " << c << " serial build";
        for (int threads : {2, 3, 8}) {
            kelo::par::setThreads(threads);
            kelo::par::setEvenForSmallInputs(true);
            p.order.build(p.mine);
            kelo::par::setThreads(1);
            kelo::par::setEvenForSmallInputs(false);
            ASSERT_TRUE(snapshot(p) == serial) << rc.kind << " case " << c << " on " << threads << " threads";
        }
        for (int i = 0; i < 60; ++i) {
            const truss_test::UpdateStep st = truss_test::nextRandomUpdate(p.live, rng);
            step(p, st, std::string(rc.kind) + " case " + std::to_string(c) + " after the threaded build, step " +
                            std::to_string(i));
            if (::testing::Test::HasFailure()) return;
        }
        expectSameTrussAsOracle(p, std::string(rc.kind) + " after the threaded build");
    }
}

// A real graph: a long batch against the search-based updates, exact at the end.
TEST(OrderTruss, RealGraphBatchMatchesSearch) {
    if (truss_test::dataDir().empty()) GTEST_SKIP() << "no shared data";
    const std::string name = truss_test::heavy() ? "facebook_combined.txt" : "CA-GrQc.txt";
    const std::string text = truss_test::readFile(truss_test::dataDir() + "/" + name);
    EdgeList raw;
    std::istringstream in(text);
    int u, v;
    while (in >> u >> v) raw.emplace_back(u, v);
    const EdgeList edges = truss_test::simplify(raw);
    Pair p(truss_test::nodeBound(edges), edges, 16);
    ASSERT_EQ(orderViolation(p.mine, p.order), "");
    truss_test::Rng rng(43);
    const int steps = truss_test::heavy() ? 3000 : 300;
    std::vector<unsigned> got, want;
    for (int i = 0; i < steps; ++i) {
        const truss_test::UpdateStep st = truss_test::nextRandomUpdate(p.live, rng);
        const auto a = static_cast<kelo::NodeIndex>(st.u), b = static_cast<kelo::NodeIndex>(st.v);
        if (st.insert) {
            p.ref.UpdateTrussofInsert2(a, b, want);
            p.order.insert(p.mine, a, b, got);
            p.live.add(st.u, st.v, static_cast<unsigned>(p.mine.EdgePos.size() - 1));
        } else {
            p.ref.UpdateTrussofDelete2(a, b, want);
            p.order.remove(p.mine, a, b, got);
            p.live.remove(st.u, st.v);
        }
        ASSERT_EQ(std::set<unsigned>(got.begin(), got.end()), std::set<unsigned>(want.begin(), want.end()))
            << name << " step " << i;
    }
    ASSERT_EQ(orderViolation(p.mine, p.order), "");
    expectSameTrussAsOracle(p, name + " after the batch");
}
