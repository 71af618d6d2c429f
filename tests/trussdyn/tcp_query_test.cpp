// Community queries answered from the TCP index, against the independent
// triangle-connectivity oracle on hand-made graphs, random graphs and the
// shared real graphs.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "graph/DynamicGraph.h"
#include "par/Threads.h"
#include "tcp/TrussSummary.h"
#include "dyn_fixtures.h"
#include "tcp_graphs.h"
#include "graph_gen.h"
#include "tcp_validator.h"
#include "test_support.h"
#include "truss_oracle.h"

namespace {

using truss_test::EdgeList;
using Communities = std::vector<std::vector<int>>;  // oracle edge indexes

// A graph loaded into a DynamicGraph with its TCP index built, plus the map
// from the graph's edge ids back to indexes of the oracle's edge list.
struct Indexed {
    int n = 0;
    EdgeList edges;
    std::vector<int> truss;
    kelo::DynamicGraph g;
    std::vector<int> index_of_id;
    int max_truss = 2;

    // byInsertion: the edges are appended one by one, so neighbour lists are
    // not sorted and positions differ from neighbour order, as after updates.
    Indexed(int nodes, EdgeList es, bool byInsertion = false)
        : n(std::max(nodes, truss_test::nodeBound(es))), edges(std::move(es)) {
        truss = truss_test::trussOracle(n, edges);
        for (int t : truss) max_truss = std::max(max_truss, t);
        if (byInsertion)
            insertGraph(g, n, edges, truss);
        else
            loadGraphFromEdges(g, n, edges, truss);
        g.BuildTCPGraph(nullptr);
        std::unordered_map<unsigned long long, int> by_pair;
        for (int i = 0; i < static_cast<int>(edges.size()); ++i) by_pair[key(edges[i].first, edges[i].second)] = i;
        index_of_id.assign(g.EdgePos.size(), -1);
        for (unsigned id = 0; id < g.EdgePos.size(); ++id) {
            auto [x, j] = g.EdgePos[id];
            index_of_id[id] = by_pair.at(key(x, g.Edges[x][j].node));
        }
    }
    // The summary of g as it is now (made again after any change).
    std::unique_ptr<kelo::TrussSummary> summary;
    kelo::TrussSummary::Scratch scratch;
    kelo::TrussSummary& summaryOf() {
        if (!summary) summary = std::make_unique<kelo::TrussSummary>(g);
        return *summary;
    }
    // Takes the live edges of g as the edge list, as the maintenance left
    // them, forests included; their truss numbers must be exact.
    void adopt() {
        summary.reset();
        edges.clear();
        std::vector<unsigned> ids;
        for (unsigned id = 0; id < g.EdgePos.size(); ++id) {
            auto [x, j] = g.EdgePos[id];
            if (g.Edges[x][j].id != id) continue;
            edges.push_back({static_cast<int>(x), static_cast<int>(g.Edges[x][j].node)});
            ids.push_back(id);
        }
        truss = truss_test::trussOracle(n, edges);
        max_truss = 2;
        for (int t : truss) max_truss = std::max(max_truss, t);
        index_of_id.assign(g.EdgePos.size(), -1);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            index_of_id[ids[i]] = static_cast<int>(i);
            auto [x, j] = g.EdgePos[ids[i]];
            ASSERT_EQ(g.Edges[x][j].truss, truss[i]) << "edge " << x << "-" << g.Edges[x][j].node;
        }
    }
    // After structural edits of g: takes the live edges as the edge list,
    // gives them (both twins) the oracle's truss numbers and rebuilds every
    // forest from the live neighbours, as the maintenance would leave them.
    void resync() {
        summary.reset();
        edges.clear();
        std::vector<unsigned> ids;
        for (unsigned id = 0; id < g.EdgePos.size(); ++id) {
            auto [x, j] = g.EdgePos[id];
            if (g.Edges[x][j].id != id) continue;  // deleted: a tombstone stays in its place
            edges.push_back({static_cast<int>(x), static_cast<int>(g.Edges[x][j].node)});
            ids.push_back(id);
        }
        truss = truss_test::trussOracle(n, edges);
        max_truss = 2;
        for (int t : truss) max_truss = std::max(max_truss, t);
        index_of_id.assign(g.EdgePos.size(), -1);
        for (std::size_t i = 0; i < ids.size(); ++i) index_of_id[ids[i]] = static_cast<int>(i);
        for (auto& row : g.Edges)
            for (auto& e : row)
                if (e.id != 0xFFFFFFFFu) e.truss = truss[index_of_id[e.id]];
        for (kelo::NodeIndex x = 0; x < g.Edges.size(); ++x) g.BuildTCPofNode(x);
    }
    static unsigned long long key(unsigned a, unsigned b) {
        if (a > b) std::swap(a, b);
        return (static_cast<unsigned long long>(a) << 32) | b;
    }
    // The query answered from the summary, translated to oracle indexes; each
    // community keeps its order. The walk over the forests must give the same
    // communities as sets, in the same order, each led by the same seed, and
    // the summary the ends of each edge, smaller node first.
    Communities query(int q, int k) {
        std::vector<std::vector<unsigned>> walked;
        g.ktrussCommunityFromTCP(static_cast<kelo::NodeIndex>(q), k, walked);
        kelo::TrussSummary::Answer a;
        a.withIds = true;
        summaryOf().query(static_cast<kelo::NodeIndex>(q), k, scratch, a);
        EXPECT_EQ(a.ids.size(), a.ends.size());
        std::vector<std::vector<unsigned>> got;
        for (std::size_t c = 0; c < a.count(); ++c)
            got.emplace_back(a.ids.begin() + a.begin(c), a.ids.begin() + a.end(c));
        EXPECT_EQ(got.size(), walked.size()) << "community count, q=" << q << " k=" << k;
        for (std::size_t c = 0; c < got.size() && c < walked.size(); ++c) {
            EXPECT_EQ(got[c].front(), walked[c].front()) << "seed of community " << c << ", q=" << q << " k=" << k;
            std::vector<unsigned> x = got[c], y = walked[c];
            std::sort(x.begin(), x.end());
            std::sort(y.begin(), y.end());
            EXPECT_EQ(x, y) << "community " << c << ", q=" << q << " k=" << k;
            EXPECT_TRUE(std::adjacent_find(x.begin(), x.end()) == x.end()) << "edge listed twice, q=" << q;
        }
        for (std::size_t i = 0; i < a.ids.size(); ++i) {
            auto [x, j] = g.EdgePos[a.ids[i]];
            const unsigned y = g.Edges[x][j].node;
            const std::pair<kelo::NodeIndex, kelo::NodeIndex> want{std::min<unsigned>(x, y), std::max<unsigned>(x, y)};
            EXPECT_EQ(a.ends[i], want) << "ends of edge " << a.ids[i] << ", q=" << q << " k=" << k;
        }
        Communities out;
        for (const auto& c : got) {
            out.emplace_back();
            for (unsigned id : c) out.back().push_back(index_of_id.at(id));
        }
        return out;
    }
};

