// The TCP update modes in process: the data set they write loads as crc loads
// it (binary truss file, index without rebuild), its truss numbers are those
// of a full decomposition of the updated graph and its forests pass the
// validator; plus the pieces: truss file forms, compact layout, node growth
// and the folder swap.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "cli/TcpUpdateModes.h"
#include "cli/dynamicmain.h"
#include "dyn_fixtures.h"
#include "graph/Compact.h"
#include "graph/TrussFileFormat.h"
#include "io/Error.h"
#include "io/FolderSwap.h"
#include "process.h"
#include "tcp_validator.h"
#include "truss_oracle.h"

namespace fs = std::filesystem;
using kelo::_WeightEdge;
using kelo::DynamicGraph;
using truss_test::EdgeList;

namespace {

using EdgeKey = std::pair<int, int>;
using TrussMap = std::map<EdgeKey, int>;

// Puts the smaller id first, so both orientations of an edge meet in one map entry: key(5, 2) and
// key(2, 5) are both {2, 5}.
EdgeKey key(int u, int v) { return {std::min(u, v), std::max(u, v)}; }

// The oracle returns its numbers in the order of the edge list, so t[i] belongs to edges[i]. Going
// through key() makes the result comparable with liveTruss() whatever way round the edges were
// given.
TrussMap oracleMap(const EdgeList& edges) {
    const std::vector<int> t = truss_test::trussOracle(truss_test::nodeBound(edges), edges);
    TrussMap m;
    for (std::size_t i = 0; i < edges.size(); ++i) m[key(edges[i].first, edges[i].second)] = t[i];
    return m;
}

// An edge stands in the lists of both its endpoints; the test e.node > x takes it from the smaller
// one alone. Entries left behind by deletions are still in the lists, so isLive() has to filter
// them.
TrussMap liveTruss(const DynamicGraph& g) {
    TrussMap m;
    for (std::uint32_t x = 0; x < g.Edges.size(); ++x)
        for (const auto& e : g.Edges[x])
            if (kelo::isLive(e) && e.node > x) m[key(static_cast<int>(x), static_cast<int>(e.node))] = e.truss;
    return m;
}

// Layout of the binary form: a 32-bit record count, then the records as they lie in memory. No
// records at all gives just four zero bytes.
std::string binaryTruss(const std::vector<_WeightEdge>& recs) {
    std::string s(4, '\0');
    const std::int32_t n = static_cast<std::int32_t>(recs.size());
    std::memcpy(&s[0], &n, 4);
    s.append(reinterpret_cast<const char*>(recs.data()), recs.size() * sizeof(_WeightEdge));
    return s;
}

// A data root in a temporary folder, set for the process while the test runs.
struct DataRoot : ::testing::Test {
    // The trailing slash matters, because the helpers and tests below append names to root
    // directly. gtest builds a new fixture for each test, so tests do not see each other's data
    // sets.
    std::string root = truss_test::makeTempDir() + "/";
    void SetUp() override { setenv("TRUSSDYN_DATA_ROOT", root.c_str(), 1); }
    void TearDown() override { unsetenv("TRUSSDYN_DATA_ROOT"); }

