// The TCP update modes end to end: crc on a data set, then each of
// update_tcp, update_tcp_dy, delete_tcp, delete_tcp_dy; the data set they
// write answers tcp_query exactly as `trussdecomp --truss-search` answers on
// the updated edge list, loads in crc without a rebuild and converts in
// crc_inc / crc_del to the decomposition of the updated graph. Refusals stop
// before anything is written; a kill at any moment leaves the old or the new
// data set, whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "graph_gen.h"
#include "process.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using truss_test::EdgeList;
using truss_test::readFile;
using truss_test::runProcess;
using truss_test::writeFile;
using EdgeKey = std::pair<int, int>;
using Community = std::set<EdgeKey>;

// Puts the smaller end first, so both directions of an edge give one key: key(4, 1) and key(1, 4)
// are both {1, 4}. Every set and map of edges below relies on it.
EdgeKey key(int u, int v) { return {std::min(u, v), std::max(u, v)}; }

// Writes the number of pairs on the first line and one pair on each line after it, so the pair at
// position i, counted from 0, stands on line i + 2 of the list.
std::string listText(const EdgeList& pairs) {
    std::string s = std::to_string(pairs.size()) + "\n";
    for (const auto& p : pairs) s += std::to_string(p.first) + " " + std::to_string(p.second) + "\n";
    return s;
}

// Sorted "u v t" lines (u < v) of a truss index text file, as dumps write them.
std::string headerless(const std::string& index) {
    std::istringstream in(index);
    long n, m;
    in >> n >> m;
    // The map orders the edges by their smaller end and then the larger one, so two files with the
    // same edges in another order give the same text. The header is read but not returned.
    std::map<EdgeKey, int> t;
    int u, v, w;
    while (in >> u >> v >> w) t[key(u, v)] = w;
    std::string s;
    for (const auto& [e, w2] : t) s += std::to_string(e.first) + " " + std::to_string(e.second) + " " + std::to_string(w2) + "\n";
    return s;
}

// Per query, its communities as sets of edges, from a CSV log ("q,k,count,ms"
// lines) and the community files of one folder.
std::vector<std::set<Community>> answers(const std::string& csv, const std::string& folder) {
    std::vector<std::set<Community>> out;
    std::map<int, std::vector<Community>> files;
    // How many blocks of each node's file earlier queries have taken. If two queries on node 5
    // have counts 2 and 1, the first gets blocks 0 and 1 and the second gets block 2.
    std::map<int, std::size_t> used;
    std::istringstream lines(readFile(csv));
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) continue;
        int q, k;
        long count;
        char c;
        std::istringstream l(line);
        l >> q >> c >> k >> c >> count;
        // A node's file is parsed at its first query and kept. Later queries on the same node go
        // on from where `used` stands.
        if (!files.count(q)) {
            std::istringstream in(readFile(folder + std::to_string(q) + ".txt"));
            Community cur;
            for (int u, v; in >> u;) {
                // A line with -1 closes a community. Edges behind the last -1 are never stored, so
                // an unfinished block shows up as a missing community.
                if (u == -1) {
                    files[q].push_back(cur);
                    cur.clear();
                } else if (in >> v) {
                    cur.insert(key(u, v));
                }
            }
        }
        std::set<Community> s;
        // The second bound keeps a count larger than the number of blocks from reading past the
        // end; the query then gets a smaller set and the comparison with the other program fails.
        // Sets make the order of communities and of edges irrelevant.
        for (long i = 0; i < count && used[q] < files[q].size(); ++i) s.insert(files[q][used[q]++]);
        out.push_back(s);
    }
    return out;
}

// The members are initialised in the order they are declared: `root` needs `tmp` and `env` needs
// `root`, so they must stay in this order. The constructor creates the root folder, which
// makeDataSet and the tests then fill.
struct Workspace {
    std::string tmp = truss_test::makeTempDir();
    std::string root = tmp + "/root/";
    std::map<std::string, std::string> env{{"TRUSSDYN_DATA_ROOT", root}};
    int prefixes = 0;

    Workspace() { fs::create_directories(root); }

