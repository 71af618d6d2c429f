// The TCP index file: exact bytes, round trips, and files that must be refused.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <dirent.h>

#include "error_expect.h"
#include "graph/DynamicGraph.h"
#include "graph_gen.h"
#include "process.h"
#include "tcp/RepairOrRebuild.h"
#include "tcp_graphs.h"
#include "tcp_validator.h"
#include "truss_oracle.h"

using kelo::_WeightEdge;
using kelo::DynamicGraph;

namespace {

using Forest = std::vector<std::vector<_WeightEdge>>;

// Appends the value's four bytes in the machine's own byte order, so expected blocks match the
// file only if the index is written in that same order.
void put32(std::string& s, std::uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); }
void put64(std::string& s, std::uint64_t v) { s.append(reinterpret_cast<const char*>(&v), 8); }
void putEdge(std::string& s, std::uint32_t u, std::uint32_t v, std::int32_t w) {
    put32(s, u);
    put32(s, v);
    put32(s, static_cast<std::uint32_t>(w));
}

// Entries come in the order readdir gives them, so callers compare against lists of at most one
// name. A folder that cannot be opened gives an empty list as well.
std::vector<std::string> folderEntries(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) out.push_back(e->d_name);
        closedir(d);
    }
    return out;
}

struct TCPFile : ::testing::Test {
    // Must be declared before path, whose initializer reads it. gtest makes a new fixture object
    // for each test, so no index file carries over from one test to the next.
    std::string dir = truss_test::makeTempDir();
    std::string path = dir + "/g_tcp_dy2.bin";
    void TearDown() override {
        // rmdir removes only an empty folder, so the files go first. Subfolders are not descended
        // into; tests should put plain files here.
        for (const auto& f : folderEntries(dir)) unlink((dir + "/" + f).c_str());
        rmdir(dir.c_str());
    }
    // p may be null, which builds without writing. Both streams are captured and released in
    // pairs, because gtest allows one active capture per stream.
    void quiet(DynamicGraph& g, const char* p) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        g.BuildTCPGraph(p);
        ::testing::internal::GetCapturedStderr();
        ::testing::internal::GetCapturedStdout();
    }
    // Builds g's whole index in memory, its console lines swallowed.
    static void buildQuietly(DynamicGraph& g) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        g.BuildTCPGraphInside();
        ::testing::internal::GetCapturedStderr();
        ::testing::internal::GetCapturedStdout();
    }
    // Builds g's whole index quietly, writes it to path and returns the
    // file's bytes ("" when the write failed).
    std::string writeBuiltIndex(DynamicGraph& g, int n, const truss_test::EdgeList& edges,
                                const std::vector<int>& truss) {
        insertGraph(g, n, edges, truss);
        // One empty forest per node is set up before BuildTCPGraphInside is called directly. Tests
        // that go through BuildTCPGraph skip this step.
        g.Forest.assign(n, {});
        buildQuietly(g);
        // errorMessage gives an empty string when the call succeeds. A graph without nodes also
        // has an empty file, so callers that assert a non-empty result need a graph with nodes.
        if (!truss_test::errorMessage([&] { g.writeTCPIndexFile(path.c_str()); }).empty()) return "";
        return truss_test::readFile(path);
    }
};

