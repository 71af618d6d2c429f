// The batch paths with the order-based engine, or the level supports of
// deletion batches, forced on against the same paths forced onto the
// search-based updates: truss numbers (both entries of every edge, against a
// fresh decomposition too), TCP forests (independent checker) and console
// lines (times masked) must be the same, on seeded random graphs and mixed
// sequences of insertion and deletion batches.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "graph/DynamicGraph.h"
#include "par/Threads.h"
#include "truss/OrderBatch.h"
#include "dyn_fixtures.h"
#include "graph_gen.h"
#include "tcp_validator.h"
#include "test_support.h"
#include "truss_oracle.h"

namespace {

using truss_test::EdgeList;
using Batch = std::vector<std::pair<unsigned, unsigned>>;

class Console {
public:
    Console() {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
    }
    ~Console() { finish(); }
    void finish() {
        if (done_) return;
        done_ = true;
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
    }
    std::string out, err;

private:
    bool done_ = false;
};

// Times differ from run to run; everything else must not.
std::string masked(std::string text) {
    for (const std::string label : {"Ellapsed Time: ", "Total Time: ", "Avg Time: ", "rebuild TCP, "}) {
        for (std::size_t at = text.find(label); at != std::string::npos; at = text.find(label, at + 1)) {
            const std::size_t from = at + label.size();
            const std::size_t to = text.find_first_not_of("-+0123456789.eE", from);
            text.replace(from, (to == std::string::npos ? text.size() : to) - from, "#");
        }
    }
    return text;
}

long long key(long long a, long long b) { return a < b ? a << 32 | b : b << 32 | a; }

// The live edges of a graph, each once (u < v).
EdgeList liveEdges(const kelo::DynamicGraph& g) {
    EdgeList out;
    for (std::size_t x = 0; x < g.Edges.size(); ++x)
        for (const auto& e : g.Edges[x])
            if (kelo::isLive(e) && e.node > x) out.emplace_back(static_cast<int>(x), static_cast<int>(e.node));
    return out;
}

// Insertions over the current graph: mostly closing triangles, some
// arbitrary pairs, some completions of a small clique around a node (raises
// edges through several levels).
Batch makeInsertions(const kelo::DynamicGraph& g, int count, truss_test::Rng& rng) {
    const int n = static_cast<int>(g.Edges.size());
    std::vector<std::vector<int>> adj(n);
    std::set<long long> have;
    for (const auto& e : liveEdges(g)) {
        adj[e.first].push_back(e.second);
        adj[e.second].push_back(e.first);
        have.insert(key(e.first, e.second));
    }
    Batch out;
    auto add = [&](int a, int b) {
        if (a == b || have.count(key(a, b))) return;
        have.insert(key(a, b));
        adj[a].push_back(b);
        adj[b].push_back(a);
        out.emplace_back(unsigned(a), unsigned(b));
    };
    for (int guard = 0; int(out.size()) < count && guard < 50 * count; ++guard) {
        const int kind = int(rng.below(10));
        const int x = int(rng.below(n));
        if (kind < 6) {
            if (adj[x].size() < 2) continue;
            add(adj[x][rng.below(adj[x].size())], adj[x][rng.below(adj[x].size())]);
        } else if (kind < 8) {
            add(x, int(rng.below(n)));
        } else {
            std::vector<int> group{x};
            for (int i = 0; i < 5 && !adj[x].empty(); ++i) group.push_back(adj[x][rng.below(adj[x].size())]);
            for (std::size_t i = 0; i < group.size(); ++i)
                for (std::size_t j = i + 1; j < group.size() && int(out.size()) < count; ++j) add(group[i], group[j]);
        }
    }
    return out;
}

// Distinct live edges, in either orientation.
Batch makeDeletions(const kelo::DynamicGraph& g, int count, truss_test::Rng& rng) {
    EdgeList live = liveEdges(g);
    Batch out;
    for (int i = 0; i < count && !live.empty(); ++i) {
        const std::size_t at = rng.below(live.size());
        const auto e = live[at];
        live[at] = live.back();
        live.pop_back();
        if (rng.below(2))
            out.emplace_back(unsigned(e.first), unsigned(e.second));
        else
            out.emplace_back(unsigned(e.second), unsigned(e.first));
    }
    return out;
}

struct RandomGraph {
    std::string name;
    int n;
    EdgeList edges;
};

std::vector<RandomGraph> randomGraphs(int perKind) {
    std::vector<RandomGraph> gs;
    for (int s = 0; s < perKind; ++s) {
        const std::uint64_t seed = 7000 + s;
        const int n = 60 + 11 * s;
        gs.push_back({"erdosRenyi/" + std::to_string(seed), n, truss_test::erdosRenyi(n, 5 * n, seed)});
        gs.push_back({"prefAttachment/" + std::to_string(seed), n, truss_test::prefAttachment(n, 4 + s % 3, seed)});
        gs.push_back({"rmat/" + std::to_string(seed), 1 << 7, truss_test::rmat(7, 6, seed)});
        gs.push_back({"cliqueRich/" + std::to_string(seed), n, truss_test::cliqueRich(n, 5 + s, 8 + s % 4, seed)});
    }
    return gs;
}

// Both entries of every edge hold the same truss number in the two graphs,
// and the live edges' numbers are those of a fresh decomposition.
void expectSameTruss(const kelo::DynamicGraph& a, const kelo::DynamicGraph& b) {
    ASSERT_EQ(a.Edges.size(), b.Edges.size());
    for (std::size_t x = 0; x < a.Edges.size(); ++x) {
        ASSERT_EQ(a.Edges[x].size(), b.Edges[x].size()) << "node " << x;
        for (std::size_t i = 0; i < a.Edges[x].size(); ++i) {
            const auto &p = a.Edges[x][i], &q = b.Edges[x][i];
            ASSERT_EQ(p.node, q.node) << "node " << x << " entry " << i;
            ASSERT_EQ(p.id, q.id) << "node " << x << " entry " << i;
            if (kelo::isLive(p)) {
                ASSERT_EQ(p.truss, q.truss) << "edge " << x << "-" << p.node;
            }
        }
    }
    const EdgeList live = liveEdges(a);
    const std::vector<int> truth = truss_test::trussOracle(static_cast<int>(a.Edges.size()), live);
    for (std::size_t i = 0; i < live.size(); ++i) {
        const auto& ent = a.Edges[live[i].first][a.positionOf(live[i].first, live[i].second)];
        ASSERT_EQ(ent.truss, truth[i]) << "edge " << live[i].first << "-" << live[i].second;
    }
}

// The engine a twin's batches are forced onto.
enum class Fast { Order, Supports };

const char* fastName(Fast f) { return f == Fast::Order ? "order" : "supports"; }

// One graph per engine, the same batches on each: `order` runs the order
// (Fast::Order) or, for deletion batches, the level supports (Fast::Supports).
struct Twins {
    Twins(const RandomGraph& rg, Fast fast = Fast::Order) {
        const std::vector<int> truss = truss_test::trussOracle(rg.n, rg.edges);
        Console quiet;
        loadGraphFromEdges(order, rg.n, rg.edges, truss);
        loadGraphFromEdges(search, rg.n, rg.edges, truss);
        order.trussEngine.orderChoice.force = fast == Fast::Order ? 1 : -1;
        order.trussEngine.supportChoice.force = fast == Fast::Supports ? 1 : -1;
        search.trussEngine.orderChoice.force = -1;
        search.trussEngine.supportChoice.force = -1;
    }
    // Runs f on both graphs; the consoles must agree once times are masked.
    void both(const std::function<void(kelo::TCPGraph&)>& f) {
        Console a;
        f(order);
        a.finish();
        Console b;
        f(search);
        b.finish();
        EXPECT_EQ(masked(a.out), masked(b.out));
        EXPECT_EQ(masked(a.err), masked(b.err));
        expectSameTruss(order, search);
    }
    kelo::TCPGraph order, search;
};

}  // namespace

