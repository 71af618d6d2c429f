// Community searches against independent definitions, and the batch entry
// points' files and console lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "community.h"
#include "store_fixture.h"
#include "test_support.h"
#include "truss.h"
#include "truss_oracle.h"

using truss_test::EdgeList;

namespace {

// The tests load their graphs through dir_ and then work on the library's globals (g, eg, truss,
// coreness, comm), so each one has to load a graph before it installs numbers or searches.
class CommunityTest : public td_test::InTempDir {};

// Works on a copy, so comm keeps the order in which the search produced it.
// KtrussCommunitiesMatchOracle compares the sorted copy with the oracle first and then checks seed
// order on the untouched comm.
std::vector<std::vector<int>> sortedComm() {
    std::vector<std::vector<int>> out = comm;
    for (auto& c : out) std::sort(c.begin(), c.end());
    std::sort(out.begin(), out.end());
    return out;
}

// Writes into the library's existing truss array and allocates nothing, so a graph with at least
// t.size() edges must be loaded first. Entry e belongs to edge id e, which follows the order of
// the edge list.
void setTruss(const std::vector<int>& t) { std::copy(t.begin(), t.end(), truss); }

// Frees the previous array and installs a zeroed one of n + 1 entries, so n must already be that
// of the loaded graph. A shorter c leaves the remaining ids at 0, and a longer one is cut. With
// the n numbers of coreOracle, the extra id n gets 0.
void setCoreness(const std::vector<int>& c) {
    delete[] coreness;
    coreness = new int[n + 1]();
    std::copy(c.begin(), c.begin() + std::min<std::size_t>(c.size(), n + 1), coreness);
}

// The k-core community of q by its definition: the nodes reached from q
// through neighbours of coreness >= k, and every edge from a reached node to
// such a neighbour.
std::set<int> coreCommunityByDefinition(int q, int k) {
    // q goes in without a look at its own coreness, so a q below k still lists its edges to strong
    // neighbours and expands through them.
    std::set<int> reached = {q}, edges;
    std::vector<int> stack = {q};
    while (!stack.empty()) {
        const int x = stack.back();
        stack.pop_back();
        for (const endpoint& ep : g[x]) {
            if (coreness[ep.node] < k) continue;
            // The edge is recorded before the test for a new node. Otherwise edges that close a
            // cycle between two reached nodes would be lost: in a triangle the search tree has two
            // edges, but the community has three. The set absorbs the second sighting from the
            // other end.
            edges.insert(ep.value);
            if (reached.insert(ep.node).second) stack.push_back(ep.node);
        }
    }
    return edges;
}

// Maps an edge id to its index in q's adjacency list, with -1 for edges that do not touch q. The
// size is m / 2 because m counts each edge once per direction.
std::vector<int> positionsInList(int q) {
    std::vector<int> pos(m / 2, -1);
    for (std::size_t i = 0; i < g[q].size(); i++) pos[g[q][i].value] = static_cast<int>(i);
    return pos;
}

}  // namespace

TEST_F(CommunityTest, KtrussCommunitiesMatchOracle) {
    const int graphs = truss_test::heavy() ? 60 : 10;
    for (int s = 1; s <= graphs; s++) {
        // Odd seeds take the clique-rich generator, which gives high truss numbers, and even seeds
        // a uniform random graph.
        const EdgeList edges = s % 2 ? truss_test::cliqueRich(60, 10, 7, s) : truss_test::erdosRenyi(40, 200, s);
        const int bound = truss_test::nodeBound(edges);
        const std::vector<int> t = truss_test::trussOracle(bound, edges);
        td_test::loadGraph(dir_, edges);
        // The search runs on the oracle's truss numbers, so a failure here points at the search
        // and not at the library's decomposition.
        setTruss(t);
        const int top = *std::max_element(t.begin(), t.end());
        truss_test::Rng rng(s);
        for (int round = 0; round < 12; round++) {
            // The draw includes id n, the extra id beyond the nodes of the edge list, so a query
            // without any edges is covered too.
            const int q = static_cast<int>(rng.below(n + 1));
            // k runs from 2 to top + 1. With top = 7, below(7) gives 0 to 6 and k is 2 to 8; at 8
            // no edge qualifies and the result has to be empty.
            const int k = 2 + static_cast<int>(rng.below(top));
            SCOPED_TRACE("seed " + std::to_string(s) + " q " + std::to_string(q) + " k " + std::to_string(k));
            // The search appends to comm, so communities of the previous round would otherwise be
            // counted again.
            comm.clear();
            ktrussCommunitySearch(q, k);
            ASSERT_EQ(sortedComm(), truss_test::trussCommunities(bound, edges, t, q, k));
            // Seeds are edges of q, in q's list order; each edge is listed once.
            const std::vector<int> pos = positionsInList(q);
            // Starting at -1 with a strict comparison does two jobs: a community whose first edge
            // does not touch q has position -1 and fails, and two communities cannot start from
            // the same edge or come out of list order.
            int last = -1;
            for (const auto& c : comm) {
                ASSERT_FALSE(c.empty());
                ASSERT_GT(pos[c[0]], last);
                last = pos[c[0]];
                EXPECT_EQ(std::set<int>(c.begin(), c.end()).size(), c.size());
            }
        }
    }
}