// Node 0 - 1 - 2 a triangle with truss 3; node 3 isolated. Forest of 0:
// the edge between positions 0 and 1 with weight 3 (56 bytes); of 3: one
// empty list (24 bytes).
TEST_F(TCPFile, PerNodeLayouts) {
    DynamicGraph g;
    insertGraph(g, 4, {{0, 1}, {0, 2}, {1, 2}}, {3, 3, 3});
    g.Forest.assign(4, {});
    g.BuildTCPGraphInside();
    ASSERT_EQ(truss_test::errorMessage([&] { g.writeTCPIndexFile(path.c_str()); }), "");
    std::string block56;
    // A block is a 32-bit record count, 12 bytes per record, a 32-bit row-start count and 64-bit
    // row starts: 4 + 2 * 12 + 4 + 3 * 8 = 56. The one forest edge makes two records, since it is
    // stored in the list of each of its ends.
    put32(block56, 2);
    putEdge(block56, 0, 1, 3);
    putEdge(block56, 1, 0, 3);
    // Two lists need three row starts: 0, 1, 2 say that list 0 is record 0 and list 1 is record 1.
    // The last row start equals the record count.
    put32(block56, 3);
    put64(block56, 0);
    put64(block56, 1);
    put64(block56, 2);
    std::string block24;
    put32(block24, 0);
    // An isolated node still has one list, hence two row starts, both 0: 4 + 4 + 2 * 8 = 24 bytes.
    put32(block24, 2);
    put64(block24, 0);
    put64(block24, 0);
    ASSERT_EQ(block56.size(), 56u);
    ASSERT_EQ(block24.size(), 24u);
    // Blocks follow in node order with no file header. Nodes 0, 1 and 2 share the same bytes
    // because records hold neighbour positions, not node ids, and each of these nodes has two
    // neighbours joined by a weight 3 edge.
    EXPECT_EQ(truss_test::readFile(path), block56 + block56 + block56 + block24);
    // Only the target is left in the folder: the temporary was renamed.
    EXPECT_EQ(folderEntries(dir), std::vector<std::string>{"g_tcp_dy2.bin"});
}

TEST_F(TCPFile, EmptyGraphGivesEmptyFile) {
    DynamicGraph g;
    quiet(g, path.c_str());
    EXPECT_EQ(truss_test::readFile(path), "");
    DynamicGraph h;
    ::testing::internal::CaptureStderr();
    // The first call left an empty file at path, so this one takes the loading branch. With no
    // nodes there are no blocks to expect, and zero bytes is a complete index.
    h.BuildTCPGraph(path.c_str());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "< Loading TCP Graph>\n");
    EXPECT_TRUE(h.Forest.empty());
}

TEST_F(TCPFile, BuildWritesThenReloadReproducesEveryList) {
    truss_test::EdgeList edges = truss_test::cliqueRich(300, 60, 10, 11);
    const int n = truss_test::nodeBound(edges);
    std::vector<int> truss = truss_test::trussOracle(n, edges);
    DynamicGraph g;
    insertGraph(g, n, edges, truss);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Nothing exists at path yet, so this call builds and writes. The exact stderr comparison
    // below also shows that no loading line was printed; stdout holds a timing, so only fragments
    // of it are searched for.
    g.BuildTCPGraph(path.c_str());
    std::string err = ::testing::internal::GetCapturedStderr();
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(err, "BuildTCPGraphInside\nEdges.size() = " + std::to_string(n) + "\n");
    EXPECT_NE(out.find("TCP build Ellapsed Time: "), std::string::npos);
    EXPECT_NE(out.find("Dumping TCP\n"), std::string::npos);
    checkTCPIndex(g);

    // Maintenance leaves lists unsorted and longer than built; the file keeps
    // whatever order the lists have.
    for (std::size_t x = 0; x < g.Forest.size(); ++x)
        if (g.Forest[x].size() > 2) std::reverse(g.Forest[x][1].begin(), g.Forest[x][1].end());
    // Replaces the file made by the build above. Only list 1 of nodes with three or more lists was
    // reversed, so the row starts stay the same while the records within those lists change order.
    ASSERT_EQ(truss_test::errorMessage([&] { g.writeTCPIndexFile(path.c_str()); }), "");

    DynamicGraph h;
    insertGraph(h, n, edges, truss);
    ::testing::internal::CaptureStderr();
    // The file now exists, so the same call that built the index for g loads it for h.
    h.BuildTCPGraph(path.c_str());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "< Loading TCP Graph>\n");
    EXPECT_TRUE(sameForests(g.Forest, h.Forest));
}

TEST_F(TCPFile, NullPathBuildsAndWritesNothing) {
    DynamicGraph g;
    insertGraph(g, 3, {{0, 1}, {0, 2}, {1, 2}}, {3, 3, 3});
    quiet(g, nullptr);
    checkTCPIndex(g);
    EXPECT_TRUE(folderEntries(dir).empty());
}