// Expected communities of q at level k in the order their first edge appears
// in q's neighbour list, built from the oracle's component labels.
Communities expectedInListOrder(const Indexed& ix, const std::vector<int>& label,
                                const std::map<int, std::vector<int>>& groups, int q, int k) {
    Communities out;
    std::set<int> seen;
    for (const auto& e : ix.g.Edges[q]) {
        if (e.id == 0xFFFFFFFFu || e.truss < k) continue;
        int l = label[ix.index_of_id[e.id]];
        if (seen.insert(l).second) out.push_back(groups.at(l));
    }
    return out;
}

// Compares one answer with the expectation: the same communities in the same
// order (each compared as a set, no edge listed twice), each starting with its
// seed, the first edge of q's list that belongs to it.
void expectQuery(Indexed& ix, const std::vector<int>& label, const std::map<int, std::vector<int>>& groups, int q,
                 int k) {
    Communities got = ix.query(q, k);
    Communities want = expectedInListOrder(ix, label, groups, q, k);
    ASSERT_EQ(got.size(), want.size()) << "q=" << q << " k=" << k;
    for (std::size_t c = 0; c < got.size(); ++c) {
        std::vector<int> sorted = got[c];
        std::sort(sorted.begin(), sorted.end());
        ASSERT_EQ(sorted, want[c]) << "q=" << q << " k=" << k << " community " << c;
        const auto& seed = ix.edges[got[c][0]];
        EXPECT_TRUE(seed.first == q || seed.second == q) << "q=" << q << " k=" << k << ": seed not an edge of q";
    }
}