// The truss-ordered lists change only the cost: same communities, same order.
TEST_F(CommunityTest, OrderedListsGiveTheSameSearch) {
    const int graphs = truss_test::heavy() ? 40 : 8;
    for (int s = 1; s <= graphs; s++) {
        const EdgeList edges = s % 2 ? truss_test::cliqueRich(90, 16, 9, s) : truss_test::prefAttachment(80, 6, s);
        const std::vector<int> t = truss_test::trussOracle(truss_test::nodeBound(edges), edges);
        td_test::loadGraph(dir_, edges);
        setTruss(t);
        const int top = *std::max_element(t.begin(), t.end());
        truss_test::Rng rng(7 * s);
        for (int round = 0; round < 25; round++) {
            const int q = static_cast<int>(rng.below(n + 1));
            const int k = 2 + static_cast<int>(rng.below(top));
            comm.clear();
            ktrussCommunitySearch(q, k);
            // Copied because comm is cleared and refilled by the indexed searches below.
            const auto plain = comm;
            comm.clear();
            // Built after setTruss, since the lists are ordered by truss number, and dropped again
            // before the round ends so that the next round's first search runs on the plain lists.
            truss_search_index_build();
            ktrussCommunitySearch(q, k);
            ktrussCommunitySearch(q, k);  // the per-query state starts afresh
            truss_search_index_drop();
            // Two searches without a clear in between leave the result twice in a row. With 3
            // communities comm holds 6, and comm[3 + i] has to equal plain[i]. Marks left over
            // from the first search would make the second half shorter or different.
            ASSERT_EQ(comm.size(), 2 * plain.size());
            for (std::size_t i = 0; i < plain.size(); i++) {
                ASSERT_EQ(comm[i], plain[i]) << "seed " << s << " q " << q << " k " << k;
                ASSERT_EQ(comm[plain.size() + i], plain[i]);
            }
        }
    }
}

// On a real graph, with the library's own truss numbers: both search paths
// agree with each other in order and with the oracle as sets.
TEST_F(CommunityTest, RealGraphSearches) {
    if (truss_test::dataDir().empty()) GTEST_SKIP() << "no shared data";
    const EdgeList edges = td_test::readEdgeList(truss_test::dataDir() + "/facebook_combined.txt");
    const int bound = truss_test::nodeBound(edges);
    const std::vector<int> t = truss_test::trussOracle(bound, edges);
    td_test::loadGraph(dir_, edges);
    // The capture only keeps the decomposition's progress lines out of the test log; the text is
    // thrown away.
    testing::internal::CaptureStdout();
    truss_decompostion();
    testing::internal::GetCapturedStdout();
    // The searches below use the library's array while the oracle works from t, so the two must be
    // equal before any community can be compared.
    ASSERT_EQ(td_test::edgeArray(truss), t);
    truss_test::Rng rng(2024);
    for (int round = 0; round < (truss_test::heavy() ? 40 : 6); round++) {
        // Picks an edge first and then one of its ends, so that q has an edge of known truss
        // number. Drawing q and k independently would leave many searches empty on a real graph.
        const int e = static_cast<int>(rng.below(edges.size()));
        const int q = rng.below(2) ? edges[e].first : edges[e].second;
        // k lies between 2 and t[e], so edge e always qualifies as a seed. For t[e] = 5, below(4)
        // gives 0 to 3 and k is 2 to 5. Every edge has truss number 2 or more, which keeps the
        // argument of below at 1 or higher.
        const int k = 2 + static_cast<int>(rng.below(t[e] - 1));
        comm.clear();
        ktrussCommunitySearch(q, k);
        const auto plain = comm;
        ASSERT_EQ(sortedComm(), truss_test::trussCommunities(bound, edges, t, q, k)) << "q " << q << " k " << k;
        comm.clear();
        truss_search_index_build();
        ktrussCommunitySearch(q, k);
        truss_search_index_drop();
        ASSERT_EQ(comm, plain) << "q " << q << " k " << k;
    }
}