// Files that do not fit the graph of PerNodeLayouts are refused with a
// reason, and the forests already in memory stay as they were.
TEST_F(TCPFile, RefusedFiles) {
    DynamicGraph g;
    insertGraph(g, 4, {{0, 1}, {0, 2}, {1, 2}}, {3, 3, 3});
    g.Forest.assign(4, {});
    g.BuildTCPGraphInside();
    ASSERT_EQ(truss_test::errorMessage([&] { g.writeTCPIndexFile(path.c_str()); }), "");
    const std::string good = truss_test::readFile(path);
    // Pins the sizes that the offsets below rely on: blocks start at bytes 0, 56, 112 and 168.
    // Within a 56-byte block the records start at 4, the row-start count is at 28, and the row
    // starts are at 32, 40 and 48.
    ASSERT_EQ(good.size(), 3 * 56u + 24u);
    // Works on a copy of the good bytes, so each row of the table carries exactly one change.
    auto patch32 = [&](std::size_t at, std::uint32_t v) {
        std::string s = good;
        std::memcpy(&s[at], &v, 4);
        return s;
    };
    auto patch64 = [&](std::size_t at, std::uint64_t v) {
        std::string s = good;
        std::memcpy(&s[at], &v, 8);
        return s;
    };
    // Repeats node 3's 24-byte block. The extra block is well formed in itself, so it must be
    // noticed as data left over after the last node.
    std::string extraBlock = good;
    extraBlock.append(good.substr(3 * 56));
    // The reason is a fragment of the expected message, which ties each row to one particular
    // check. For example, row starts 0, 3, 2 decrease, and 0, 1, 1 end at 1 although there are two
    // records.
    struct Row {
        const char* what;
        std::string bytes;
        const char* reason;
    } rows[] = {
        {"one block missing", good.substr(0, 3 * 56), "per-node blocks"},
        {"no block at all", "", "per-node blocks"},
        {"one block too many", extraBlock, "trailing bytes"},
        {"a byte too many", good + "x", "trailing bytes"},
        {"cut inside records", good.substr(0, 20), "cut short"},
        {"cut inside a count", good.substr(0, 2), "cut short"},
        {"cut inside offsets", good.substr(0, 56 + 50), "cut short"},
        {"cut in the last block", good.substr(0, good.size() - 1), "cut short"},
        {"negative record count", patch32(0, 0xFFFFFFFFu), "negative record count"},
        {"record count beyond the file", patch32(0, 1000000), "cut short"},
        {"row-start count zero", patch32(28, 0), "row-start count"},
        {"more lists than positions", patch32(3 * 56 + 4, 3), "row-start count"},
        {"row starts not from 0", patch64(32, 1), "row start"},
        {"row starts decrease", patch64(40, 3), "row start"},
        {"row starts end early", patch64(48, 1), "row start"},
        {"position beyond the list", patch32(4 + 4, 2), "beyond"},
        {"entry in the wrong list", patch32(4, 1), "stored in list"},
    };
    for (const Row& r : rows) {
        truss_test::writeFile(path, r.bytes);
        DynamicGraph h;
        insertGraph(h, 4, {{0, 1}, {0, 2}, {1, 2}}, {3, 3, 3});
        // Fills each node's forest with one recognizable edge. Position 9 cannot occur in this
        // graph, so finding it after the refusal shows that the reader did not replace the forests
        // before it had checked the file.
        h.Forest.assign(4, Forest{{{0, 9, 9}}});
        std::string err = truss_test::errorMessage([&] { h.readTCPIndexFile(path.c_str()); });
        EXPECT_NE(err.find(r.reason), std::string::npos) << r.what << ": " << err;
        EXPECT_NE(err.find(path), std::string::npos) << r.what << ": the message names the file";
        ASSERT_EQ(h.Forest.size(), 4u) << r.what;
        EXPECT_EQ(h.Forest[2][0][0].v, 9u) << r.what << ": forests in memory untouched";
    }
    // A folder opens for reading but holds no index.
    DynamicGraph d;
    insertGraph(d, 4, {{0, 1}, {0, 2}, {1, 2}}, {3, 3, 3});
    EXPECT_NE(truss_test::errorMessage([&] { d.readTCPIndexFile(dir.c_str()); }).find("not a readable regular file"),
              std::string::npos);
    truss_test::writeFile(path, good);
    // Control case: the same graph accepts the unpatched bytes, so the refusals above come from
    // the patches and not from the set-up.
    DynamicGraph h;
    insertGraph(h, 4, {{0, 1}, {0, 2}, {1, 2}}, {3, 3, 3});
    EXPECT_EQ(truss_test::errorMessage([&] { h.readTCPIndexFile(path.c_str()); }), "");
    EXPECT_TRUE(sameForests(g.Forest, h.Forest));
}

