// Truss maintenance against full recomputation: after every single insertion
// or deletion, every live edge's truss number must equal the peeling oracle's,
// and the change list must name exactly the edges that moved, in level order.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "graph/DynamicGraph.h"
#include "dyn_fixtures.h"
#include "graph_gen.h"
#include "graph_invariants.h"
#include "literal_updates.h"
#include "process.h"
#include "test_support.h"
#include "truss_oracle.h"
#include "update_sequence.h"
#include "truss/TrussUpdateCommon.h"

using truss_test::EdgeList;
using truss_test::LiveEdgeSet;

namespace {

int entryTruss(const kelo::DynamicGraph& g, unsigned id) {
    const auto p = g.EdgePos[id];
    return g.Edges[p.first][p.second].truss;
}

std::pair<int, int> endsOf(const kelo::DynamicGraph& g, unsigned id) {
    const auto p = g.EdgePos[id];
    const int a = static_cast<int>(p.first), b = static_cast<int>(g.Edges[p.first][p.second].node);
    return {std::min(a, b), std::max(a, b)};
}

// One graph object under test together with the mirror of its live edges.
struct Subject {
    kelo::DynamicGraph g;
    LiveEdgeSet live;
    Subject(int n, const EdgeList& edges) : live(n, edges) {
        loadGraphFromEdges(g, n, edges, truss_test::trussOracle(n, edges));
    }
};

// Every live edge (both twin entries) against the oracle, and the invariants.
void expectExact(const Subject& s, const std::string& where) {
    checkGraphInvariants(s.g);
    const std::vector<int> want = truss_test::trussOracle(s.live.nodes(), s.live.edges());
    for (std::size_t i = 0; i < want.size(); ++i) {
        const unsigned id = s.live.ids()[i];
        const auto p = s.g.EdgePos[id];
        const kelo::_WeightNodeEdge& e = s.g.Edges[p.first][p.second];
        const kelo::_WeightNodeEdge& twin = s.g.Edges[e.node][s.g.RevPos[p.first][p.second]];
        ASSERT_EQ(e.truss, want[i]) << where << ": edge " << s.live.edges()[i].first << "-"
                                    << s.live.edges()[i].second;
        ASSERT_EQ(twin.truss, e.truss) << where << ": twins disagree on edge id " << id;
    }
}

std::map<unsigned, int> snapshot(const Subject& s) {
    std::map<unsigned, int> t;
    for (unsigned id : s.live.ids()) t[id] = entryTruss(s.g, id);
    return t;
}

// Applies one update and checks truss numbers, the change list as a set and
// its order: raised edges from the top level down, lowered edges from level 3
// up, each moved by exactly one.
std::vector<unsigned> applyAndCheck(Subject& s, const truss_test::UpdateStep& st, const std::string& where) {
    const std::map<unsigned, int> before = snapshot(s);
    std::vector<unsigned> changed{12345u};  // must be cleared by the update
    if (st.insert) {
        const auto est = s.g.estimateTruss(st.u, st.v);
        EXPECT_TRUE(est.second == est.first || est.second == est.first + 1) << where;
        EXPECT_GE(est.first, 2) << where;
        s.g.UpdateTrussofInsert2(st.u, st.v, changed);
        const unsigned nid = static_cast<unsigned>(s.g.EdgePos.size() - 1);
        s.live.add(st.u, st.v, nid);
        const int ft = entryTruss(s.g, nid);
        EXPECT_TRUE(ft == est.first || ft == est.first + 1) << where;
        std::set<unsigned> moved;
        for (const auto& kv : before) {
            const int t = entryTruss(s.g, kv.first);
            if (t == kv.second) continue;
            EXPECT_EQ(t, kv.second + 1) << where << ": edge id " << kv.first;
            moved.insert(kv.first);
        }
        // The new edge is listed when its estimate was settled or it was promoted.
        if (ft == est.second) moved.insert(nid);
        EXPECT_EQ(std::set<unsigned>(changed.begin(), changed.end()), moved) << where;
        EXPECT_EQ(changed.size(), moved.size()) << where << ": repeated ids";
        if (est.first == est.second) {
            EXPECT_FALSE(changed.empty());
            if (!changed.empty()) {
                EXPECT_EQ(changed[0], nid) << where << ": settled new edge not first";
            }
        }
        auto level = [&](unsigned id) { return id == nid ? est.first : before.at(id); };
        const std::size_t firstRaised = est.first == est.second ? 2 : 1;
        for (std::size_t i = firstRaised; i < changed.size(); ++i) {
            EXPECT_GE(level(changed[i - 1]), level(changed[i])) << where << ": raise order";
        }
    } else {
        const unsigned did = s.live.id(st.u, st.v);
        s.g.UpdateTrussofDelete2(st.u, st.v, changed);
        s.live.remove(st.u, st.v);
        std::set<unsigned> moved;
        for (const auto& kv : before) {
            if (kv.first == did) continue;
            const int t = entryTruss(s.g, kv.first);
            if (t == kv.second) continue;
            EXPECT_EQ(t, kv.second - 1) << where << ": edge id " << kv.first;
            moved.insert(kv.first);
        }
        EXPECT_FALSE(changed.empty()) << where;
        if (!changed.empty()) {
            EXPECT_EQ(changed[0], did) << where << ": deleted edge not first";
            EXPECT_EQ(std::set<unsigned>(changed.begin() + 1, changed.end()), moved) << where;
            EXPECT_EQ(changed.size(), moved.size() + 1) << where << ": repeated ids";
            for (std::size_t i = 2; i < changed.size(); ++i)
                EXPECT_LE(before.at(changed[i - 1]), before.at(changed[i])) << where << ": demotion order";
        }
    }
    expectExact(s, where);
    return changed;
}

struct RandomCase {
    const char* kind;
    int n;
    EdgeList edges;
    int steps;
};

std::vector<RandomCase> randomCases(bool heavy) {
    std::vector<RandomCase> cs;
    const int seeds = heavy ? 20 : 6;
    const int steps = heavy ? 800 : 300;
    for (int s = 1; s <= seeds; ++s) {
        const std::uint64_t seed = 1000u + static_cast<std::uint64_t>(s);
        cs.push_back({"erdosRenyi", 60, truss_test::erdosRenyi(60, 360, seed), steps});
        cs.push_back({"prefAttachment", 90, truss_test::prefAttachment(90, 4, seed), steps});
        cs.push_back({"rmat", 64, truss_test::rmat(6, 8, seed), steps});
        cs.push_back({"cliqueRich", 70, truss_test::cliqueRich(70, 9, 8, seed), steps});
    }
    if (heavy) {
        cs.push_back({"rmat", 512, truss_test::rmat(9, 8, 77), 400});
        cs.push_back({"cliqueRich", 300, truss_test::cliqueRich(300, 40, 12, 78), 400});
    }
    return cs;
}

}  // namespace