TEST_F(CommunityTest, KcoreCommunityAsDefined) {
    for (int s = 1; s <= (truss_test::heavy() ? 60 : 10); s++) {
        const EdgeList edges = s % 2 ? truss_test::prefAttachment(70, 3, s) : truss_test::cliqueRich(60, 6, 6, s);
        // The 75 lies above the ids the generators are asked for, so some queries hit nodes
        // without edges.
        td_test::loadGraph(dir_, edges, 75);
        setCoreness(truss_test::coreOracle(n, edges));
        truss_test::Rng rng(100 + s);
        for (int round = 0; round < 12; round++) {
            const int q = static_cast<int>(rng.below(n + 1));
            // k runs from 0 to 5. At 0 every neighbour passes, so the community is the whole
            // connected component of q.
            const int k = static_cast<int>(rng.below(6));
            comm.clear();
            kcoreCommunitySearch(q, k);
            // A k-core search adds exactly one community, even an empty one when no neighbour
            // qualifies. The k-truss search differs: without a qualifying edge it adds none.
            ASSERT_EQ(comm.size(), 1u);
            const std::vector<int>& c = comm[0];
            // Checked apart from the contents, because the comparison as sets on the next lines
            // would hide a repeated edge.
            EXPECT_EQ(std::set<int>(c.begin(), c.end()).size(), c.size()) << "edge listed twice";
            EXPECT_EQ(std::set<int>(c.begin(), c.end()), coreCommunityByDefinition(q, k))
                << "q " << q << " k " << k;
        }
    }
}

// Exact contents and order on small fixtures.
TEST_F(CommunityTest, FixtureTable) {
    // truss is given in the order of edges, and want is compared exactly, including the order of
    // communities and of the edges in them. A change in traversal order fails here even when the
    // sets stay the same.
    struct Row {
        const char* what;
        EdgeList edges;
        std::vector<int> truss;  // per edge
        int q, k;
        std::vector<std::vector<int>> want;
    };
    // Edges 0 to 2 form one triangle and 3 to 5 the other. They meet in node 0 but share no edge,
    // so at k = 3 they are two communities and not one.
    const EdgeList bowtie = {{0, 1}, {1, 2}, {0, 2}, {0, 3}, {3, 4}, {0, 4}};
    // Edge 2 (1-2) lies in both triangles, 0-1-2 and 1-2-3, and joins them at k = 3. When its
    // truss number is lowered to 2 both triangles lose an edge, so from node 1 the edges 0 and 3
    // each stand alone.
    const EdgeList diamond = {{0, 1}, {0, 2}, {1, 2}, {1, 3}, {2, 3}};
    const Row rows[] = {
        {"all edges of q below k", bowtie, {3, 3, 3, 3, 3, 3}, 0, 4, {}},
        {"two triangles sharing only q", bowtie, {3, 3, 3, 3, 3, 3}, 0, 3, {{0, 1, 2}, {3, 4, 5}}},
        {"diamond from the shared edge", diamond, {3, 3, 3, 3, 3}, 1, 3, {{0, 1, 2, 3, 4}}},
        {"k = 2 takes edges without triangles", {{0, 1}, {1, 2}}, {2, 2}, 1, 2, {{0}, {1}}},
        {"weak edge breaks the chain", diamond, {3, 3, 2, 3, 3}, 1, 3, {{0}, {3}}},
    };
    for (const Row& r : rows) {
        td_test::loadGraph(dir_, r.edges);
        setTruss(r.truss);
        comm.clear();
        ktrussCommunitySearch(r.q, r.k);
        EXPECT_EQ(comm, r.want) << r.what;
    }

    // k-core: from a node below k the search still lists its edges to
    // neighbours at or above k and goes on from them.
    td_test::loadGraph(dir_, {{0, 1}, {1, 2}, {0, 2}, {2, 3}}, 6);
    // Seven entries for n = 6: the triangle 0-1-2 has coreness 2, the pendant node 3 has 1, and
    // the ids 4 to 6 have no edges.
    setCoreness({2, 2, 2, 1, 0, 0, 0});
    comm.clear();
    // From node 3 only edge 3 to node 2 qualifies. Node 2 then lists edge 1 to node 1 and edge 2
    // to node 0, but not edge 3 again, as node 3 is below k. Edge 0 between 0 and 1 comes last,
    // which gives 3, 1, 2, 0.
    kcoreCommunitySearch(3, 2);
    EXPECT_EQ(comm, (std::vector<std::vector<int>>{{3, 1, 2, 0}}));
    comm.clear();
    kcoreCommunitySearch(5, 0);  // isolated node: one empty community
    EXPECT_EQ(comm, (std::vector<std::vector<int>>{{}}));
}

