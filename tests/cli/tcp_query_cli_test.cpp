// `trussdyn tcp_query` end to end: the same communities and CSV counts as
// `trussdecomp --truss-search` on the same graph and queries, and every refusal
// of bad input before any query is answered.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "graph_gen.h"
#include "process.h"
#include "test_support.h"

namespace {

using truss_test::EdgeList;
using truss_test::fileExists;
using truss_test::readFile;
using truss_test::runProcess;
using truss_test::writeFile;

using Edge = std::pair<int, int>;
using Community = std::set<Edge>;

bool isDir(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Data root below a temporary folder holding one data set N whose truss file
// is what trussdecomp wrote for the graph.
struct Workspace {
    std::string tmp = truss_test::makeTempDir();
    std::string prefix = tmp + "/static/";  // trussdecomp side
    std::string root = tmp + "/root/";      // trussdyn data root
    std::string name = "ds";
    std::string set_dir = root + name + "/";
    std::map<std::string, std::string> env{{"TRUSSDYN_DATA_ROOT", root}};
    std::vector<int> levels;  // distinct truss numbers present
    int n = 0;

    explicit Workspace(const EdgeList& edges) {
        mkdir(prefix.c_str(), 0777);
        mkdir(root.c_str(), 0777);
        mkdir(set_dir.c_str(), 0777);
        truss_test::writeEdgeList(prefix + "graph.txt", edges);
        auto r = runProcess({truss_test::trussdecompBin(), prefix});
        EXPECT_EQ(r.status, 0) << r.err;
        std::string truss = readFile(prefix + "graph-before.truss");
        writeFile(set_dir + name + "_truss.bin", truss);
        std::istringstream in(truss);
        long m;
        in >> n >> m;
        std::set<int> seen;
        int u, v, t;
        while (in >> u >> v >> t) seen.insert(t);
        levels.assign(seen.begin(), seen.end());
    }
    truss_test::ProcResult tcpQuery(const std::string& query_file) {
        return runProcess({truss_test::trussdynBin(), "tcp_query", name, query_file}, "", env);
    }
};

struct CsvRow {
    int q, k;
    long count;
};

// The rows of a query CSV; lines that do not start with a number (a header) are skipped.
std::vector<CsvRow> readCsv(const std::string& path) {
    std::vector<CsvRow> rows;
    std::istringstream in(readFile(path));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || !(std::isdigit(static_cast<unsigned char>(line[0])) || line[0] == '-')) continue;
        CsvRow r{};
        char c1, c2;
        std::istringstream l(line);
        EXPECT_TRUE(l >> r.q >> c1 >> r.k >> c2 >> r.count) << line;
        rows.push_back(r);
    }
    return rows;
}

// The communities of a community file in file order; every edge line must
// have u < v.
std::vector<Community> readCommunities(const std::string& path) {
    std::vector<Community> out;
    std::istringstream in(readFile(path));
    Community cur;
    int u;
    while (in >> u) {
        if (u == -1) {
            out.push_back(cur);
            cur.clear();
            continue;
        }
        int v;
        EXPECT_TRUE(in >> v) << path;
        EXPECT_LT(u, v) << path;
        cur.insert({u, v});
    }
    EXPECT_TRUE(cur.empty()) << path << ": last community not closed by -1";
    return out;
}

// Per query, in query order, the set of its communities: the file of node q
// holds the blocks of all queries on q, split by the counts of the CSV.
std::vector<std::set<Community>> perQuery(const std::vector<CsvRow>& rows, const std::string& folder) {
    std::map<int, std::vector<Community>> files;
    std::map<int, std::size_t> used;
    std::vector<std::set<Community>> out;
    for (const auto& r : rows) {
        if (!files.count(r.q)) files[r.q] = readCommunities(folder + std::to_string(r.q) + ".txt");
        const auto& blocks = files[r.q];
        std::size_t& at = used[r.q];
        std::set<Community> s;
        for (long i = 0; i < r.count && at < blocks.size(); ++i) s.insert(blocks[at++]);
        out.push_back(s);
    }
    for (const auto& [q, blocks] : files) EXPECT_EQ(used[q], blocks.size()) << "node " << q;
    return out;
}