// A write that fails part way (here: the file size limit, as a full disk
// would) is reported, and neither a partial index nor the temporary is left;
// an index already at the path is kept.
TEST_F(TCPFile, WriteErrorLeavesNothingBehind) {
    // The graph has to be large enough for its index to exceed the 4096-byte limit set below;
    // otherwise the write would succeed.
    truss_test::EdgeList edges = truss_test::cliqueRich(400, 80, 12, 3);
    const int n = truss_test::nodeBound(edges);
    DynamicGraph g;
    insertGraph(g, n, edges, truss_test::trussOracle(n, edges));
    g.Forest.assign(n, {});
    buildQuietly(g);
    truss_test::writeFile(path, "old index");

    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    // Only the soft limit is lowered, so the process may raise it again without privileges. A
    // write past it fails with EFBIG and also raises SIGXFSZ, whose default action ends the
    // process, so that signal must be ignored or handled for the error to reach the test.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string err = truss_test::errorMessage([&] { g.writeTCPIndexFile(path.c_str()); });
    // The limit holds for the whole process, so it is restored before anything else might write a
    // file, and before an assertion could leave the test early.
    setrlimit(RLIMIT_FSIZE, &old);

    EXPECT_NE(err.find("Cannot write TCP index file " + path), std::string::npos) << err;
    EXPECT_EQ(truss_test::readFile(path), "old index");
    EXPECT_EQ(folderEntries(dir), std::vector<std::string>{"g_tcp_dy2.bin"});
    // A folder that does not exist: the file cannot be created.
    std::string missing = dir + "/no/such/folder/x.bin";
    // Failing to create the file has its own exact message, distinct from the one for a write that
    // fails part way.
    EXPECT_EQ(truss_test::errorMessage([&] { g.writeTCPIndexFile(missing.c_str()); }), "Cannot Open File: " + missing);
}