TEST_F(CommunityTest, NumberedCommunityOnlyOnce) {
    // K7 (node truss 7) joined by one edge to the triangle 7-8-9.
    EdgeList edges;
    // The clique takes the edge ids 0 to 20, and the joining edge 6-7 becomes id 21.
    for (int a = 0; a < 7; a++)
        for (int b = a + 1; b < 7; b++) edges.push_back({a, b});
    edges.insert(edges.end(), {{6, 7}, {7, 8}, {8, 9}, {7, 9}});
    td_test::loadGraph(dir_, edges);
    const std::vector<int> t = truss_test::trussOracle(n, edges);
    // nodetruss is filled by hand: each node gets the largest truss number among its edges. Nodes
    // 0 to 6 get 7. Node 7 gets 3 from its triangle, although its edge to node 6 has only 2.
    delete[] nodetruss;
    nodetruss = new int[n + 1]();
    for (int e = 0; e < m / 2; e++) {
        nodetruss[eg[e].u] = std::max(nodetruss[eg[e].u], t[e]);
        nodetruss[eg[e].v] = std::max(nodetruss[eg[e].v], t[e]);
    }
    // The first call numbers the clique's community 1 and maps its nodes to it. The calls for node
    // 2 again, with another second argument, and for node 5 meet a mapped node and must add
    // nothing.
    maxKtrussCommunitySearch(2, 0);
    maxKtrussCommunitySearch(2, 9);
    maxKtrussCommunitySearch(5, 0);
    ASSERT_EQ(comm.size(), 1u);
    EXPECT_EQ(communityID, 1);
    // Counting distinct ids gives 7 * 6 / 2 = 21, so the joining edge and the triangle are not
    // part of it.
    EXPECT_EQ(std::set<int>(comm[0].begin(), comm[0].end()).size(), 21u);  // the clique edges
    for (int x = 0; x < 7; x++) EXPECT_EQ(communitymapping[x], 1);
    // Node 7 is next to the clique but outside it. If it were mapped here, a later query for it
    // would be answered with the clique.
    EXPECT_EQ(communitymapping.count(7), 0u);
    maxKtrussCommunitySearch(8, 0);  // nodetruss 3: a community of its own, empty
    // Even an empty community takes a number and an entry in comm, so communityID and comm.size()
    // stay equal.
    EXPECT_EQ(communityID, 2);
    ASSERT_EQ(comm.size(), 2u);
    EXPECT_TRUE(comm[1].empty());
}

TEST_F(CommunityTest, CoreQueryBatchFilesAndConsole) {
    const std::string p = dir_ + "/";
    truss_test::writeFile(p + "graph.txt", "0 1\n1 2\n0 2\n2 3\n");
    // The line for id 4 is the extra id n with core number 0, which the second query below asks
    // for.
    truss_test::writeFile(p + "core_index.txt", "0 2\n1 2\n2 2\n3 1\n4 0\n");
    truss_test::writeFile(p + "core_querynodes.txt", "3 2\n4 1\n");
    std::string prefix = p;
    // argv[1] points into prefix's own buffer, so prefix must stay alive and unchanged while the
    // batch runs.
    char* argv[] = {const_cast<char*>("trussdecomp"), &prefix[0], nullptr};
    // The second run finds the output of the first. It reports that the folder could not be
    // created, carries on, and appends to the same files, which is why each expected text below
    // appears twice.
    for (int run = 1; run <= 2; run++) {
        // Drops the graph of the previous run, so that the batch loads its own copy from
        // graph.txt.
        reset_graph_store();
        testing::internal::CaptureStdout();
        indexinputSearch(2, argv);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, std::string(run == 1 ? "Output folder created!\n" : "Failed to create output folder.\n") +
                           "Graph loading...\nCore Index Loading...\n"
                           "community search: id= 3, k=2\ncommunity search: id= 4, k=1\n");
    }
    const std::string csv = truss_test::readFile(p + "core_query_index.csv");
    const std::string once_csv = "node id,query k,community number,running time(ms)\n3,2,1,T\n4,1,1,T\n";
    EXPECT_EQ(td_test::maskTimes(csv, ","), once_csv + once_csv);
    // The same search as in FixtureTable: the edges 3, 1, 2, 0 written as pairs of end nodes, with
    // -1 closing the community.
    const std::string once = "2 3\n1 2\n0 2\n0 1\n-1\n";
    EXPECT_EQ(truss_test::readFile(p + "corecom/3.txt"), once + once);
    // Node 4 has no edges, so each run leaves only the closing -1.
    EXPECT_EQ(truss_test::readFile(p + "corecom/4.txt"), "-1\n-1\n");
}