// TrussUpdate and TrussUpdateDelete in alternation, as -i, -d and the
// self-test drive them.
TEST(OrderBatch, TrussBatchesAgreeWithSearch) {
    for (const Fast fast : {Fast::Order, Fast::Supports})
    for (const auto& rg : randomGraphs(truss_test::heavy() ? 8 : 3)) {
        SCOPED_TRACE(std::string(fastName(fast)) + " " + rg.name);
        Twins t(rg, fast);
        truss_test::Rng rng(std::hash<std::string>{}(rg.name));
        for (int round = 0; round < 6; ++round) {
            const int size = round % 3 == 0 ? 1 : round % 3 == 1 ? 12 : 60;
            Batch batch = round % 2 ? makeDeletions(t.search, size, rng) : makeInsertions(t.search, size, rng);
            t.both([&](kelo::TCPGraph& g) {
                Batch copy = batch;
                if (round % 2)
                    g.TrussUpdateDelete(copy, "", 0);
                else
                    g.TrussUpdate(copy, "", 0);
            });
            if (testing::Test::HasFailure()) return;
        }
        // The self-test's shape: a batch deleted, then inserted again.
        Batch batch = makeDeletions(t.search, 40, rng);
        t.both([&](kelo::TCPGraph& g) {
            Batch copy = batch;
            g.TrussUpdateDelete(copy, "", 0);
            g.TrussUpdate(copy, "", 0);
        });
        if (testing::Test::HasFailure()) return;
    }
}