// Long mixed sequences on one graph object per case, exact after every step.
TEST(TrussUpdate, RandomSequencesMatchRecomputation) {
    const auto cases = randomCases(truss_test::heavy());
    for (std::size_t c = 0; c < cases.size(); ++c) {
        const RandomCase& rc = cases[c];
        Subject s(rc.n, rc.edges);
        truss_test::Rng rng(7000u + c);
        for (int step = 0; step < rc.steps; ++step) {
            const truss_test::UpdateStep st = truss_test::nextRandomUpdate(s.live, rng);
            std::ostringstream where;
            where << rc.kind << " case " << c << " step " << step << (st.insert ? " insert " : " delete ") << st.u
                  << "-" << st.v;
            applyAndCheck(s, st, where.str());
            if (HasFatalFailure() || ::testing::Test::HasFailure()) return;
        }
    }
}

// The library's walks take shortcuts; a step-by-step model that walks whole
// lists must see the same change lists, order included, on the same graphs.
// Half the cases run with scratch limits of zero: the filtered lists are
// dropped at every walk and no triangles are kept for replay, so those
// fallback paths are taken as often as they can be.
TEST(TrussUpdate, ChangeListsFollowTheStepByStepModel) {
    const auto cases = randomCases(false);
    for (std::size_t c = 0; c < cases.size(); ++c) {
        const RandomCase& rc = cases[c];
        Subject lib(rc.n, rc.edges), model(rc.n, rc.edges);
        truss_test::LiteralTrussUpdates literal;
        if (c % 2) {
            lib.g.trussEngine.triangles.setPoolLimit(0);
            lib.g.trussEngine.replayLimit = 0;
        }
        truss_test::Rng rng(9100u + c);
        std::vector<unsigned> got, want;
        for (int step = 0; step < rc.steps; ++step) {
            const truss_test::UpdateStep st = truss_test::nextRandomUpdate(lib.live, rng);
            const auto u = static_cast<kelo::NodeIndex>(st.u), v = static_cast<kelo::NodeIndex>(st.v);
            if (st.insert) {
                lib.g.UpdateTrussofInsert2(u, v, got);
                literal.insert(model.g, u, v, want);
                lib.live.add(st.u, st.v, static_cast<unsigned>(lib.g.EdgePos.size() - 1));
            } else {
                lib.g.UpdateTrussofDelete2(u, v, got);
                literal.remove(model.g, u, v, want);
                lib.live.remove(st.u, st.v);
            }
            ASSERT_EQ(got, want) << rc.kind << " case " << c << " step " << step;
            for (unsigned id : lib.live.ids()) ASSERT_EQ(entryTruss(lib.g, id), entryTruss(model.g, id)) << id;
        }
    }
}