    // The truss file goes to <root>/<name>/<name>_truss.bin, the place where expectDataSet() also
    // looks. The content comes from trussIndexText(), whereas a data set written by an update mode
    // has to be in binary form.
    void writeDataSet(const std::string& name, const EdgeList& edges, int n) {
        fs::create_directories(root + name);
        const std::vector<int> t = truss_test::trussOracle(n, edges);
        truss_test::writeFile(root + name + "/" + name + "_truss.bin", trussIndexText(n, edges, t));
    }
    // The first line is the pair count, so the pair at index i stands on line i + 2. The error
    // message expected in the offset test depends on this.
    void writeList(const std::string& name, const char* file, const EdgeList& pairs) {
        std::string s = std::to_string(pairs.size()) + "\n";
        for (const auto& p : pairs) s += std::to_string(p.first) + " " + std::to_string(p.second) + "\n";
        truss_test::writeFile(root + name + "/" + file, s);
    }
    // Loads data set name as crc does and checks it against the expected edges.
    void expectDataSet(const std::string& name, const TrussMap& want) {
        SCOPED_TRACE(name);
        const std::string truss = root + name + "/" + name + "_truss.bin";
        const std::string index = root + name + "/" + name + "_tcp_dy2.bin";
        ASSERT_TRUE(truss_test::fileExists(truss));
        EXPECT_EQ(kelo::trussFileForm(truss.c_str()), kelo::TrussFileForm::Binary);
        DynamicGraph h;
        kelo::loadTrussFile(h, truss.c_str(), 0);
        // Keys hold the larger endpoint second, so the maximum of the second parts is the largest
        // node id that still has an edge. The binary form stores no node count, so a reload has
        // top + 1 nodes. With no edges left top is 0, and one node is expected.
        const int top = want.empty() ? 0 : std::max_element(want.begin(), want.end(), [](auto& a, auto& b) {
                                               return a.first.second < b.first.second;
                                           })->first.second;
        EXPECT_EQ(h.n, static_cast<std::uint32_t>(top + 1));
        EXPECT_EQ(liveTruss(h), want);
        // The graph has to be loaded first, since the forests refer to neighbours by their
        // position in its lists. The checks after this would fail if the writer had numbered
        // positions differently from the loader.
        ASSERT_NO_THROW(h.readTCPIndexFile(index.c_str()));
        checkTCPIndex(h, ListOrder::HeaviestFirst);
        EXPECT_EQ(kelo::forestFitProblem(h), "");
        for (std::uint32_t x = 0; x < h.n; ++x) ASSERT_TRUE(checkTCPNode(h, x)) << "node " << x;
    }
};

struct ModeCase {
    const char* name;
    EdgeList edges;
    int n;
};

std::vector<ModeCase> modeCases() {
    return {{"erdos-renyi", truss_test::erdosRenyi(60, 320, 5), 60},
            {"clique-rich", truss_test::cliqueRich(90, 14, 8, 6), 92},
            {"rmat", truss_test::rmat(7, 6, 7), 1 << 7}};
}

// Insertions over the old nodes and up to four new ones (two closing a
// triangle with an old edge), with a self-loop, a repeat and a live edge.
EdgeList insertionList(const EdgeList& edges, int n, std::uint64_t seed) {
    // Draws from below(n + 2) give ids 0 to n + 1, and n + 3 is added by hand, so id n + 2 stays
    // without edges and leaves a gap in the id range. With n = 60 the new ids are 60, 61 and 63,
    // and 62 is the gap.
    truss_test::Rng rng(seed);
    EdgeList out;
    for (int i = 0; i < 40; ++i)
        out.push_back({static_cast<int>(rng.below(n + 2)), static_cast<int>(rng.below(n + 2))});
    const auto& e = edges[rng.below(edges.size())];
    out.push_back({n + 3, e.first});
    out.push_back({e.second, n + 3});
    out.push_back({e.first, e.second});
    out.push_back(out.front());
    return out;
}

// Takes about a quarter of the edges and turns about half of those round, so deletion must not
// depend on orientation. The last entry repeats the first and so names an edge that is already
// gone. At least one edge has to be picked, because front() needs an element.
EdgeList deletionList(const EdgeList& edges, std::uint64_t seed) {
    truss_test::Rng rng(seed);
    EdgeList out;
    for (const auto& e : edges)
        if (rng.below(4) == 0) out.push_back(rng.below(2) ? e : std::make_pair(e.second, e.first));
    out.push_back(out.front());
    return out;
}

// The reference for what a list should do. Set semantics make inserting a live edge or erasing an
// absent one a no-op, and self-loops are skipped. The result comes out sorted by key, without
// repeats.
EdgeList applied(const EdgeList& edges, const EdgeList& list, bool insertion) {
    std::set<EdgeKey> live;
    for (const auto& e : edges) live.insert(key(e.first, e.second));
    for (const auto& p : list) {
        if (p.first == p.second) continue;
        if (insertion)
            live.insert(key(p.first, p.second));
        else
            live.erase(key(p.first, p.second));
    }
    return EdgeList(live.begin(), live.end());
}

TEST_F(DataRoot, EveryModeWritesADataSetThatLoadsAsCrcLoadsIt) {
    // c numbers the data sets across all cases, ds0 to ds11, and also feeds the seeds, so each run
    // gets its own folder and list.
    int c = 0;
    for (const ModeCase& mc : modeCases()) {
        for (int variant = 0; variant < 4; ++variant, ++c) {
            // Variants 0 and 1 insert, 2 and 3 delete; the odd ones work one by one.
            const bool insertion = variant < 2, oneByOne = variant % 2 == 1;
            SCOPED_TRACE(std::string(mc.name) + (insertion ? " insert" : " delete") + (oneByOne ? " one by one" : ""));
            const std::string ds = "ds" + std::to_string(c);
            writeDataSet(ds, mc.edges, mc.n);
            // Four variants per case keep c and variant at the same parity. The one-by-one runs
            // therefore start without an index, and the others start with the one crc() built.
            if (c % 2 == 0) crc(ds, 0, "");  // the index exists, else the mode builds it
            // Read after crc(), so the comparison below covers the update alone.
            const std::string before = truss_test::readFile(root + ds + "/" + ds + "_truss.bin");
            const EdgeList list = insertion ? insertionList(mc.edges, mc.n, 10 + c) : deletionList(mc.edges, 10 + c);
            writeList(ds, insertion ? "graph.inc" : "graph.del", list);

            kelo::tcp_update(ds, 0, insertion, oneByOne);
            const EdgeList after = applied(mc.edges, list, insertion);
            const std::string out = ds + (insertion ? "_inc" : "_del");
            expectDataSet(out, oracleMap(after));
            EXPECT_EQ(truss_test::readFile(root + ds + "/" + ds + "_truss.bin"), before) << "source changed";
            // Holds for the odd runs too: an index that the mode had to build stays in the source
            // folder.
            EXPECT_TRUE(truss_test::fileExists(root + ds + "/" + ds + "_tcp_dy2.bin"));

            // The written data set is a source like any other.
            const EdgeList again = insertion ? insertionList(after, truss_test::nodeBound(after), 50 + c)
                                             : deletionList(after, 50 + c);
            // The second step draws its ids from nodeBound(after), because the first insertion may
            // have added nodes: 60 becomes 64. It also flips oneByOne, so one-by-one updates run
            // here on a data set that already has an index. Names pile up, as in ds0_inc_inc.
            writeList(out, insertion ? "graph.inc" : "graph.del", again);
            kelo::tcp_update(out, 0, insertion, !oneByOne);
            expectDataSet(out + (insertion ? "_inc" : "_del"), oracleMap(applied(after, again, insertion)));
        }
    }
}

TEST_F(DataRoot, OffsetShiftsListIdsAndDeletingEverythingLeavesAnEmptyDataSet) {
    const EdgeList k4 = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    writeDataSet("k4", k4, 4);
    EdgeList oneBased;
    // The list is shifted up by one and the update is called with offset 1, so the pairs must come
    // back to ids 0 to 3. An offset that was ignored would leave edges such as 0-1 alive and fail
    // the check for an empty result.
    for (const auto& e : k4) oneBased.push_back({e.first + 1, e.second + 1});
    writeList("k4", "graph.del", oneBased);
    kelo::tcp_update("k4", 1, false, false);
    expectDataSet("k4_del", {});
    // An empty data set is a record count of zero and nothing else.
    EXPECT_EQ(truss_test::readFile(root + "k4_del/k4_del_truss.bin"), std::string(4, '\0'));

    // The source still holds the whole K4, since the update wrote to k4_del. Id 0 minus offset 1
    // would be negative, so it has to be refused, with the file and line named.
    writeList("k4", "graph.del", {{0, 1}});
    try {
        kelo::tcp_update("k4", 1, false, true);
        ADD_FAILURE() << "an id below the offset was accepted";
    } catch (const kelo::Error& e) {
        EXPECT_NE(std::string(e.what()).find("graph.del: line 2: node id 0 is below the offset 1"), std::string::npos)
            << e.what();
    }
}

TEST(TrussFileForms, TextAndBinaryAreToldApart) {
    const std::string dir = truss_test::makeTempDir() + "/";
    const std::vector<_WeightEdge> two = {{1, 0, 2}, {2, 1, 2}};
    struct Case {
        const char* name;
        std::string bytes;
        kelo::TrussFileForm form;
    };
    std::string padded = "1 1\n0 1 2\n";  // text whose size fits its first bytes read as a count: still text
    // Binary is recognised by an exact fit of count and size: two records of 12 bytes make 4 + 2 *
    // 12 = 28 bytes. One byte more, or a cut to 20 bytes, no longer fits and counts as text. Four
    // zero bytes fit a count of zero, while two bytes cannot hold a count.
    const std::vector<Case> cases = {
        {"text", "3 2\n0 1 2\n1 2 2\n", kelo::TrussFileForm::Text},
        {"text after blank lines", "\n\n 3 2\n0 1 2\n1 2 2\n", kelo::TrussFileForm::Text},
        {"binary", binaryTruss(two), kelo::TrussFileForm::Binary},
        {"binary without records", std::string(4, '\0'), kelo::TrussFileForm::Binary},
        {"binary with a trailing byte", binaryTruss(two) + "x", kelo::TrussFileForm::Text},
        {"binary cut short", binaryTruss(two).substr(0, 20), kelo::TrussFileForm::Text},
        {"shorter than a count", "1 ", kelo::TrussFileForm::Text},
        {"padded text", padded, kelo::TrussFileForm::Text},
    };
    for (const Case& c : cases) {
        truss_test::writeFile(dir + c.name, c.bytes);
        EXPECT_EQ(kelo::trussFileForm((dir + c.name).c_str()), c.form) << c.name;
    }
    // Both forms of the same edges load into the same layout.
    DynamicGraph text, bin;
    // These files were written by the loop above under their case names, so renaming the cases
    // "text" or "binary" breaks this part.
    kelo::loadTrussFile(text, (dir + "text").c_str(), 0);
    kelo::loadTrussFile(bin, (dir + "binary").c_str(), 0);
    ASSERT_EQ(text.Edges.size(), bin.Edges.size());
    for (std::size_t x = 0; x < text.Edges.size(); ++x) {
        ASSERT_EQ(text.Edges[x].size(), bin.Edges[x].size());
        for (std::size_t j = 0; j < text.Edges[x].size(); ++j) EXPECT_EQ(text.Edges[x][j].node, bin.Edges[x][j].node);
    }
    EXPECT_EQ(liveTruss(bin), (TrussMap{{{0, 1}, 2}, {{1, 2}, 2}}));
}

TEST(TrussFileForms, BadBinaryRecordsAreRefusedWithTheRecord) {
    const std::string dir = truss_test::makeTempDir() + "/";
    struct Case {
        const char* name;
        std::vector<_WeightEdge> recs;
        const char* message;
    };
    // Records are counted from 1, and the file name in each message is the case name. An edge
    // given in both orientations is a repeat. The largest id accepted is 2^31 - 2, with which the
    // node count, id + 1, still fits a signed 32-bit integer.
    const std::vector<Case> cases = {
        {"loop", {{0, 1, 2}, {3, 3, 2}}, "loop: record 2: self-loop 3 3"},
        {"low", {{0, 1, 1}}, "low: record 1: truss number 1 is below 2"},
        {"twice", {{0, 1, 2}, {1, 0, 2}}, "twice: edge 0 1 is listed more than once"},
        {"far", {{0, 2147483647u, 2}}, "far: record 1: node id 2147483647 is above the largest node id 2147483646"},
    };
    for (const Case& c : cases) {
        truss_test::writeFile(dir + c.name, binaryTruss(c.recs));
        DynamicGraph g;
        try {
            kelo::loadTrussFile(g, (dir + c.name).c_str(), 0);
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const kelo::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(CompactLayout, RemapFollowsNeighboursAndRefusesForestsAtDeletedPositions) {
    // Triangle 0-1-2 with truss 3, then 3 joins 0 and 1 (new node), 0-1 deleted.
    DynamicGraph g;
    loadGraphFromEdges(g, 3, {{0, 1}, {1, 2}, {0, 2}}, {3, 3, 3});
    // Node 3 has no list until the graph has grown, so this must come before the insertions.
    kelo::growNodes(g, 4);
    EXPECT_EQ(g.n, 4u);
    ASSERT_EQ(g.Edges.size(), 4u);
    // Node 3 is joined to 0 and 2, which closes a second triangle, 0-2-3, over the edge 0-2.
    g.insertEdge(3, 0, 3);
    g.insertEdge(3, 2, 3);
    g.Forest.clear();
    g.BuildTCPGraph(nullptr);
    checkTCPIndex(g);
    g.deleteEdge(0, 1);
    // A copy takes the refused remap, so g itself can still be repaired and used below.
    DynamicGraph stale = g;
    EXPECT_NE(kelo::forestFitProblem(stale), "");
    EXPECT_THROW(kelo::remapForestToCompact(stale), kelo::Error);  // node 0's forest still joins 1 and 2

    // Repaired (rebuilt here), the forest maps onto the layout of a reload.
    g.Forest.clear();
    g.BuildTCPGraph(nullptr);
    const auto recs = kelo::compactRecords(g);
    // Positions shift where a deleted entry drops out. Node 0's list holds 1 (deleted), 2 and 3,
    // so neighbour 2 moves from position 1 to 0 in the reloaded graph, and the forest written next
    // has to say so.
    kelo::remapForestToCompact(g);
    const std::string dir = truss_test::makeTempDir() + "/";
    ASSERT_NO_THROW(kelo::writeBinaryTrussFile(dir + "t.bin", recs));
    ASSERT_NO_THROW(g.writeTCPIndexFile((dir + "f.bin").c_str()));
    DynamicGraph h;
    kelo::loadTrussFile(h, (dir + "t.bin").c_str(), 0);
    ASSERT_NO_THROW(h.readTCPIndexFile((dir + "f.bin").c_str()));
    checkTCPIndex(h);
    // Truss numbers were not updated here: the forests follow the stored ones.
    EXPECT_EQ(liveTruss(h), (TrussMap{{{0, 2}, 3}, {{0, 3}, 3}, {{1, 2}, 3}, {{2, 3}, 3}}));
}

TEST(NodeGrowth, BoundsAreTheIdFormatAndTheMachinesMemory) {
    DynamicGraph g;
    loadGraphFromEdges(g, 3, {{0, 1}}, {2});
    EXPECT_EQ(kelo::nodeGrowthProblem(g, 1000), "");
    // 2^31 nodes would need the id 2147483647, one above the limit. One node fewer passes the id
    // check, so the next line reaches the memory check; it expects a machine that cannot hold that
    // many nodes.
    EXPECT_NE(kelo::nodeGrowthProblem(g, 2147483648ull).find("2147483646"), std::string::npos);
    EXPECT_NE(kelo::nodeGrowthProblem(g, 2147483647ull).find("MiB of memory"), std::string::npos);
}

// Gives a process id that no longer belongs to a running process. Waiting for the child matters:
// until it is reaped it remains as a zombie and its id still counts as existing. The child leaves
// by _exit() so that it does not run the exit handlers inherited from the test process.
pid_t deadPid() {
    const pid_t p = fork();
    if (p == 0) _exit(0);
    int st = 0;
    waitpid(p, &st, 0);
    return p;
}

TEST(FolderSwapTest, ReplacesWholeFoldersAndCleansUpAfterDeadRuns) {
    const std::string root = truss_test::makeTempDir() + "/";
    fs::create_directories(root + "d");
    truss_test::writeFile(root + "d/old.txt", "old");
    const std::string dead = std::to_string(deadPid());
    fs::create_directories(root + ".d.tmp." + dead);        // a run that died while writing
    fs::create_directories(root + ".other.tmp." + dead);    // another name: left alone
    {
        // Construction alone removes the leftover of the dead run for this name. New files go to
        // swap.dir(), and the old folder stays readable in its place until commit().
        kelo::FolderSwap swap(root, "d");
        EXPECT_FALSE(fs::exists(root + ".d.tmp." + dead));
        EXPECT_TRUE(fs::exists(root + ".other.tmp." + dead));
        truss_test::writeFile(swap.dir() + "new.txt", "new");
        EXPECT_TRUE(fs::exists(root + "d/old.txt"));
        swap.commit();
    }
    EXPECT_FALSE(fs::exists(root + "d/old.txt"));
    EXPECT_EQ(truss_test::readFile(root + "d/new.txt"), "new");
    {
        // Destroyed without commit(), so the half-written folder must vanish and the current one
        // stay as it was.
        kelo::FolderSwap abandoned(root, "d");
        truss_test::writeFile(abandoned.dir() + "half.txt", "x");
    }
    EXPECT_EQ(truss_test::readFile(root + "d/new.txt"), "new");
    std::size_t entries = 0;
    // rfind(".d.", 0) == 0 is a prefix test, adding 1 for each leftover of "d" and 0 otherwise. It
    // matches both .d.tmp. and .d.old. names but not .other.tmp., which is meant to be there
    // still.
    for (const auto& e : fs::directory_iterator(root)) entries += e.path().filename().string().rfind(".d.", 0) == 0;
    EXPECT_EQ(entries, 0u) << "temporary left behind";

    // A run that died between moving the old folder aside and moving the new
    // one in: the old folder goes back.
    fs::rename(root + "d", root + ".d.old." + dead);
    { kelo::FolderSwap swap(root, "d"); }
    // Nothing was committed in between: the constructor did the restoring, and the destructor must
    // not undo it.
    EXPECT_EQ(truss_test::readFile(root + "d/new.txt"), "new");
    EXPECT_FALSE(fs::exists(root + ".d.old." + dead));

    EXPECT_THROW(kelo::FolderSwap(root + "missing/", "d"), kelo::Error);
}

}  // namespace