// Built on several threads, the order's batch frees the neighbour index of
// a freshly loaded graph for the build and remakes it: the same truss
// numbers, change lists and index as the search-based updates.
TEST(OrderBatch, ThreadedBuildsAgreeWithSearch) {
    struct Threads {
        explicit Threads(int n) {
            kelo::par::setThreads(n);
            kelo::par::setEvenForSmallInputs(true);
        }
        ~Threads() {
            kelo::par::setThreads(1);
            kelo::par::setEvenForSmallInputs(false);
        }
    };
    for (const int threads : {2, 3})
    for (const auto& rg : randomGraphs(truss_test::heavy() ? 4 : 2)) {
        SCOPED_TRACE(rg.name + " threads " + std::to_string(threads));
        Threads use(threads);
        Twins t(rg);
        truss_test::Rng rng(std::hash<std::string>{}(rg.name) + static_cast<std::uint64_t>(threads));
        for (const int size : {60, 12, 1}) {
            for (const bool insert : {true, false}) {
                Batch batch = insert ? makeInsertions(t.search, size, rng) : makeDeletions(t.search, size, rng);
                t.both([&](kelo::TCPGraph& g) {
                    Batch copy = batch;
                    if (insert)
                        g.TrussUpdate(copy, "", 0);
                    else
                        g.TrussUpdateDelete(copy, "", 0);
                });
                ASSERT_FALSE(t.order.positionsParked());
                ASSERT_EQ(t.order.NbrPos, t.search.NbrPos);
                if (testing::Test::HasFailure()) return;
            }
        }
    }
}

// The four TCP drivers, forests checked after every batch.
TEST(OrderBatch, TcpDriversAgreeWithSearch) {
    for (const Fast fast : {Fast::Order, Fast::Supports})
    for (const auto& rg : randomGraphs(truss_test::heavy() ? 6 : 2)) {
        SCOPED_TRACE(std::string(fastName(fast)) + " " + rg.name);
        Twins t(rg, fast);
        {
            Console quiet;
            for (kelo::TCPGraph* g : {&t.order, &t.search}) {
                g->Forest.assign(g->Edges.size(), {});
                g->BuildTCPGraphInside();
            }
        }
        truss_test::Rng rng(std::hash<std::string>{}(rg.name) ^ 5);
        for (int round = 0; round < 8; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            const int size = round % 4 < 2 ? 5 : 25;
            const bool insert = round % 4 == 0 || round % 4 == 2;
            Batch batch = insert ? makeInsertions(t.search, size, rng) : makeDeletions(t.search, size, rng);
            const bool oneByOne = (round / 2) % 2 == 0;
            t.both([&](kelo::TCPGraph& g) {
                Batch copy = batch;
                if (insert && oneByOne)
                    g.TCPUpdateofMultiInsertMain(copy, "", 0);
                else if (insert)
                    g.UpdateTCPofInsert(copy, "", 0);
                else if (oneByOne)
                    g.TCPUpdateofMultiDeleteMain(copy, "", 0);
                else
                    g.UpdateTCPofDelete(copy, "", 0);
            });
            checkTCPIndex(t.order);
            checkTCPIndex(t.search);
            if (testing::Test::HasFailure()) return;
        }
    }
}