    // Passes `env` as it stands at the time of the call, so a test can set another variable there
    // for one run and erase it again.
    truss_test::ProcResult dyn(const std::vector<std::string>& args) {
        std::vector<std::string> argv{truss_test::trussdynBin()};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProcess(argv, "", env);
    }
    // trussdecomp on the edges in a fresh prefix folder; returns the prefix.
    std::string decompose(const EdgeList& edges) {
        // The counter gives every call its own folder, static0, static1 and so on, so the results
        // of an earlier decomposition stay readable while later ones are made.
        const std::string prefix = tmp + "/static" + std::to_string(prefixes++) + "/";
        fs::create_directories(prefix);
        truss_test::writeEdgeList(prefix + "graph.txt", edges);
        auto r = runProcess({truss_test::trussdecompBin(), prefix});
        EXPECT_EQ(r.status, 0) << r.err;
        return prefix;
    }
    void makeDataSet(const std::string& name, const EdgeList& edges) {
        fs::create_directories(root + name);
        // copy_file throws if the target exists, so a name can be used once per workspace.
        fs::copy_file(decompose(edges) + "graph-before.truss", root + name + "/" + name + "_truss.bin");
    }
    std::set<std::string> rootEntries() {
        std::set<std::string> s;
        for (const auto& e : fs::directory_iterator(root)) s.insert(e.path().filename().string());
        return s;
    }
};

// Works out the expected edge list without the program under test. Self-loops are skipped, and
// inserting a present edge or deleting an absent one changes nothing. The result is sorted, free
// of duplicates and has the smaller end first.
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

// Insertions: random pairs, some closing triangles, three of them on new
// nodes above the largest id; deletions: every fifth edge.
EdgeList makeList(const EdgeList& edges, bool insertion, std::uint64_t seed) {
    truss_test::Rng rng(seed);
    EdgeList out;
    const int n = truss_test::nodeBound(edges);
    if (!insertion) {
        // Takes the edges at positions 0, 5, 10 and so on; a graph of 12 edges loses three. The
        // seed plays no part in deletions.
        for (std::size_t i = 0; i < edges.size(); i += 5) out.push_back(edges[i]);
        return out;
    }
    for (int i = 0; i < 30; ++i) {
        const auto& e = edges[rng.below(edges.size())];
        const auto& f = edges[rng.below(edges.size())];
        // Half of the pairs join the ends of two random edges, which favours nodes with many
        // neighbours. A pair can be a self-loop, a repeat or an edge already there; applied() lets
        // these have no effect.
        out.push_back({e.first, rng.below(2) ? f.second : static_cast<int>(rng.below(n))});
    }
    const auto& e = edges[rng.below(edges.size())];
    // Node n + 1 is joined to both ends of one edge and so closes a triangle with it. The edge to
    // n + 4 leaves n + 2 and n + 3 without a pair in this list, so the new ids have a gap.
    out.push_back({n + 1, e.first});
    out.push_back({e.second, n + 1});
    out.push_back({n + 1, n + 4});
    return out;
}

// Queries over every level of the graph, aimed at ends of edges.
std::string makeQueries(const EdgeList& edges, std::uint64_t seed) {
    truss_test::Rng rng(seed);
    std::ostringstream q;
    // Eight levels with four queries each make 32 lines, alternating between the two ends of
    // randomly drawn edges. Both programs get the same text, so their answers can be compared by
    // position.
    for (int k = 2; k <= 9; ++k)
        for (int i = 0; i < 4; ++i) {
            const auto& e = edges[rng.below(edges.size())];
            q << (i % 2 ? e.first : e.second) << " " << k << "\n";
        }
    return q.str();
}

// The order matters: the position of a mode is added to the seed of its list, and the chained step
// at the end of expectModesMatchRecomputation builds on what the second entry wrote.
const char* const kModes[] = {"update_tcp", "update_tcp_dy", "delete_tcp", "delete_tcp_dy"};