// A query file over every level present and one above, aimed half at nodes of
// edges with that truss, with a few repeated queries.
std::string makeQueries(const EdgeList& edges, const Workspace& ws, int per_level, std::uint64_t seed) {
    truss_test::Rng rng(seed);
    std::ostringstream q;
    std::vector<int> ks = ws.levels;
    ks.push_back(ws.levels.back() + 1);
    int line = 0;
    for (int k : ks) {
        for (int i = 0; i < per_level; ++i) {
            const auto& e = edges[rng.below(edges.size())];
            int node = i % 2 ? static_cast<int>(rng.below(ws.n)) : (rng.below(2) ? e.first : e.second);
            q << node << (++line % 3 ? " " : "\n") << k << "\n";
        }
    }
    q << edges[0].first << "\t" << ws.levels.front() << "\n" << edges[0].first << " " << ws.levels.back() << "\n";
    return q.str();
}

void expectSameAnswers(const EdgeList& edges, int per_level, std::uint64_t seed) {
    Workspace ws(edges);
    ASSERT_FALSE(ws.levels.empty());
    std::string queries = makeQueries(edges, ws, per_level, seed);
    writeFile(ws.prefix + "truss_querynodes.txt", queries);
    std::string qfile = ws.tmp + "/queries.txt";
    writeFile(qfile, queries);

    auto ref = runProcess({truss_test::trussdecompBin(), "--truss-search", ws.prefix});
    ASSERT_EQ(ref.status, 0) << ref.err;
    auto got = ws.tcpQuery(qfile);
    ASSERT_EQ(got.status, 0) << got.err;

    std::vector<CsvRow> ref_rows = readCsv(ws.prefix + "truss_query.csv");
    std::vector<CsvRow> got_rows = readCsv(ws.set_dir + ws.name + "_tcp_query.csv");
    ASSERT_EQ(got_rows.size(), ref_rows.size());
    ASSERT_FALSE(got_rows.empty());
    for (std::size_t i = 0; i < got_rows.size(); ++i) {
        EXPECT_EQ(got_rows[i].q, ref_rows[i].q) << "row " << i;
        EXPECT_EQ(got_rows[i].k, ref_rows[i].k) << "row " << i;
        EXPECT_EQ(got_rows[i].count, ref_rows[i].count) << "row " << i;
    }
    auto ref_sets = perQuery(ref_rows, ws.prefix + "trusscom/");
    auto got_sets = perQuery(got_rows, ws.set_dir + "tcpcom/");
    for (std::size_t i = 0; i < got_sets.size(); ++i)
        EXPECT_EQ(got_sets[i], ref_sets[i]) << "query " << i << ": " << got_rows[i].q << " " << got_rows[i].k;

    // One summary line per query on standard output.
    std::istringstream out(got.out);
    std::string line;
    std::size_t summaries = 0;
    while (std::getline(out, line)) summaries += line.rfind("tcp_query: ", 0) == 0;
    EXPECT_EQ(summaries, got_rows.size());

    // A second run loads the stored index and appends the same answers again.
    auto again = ws.tcpQuery(qfile);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(readCsv(ws.set_dir + ws.name + "_tcp_query.csv").size(), 2 * got_rows.size());
}

TEST(TcpQueryCli, SameCommunitiesAsTriangleListingSearch) {
    expectSameAnswers(truss_test::cliqueRich(300, 45, 11, 5), 12, 1);
    expectSameAnswers(truss_test::rmat(9, 6, 8), 10, 2);
}

// The lines that start with `head`, each cut at its last `sep` (before the time).
std::string withoutTimes(const std::string& text, char sep, const std::string& head = "") {
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line))
        if (line.rfind(head, 0) == 0) out += line.substr(0, line.rfind(sep)) + "\n";
    return out;
}

// File name -> content of every file in a folder.
std::map<std::string, std::string> folderFiles(const std::string& dir) {
    std::map<std::string, std::string> out;
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") out[name] = readFile(dir + "/" + name);
    }
    closedir(d);
    return out;
}