// The rule builds the order for insertion batches from minInsertions up,
// never for a batch of deletions alone unless forced.
TEST(OrderBatch, RuleBuildsOnlyWhenInsertionsPay) {
    const RandomGraph rg{"er", 40, truss_test::erdosRenyi(40, 160, 3)};
    kelo::DynamicGraph g;
    {
        Console quiet;
        loadGraphFromEdges(g, rg.n, rg.edges, truss_test::trussOracle(rg.n, rg.edges));
    }
    kelo::trussupd::OrderChoice& c = g.trussEngine.orderChoice;
    EXPECT_FALSE(kelo::trussupd::BatchTruss(g, c.minInsertions - 1).ordered());
    EXPECT_TRUE(kelo::trussupd::BatchTruss(g, c.minInsertions).ordered());
    EXPECT_FALSE(kelo::trussupd::BatchTruss(g, 0).ordered());
    c.minInsertions = 1;
    EXPECT_FALSE(kelo::trussupd::BatchTruss(g, 0).ordered());
    c.force = 1;
    EXPECT_TRUE(kelo::trussupd::BatchTruss(g, 0).ordered());
    c.force = -1;
    EXPECT_FALSE(kelo::trussupd::BatchTruss(g, 1000000).ordered());
}

// Supports are counted for deletion batches from minDeletions up, never for
// a batch with insertions, never when the order is built, and not kept when
// the numbers show they are not exact (the batch then runs search-based).
TEST(OrderBatch, SupportRuleCountsOnlyForDeletionBatches) {
    const RandomGraph rg{"cliques", 40, truss_test::cliqueRich(40, 6, 8, 5)};
    kelo::DynamicGraph g;
    {
        Console quiet;
        loadGraphFromEdges(g, rg.n, rg.edges, truss_test::trussOracle(rg.n, rg.edges));
    }
    kelo::trussupd::SupportChoice& c = g.trussEngine.supportChoice;
    EXPECT_FALSE(kelo::trussupd::BatchTruss(g, 0, c.minDeletions - 1).supported());
    EXPECT_TRUE(kelo::trussupd::BatchTruss(g, 0, c.minDeletions).supported());
    EXPECT_FALSE(kelo::trussupd::BatchTruss(g, 0, 0).supported());
    EXPECT_FALSE(kelo::trussupd::BatchTruss(g, 1, 1000000).supported());
    c.force = 1;
    EXPECT_TRUE(kelo::trussupd::BatchTruss(g, 0, 1).supported());
    EXPECT_FALSE(kelo::trussupd::BatchTruss(g, 1, 1).supported());
    g.trussEngine.orderChoice.force = 1;
    {
        const kelo::trussupd::BatchTruss both(g, 0, 1000000);
        EXPECT_TRUE(both.ordered());
        EXPECT_FALSE(both.supported());
    }
    g.trussEngine.orderChoice.force = 0;
    c.force = -1;
    EXPECT_FALSE(kelo::trussupd::BatchTruss(g, 0, 1000000).supported());

    // An insertion in a supported batch drops the supports; the deletions
    // after it run search-based and stay exact.
    c.force = 1;
    {
        kelo::trussupd::BatchTruss batch(g, 0, 10);
        ASSERT_TRUE(batch.supported());
        const EdgeList live = liveEdges(g);
        std::vector<unsigned> changed;
        batch.remove(unsigned(live[0].first), unsigned(live[0].second), changed);
        batch.insert(unsigned(live[0].first), unsigned(live[0].second), changed);
        EXPECT_FALSE(batch.supported());
        batch.remove(unsigned(live[1].first), unsigned(live[1].second), changed);
        EXPECT_FALSE(changed.empty());
    }
    const EdgeList now = liveEdges(g);
    const std::vector<int> truth = truss_test::trussOracle(rg.n, now);
    for (std::size_t i = 0; i < now.size(); ++i)
        ASSERT_EQ(g.Edges[now[i].first][g.positionOf(now[i].first, now[i].second)].truss, truth[i]);

    // A number no graph could have: the supports see it and are dropped.
    const auto e = now[0];
    const unsigned pos = g.positionOf(e.first, e.second);
    g.Edges[e.first][pos].truss += 1;
    g.Edges[e.second][g.RevPos[e.first][pos]].truss += 1;
    EXPECT_FALSE(kelo::trussupd::BatchTruss(g, 0, 10).supported());
}
