// The order build against itself and the independent checker: its walks
// find a level's triangles through a mark of the looked-up endpoint's prefix
// (entries above the level flagged) or through searches, a level is peeled
// on its kept triangles or by walks, and all must give the very same order
// and s+; a build on an engine that has already built
// and updated must equal a fresh engine's.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "dyn_fixtures.h"
#include "graph/DynamicGraph.h"
#include "graph_gen.h"
#include "graph_invariants.h"
#include "order_checker.h"
#include "test_support.h"
#include "truss/OrderTruss.h"
#include "truss_oracle.h"
#include "update_sequence.h"

using truss_test::EdgeList;

namespace {

struct Snapshot {
    std::vector<std::vector<unsigned>> levels;
    std::vector<int> splus;
    bool operator==(const Snapshot& o) const { return levels == o.levels && splus == o.splus; }
};

Snapshot snapshot(const kelo::OrderTruss& o, const std::vector<unsigned>& ids) {
    Snapshot s;
    for (int k = 0; k < o.levelCount(); ++k) s.levels.push_back(o.levelOrder(k));
    for (unsigned id : ids) s.splus.push_back(o.supportAfter(id));
    return s;
}

struct Graph {
    const char* kind;
    int n;
    EdgeList edges;
};

std::vector<Graph> graphs(bool heavy) {
    std::vector<Graph> gs;
    const int seeds = heavy ? 20 : 4;
    for (int s = 1; s <= seeds; ++s) {
        const std::uint64_t seed = 7100u + static_cast<std::uint64_t>(s);
        gs.push_back({"erdosRenyi", 60, truss_test::erdosRenyi(60, 500, seed)});
        gs.push_back({"prefAttachment", 120, truss_test::prefAttachment(120, 6, seed)});
        gs.push_back({"rmat", 128, truss_test::rmat(7, 10, seed)});
        gs.push_back({"cliqueRich", 90, truss_test::cliqueRich(90, 12, 12, seed)});
        gs.push_back({"webLike", 200, truss_test::webLike(200, 3, 14, seed)});
    }
    if (heavy) {
        gs.push_back({"rmat", 1024, truss_test::rmat(10, 12, 71)});
        gs.push_back({"cliqueRich", 400, truss_test::cliqueRich(400, 50, 18, 72)});
        gs.push_back({"webLike", 1500, truss_test::webLike(1500, 6, 30, 73)});
    }
    return gs;
}

// Deletes `count` random live edges around the engine (the search-based
// update keeps the truss numbers exact): tombstones in the lists.
void deleteAround(kelo::DynamicGraph& g, truss_test::LiveEdgeSet& live, int count, truss_test::Rng& rng) {
    std::vector<unsigned> changed;
    for (int i = 0; i < count && !live.edges().empty(); ++i) {
        const auto e = live.edges()[rng.below(live.edges().size())];
        g.UpdateTrussofDelete2(static_cast<kelo::NodeIndex>(e.first), static_cast<kelo::NodeIndex>(e.second), changed);
        live.remove(e.first, e.second);
    }
}

}  // namespace

// Marks of every list, of lists up to 6 entries, and of none, with each
// level's triangles kept for its peeling, kept for small levels alone (the
// others peeled by walks) and never kept: the same order and s+, valid by the
// checker, on graphs with and without deleted entries.
TEST(OrderBuild, MarkedAndSearchedWalksBuildOneOrder) {
    struct Limits {
        std::size_t marks, gathered;
    };
    const std::size_t all = std::size_t(1) << 20;
    const Limits table[] = {{all, all}, {6, all}, {0, all}, {all, 0}, {6, 0}, {0, 0}, {all, 200}, {6, 60}, {0, 200}};
    const auto gs = graphs(truss_test::heavy());
    for (std::size_t c = 0; c < gs.size(); ++c) {
        const Graph& gr = gs[c];
        for (int deletions : {0, 25}) {
            const std::string where = std::string(gr.kind) + " graph " + std::to_string(c) + ", " +
                                      std::to_string(deletions) + " deletions";
            kelo::DynamicGraph g;
            loadGraphFromEdges(g, gr.n, gr.edges, truss_test::trussOracle(gr.n, gr.edges));
            truss_test::LiveEdgeSet live(gr.n, gr.edges);
            truss_test::Rng rng(8800u + c);
            deleteAround(g, live, deletions, rng);
            Snapshot first;
            std::vector<Limits> limits(std::begin(table), std::end(table));
            for (std::size_t i = 0; i < limits.size(); ++i) {
                const Limits lim = limits[i];
                const std::string with = ", mark limit " + std::to_string(lim.marks) + ", gather limit " + std::to_string(lim.gathered);
                kelo::OrderTruss o;
                o.setMarkLimit(lim.marks);
                o.setGatherLimit(lim.gathered);
                o.build(g);
                ASSERT_EQ(orderViolation(g, o), "") << where << with;
                ASSERT_EQ(o.listsViolation(g), "") << where << with;
                const Snapshot s = snapshot(o, live.ids());
                if (first.levels.empty()) {
                    first = s;
                    // Room for every level's edges but not for all their
                    // triangles: the supports counted on the way, some
                    // levels then peeled by walks.
                    std::size_t largest = 0;
                    for (const auto& level : s.levels) largest = std::max(largest, level.size());
                    limits.push_back({all, 4 * largest});
                    limits.push_back({6, 5 * largest});
                } else {
                    ASSERT_TRUE(s == first) << where << with << " builds another order";
                }
            }
        }
    }
}