namespace {

// Every file under root (relative name -> content), the logs' time column
// masked.
std::map<std::string, std::string> outputsOf(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const std::string path = entry.path().string();
        std::string text = truss_test::readFile(path);
        // The length test keeps the start offset of compare inside the string. Only the .csv files
        // carry running times, so the community files are compared unmasked.
        if (path.size() > 4 && path.compare(path.size() - 4, 4, ".csv") == 0) text = td_test::maskTimes(text, ",");
        files[path.substr(root.size())] = text;
    }
    return files;
}

// What one batch run leaves: console lines and every file of the prefix.
struct BatchRun {
    std::string console;
    std::map<std::string, std::string> files;
};

// Outputs of an earlier run are deleted first, because the batches append and print a different
// heading when the folder exists. Without this, a second run could not equal the first.
BatchRun runBatch(const std::string& p, bool truss_batch, int threads, QueryBatchSettings chunks) {
    std::filesystem::remove_all(p + "corecom");
    std::filesystem::remove_all(p + "trusscom");
    std::remove((p + "core_query_index.csv").c_str());
    std::remove((p + "truss_query.csv").c_str());
    reset_graph_store();
    store_settings.threads = threads;
    store_settings.parallel_load = 1;  // the small test graphs on the threaded loader too
    query_batch_settings = chunks;
    std::string prefix = p;
    char* argv[] = {const_cast<char*>("trussdecomp"), &prefix[0], nullptr};
    testing::internal::CaptureStdout();
    if (truss_batch)
        trussinputSearch(2, argv);
    else
        indexinputSearch(2, argv);
    BatchRun r;
    r.console = testing::internal::GetCapturedStdout();
    // The settings are globals, so they are put back before returning; otherwise later tests would
    // run with this run's thread count and loader.
    store_settings.threads = 1;
    store_settings.parallel_load = 0;
    query_batch_settings = QueryBatchSettings();
    // Removed before the files are collected, so it takes no part in the comparison and is not
    // there for the next run.
    std::remove((p + "graph-before.truss").c_str());
    r.files = outputsOf(p);
    return r;
}

}  // namespace