TEST(TcpQueryCli, FourThreadsWriteWhatOneThreadWrites) {
    // Queries answered in parallel chunks are written in file order: the
    // community files, the CSV and standard output are those of one thread
    // apart from the times.
    const std::vector<EdgeList> graphs = {truss_test::webLike(400, 3, 14, 21), truss_test::rmat(9, 8, 22)};
    for (std::size_t gi = 0; gi < graphs.size(); ++gi) {
        SCOPED_TRACE("graph " + std::to_string(gi));
        Workspace one(graphs[gi]), four(graphs[gi]);
        ASSERT_FALSE(one.levels.empty());
        const std::string queries = makeQueries(graphs[gi], one, 15, 30 + gi);
        const std::string qfile = one.tmp + "/queries.txt";
        writeFile(qfile, queries);
        one.env["TRUSS_THREADS"] = "1";
        four.env["TRUSS_THREADS"] = "4";
        auto r1 = one.tcpQuery(qfile);
        auto r4 = four.tcpQuery(qfile);
        ASSERT_EQ(r1.status, 0) << r1.err;
        ASSERT_EQ(r4.status, 0) << r4.err;
        EXPECT_EQ(withoutTimes(r4.out, '=', "tcp_query: "), withoutTimes(r1.out, '=', "tcp_query: "));
        EXPECT_NE(withoutTimes(r1.out, '=', "tcp_query: "), "");
        const std::string csv = one.name + "_tcp_query.csv";
        EXPECT_EQ(withoutTimes(readFile(four.set_dir + csv), ','), withoutTimes(readFile(one.set_dir + csv), ','));
        const auto files1 = folderFiles(one.set_dir + "tcpcom");
        ASSERT_FALSE(files1.empty());
        EXPECT_TRUE(folderFiles(four.set_dir + "tcpcom") == files1);
    }
}

TEST(TcpQueryCli, AFailedWriteOnThreadsKeepsTheQueriesBeforeIt) {
    // Six answers of one size to one community file under a size limit that
    // holds five, then queries on another node: on 4 threads, as on one,
    // five blocks and five CSV lines stay, the sixth is cut back and nothing
    // after it is written.
    Workspace ws(truss_test::cliqueRich(120, 20, 9, 7));
    ASSERT_FALSE(ws.levels.empty());
    const std::string one = ws.tmp + "/one.txt", many = ws.tmp + "/many.txt";
    writeFile(one, "0 2\n");
    std::string lines;
    for (int i = 0; i < 6; ++i) lines += "0 2\n";
    for (int i = 0; i < 6; ++i) lines += "1 2\n";
    writeFile(many, lines);
    auto first = ws.tcpQuery(one);  // builds and stores the index, measures a block
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string com = ws.set_dir + "tcpcom/0.txt", csv = ws.set_dir + ws.name + "_tcp_query.csv";
    const std::string block = readFile(com);
    ASSERT_GT(block.size(), 100u);
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(std::string("threads ") + threads);
        std::remove(com.c_str());
        std::remove(csv.c_str());
        std::remove((ws.set_dir + "tcpcom/1.txt").c_str());
        truss_test::ProcOptions opt;
        opt.env = ws.env;
        opt.env["TRUSS_THREADS"] = threads;
        opt.file_size_limit = static_cast<long long>(5 * block.size() + block.size() / 2);
        auto r = runProcess({truss_test::trussdynBin(), "tcp_query", ws.name, many}, opt);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("Cannot Write File: " + com + ": File too large"), std::string::npos) << r.err;
        std::string five;
        for (int i = 0; i < 5; ++i) five += block;
        EXPECT_TRUE(readFile(com) == five);
        EXPECT_EQ(readCsv(csv).size(), 5u);
        EXPECT_FALSE(fileExists(ws.set_dir + "tcpcom/1.txt"));
        const std::string summary = withoutTimes(first.out, '=', "tcp_query: ");
        EXPECT_EQ(withoutTimes(r.out, '=', "tcp_query: ").size(), 5 * summary.size());
    }
}

TEST(TcpQueryCli, SameCommunitiesOnARealGraph) {
    if (truss_test::dataDir().empty()) GTEST_SKIP() << "no shared data folder";
    EdgeList raw;
    std::istringstream in(readFile(truss_test::dataDir() + "/CA-GrQc.txt"));
    int u, v;
    while (in >> u >> v) raw.push_back({u, v});
    expectSameAnswers(truss_test::simplify(raw), 8, 3);
}