// Two graphs updated in turn, each with its own engine and marks; neither may
// see the other's stale stamps.
TEST(TrussUpdate, InterleavedGraphsStayExact) {
    Subject a(50, truss_test::cliqueRich(50, 7, 7, 31));
    Subject b(80, truss_test::erdosRenyi(80, 400, 32));
    truss_test::Rng rng(33);
    for (int step = 0; step < 120; ++step) {
        Subject& s = (step % 3 == 0) ? b : a;
        const truss_test::UpdateStep st = truss_test::nextRandomUpdate(s.live, rng);
        applyAndCheck(s, st, "interleaved step " + std::to_string(step));
        if (::testing::Test::HasFailure()) return;
    }
}

// A copy takes the engine's marks and counter with it: the original and the
// copy, driven on by the same updates, stay exact and report the same lists.
TEST(TrussUpdate, CopiedGraphCarriesItsMarks) {
    Subject a(60, truss_test::cliqueRich(60, 8, 6, 51));
    truss_test::Rng rng(52);
    for (int step = 0; step < 40; ++step) {
        applyAndCheck(a, truss_test::nextRandomUpdate(a.live, rng), "before copy " + std::to_string(step));
        if (::testing::Test::HasFailure()) return;
    }
    Subject b = a;
    std::vector<unsigned> gotA, gotB;
    for (int step = 0; step < 80; ++step) {
        const truss_test::UpdateStep st = truss_test::nextRandomUpdate(a.live, rng);
        const auto u = static_cast<kelo::NodeIndex>(st.u), v = static_cast<kelo::NodeIndex>(st.v);
        if (st.insert) {
            a.g.UpdateTrussofInsert2(u, v, gotA);
            b.g.UpdateTrussofInsert2(u, v, gotB);
            a.live.add(st.u, st.v, static_cast<unsigned>(a.g.EdgePos.size() - 1));
            b.live.add(st.u, st.v, static_cast<unsigned>(b.g.EdgePos.size() - 1));
        } else {
            a.g.UpdateTrussofDelete2(u, v, gotA);
            b.g.UpdateTrussofDelete2(u, v, gotB);
            a.live.remove(st.u, st.v);
            b.live.remove(st.u, st.v);
        }
        ASSERT_EQ(gotA, gotB) << "step " << step;
        expectExact(a, "original after copy " + std::to_string(step));
        expectExact(b, "copy " + std::to_string(step));
        if (::testing::Test::HasFailure()) return;
    }
}

// A batch on a real graph, checked once at the end (the oracle is costlier here).
TEST(TrussUpdate, RealGraphBatchMatchesRecomputation) {
    if (truss_test::dataDir().empty()) GTEST_SKIP() << "no shared data";
    const std::string name = truss_test::heavy() ? "facebook_combined.txt" : "CA-GrQc.txt";
    const std::string text = truss_test::readFile(truss_test::dataDir() + "/" + name);
    EdgeList raw;
    std::istringstream in(text);
    int u, v;
    while (in >> u >> v) raw.emplace_back(u, v);
    const EdgeList edges = truss_test::simplify(raw);
    const int n = truss_test::nodeBound(edges);
    Subject s(n, edges);
    truss_test::Rng rng(41);
    std::vector<unsigned> changed;
    const int steps = truss_test::heavy() ? 3000 : 400;
    for (int i = 0; i < steps; ++i) {
        const truss_test::UpdateStep st = truss_test::nextRandomUpdate(s.live, rng);
        if (st.insert) {
            s.g.UpdateTrussofInsert2(st.u, st.v, changed);
            s.live.add(st.u, st.v, static_cast<unsigned>(s.g.EdgePos.size() - 1));
        } else {
            s.g.UpdateTrussofDelete2(st.u, st.v, changed);
            s.live.remove(st.u, st.v);
        }
    }
    expectExact(s, name + " after the batch");
}