// An index that is not the one of this graph is refused in the common cases:
// one position field moved to another valid position, a weight changed, an
// extra edge that closes a cycle (both copies written), or a truss index
// changed after the index was built. A query on a forest with a cycle still
// ends, each tree walk stopping after one vertex per list.
TEST_F(TCPFile, ForestsThatDoNotFitAreRefused) {
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        truss_test::EdgeList edges = truss_test::cliqueRich(120, 25, 9, seed);
        const int n = truss_test::nodeBound(edges);
        const std::vector<int> truss = truss_test::trussOracle(n, edges);
        DynamicGraph g;
        const std::string good = writeBuiltIndex(g, n, edges, truss);
        ASSERT_FALSE(good.empty());
        // Loads the given bytes into a fresh graph with the correct truss numbers and returns the
        // reader's message, empty when the file is accepted. It overwrites path on each call.
        auto reload = [&](const std::string& bytes) {
            truss_test::writeFile(path, bytes);
            DynamicGraph h;
            insertGraph(h, n, edges, truss);
            return truss_test::errorMessage([&] { h.readTCPIndexFile(path.c_str()); });
        };
        ASSERT_EQ(reload(good), "");

        // Byte offset of every record, with the node's list count.
        struct At {
            std::size_t byte, lists;
        };
        std::vector<At> records;
        for (std::size_t x = 0, at = 0; x < g.Forest.size(); ++x) {
            std::size_t r = 0;
            for (const auto& list : g.Forest[x]) r += list.size();
            for (std::size_t i = 0; i < r; ++i) records.push_back({at + 4 + 12 * i, g.Forest[x].size()});
            // Steps over one whole block: record count, r records, row-start count, and one row
            // start more than there are lists. In the triangle graph the records of node 0 are at
            // 4 and 16, and node 1 starts at 56.
            at += 4 + 12 * r + 4 + 8 * (g.Forest[x].size() + 1);
        }
        ASSERT_FALSE(records.empty());
        truss_test::Rng rng(seed);
        for (int trial = 0; trial < 20; ++trial) {
            const At& a = records[rng.below(records.size())];
            std::string bytes = good;
            std::uint32_t u, v;
            std::memcpy(&u, &bytes[a.byte], 4);
            std::memcpy(&v, &bytes[a.byte + 4], 4);
            // With two lists, u and v already take both positions, and the search below for a
            // third one would never end. Such a trial skips the weight change too.
            if (a.lists < 3) continue;
            std::uint32_t w = v;
            while (w == v || w == u) w = static_cast<std::uint32_t>(rng.below(a.lists));
            // Only one copy of the edge is changed, and its new end is a valid position other than
            // u and v. The range checks therefore pass, and the record has to be compared with the
            // graph to be refused.
            std::memcpy(&bytes[a.byte + 4], &w, 4);
            const std::string err = reload(bytes);
            EXPECT_NE(err.find("does not fit the loaded graph: forest edge"), std::string::npos) << "[" << err << "] u=" << u << " v=" << v << " w=" << w << " byte=" << a.byte << " lists=" << a.lists;
            std::string heavier = good;
            std::int32_t weight;
            std::memcpy(&weight, &heavier[a.byte + 8], 4);
            // A forest edge weighs the smallest truss number of its triangle's three edges, so one
            // more than that cannot match.
            ++weight;
            std::memcpy(&heavier[a.byte + 8], &weight, 4);
            EXPECT_NE(reload(heavier).find("forest edge"), std::string::npos);
        }

        // Two neighbours of x that close a triangle but are no forest edge:
        // the edge joins two positions of one tree.
        bool cycled = false;
        for (std::size_t x = 0; x < g.Edges.size() && !cycled; ++x) {
            const auto& ex = g.Edges[x];
            for (unsigned a = 0; a < ex.size() && !cycled; ++a)
                for (unsigned c = a + 1; c < ex.size() && !cycled; ++c) {
                    // The result is the index of ex[c].node in the edge list of ex[a].node, used
                    // below to read that edge's truss number. kNoPosition means the two neighbours
                    // are not joined, so there is no triangle.
                    const unsigned yz = g.positionOf(ex[a].node, ex[c].node);
                    if (yz == kelo::kNoPosition) continue;
                    bool inForest = false;
                    // Looking in list a is enough, since a forest edge is stored in the lists of
                    // both ends.
                    for (const auto& e : g.Forest[x][a]) inForest |= e.v == c;
                    if (inForest) continue;
                    // This is the correct weight for the triangle, so the added edge fits the
                    // graph in every field and the cycle is what remains to be refused.
                    const int w = std::min({ex[a].truss, ex[c].truss, g.Edges[ex[a].node][yz].truss});
                    DynamicGraph cyc;
                    insertGraph(cyc, n, edges, truss);
                    cyc.Forest = g.Forest;
                    cyc.Forest[x][a].push_back({a, c, w});
                    cyc.Forest[x][c].push_back({c, a, w});
                    // The writer accepts a forest with a cycle; the refusal is expected from the
                    // reader.
                    ASSERT_EQ(truss_test::errorMessage([&] { cyc.writeTCPIndexFile(path.c_str()); }), "");
                    const std::string err = reload(truss_test::readFile(path));
                    EXPECT_NE(err.find("closes a cycle"), std::string::npos) << err;
                    std::vector<unsigned> tree;
                    cyc.levelKTree(static_cast<kelo::NodeIndex>(x), a, 2, tree);
                    // Each position owns one list, so a walk that visits no position twice
                    // collects at most that many entries.
                    EXPECT_LE(tree.size(), cyc.Forest[x].size());
                    std::vector<std::vector<unsigned>> communities;
                    cyc.ktrussCommunityFromTCP(static_cast<kelo::NodeIndex>(x), 2, communities);
                    EXPECT_FALSE(communities.empty());
                    cycled = true;
                }
        }
        // Fails when no suitable pair was found, as the cycle checks above would then have been
        // skipped unnoticed.
        EXPECT_TRUE(cycled);

        // A stale index: one edge of a triangle has another truss number now.
        std::vector<int> stale = truss;
        for (std::size_t i = 0; i < stale.size(); ++i)
            if (stale[i] > 3) {
                // Lowers a single edge, for instance from 4 to 3, and leaves the adjacency alone.
                // The file still has the right shape, but triangles where this edge was the
                // smallest now give 3 where the index says 4.
                --stale[i];
                break;
            }
        truss_test::writeFile(path, good);
        DynamicGraph h;
        insertGraph(h, n, edges, stale);
        const std::string err = truss_test::errorMessage([&] { h.readTCPIndexFile(path.c_str()); });
        EXPECT_NE(err.find("has weight"), std::string::npos) << err;
    }
}

}  // namespace