TEST(TcpQueryCli, BadQueryFilesStopBeforeAnyAnswer) {
    Workspace ws({{0, 1}, {0, 2}, {1, 2}, {2, 3}});  // n = 4
    struct Case {
        const char* content;
        const char* problem;  // expected in the message, after "<file>: line L"
        int line;
    };
    const std::vector<Case> cases = {
        {"0 3\n1 x\n", "not an integer", 2},
        {"0 3\n2 3.5\n", "not an integer", 2},
        {"0 3\n\n4 3\n", "4", 3},
        {"0 3\n-1 3\n", "-1", 2},
        {"0 3\n1 1\n", "below 2", 2},
        {"0 3\n1\n", "ends before", 2},
        {"0 3\n99999999999 3\n", "", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        std::string qfile = ws.tmp + "/bad.txt";
        writeFile(qfile, c.content);
        auto r = ws.tcpQuery(qfile);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(qfile + ": line " + std::to_string(c.line)), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.problem), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("tcp_query: "), std::string::npos) << r.out;
        EXPECT_FALSE(fileExists(ws.set_dir + ws.name + "_tcp_query.csv"));
        EXPECT_FALSE(isDir(ws.set_dir + "tcpcom"));
        EXPECT_FALSE(fileExists(ws.set_dir + ws.name + "_tcp_dy2.bin")) << "index built before the check";
    }

    auto missing = ws.tcpQuery(ws.tmp + "/no-such-file.txt");
    EXPECT_NE(missing.status, 0);
    EXPECT_NE(missing.err.find(ws.tmp + "/no-such-file.txt"), std::string::npos) << missing.err;
    EXPECT_FALSE(fileExists(ws.set_dir + ws.name + "_tcp_query.csv"));

    auto usage = runProcess({truss_test::trussdynBin(), "tcp_query", ws.name}, "", ws.env);
    EXPECT_EQ(usage.status, 2);
    EXPECT_FALSE(usage.err.empty());
}

TEST(TcpQueryCli, MissingDataSetStops) {
    Workspace ws({{0, 1}, {0, 2}, {1, 2}});
    std::string qfile = ws.tmp + "/q.txt";
    writeFile(qfile, "0 3\n");
    auto r = runProcess({truss_test::trussdynBin(), "tcp_query", "absent", qfile}, "", ws.env);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("absent_truss.bin"), std::string::npos) << r.err;
    EXPECT_FALSE(isDir(ws.root + "absent/tcpcom"));
}

TEST(TcpQueryCli, FilesForASmallGraphByteForByte) {
    // Triangle 0-1-2 and the pendant edge 2-3: at level 2 node 2 has two
    // communities, the triangle (seeded by 0-2, first in its list) and the pendant.
    Workspace ws({{0, 1}, {0, 2}, {1, 2}, {2, 3}});
    std::string qfile = ws.tmp + "/q.txt";
    writeFile(qfile, "2 2\n3 3\n");
    auto r = ws.tcpQuery(qfile);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string csv = readFile(ws.set_dir + ws.name + "_tcp_query.csv");
    std::istringstream lines(csv);
    std::string l1, l2, extra;
    ASSERT_TRUE(std::getline(lines, l1) && std::getline(lines, l2));
    EXPECT_FALSE(std::getline(lines, extra));
    EXPECT_EQ(l1.rfind("2,2,2,", 0), 0u) << l1;
    EXPECT_EQ(l2.rfind("3,3,0,", 0), 0u) << l2;
    std::string com2 = readFile(ws.set_dir + "tcpcom/2.txt");
    EXPECT_TRUE(com2 == "0 2\n0 1\n1 2\n-1\n2 3\n-1\n" || com2 == "0 2\n1 2\n0 1\n-1\n2 3\n-1\n") << com2;
    EXPECT_TRUE(fileExists(ws.set_dir + "tcpcom/3.txt"));
    EXPECT_EQ(readFile(ws.set_dir + "tcpcom/3.txt"), "");
}

}  // namespace