// An engine that built and then took insertions and deletions builds again
// the order a fresh engine builds on the same graph.
TEST(OrderBuild, RebuildAfterUpdatesEqualsFreshBuild) {
    const auto gs = graphs(false);
    for (std::size_t c = 0; c < gs.size(); ++c) {
        const Graph& gr = gs[c];
        const std::string where = std::string(gr.kind) + " graph " + std::to_string(c);
        kelo::DynamicGraph g;
        loadGraphFromEdges(g, gr.n, gr.edges, truss_test::trussOracle(gr.n, gr.edges));
        truss_test::LiveEdgeSet live(gr.n, gr.edges);
        kelo::OrderTruss used(c % 2 ? 2 : 16);
        used.build(g);
        truss_test::Rng rng(6100u + c);
        std::vector<unsigned> changed;
        for (int i = 0; i < 80; ++i) {
            const truss_test::UpdateStep st = truss_test::nextRandomUpdate(live, rng);
            const auto a = static_cast<kelo::NodeIndex>(st.u), b = static_cast<kelo::NodeIndex>(st.v);
            if (st.insert) {
                used.insert(g, a, b, changed);
                live.add(st.u, st.v, static_cast<unsigned>(g.EdgePos.size() - 1));
            } else {
                used.remove(g, a, b, changed);
                live.remove(st.u, st.v);
            }
        }
        used.build(g);
        kelo::OrderTruss fresh(c % 2 ? 2 : 16);
        fresh.build(g);
        ASSERT_EQ(orderViolation(g, used), "") << where;
        ASSERT_TRUE(snapshot(used, live.ids()) == snapshot(fresh, live.ids())) << where << ": rebuild differs";
        // The rebuilt lists hold the deleted edges' entries beside the live
        // ones: more updates through them keep them sorted and agree with
        // the search-based updates on a graph of the same edges and ids.
        kelo::DynamicGraph ref;
        loadGraphFromEdges(ref, gr.n, live.edges(), truss_test::trussOracle(gr.n, live.edges()));
        std::vector<unsigned> toRef(g.EdgePos.size(), ~0u);
        for (std::size_t i = 0; i < live.ids().size(); ++i) toRef[live.ids()[i]] = static_cast<unsigned>(i);
        std::vector<unsigned> want;
        for (int i = 0; i < 60; ++i) {
            const truss_test::UpdateStep st = truss_test::nextRandomUpdate(live, rng);
            const auto a = static_cast<kelo::NodeIndex>(st.u), b = static_cast<kelo::NodeIndex>(st.v);
            if (st.insert) {
                fresh.insert(g, a, b, changed);
                ref.UpdateTrussofInsert2(a, b, want);
                live.add(st.u, st.v, static_cast<unsigned>(g.EdgePos.size() - 1));
                toRef.push_back(static_cast<unsigned>(ref.EdgePos.size() - 1));
            } else {
                fresh.remove(g, a, b, changed);
                ref.UpdateTrussofDelete2(a, b, want);
                live.remove(st.u, st.v);
            }
            std::set<unsigned> got;
            for (unsigned id : changed) got.insert(toRef[id]);
            const std::string at = where + ", update " + std::to_string(i) + " after the rebuild";
            ASSERT_EQ(got, std::set<unsigned>(want.begin(), want.end())) << at;
            ASSERT_EQ(fresh.listsViolation(g), "") << at;
            ASSERT_EQ(orderViolation(g, fresh), "") << at;
        }
    }
}

// Wide label gaps make the level lists relabel after 3,072 appends: a
// level of 10,000 edges keeps increasing labels, the order of narrow gaps,
// and room for insertions that the search-based updates agree with.
TEST(OrderBuild, WideGapsRelabelBigLevels) {
    const EdgeList edges = truss_test::erdosRenyi(2500, 14000, 77);
    const int n = 2500;
    const std::vector<int> truss = truss_test::trussOracle(n, edges);
    kelo::DynamicGraph g, ref;
    loadGraphFromEdges(g, n, edges, truss);
    loadGraphFromEdges(ref, n, edges, truss);
    kelo::OrderTruss wide(20), narrow(16);
    wide.build(g);
    narrow.build(g);
    ASSERT_EQ(orderViolation(g, wide), "");
    std::size_t biggest = 0;
    for (int k = 0; k < wide.levelCount(); ++k) {
        const std::vector<unsigned> o = wide.levelOrder(k);
        biggest = std::max(biggest, o.size());
        ASSERT_EQ(o, narrow.levelOrder(k)) << "level " << k;
        for (std::size_t i = 1; i < o.size(); ++i) ASSERT_LT(wide.label(o[i - 1]), wide.label(o[i])) << "level " << k;
    }
    ASSERT_GT(biggest, std::size_t(3072) * 2) << "no level relabelled twice";
    truss_test::LiveEdgeSet live(n, edges);
    truss_test::Rng rng(78);
    std::vector<unsigned> got, want;
    for (int i = 0; i < 150; ++i) {
        const auto pr = live.randomAbsent(rng, true);
        const auto a = static_cast<kelo::NodeIndex>(pr.first), b = static_cast<kelo::NodeIndex>(pr.second);
        ref.UpdateTrussofInsert2(a, b, want);
        wide.insert(g, a, b, got);
        live.add(pr.first, pr.second, static_cast<unsigned>(g.EdgePos.size() - 1));
        ASSERT_EQ(std::set<unsigned>(got.begin(), got.end()), std::set<unsigned>(want.begin(), want.end())) << "insertion " << i;
    }
    ASSERT_EQ(orderViolation(g, wide), "");
}