// Every level present (and one above), every node or a seeded sample of them.
void sweep(Indexed& ix, int queries_per_level, std::uint64_t seed) {
    truss_test::Rng rng(seed);
    for (int k = 2; k <= ix.max_truss + 1; ++k) {
        std::vector<int> label = truss_test::trussComponents(ix.n, ix.edges, ix.truss, k);
        std::map<int, std::vector<int>> groups;
        for (int e = 0; e < static_cast<int>(ix.edges.size()); ++e)
            if (label[e] >= 0) groups[label[e]].push_back(e);
        std::vector<int> at_level;  // edges of truss >= k, to aim queries at nodes that have answers
        for (int e = 0; e < static_cast<int>(ix.edges.size()); ++e)
            if (ix.truss[e] >= k) at_level.push_back(e);
        if (queries_per_level <= 0 || queries_per_level >= ix.n) {
            for (int q = 0; q < ix.n; ++q) expectQuery(ix, label, groups, q, k);
        } else {
            for (int i = 0; i < queries_per_level; ++i) {
                int q;
                if (i % 2 == 0 && !at_level.empty()) {
                    const auto& e = ix.edges[at_level[rng.below(at_level.size())]];
                    q = rng.below(2) ? e.first : e.second;
                } else {
                    q = static_cast<int>(rng.below(ix.n));
                }
                expectQuery(ix, label, groups, q, k);
            }
        }
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// Sorted copy of a query's answer, in the form the oracle gives.
Communities asSortedSets(Communities c) {
    for (auto& s : c) std::sort(s.begin(), s.end());
    std::sort(c.begin(), c.end());
    return c;
}

struct HandCase {
    const char* name;
    int n;
    EdgeList edges;
    int q, k;
    Communities want;  // in answer order, each sorted
};

TEST(TCPCommunityQuery, HandMadeGraphs) {
    // Triangles of edges 0..2 and 3..5 unless said otherwise.
    const EdgeList two_triangles = {{0, 1}, {0, 2}, {1, 2}, {0, 3}, {0, 4}, {3, 4}};
    const EdgeList diamond = {{0, 1}, {0, 2}, {1, 2}, {1, 3}, {2, 3}};
    const EdgeList triangle_pendant = {{0, 1}, {0, 2}, {1, 2}, {0, 3}};
    // K4 on 0..3 (edges 0..5), a triangle 0-1-4 on its edge 0-1 (edges 6, 7), a pendant 3-5 (edge 8).
    const EdgeList k4_ear = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}, {0, 4}, {1, 4}, {3, 5}};
    const std::vector<HandCase> cases = {
        {"two triangles sharing only q", 5, two_triangles, 0, 3, {{0, 1, 2}, {3, 4, 5}}},
        {"second triangle seen from its own node", 5, two_triangles, 3, 3, {{3, 4, 5}}},
        {"diamond from a node of the shared edge", 4, diamond, 1, 3, {{0, 1, 2, 3, 4}}},
        {"diamond from a tip", 4, diamond, 3, 3, {{0, 1, 2, 3, 4}}},
        {"level above every edge", 4, diamond, 1, 4, {}},
        {"an edge in no triangle is its own community", 4, triangle_pendant, 0, 2, {{0, 1, 2}, {3}}},
        {"pendant node at level 2", 4, triangle_pendant, 3, 2, {{3}}},
        {"pendant node at level 3", 4, triangle_pendant, 3, 3, {}},
        {"path: one community per edge", 3, {{0, 1}, {1, 2}}, 1, 2, {{0}, {1}}},
        {"isolated node", 6, diamond, 5, 2, {}},
        {"K4 node at level 4", 6, k4_ear, 0, 4, {{0, 1, 2, 3, 4, 5}}},
        {"K4 node at level 3 takes the ear", 6, k4_ear, 0, 3, {{0, 1, 2, 3, 4, 5, 6, 7}}},
        {"ear node below its truss", 6, k4_ear, 4, 4, {}},
        {"ear node at level 3", 6, k4_ear, 4, 3, {{0, 1, 2, 3, 4, 5, 6, 7}}},
        {"K4 node with a pendant at level 2", 6, k4_ear, 3, 2, {{0, 1, 2, 3, 4, 5, 6, 7}, {8}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Indexed ix(c.n, c.edges);
        Communities got = ix.query(c.q, c.k);
        Communities sorted_got = got;
        for (auto& s : sorted_got) std::sort(s.begin(), s.end());
        EXPECT_EQ(sorted_got, c.want);
        EXPECT_EQ(asSortedSets(got), truss_test::trussCommunities(ix.n, ix.edges, ix.truss, c.q, c.k));
    }
}

TEST(TCPCommunityQuery, RepeatedQueriesDoNotLeakState) {
    // Alternating nodes and levels on one graph object: the per-call marks must
    // not carry over from one query to the next.
    Indexed ix(0, truss_test::cliqueRich(80, 12, 7, 11));
    std::vector<std::pair<int, int>> qs;
    for (int round = 0; round < 3; ++round)
        for (int q = 0; q < 10; ++q) qs.push_back({q, 2 + (q + round) % 5});
    std::vector<Communities> first;
    for (auto [q, k] : qs) first.push_back(asSortedSets(ix.query(q, k)));
    for (std::size_t i = 0; i < qs.size(); ++i) {
        auto [q, k] = qs[i];
        EXPECT_EQ(first[i], truss_test::trussCommunities(ix.n, ix.edges, ix.truss, q, k)) << q << " " << k;
        EXPECT_EQ(asSortedSets(ix.query(q, k)), first[i]);
    }
}

TEST(TCPCommunityQuery, TreeWalkMatchesExpandLvlK) {
    // The query's own tree walk lists the positions of expandLvlK_e, in its order.
    for (std::uint64_t s = 1; s <= 2; ++s) {
        Indexed ix(0, truss_test::cliqueRich(100, 18, 9, 40 + s));
        std::vector<std::pair<int, unsigned>> ref;
        std::vector<unsigned> got;
        for (kelo::NodeIndex x = 0; x < ix.g.Edges.size(); ++x)
            for (unsigned p = 0; p < ix.g.Edges[x].size(); ++p)
                for (int k = 2; k <= ix.max_truss + 1; ++k) {
                    ix.g.expandLvlK_e(x, p, k, ref);
                    ix.g.levelKTree(x, p, k, got);
                    std::vector<unsigned> want;
                    for (const auto& r : ref) want.push_back(r.second);
                    if (want.empty()) want.push_back(p);  // a position beyond the forest: itself alone
                    ASSERT_EQ(got, want) << "x=" << x << " p=" << p << " k=" << k;
                }
    }
}

TEST(TCPCommunityQuery, RandomGraphsEveryNodeEveryLevel) {
    struct Gen {
        const char* name;
        EdgeList (*make)(std::uint64_t);
    };
    const std::vector<Gen> gens = {
        {"erdos-renyi", [](std::uint64_t s) { return truss_test::erdosRenyi(60, 420, s); }},
        {"pref-attachment", [](std::uint64_t s) { return truss_test::prefAttachment(150, 5, s); }},
        {"clique-rich", [](std::uint64_t s) { return truss_test::cliqueRich(120, 22, 9, s); }},
        {"rmat", [](std::uint64_t s) { return truss_test::rmat(8, 8, s); }},
        {"web-like", [](std::uint64_t s) { return truss_test::webLike(260, 3, 14, s); }},
    };
    const int seeds = truss_test::heavy() ? 12 : 3;
    for (const auto& gen : gens) {
        for (int s = 1; s <= seeds; ++s) {
            SCOPED_TRACE(std::string(gen.name) + " seed " + std::to_string(s));
            EdgeList es = gen.make(1000 + s);
            Indexed loaded(0, es);
            checkTCPIndex(loaded.g);
            sweep(loaded, 0, s);
            if (HasFatalFailure()) return;
            // The same graph in a shuffled insertion order.
            truss_test::Rng rng(s);
            for (std::size_t i = es.size(); i > 1; --i) std::swap(es[i - 1], es[rng.below(i)]);
            Indexed inserted(0, es, true);
            checkTCPIndex(inserted.g);
            sweep(inserted, 0, s);
            if (HasFatalFailure()) return;
        }
    }
}

TEST(TCPCommunityQuery, ListsWithTombstonesAndAppendedEdges) {
    // Deleted edges leave tombstones and inserted ones go to the ends of the
    // lists, so positions no longer follow neighbour order.
    const int rounds = truss_test::heavy() ? 8 : 2;
    for (int s = 1; s <= rounds; ++s) {
        SCOPED_TRACE("seed " + std::to_string(s));
        Indexed ix(0, truss_test::cliqueRich(120, 20, 9, 500 + s));
        truss_test::Rng rng(s);
        std::set<std::pair<int, int>> present;
        for (const auto& e : ix.edges) present.insert(std::minmax(e.first, e.second));
        for (const auto& e : EdgeList(ix.edges))
            if (rng.below(5) == 0) {
                ix.g.deleteEdge(e.first, e.second);
                present.erase(std::minmax(e.first, e.second));
            }
        for (int i = 0; i < 150; ++i) {
            int a = static_cast<int>(rng.below(ix.n)), b = static_cast<int>(rng.below(ix.n));
            if (a == b || !present.insert(std::minmax(a, b)).second) continue;
            ix.g.insertEdge(a, b, 2);
        }
        ix.resync();
        checkTCPIndex(ix.g);
        sweep(ix, 0, s);
        if (HasFatalFailure()) return;
    }
}

TEST(TCPCommunityQuery, SummaryWithListsInAnyOrder) {
    // The graph's own walk reads lists in any order and the summary sorts the
    // links itself: lists reversed (still the same forests) must give the
    // same answers.
    for (std::uint64_t s = 1; s <= 2; ++s) {
        SCOPED_TRACE("seed " + std::to_string(s));
        Indexed ix(0, truss_test::webLike(220, 3, 12, 70 + s));
        bool reordered = false;
        for (auto& forest : ix.g.Forest)
            for (auto& list : forest) {
                if (list.size() > 1 && list.front().weight != list.back().weight) reordered = true;
                std::reverse(list.begin(), list.end());
            }
        ASSERT_TRUE(reordered);
        ix.summary.reset();
        checkTCPIndex(ix.g);
        sweep(ix, 0, s);
        if (HasFatalFailure()) return;
    }
}

TEST(TCPCommunityQuery, AfterTheRepairsOfInsertionsAndDeletions) {
    // Forests as the maintenance leaves them (edges appended to lists, lists
    // cut and regrown), not rebuilt: both query paths against the oracle,
    // after the batch drivers and after the one-by-one drivers.
    const int rounds = truss_test::heavy() ? 6 : 2;
    for (int s = 1; s <= 2 * rounds; ++s) {
        const bool oneByOne = s > rounds;
        SCOPED_TRACE("seed " + std::to_string(s) + (oneByOne ? ", one by one" : ", batch"));
        truss_test::EdgeList all = truss_test::webLike(200, 3, 12, 300 + s);
        truss_test::Rng rng(s);
        for (std::size_t i = all.size(); i > 1; --i) std::swap(all[i - 1], all[rng.below(i)]);
        const std::size_t later = all.size() / 5;  // inserted through the repair
        truss_test::EdgeList first(all.begin(), all.end() - static_cast<std::ptrdiff_t>(later));
        Indexed ix(truss_test::nodeBound(all), first);
        std::vector<std::pair<unsigned, unsigned>> batch;
        for (std::size_t i = first.size(); i < all.size(); ++i)
            batch.push_back({static_cast<unsigned>(all[i].first), static_cast<unsigned>(all[i].second)});
        {
            kelo::InsertGraph ig;
            static_cast<kelo::DynamicGraph&>(ig) = std::move(ix.g);
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            if (oneByOne)
                ig.TCPUpdateofMultiInsertMain(batch, "", 0);
            else
                ig.UpdateTCPofInsert(batch, "", 0);
            testing::internal::GetCapturedStdout();
            testing::internal::GetCapturedStderr();
            ix.g = std::move(static_cast<kelo::DynamicGraph&>(ig));
        }
        ix.adopt();
        if (HasFatalFailure()) return;
        checkTCPIndex(ix.g);
        sweep(ix, 40, s);
        if (HasFatalFailure()) return;

        std::vector<std::pair<unsigned, unsigned>> gone;
        for (const auto& e : EdgeList(ix.edges))
            if (rng.below(6) == 0) gone.push_back({static_cast<unsigned>(e.first), static_cast<unsigned>(e.second)});
        {
            kelo::DeleteGraph dg;
            static_cast<kelo::DynamicGraph&>(dg) = std::move(ix.g);
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            if (oneByOne)
                dg.TCPUpdateofMultiDeleteMain(gone, "", 0);
            else
                dg.UpdateTCPofDelete(gone, "", 0);
            testing::internal::GetCapturedStdout();
            testing::internal::GetCapturedStderr();
            ix.g = std::move(static_cast<kelo::DynamicGraph&>(dg));
        }
        ix.adopt();
        if (HasFatalFailure()) return;
        checkTCPIndex(ix.g);
        sweep(ix, 40, s);
        if (HasFatalFailure()) return;
    }
}

TEST(TCPCommunityQuery, SummaryBuiltOnThreadsIsTheSame) {
    // The links are gathered on threads: every answer, order included, must
    // be the one of the summary built on one thread.
    const std::vector<truss_test::EdgeList> graphs = {truss_test::webLike(300, 3, 14, 91),
                                                      truss_test::rmat(9, 8, 92),
                                                      truss_test::cliqueRich(200, 30, 9, 93)};
    for (std::size_t gi = 0; gi < graphs.size(); ++gi) {
        SCOPED_TRACE("graph " + std::to_string(gi));
        Indexed ix(0, graphs[gi]);
        const kelo::TrussSummary serial(ix.g);
        kelo::par::setThreads(4);
        kelo::par::setEvenForSmallInputs(true);
        const kelo::TrussSummary threaded(ix.g);
        kelo::par::setThreads(1);
        kelo::par::setEvenForSmallInputs(false);
        kelo::TrussSummary::Scratch s1, s2;
        kelo::TrussSummary::Answer a1, a2;
        a1.withIds = a2.withIds = true;
        for (int k = 2; k <= ix.max_truss + 1; ++k)
            for (int q = 0; q < ix.n; ++q) {
                serial.query(static_cast<kelo::NodeIndex>(q), k, s1, a1);
                threaded.query(static_cast<kelo::NodeIndex>(q), k, s2, a2);
                ASSERT_EQ(a1.ids, a2.ids) << "q=" << q << " k=" << k;
                ASSERT_EQ(a1.ends, a2.ends) << "q=" << q << " k=" << k;
                ASSERT_EQ(a1.cut, a2.cut) << "q=" << q << " k=" << k;
            }
    }
}

TEST(TCPCommunityQuery, SharedRealGraphs) {
    if (truss_test::dataDir().empty()) GTEST_SKIP() << "no shared data folder";
    std::vector<std::pair<std::string, int>> graphs = {{"power.txt", 150}, {"CA-GrQc.txt", 120}};
    if (truss_test::heavy()) {
        graphs.push_back({"CA-HepTh.txt", 300});
        graphs.push_back({"facebook_combined.txt", 200});
    }
    for (const auto& [file, per_level] : graphs) {
        SCOPED_TRACE(file);
        Indexed ix(0, readEdgeListFile(truss_test::dataDir() + "/" + file));
        ASSERT_FALSE(ix.edges.empty());
        sweep(ix, per_level, 77);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