// The batches on several threads, in chunks of every shape (one query per
// thread, a byte budget that ends a chunk after its first answers, odd
// sizes, the defaults), against one thread: the same console lines and the
// same files, byte for byte apart from the time column. Queries repeat nodes
// (appends to one file) and include levels above every truss number.
TEST_F(CommunityTest, BatchesOnThreadsMatchOneThread) {
    const std::string p = dir_ + "/";
    struct Run {
        int threads;
        QueryBatchSettings chunks;
    };
    // Each entry is the thread count followed by queries_per_thread and bytes. {8, {3, 700}} means
    // eight threads, three queries per thread and a budget of 700 bytes; {0, 0} is the default
    // case.
    std::vector<Run> runs = {{2, {1, 0}}, {4, {0, 1}}, {8, {3, 700}}, {2, {0, 0}}, {8, {0, 0}}};
    if (truss_test::heavy())
        for (const int threads : {2, 3, 4, 8})
            for (const QueryBatchSettings chunks : {QueryBatchSettings{1, 0}, QueryBatchSettings{0, 1},
                                                    QueryBatchSettings{2, 300}, QueryBatchSettings{0, 0}})
                runs.push_back({threads, chunks});
    const int graphs = truss_test::heavy() ? 12 : 2;
    for (int s = 1; s <= graphs; s++) {
        const EdgeList edges = s % 2 ? truss_test::cliqueRich(120, 24, 10, s) : truss_test::rmat(8, 6, s);
        truss_test::writeEdgeList(p + "graph.txt", edges);
        const int bound = truss_test::nodeBound(edges);
        const std::vector<int> t = truss_test::trussOracle(bound, edges);
        const std::vector<int> core = truss_test::coreOracle(bound, edges);
        const int top = *std::max_element(t.begin(), t.end());
        truss_test::Rng rng(31 * s);
        std::string truss_queries, core_queries, core_index;
        for (int i = 0; i < bound; i++) core_index += std::to_string(i) + " " + std::to_string(core[i]) + "\n";
        for (int i = 0; i < 30; i++) {
            // Every seventh query (i = 6, 13, 20, 27) draws from the ids 0 to 3 only, which makes
            // repeated nodes likely, and with them several answers that go to one file in query
            // order.
            const int q = static_cast<int>(rng.below(i % 7 == 6 ? 4 : bound));
            // k runs from 2 to top + 2, so the two highest values are above every truss number and
            // give queries without a community.
            truss_queries += std::to_string(q) + " " + std::to_string(2 + rng.below(top + 1)) + "\n";
            core_queries += std::to_string(q) + " " + std::to_string(rng.below(8)) + "\n";
        }
        truss_test::writeFile(p + "truss_querynodes.txt", truss_queries);
        truss_test::writeFile(p + "core_querynodes.txt", core_queries);
        truss_test::writeFile(p + "core_index.txt", core_index);
        for (const bool truss_batch : {true, false}) {
            // The baseline is taken once for each kind of batch, on one thread with default
            // chunks, and each threaded run is compared with it.
            const BatchRun one = runBatch(p, truss_batch, 1, QueryBatchSettings());
            ASSERT_EQ(std::count(one.console.begin(), one.console.end(), '\n'), 33);  // three heading lines, 30 queries
            for (const Run& run : runs) {
                SCOPED_TRACE("seed " + std::to_string(s) + (truss_batch ? " truss" : " core") + " threads " +
                             std::to_string(run.threads) + " chunk " + std::to_string(run.chunks.queries_per_thread) +
                             "/" + std::to_string(run.chunks.bytes));
                const BatchRun many = runBatch(p, truss_batch, run.threads, run.chunks);
                EXPECT_EQ(many.console, one.console);
                ASSERT_EQ(many.files, one.files);
            }
        }
    }
}

// Searchers own their scratch: interleaved searches of two searchers, and
// of a searcher and the library's entry point, give what each gives alone.
TEST_F(CommunityTest, SearchersDoNotShareScratch) {
    const EdgeList edges = truss_test::cliqueRich(90, 16, 9, 5);
    const std::vector<int> t = truss_test::trussOracle(truss_test::nodeBound(edges), edges);
    td_test::loadGraph(dir_, edges);
    setTruss(t);
    setCoreness(truss_test::coreOracle(n, edges));
    // Built once for the whole test, after the truss numbers are in place, and shared by both
    // searchers and the entry point. Only the scratch is separate.
    truss_search_index_build();
    CommunitySearcher a, b;
    truss_test::Rng rng(77);
    for (int round = 0; round < 40; round++) {
        const int q1 = static_cast<int>(rng.below(n + 1)), q2 = static_cast<int>(rng.below(n + 1));
        const int k = 2 + static_cast<int>(rng.below(5));
        Communities alone1, alone2, mixed1, mixed2;
        // Within each output the k-truss communities come first and the single k-core community
        // last. The mixed calls below keep that order per output, so whole lists can be compared
        // although the calls of the two queries alternate.
        a.ktruss(q1, k, alone1);
        a.kcore(q1, k, alone1);
        a.ktruss(q2, k, alone2);
        a.kcore(q2, k, alone2);
        comm.clear();
        a.ktruss(q1, k, mixed1);
        b.ktruss(q2, k, mixed2);
        // The entry point repeats query 2 between the calls of a and b and appends to comm, which
        // must therefore end up equal to alone2.
        ktrussCommunitySearch(q2, k);
        b.kcore(q2, k, mixed2);
        a.kcore(q1, k, mixed1);
        kcoreCommunitySearch(q2, k);
        EXPECT_EQ(mixed1, alone1) << "round " << round;
        EXPECT_EQ(mixed2, alone2) << "round " << round;
        EXPECT_EQ(comm, alone2) << "round " << round;
    }
    truss_search_index_drop();
}