// ---------------------------------------------------------------- table

namespace {
struct Op {
    bool insert;
    int u, v;
    bool checkList;                             // compare `changed` with `list`
    std::vector<std::pair<int, int>> list;      // expected change list, as node pairs
};
struct Row {
    const char* name;
    int n;
    EdgeList edges;
    std::vector<Op> ops;
    bool restores;  // after all ops every initial edge has its initial truss again
};

Op ins(int u, int v) { return {true, u, v, false, {}}; }
Op del(int u, int v) { return {false, u, v, false, {}}; }
Op ins(int u, int v, std::vector<std::pair<int, int>> l) { return {true, u, v, true, std::move(l)}; }
Op del(int u, int v, std::vector<std::pair<int, int>> l) { return {false, u, v, true, std::move(l)}; }

EdgeList clique(std::vector<int> nodes) {
    EdgeList e;
    for (std::size_t i = 0; i < nodes.size(); ++i)
        for (std::size_t j = i + 1; j < nodes.size(); ++j) e.emplace_back(nodes[i], nodes[j]);
    return e;
}
EdgeList join(std::vector<EdgeList> parts) {
    EdgeList e;
    for (auto& p : parts) e.insert(e.end(), p.begin(), p.end());
    return truss_test::simplify(e);
}
}  // namespace

TEST(TrussUpdate, EdgeCases) {
    const EdgeList twoTriangles = join({clique({0, 1, 2}), clique({3, 4, 5})});
    const EdgeList k5minus = [] {
        EdgeList e = clique({0, 1, 2, 3, 4});
        e.erase(e.begin());  // drop 0-1
        return e;
    }();
    // Two 3-trusses meeting at node 2 only through the new edge's ends.
    const EdgeList settled = join({clique({0, 2, 3}), clique({1, 2, 4})});
    // Four separate triangles around 0, 1 and two shared neighbours: the new
    // edge 0-1 starts one below its upper bound and is not promoted.
    const EdgeList notReached = join({clique({0, 2, 4}), clique({1, 2, 5}), clique({0, 3, 6}), clique({1, 3, 7})});
    const EdgeList kPlusTail = join({clique({0, 1, 2, 3, 4}), EdgeList{{4, 5}, {5, 6}}});
    const EdgeList glued = join({clique({0, 1, 2, 3, 4}), clique({3, 4, 5, 6}), clique({6, 7, 8}), EdgeList{{8, 9}}});

    const std::vector<Row> rows = {
        {"bridge insert", 6, twoTriangles, {ins(2, 3, {{2, 3}})}, false},
        {"bridge delete", 6, join({twoTriangles, EdgeList{{2, 3}}}), {del(3, 2, {{2, 3}})}, false},
        {"no common neighbour", 4, EdgeList{{0, 1}, {2, 3}}, {ins(1, 2, {{1, 2}})}, false},
        {"lone triangle closes", 3, EdgeList{{0, 1}, {1, 2}}, {ins(0, 2, {{0, 2}, {0, 1}, {1, 2}})}, false},
        {"lone triangle opens", 3, clique({0, 1, 2}), {del(0, 1, {{0, 1}, {0, 2}, {1, 2}})}, false},
        {"settled estimate listed first", 5, settled, {ins(0, 1, {{0, 1}})}, false},
        {"estimate not reached, not listed", 8, notReached, {ins(0, 1, {})}, false},
        {"truss above bound untouched", 7, kPlusTail, {ins(4, 6, {{4, 6}, {5, 6}, {4, 5}})}, false},
        {"clique completed", 5, k5minus, {ins(0, 1)}, false},
        {"truss-2 deletion", 7, kPlusTail, {del(5, 4, {{4, 5}})}, false},
        {"delete then re-insert restores",
         10,
         glued,
         {del(3, 4), del(0, 1), del(6, 7), del(8, 9), del(5, 6), ins(0, 1), ins(8, 9), ins(4, 3), ins(6, 5),
          ins(7, 6)},
         true},
        {"re-insert in deletion order restores",
         10,
         glued,
         {del(1, 2), del(2, 3), del(3, 5), ins(1, 2), ins(2, 3), ins(3, 5)},
         true},
    };

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Subject s(row.n, row.edges);
        const std::map<unsigned, int> initial = snapshot(s);
        std::map<std::pair<int, int>, int> initialByPair;
        for (const auto& kv : initial) initialByPair[endsOf(s.g, kv.first)] = kv.second;

        for (std::size_t i = 0; i < row.ops.size(); ++i) {
            const Op& op = row.ops[i];
            const std::string where = std::string(row.name) + " op " + std::to_string(i);
            const std::vector<unsigned> changed = applyAndCheck(s, {op.insert, op.u, op.v}, where);
            if (!op.checkList) continue;
            std::vector<std::pair<int, int>> got;
            for (unsigned id : changed) got.push_back(endsOf(s.g, id));
            EXPECT_EQ(got, op.list) << where;
        }
        if (row.restores) {
            for (std::size_t i = 0; i < s.live.size(); ++i)
                EXPECT_EQ(entryTruss(s.g, s.live.ids()[i]), initialByPair.at(s.live.edges()[i]))
                    << "edge " << s.live.edges()[i].first << "-" << s.live.edges()[i].second;
            EXPECT_EQ(s.live.size(), initialByPair.size());
        }
    }
}