// Runs each mode on the same source set and compares its result with a fresh trussdecomp run on
// the expected edge list, first the truss numbers and then the query answers. The source files are
// read before the loop and compared after it, since the modes may write only to ds_inc and ds_del.
void expectModesMatchRecomputation(const EdgeList& edges, std::uint64_t seed) {
    Workspace ws;
    ws.makeDataSet("ds", edges);
    auto crc = ws.dyn({"crc", "ds", "0"});
    ASSERT_EQ(crc.status, 0) << crc.err;
    const std::string sourceTruss = readFile(ws.root + "ds/ds_truss.bin");
    const std::string sourceIndex = readFile(ws.root + "ds/ds_tcp_dy2.bin");
    int round = 0;
    for (const std::string mode : kModes) {
        SCOPED_TRACE(mode);
        const bool insertion = mode.rfind("update", 0) == 0;
        const std::string out = insertion ? "ds_inc" : "ds_del";
        // The increment comes after the use, so the lists get seed + 0 to seed + 3, while the
        // queries further down see the raised value and get seed + 101 to seed + 104.
        const EdgeList list = makeList(edges, insertion, seed + round++);
        writeFile(ws.root + "ds/" + (insertion ? "graph.inc" : "graph.del"), listText(list));

        auto r = ws.dyn({mode, "ds"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(mode + ": " + ws.root + out + "/ written: "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(insertion ? "nbrTotalChangeEdge" : "update truss time:"), std::string::npos) << r.out;
        // Replaced as a whole: what tcp_query left in the folder is gone.
        std::set<std::string> files;
        for (const auto& e : fs::directory_iterator(ws.root + out)) files.insert(e.path().filename().string());
        EXPECT_EQ(files, (std::set<std::string>{out + "_truss.bin", out + "_tcp_dy2.bin"}));

        const EdgeList after = applied(edges, list, insertion);
        const std::string prefix = ws.decompose(after);
        // Run on the written set itself. The exact match on standard error shows that the stored
        // index was accepted, as a rebuild would print other lines.
        auto again = ws.dyn({"crc", out, "0"});
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(again.err, "< Loading TCP Graph>\n") << "rebuilt instead of loaded";
        // The conversion is given the name of the source set, yet its text file appears in the
        // folder of the updated one.
        auto conv = ws.dyn({insertion ? "crc_inc" : "crc_del", "ds", "0"});
        ASSERT_EQ(conv.status, 0) << conv.err;
        EXPECT_EQ(readFile(ws.root + out + "/" + out + "_truss.bin_txt"), headerless(readFile(prefix + "graph-before.truss")));

        const std::string queries = makeQueries(after, seed + 100 + round);
        writeFile(prefix + "truss_querynodes.txt", queries);
        writeFile(ws.tmp + "/q.txt", queries);
        auto ref = runProcess({truss_test::trussdecompBin(), "--truss-search", prefix});
        ASSERT_EQ(ref.status, 0) << ref.err;
        auto got = ws.dyn({"tcp_query", out, ws.tmp + "/q.txt"});
        ASSERT_EQ(got.status, 0) << got.err;
        EXPECT_EQ(got.err.find("BuildTCPGraphInside"), std::string::npos);
        const auto want = answers(prefix + "truss_query.csv", prefix + "trusscom/");
        const auto have = answers(ws.root + out + "/" + out + "_tcp_query.csv", ws.root + out + "/tcpcom/");
        // Must stop the test on a mismatch, because the loop below indexes `want` with positions
        // of `have`.
        ASSERT_EQ(have.size(), want.size());
        for (std::size_t i = 0; i < have.size(); ++i) EXPECT_EQ(have[i], want[i]) << "query " << i;
    }
    EXPECT_EQ(readFile(ws.root + "ds/ds_truss.bin"), sourceTruss);
    EXPECT_EQ(readFile(ws.root + "ds/ds_tcp_dy2.bin"), sourceIndex);

    // Chained: the written data set is updated like any other.
    const EdgeList first = applied(edges, makeList(edges, true, seed + 1), true);
    const EdgeList second = makeList(first, true, seed + 7);
    writeFile(ws.root + "ds_inc/graph.inc", listText(second));
    // The suffix is added to the name given, so updating ds_inc writes ds_inc_inc and leaves
    // ds_inc as the source.
    auto chained = ws.dyn({"update_tcp", "ds_inc"});
    ASSERT_EQ(chained.status, 0) << chained.err;
    auto conv = ws.dyn({"crc_inc", "ds_inc", "0"});
    ASSERT_EQ(conv.status, 0) << conv.err;
    EXPECT_EQ(readFile(ws.root + "ds_inc_inc/ds_inc_inc_truss.bin_txt"),
              headerless(readFile(ws.decompose(applied(first, second, true)) + "graph-before.truss")));
}

TEST(TcpUpdateCli, EveryModeMatchesARecomputation) {
    expectModesMatchRecomputation(truss_test::cliqueRich(200, 30, 10, 21), 1);
    expectModesMatchRecomputation(truss_test::rmat(8, 6, 22), 2);
}

TEST(TcpUpdateCli, EveryModeMatchesARecomputationOnARealGraph) {
    if (truss_test::dataDir().empty()) GTEST_SKIP() << "no shared data folder";
    EdgeList raw;
    std::istringstream in(readFile(truss_test::dataDir() + "/CA-GrQc.txt"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream l(line);
        int u, v;
        if (l >> u >> v) raw.push_back({u, v});
    }
    expectModesMatchRecomputation(truss_test::simplify(raw), 3);
}

// ------------------------------------------------------------ refusals

struct FaultRow {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> files;  // below the root; "{INDEX}" = the index crc builds
    // In the rows below, 2 goes with missing arguments or an offset that is no number, and 1 with
    // a refused name, value or file.
    int status;
    std::string errHas;  // "{R}" = the data root
};

// Searches from the start again after each replacement, so it ends only if the root path does not
// itself contain the placeholder.
std::string subst(std::string s, const std::string& root) {
    for (std::size_t at = s.find("{R}"); at != std::string::npos; at = s.find("{R}")) s.replace(at, 3, root);
    return s;
}

TEST(TcpUpdateCli, RefusalsStopBeforeAnythingIsWritten) {
    const EdgeList k4 = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}, {3, 4}};
    const std::string k4Truss = "5 7\n0 1 4\n0 2 4\n0 3 4\n1 2 4\n1 3 4\n2 3 4\n3 4 2\n";
    // The same edges with other truss numbers: an index built for these
    // has the shape of k4's but not its weights.
    const std::string k4Other = "5 7\n0 1 3\n0 2 3\n0 3 3\n1 2 3\n1 3 3\n2 3 3\n3 4 2\n";
    // Each row states the files present, the command and the text its refusal must contain. The
    // 24-byte index in the row for another graph is one node's block: a count of 0 records, a
    // count of 2 and two entries of 8 bytes. Its length is passed explicitly because the bytes
    // contain zeros, which would end a C string.
    const std::vector<FaultRow> rows = {
        {"no arguments", {}, {}, 2, "usage: trussdyn"},
        {"no data set", {"update_tcp"}, {}, 2, "update_tcp: missing arguments"},
        {"offset not a number", {"delete_tcp", "ds", "one"}, {}, 2, "offset is not an integer"},
        {"name with a folder", {"update_tcp", "sets/ds"}, {}, 1,
         "trussdyn update_tcp: a data-set name is one folder below the root, got \"sets/ds\""},
        {"negative offset", {"update_tcp", "ds", "-1"}, {{"ds/ds_truss.bin", k4Truss}, {"ds/graph.inc", "1\n0 4\n"}}, 1,
         "trussdyn update_tcp: offset must not be negative, got -1"},
        {"missing list", {"update_tcp", "ds"}, {{"ds/ds_truss.bin", k4Truss}}, 1,
         "trussdyn update_tcp: update list not found: {R}ds/graph.inc"},
        {"missing deletion list", {"delete_tcp_dy", "ds"}, {{"ds/ds_truss.bin", k4Truss}}, 1,
         "trussdyn delete_tcp_dy: update list not found: {R}ds/graph.del"},
        {"bad token", {"update_tcp_dy", "ds"}, {{"ds/ds_truss.bin", k4Truss}, {"ds/graph.inc", "2\n0 4\n1 x\n"}}, 1,
         "trussdyn update_tcp_dy: {R}ds/graph.inc: line 3: node id is not an integer: \"x\""},
        {"missing partner", {"delete_tcp", "ds"}, {{"ds/ds_truss.bin", k4Truss}, {"ds/graph.del", "2\n0 1\n2\n"}}, 1,
         "trussdyn delete_tcp: {R}ds/graph.del: line 3: node id 2 has no partner"},
        {"deletion of an id beyond the graph", {"delete_tcp", "ds"},
         {{"ds/ds_truss.bin", k4Truss}, {"ds/graph.del", "1\n0 5\n"}}, 1, "node id 5 is not below the node count 5"},
        {"id beyond the bound", {"update_tcp", "ds"},
         {{"ds/ds_truss.bin", k4Truss}, {"ds/graph.inc", "2\n0 4\n3 2147483647\n"}}, 1,
         "{R}ds/graph.inc: line 3: node id 2147483647 cannot be held: the largest node id a graph can hold is "
         "2147483646"},
        {"id beyond memory", {"update_tcp", "ds"},
         {{"ds/ds_truss.bin", k4Truss}, {"ds/graph.inc", "1\n2147483646 0\n"}}, 1, "MiB of memory of this machine"},
        {"id below the offset", {"update_tcp", "ds", "1"}, {{"ds/ds_truss.bin", k4Truss}, {"ds/graph.inc", "1\n0 5\n"}},
         1, "{R}ds/graph.inc: line 2: node id 0 is below the offset 1"},
        {"missing truss index", {"update_tcp", "ds"}, {{"ds/graph.inc", "1\n0 4\n"}}, 1,
         "trussdyn update_tcp: truss index not found: {R}ds/ds_truss.bin"},
        {"index of another graph", {"update_tcp", "ds"},
         {{"ds/ds_truss.bin", k4Truss}, {"ds/graph.inc", "1\n0 4\n"}, {"ds/ds_tcp_dy2.bin", std::string("\0\0\0\0\2\0\0\0", 8) + std::string(16, '\0')}},
         1, "ds_tcp_dy2.bin does not fit the loaded graph"},
        {"index with other weights", {"delete_tcp", "ds"},
         {{"ds/ds_truss.bin", k4Truss}, {"ds/graph.del", "1\n0 1\n"}, {"ds/ds_tcp_dy2.bin", "{INDEX}"}}, 1,
         "ds_tcp_dy2.bin does not fit the loaded graph: forest edge"},
    };
    // Built once from k4Other and put in place of "{INDEX}". Its edges are those of k4Truss but
    // its triangles have weight 3 where the loaded graph gives 4, so only a check of the weights
    // can refuse it.
    std::string otherIndex;
    {
        Workspace ws;
        fs::create_directories(ws.root + "o");
        writeFile(ws.root + "o/o_truss.bin", k4Other);
        ASSERT_EQ(ws.dyn({"crc", "o", "0"}).status, 0);
        otherIndex = readFile(ws.root + "o/o_tcp_dy2.bin");
    }
    for (const FaultRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row gets a root of its own, so no row sees the files of another.
        Workspace ws;
        for (const auto& [path, content] : row.files) {
            fs::create_directories(fs::path(ws.root + path).parent_path());
            writeFile(ws.root + path, content == "{INDEX}" ? otherIndex : content);
        }
        const auto before = ws.rootEntries();
        std::set<std::string> dsBefore;
        // Rows without files never create the folder, and iterating over a folder that does not
        // exist would throw.
        if (fs::exists(ws.root + "ds"))
            for (const auto& e : fs::directory_iterator(ws.root + "ds")) dsBefore.insert(e.path().filename().string());
        auto r = ws.dyn(row.args);
        EXPECT_EQ(r.status, row.status) << r.err;
        EXPECT_NE(r.err.find(subst(row.errHas, ws.root)), std::string::npos) << r.err;
        // The names at the root show a new output or temporary folder; the listing of ds below
        // shows an index stored beside the source. Names are compared here, not contents.
        EXPECT_EQ(ws.rootEntries(), before) << "something was written below the root";
        std::set<std::string> dsAfter;
        if (fs::exists(ws.root + "ds"))
            for (const auto& e : fs::directory_iterator(ws.root + "ds")) dsAfter.insert(e.path().filename().string());
        EXPECT_EQ(dsAfter, dsBefore) << "the index was built before the refusal";
    }
}

// Standard output with its clock readings (decimal numbers) blanked.
std::string untimed(const std::string& out) { return std::regex_replace(out, std::regex("[0-9]+\\.[0-9]+"), "#"); }

// An index whose forest edge a-b of the first node with one has another
// weight in both of its lists: every block is well formed, only the lookup
// of the third edges (deferred and batched) can refuse it.
std::string withOtherWeight(std::string index) {
    // Walks the index block by block. A block holds a count r, r records of 12 bytes, a count p
    // and p entries of 8 bytes. With r = 4 and p = 4 that is 4 + 48 + 4 + 32 = 88 bytes, so the
    // next block starts 88 further on.
    std::size_t at = 0;
    // Only the first count of a block is checked against the end; the rest relies on the index
    // being well formed, as the one crc wrote is.
    while (at + 4 <= index.size()) {
        std::int32_t r, p;
        std::memcpy(&r, index.data() + at, 4);
        const std::size_t rec = at + 4;
        std::memcpy(&p, index.data() + rec + 12 * static_cast<std::size_t>(r), 4);
        for (std::int32_t i = 0; i < r; ++i) {
            std::uint32_t e[3];
            std::memcpy(e, index.data() + rec + 12 * i, 12);
            for (std::int32_t j = 0; j < r; ++j) {
                std::uint32_t f[3];
                std::memcpy(f, index.data() + rec + 12 * j, 12);
                // Looks for the twin of record i, the one with the two ends swapped. Both copies
                // then get the same raised weight, for instance 5 instead of 4, so they still
                // agree with each other.
                if (f[0] != e[1] || f[1] != e[0]) continue;
                e[2] += 1;
                f[2] = e[2];
                std::memcpy(&index[rec + 12 * i], e, 12);
                std::memcpy(&index[rec + 12 * j], f, 12);
                return index;
            }
        }
        at = rec + 12 * static_cast<std::size_t>(r) + 4 + 8 * static_cast<std::size_t>(p);
    }
    // Marks the test as failed but does not leave the function, so the unchanged index is still
    // returned.
    ADD_FAILURE() << "no forest edge in the index";
    return index;
}

// With threads to spare the batch modes read and check the stored index
// beside the truss updates: at 1, 2 and 4 threads they print the same lines
// and write the same bytes, and an index that does not fit is refused at
// each with the same message, nothing written below the root.
TEST(TcpUpdateCli, BatchModesAgreeAtEveryThreadCount) {
    Workspace ws;
    const EdgeList edges = truss_test::rmat(9, 8, 41);
    ws.makeDataSet("ds", edges);
    ASSERT_EQ(ws.dyn({"crc", "ds", "0"}).status, 0);
    const std::string good = readFile(ws.root + "ds/ds_tcp_dy2.bin");
    // Insertions with pairs the screen skips (and warns of), and without.
    const EdgeList warned = makeList(edges, true, 43);
    // insert() reports true only for a pair that is neither in the graph nor earlier in the list,
    // so `clean` loses self-loops, present edges and repeats. The size check below makes sure that
    // `warned` really contains such pairs; otherwise the two runs would be the same.
    EdgeList clean;
    std::set<EdgeKey> met;
    for (const auto& e : edges) met.insert(key(e.first, e.second));
    for (const auto& p : warned)
        if (p.first != p.second && met.insert(key(p.first, p.second)).second) clean.push_back(p);
    ASSERT_LT(clean.size(), warned.size());
    writeFile(ws.root + "ds/graph.del", listText(makeList(edges, false, 44)));
    struct Variant {
        const char* name;
        std::string index;
        std::string errHas;  // empty: accepted
    };
    const std::vector<Variant> variants = {
        {"the index crc wrote", good, ""},
        {"a weight the triangle does not have", withOtherWeight(good), ", its triangle "},
        {"cut short", good.substr(0, good.size() - 9), "does not fit the loaded graph"},
        {"a trailing byte", good + '\0', "trailing bytes after the last node's block"},
    };
    // The deletion run has no list here because graph.del is written once above, while graph.inc
    // is rewritten for each insertion run.
    const std::vector<std::pair<const char*, const EdgeList*>> runs = {
        {"update_tcp", &warned}, {"update_tcp", &clean}, {"delete_tcp", nullptr}};
    for (const auto& [mode, list] : runs) {
        const std::string out = std::string("ds_") + (mode[0] == 'u' ? "inc" : "del");
        if (list) writeFile(ws.root + "ds/graph.inc", listText(*list));
        for (const Variant& v : variants) {
            SCOPED_TRACE(std::string(mode) + (list == &warned ? " (skips)" : "") + ", " + v.name);
            bool first = true;
            std::string firstOut, firstErr, firstTruss, firstIndex;
            for (const char* threads : {"1", "2", "4"}) {
                SCOPED_TRACE(std::string("threads ") + threads);
                // Without this, the output of the previous thread count could pass for that of the
                // current run, and the listing taken before the run would already contain it.
                fs::remove_all(ws.root + out);
                writeFile(ws.root + "ds/ds_tcp_dy2.bin", v.index);
                const auto before = ws.rootEntries();
                ws.env["TRUSS_THREADS"] = threads;
                auto r = ws.dyn({mode, "ds"});
                ws.env.erase("TRUSS_THREADS");
                // Standard error too: a refusal shows no line of the updates.
                const std::string lastErr = untimed(r.err);
                if (v.errHas.empty()) {
                    ASSERT_EQ(r.status, 0) << r.err;
                } else {
                    EXPECT_EQ(r.status, 1) << r.err;
                    EXPECT_NE(lastErr.find(v.errHas), std::string::npos) << r.err;
                    EXPECT_EQ(ws.rootEntries(), before) << "something was written below the root";
                }
                const std::string truss = v.errHas.empty() ? readFile(ws.root + out + "/" + out + "_truss.bin") : "";
                const std::string index = v.errHas.empty() ? readFile(ws.root + out + "/" + out + "_tcp_dy2.bin") : "";
                // The run with one thread is the reference, and the runs with 2 and 4 are compared
                // with it. For a refused index both file strings are empty, so the comparison
                // rests on the two output streams.
                if (first) {
                    first = false;
                    firstOut = untimed(r.out);
                    firstErr = lastErr;
                    firstTruss = truss;
                    firstIndex = index;
                    continue;
                }
                EXPECT_EQ(untimed(r.out), firstOut);
                EXPECT_EQ(lastErr, firstErr);
                // Compared as a plain condition so that a failure prints a short note and not two
                // whole files.
                EXPECT_TRUE(truss == firstTruss) << "truss files differ";
                EXPECT_TRUE(index == firstIndex) << "indexes differ";
            }
        }
    }
    // The last insertion run wrote `clean`, and neither it nor the deletion runs after it may
    // change the list.
    EXPECT_EQ(readFile(ws.root + "ds/graph.inc"), listText(clean));
}

// A data set N with an index and a list, and an older N_inc already there.
struct Replacement : ::testing::Test {
    Workspace ws;
    std::string oldTruss, oldIndex;
    // The list from seed 5 produces the old ds_inc, whose bytes are kept. The list from seed 6
    // then takes its place, so the next update_tcp has to replace ds_inc with different content.
    void SetUp() override {
        const EdgeList edges = truss_test::rmat(9, 8, 31);
        ws.makeDataSet("ds", edges);
        writeFile(ws.root + "ds/graph.inc", listText(makeList(edges, true, 5)));
        ASSERT_EQ(ws.dyn({"update_tcp", "ds"}).status, 0);
        oldTruss = readFile(ws.root + "ds_inc/ds_inc_truss.bin");
        oldIndex = readFile(ws.root + "ds_inc/ds_inc_tcp_dy2.bin");
        writeFile(ws.root + "ds/graph.inc", listText(makeList(edges, true, 6)));
    }
    // Both files must match: a new index beside an old truss file would be a mixed data set.
    bool isOld() {
        return readFile(ws.root + "ds_inc/ds_inc_truss.bin") == oldTruss &&
               readFile(ws.root + "ds_inc/ds_inc_tcp_dy2.bin") == oldIndex;
    }
    // Adds 1 for each name at the root that starts with ".ds_inc.", the form used for the
    // temporary folders of this output.
    std::size_t temporaries() {
        std::size_t k = 0;
        for (const auto& e : ws.rootEntries()) k += e.rfind(".ds_inc.", 0) == 0;
        return k;
    }
};

TEST_F(Replacement, AFailedWriteKeepsTheOldDataSet) {
    // The first argument after the script becomes $0, here the path of the program. With exec it
    // replaces the shell, keeps the file size limit and returns its own exit status.
    auto r = runProcess({"/bin/sh", "-c", "ulimit -f 8 && exec \"$0\" update_tcp ds", truss_test::trussdynBin()}, "",
                        ws.env);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("trussdyn update_tcp: Cannot write"), std::string::npos) << r.err;
    EXPECT_TRUE(isOld());
    EXPECT_EQ(temporaries(), 0u);
}