namespace {

// The batch load keeps the checked file's blocks instead of forests: it must
// refuse exactly what the reader refuses, with the same message, and make
// the same forests when they are taken.
TEST_F(TCPFile, StoredLoadRefusesAndLoadsAsTheReaderDoes) {
    // The order must match names, and the number of kinds must match the 5 passed to rng.below.
    enum Kind { Byte, Field, Cut, Grow, Stale };
    const char* names[] = {"byte", "field", "cut", "grow", "stale"};
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
        truss_test::EdgeList edges = truss_test::cliqueRich(150, 30, 9, seed);
        const int n = truss_test::nodeBound(edges);
        const std::vector<int> truss = truss_test::trussOracle(n, edges);
        DynamicGraph g;
        const std::string good = writeBuiltIndex(g, n, edges, truss);
        ASSERT_FALSE(good.empty());
        truss_test::Rng rng(seed);
        int refused = 0;
        for (int trial = 0; trial < 60; ++trial) {
            // Trial 0 keeps the file as written, so each seed has at least one load that should
            // succeed; its label in the trace is just "byte".
            const Kind kind = trial == 0 ? Byte : static_cast<Kind>(rng.below(5));
            SCOPED_TRACE("seed " + std::to_string(seed) + ", trial " + std::to_string(trial) + ", " + names[kind]);
            std::string bytes = good;
            std::vector<int> t = truss;
            if (trial == 0) {
                // unchanged
            } else if (kind == Byte) {
                // The new byte may equal the old one, so a trial may leave the file valid. That is
                // fine, since the test compares two loaders and does not expect a refusal each
                // time.
                bytes[rng.below(bytes.size())] = static_cast<char>(rng.below(256));
            } else if (kind == Field) {
                const std::uint32_t v = static_cast<std::uint32_t>(rng.below(12));
                // Fields start at multiples of 4, so this replaces a whole 32-bit field or half of
                // a row start. Values from 0 to 11 are plausible as counts, positions and weights,
                // and so reach the later checks more often than random bytes.
                std::memcpy(&bytes[4 * rng.below(bytes.size() / 4)], &v, 4);
            } else if (kind == Cut) {
                bytes.resize(rng.below(bytes.size()));
            } else if (kind == Grow) {
                bytes.append(1 + rng.below(30), '\1');
            } else {
                const std::size_t e = rng.below(t.size());
                // Truss numbers do not go below 2. An edge already at 2 keeps its number, and the
                // index then still fits.
                t[e] = std::max(2, t[e] - 1);
            }
            truss_test::writeFile(path, bytes);
            DynamicGraph h;
            insertGraph(h, n, edges, t);
            // The reader's result is the reference: its message, or an empty string, is what the
            // batch load must return for the same bytes and graph.
            const std::string want = truss_test::errorMessage([&] { h.readTCPIndexFile(path.c_str()); });
            kelo::TCPGraph s;
            insertGraph(s, n, edges, t);
            ::testing::internal::CaptureStderr();
            const std::string got = truss_test::errorMessage([&] { kelo::loadTCPIndexForBatch(s, path.c_str()); });
            // The loading line is expected for refused files too, as it is compared before the
            // outcome is known.
            EXPECT_EQ(::testing::internal::GetCapturedStderr(), "< Loading TCP Graph>\n");
            EXPECT_EQ(got, want);
            if (!want.empty()) {
                ++refused;
                continue;
            }
            ASSERT_TRUE(s.storedForests.pending() || n == 0);
            for (const auto& F : s.Forest) EXPECT_TRUE(F.empty()) << "forests made before they were taken";
            // Turns the stored blocks into forests. Until this call the blocks are pending and the
            // forests empty; afterwards nothing is pending and the forests must equal those the
            // reader made.
            kelo::takeStoredForests(s);
            EXPECT_FALSE(s.storedForests.pending());
            EXPECT_TRUE(sameForests(h.Forest, s.Forest));
        }
        // Requires more than 20 of the 60 trials to be refused, so that the messages are compared
        // on many bad files and not mostly on accepted ones.
        EXPECT_GT(refused, 20);
    }
}

}  // namespace