// Calls outside the preconditions leave the graph as it was.
TEST(TrussUpdate, RefusedCallsChangeNothing) {
    Subject s(5, clique({0, 1, 2, 3}));
    const std::map<unsigned, int> before = snapshot(s);
    const std::size_t ids = s.g.EdgePos.size();
    std::vector<unsigned> changed{1, 2, 3};
    s.g.UpdateTrussofInsert2(2, 2, changed);
    EXPECT_TRUE(changed.empty());
    s.g.UpdateTrussofInsert2(0, 1, changed);  // already live
    EXPECT_TRUE(changed.empty());
    s.g.UpdateTrussofInsert2(0, 9, changed);  // outside the graph
    EXPECT_TRUE(changed.empty());
    s.g.UpdateTrussofDelete2(0, 4, changed);  // not live
    EXPECT_TRUE(changed.empty());
    s.g.UpdateTrussofDelete2(7, 1, changed);
    EXPECT_TRUE(changed.empty());
    EXPECT_EQ(s.g.EdgePos.size(), ids);
    EXPECT_EQ(snapshot(s), before);
    expectExact(s, "after refused calls");
}

// The batch loops print one timing line with the count of listed changes; an
// empty batch reports an average of 0.
TEST(TrussUpdate, BatchTimingLine) {
    Subject s(4, EdgeList{{0, 1}, {1, 2}});
    std::vector<std::pair<unsigned, unsigned>> batch{{0, 2}, {2, 3}};
    ::testing::internal::CaptureStdout();
    s.g.TrussUpdate(batch, "", 0);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Total Time: ", 0), 0u) << out;
    EXPECT_NE(out.find("ms, Avg Time: "), std::string::npos) << out;
    EXPECT_NE(out.find("ms, 4 edges have updated the trussness.\n"), std::string::npos) << out;

    std::vector<std::pair<unsigned, unsigned>> dels{{0, 1}};
    ::testing::internal::CaptureStdout();
    s.g.TrussUpdateDelete(dels, "", 0);
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("ms, 3 edges have updated the trussness.\n"), std::string::npos) << out;

    std::vector<std::pair<unsigned, unsigned>> none;
    ::testing::internal::CaptureStdout();
    s.g.TrussUpdate(none, "", 0);
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("ms, Avg Time: 0ms, 0 edges have updated the trussness.\n"), std::string::npos) << out;
    ::testing::internal::CaptureStdout();
    s.g.TrussUpdateDelete(none, "", 0);
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("ms, Avg Time: 0ms, 0 edges have updated the trussness.\n"), std::string::npos) << out;
}