TEST_F(Replacement, AnUnwritableRootKeepsTheOldDataSet) {
    // The immutable flag stops new entries in the folder even for the superuser, whom permission
    // bits would not stop. Where the flag cannot be set, the test is skipped.
    if (runProcess({"/usr/bin/chattr", "+i", ws.root}).status != 0) GTEST_SKIP() << "chattr +i not available";
    auto r = ws.dyn({"update_tcp", "ds"});
    // Cleared before the checks, since the folder cannot be changed or removed while the flag is
    // set.
    runProcess({"/usr/bin/chattr", "-i", ws.root});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("cannot create the folder " + ws.root + ".ds_inc.tmp."), std::string::npos) << r.err;
    EXPECT_TRUE(isOld());
}

// Killed at moments spread over a whole run, the data set is the old one or
// the complete new one; the next run clears what the killed ones left.
TEST_F(Replacement, AKillAtAnyMomentLeavesTheOldOrTheNewDataSet) {
    // One undisturbed run gives both the time that scales the delays below and the bytes of the
    // new state. The two states have to differ, or the loop could not tell them apart.
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(ws.dyn({"update_tcp", "ds"}).status, 0);
    const double full = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const std::string newTruss = readFile(ws.root + "ds_inc/ds_inc_truss.bin");
    const std::string newIndex = readFile(ws.root + "ds_inc/ds_inc_tcp_dy2.bin");
    ASSERT_NE(newTruss, oldTruss);
    int olds = 0, news = 0;
    for (int i = 0; i < 12; ++i) {
        // Puts the old state back, because the undisturbed run or an earlier round may have left
        // the new one.
        writeFile(ws.root + "ds_inc/ds_inc_truss.bin", oldTruss);
        writeFile(ws.root + "ds_inc/ds_inc_tcp_dy2.bin", oldIndex);
        // Started by hand because the kill needs the process id. The child leaves with _exit if
        // something fails, so it does not run the exit handlers and buffers copied from the test
        // process.
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("TRUSSDYN_DATA_ROOT", ws.root.c_str(), 1);
            if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
            execl(truss_test::trussdynBin().c_str(), "trussdyn", "update_tcp", "ds", static_cast<char*>(nullptr));
            _exit(127);
        }
        // The delays go in even steps from 0.3 to 1.1 times the measured run. For a run of 1
        // second the first kill comes after 0.3 s, the next after about 0.37 s and the last after
        // 1.1 s, when the run may already be over.
        std::this_thread::sleep_for(std::chrono::duration<double>(full * (0.3 + 0.8 * i / 11.0)));
        kill(pid, SIGKILL);
        int st = 0;
        // Also makes sure the process is gone before its files are read. Until this call the id
        // stays reserved, so the kill above cannot hit another process even if the child has
        // already ended.
        waitpid(pid, &st, 0);
        SCOPED_TRACE("kill " + std::to_string(i));
        ASSERT_TRUE(fs::exists(ws.root + "ds_inc"));
        const std::string t = readFile(ws.root + "ds_inc/ds_inc_truss.bin");
        const std::string x = readFile(ws.root + "ds_inc/ds_inc_tcp_dy2.bin");
        // The truss file decides which state was found, and the index must then belong to the same
        // one.
        if (t == oldTruss) {
            EXPECT_EQ(x, oldIndex);
            ++olds;
        } else {
            EXPECT_EQ(t, newTruss);
            EXPECT_EQ(x, newIndex);
            ++news;
        }
    }
    // At least one kill has to land before the replacement. How many land after it depends on
    // timing, so that number is only recorded.
    EXPECT_GT(olds, 0);
    RecordProperty("kills_leaving_old", olds);
    RecordProperty("kills_leaving_new", news);
    // Runs to its end over whatever the killed runs left behind: no temporary may remain and the
    // result must equal that of the undisturbed run.
    ASSERT_EQ(ws.dyn({"update_tcp", "ds"}).status, 0);
    EXPECT_EQ(temporaries(), 0u);
    EXPECT_EQ(readFile(ws.root + "ds_inc/ds_inc_truss.bin"), newTruss);
}

}  // namespace
