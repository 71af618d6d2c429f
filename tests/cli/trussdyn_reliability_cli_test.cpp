// trussdyn on bad input, failed writes and files it must not trust, run as a
// user runs it: one row per case, each with the message, the exit status and
// the promise that every file present before the run still holds its content
// (and that no temporary is left behind). Then the kill test: a run killed at
// random moments while it replaces a file leaves the old or the new content.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace truss_test;

namespace {

std::string le32(std::uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// Binary truss file: count, then (u, v, truss) records.
std::string trussBin(const std::vector<std::vector<std::uint32_t>>& recs) {
    std::string s = le32(static_cast<std::uint32_t>(recs.size()));
    for (const auto& r : recs) s += le32(r[0]) + le32(r[1]) + le32(r[2]);
    return s;
}

// Truss index of the clique on 0 .. k-1 (every truss number k).
std::string cliqueIndex(int k, bool header = true) {
    std::ostringstream os;
    if (header) os << k << " " << k * (k - 1) / 2 << "\n";
    for (int u = 0; u < k; ++u)
        for (int v = u + 1; v < k; ++v) os << u << " " << v << " " << k << "\n";
    return os.str();
}

// Every regular file below dir, with its content.
std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files[e.path().string()] = readFile(e.path().string());
    return files;
}

std::size_t temporariesBelow(const std::string& dir) {
    std::size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        n += e.path().filename().string().find(".trussdyn-tmp.") != std::string::npos;
    return n;
}

std::string subst(std::string s, const std::string& P) {
    for (std::size_t at; (at = s.find("{P}")) != std::string::npos;) s.replace(at, 3, P);
    return s;
}

struct Row {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // below P; a trailing "/" makes a folder
    std::vector<std::vector<std::string>> before;            // runs that must succeed first
    std::vector<std::string> args;
    int fileLimitKiB;  // ulimit -f for the run (0: none)
    int status;
    std::string message;  // found in standard error ({P} = the folder)
    std::vector<std::string> absent;  // files the run must not create
};

ProcResult runTrussdyn(const std::string& P, const std::vector<std::string>& args, int limitKiB) {
    std::vector<std::string> argv;
    if (limitKiB > 0) argv = {"/bin/bash", "-c", "ulimit -f " + std::to_string(limitKiB) + " && exec \"$0\" \"$@\""};
    argv.push_back(trussdynBin());
    for (const auto& a : args) argv.push_back(subst(a, P));
    return runProcess(argv, P, {{"TRUSSDYN_DATA_ROOT", P}});
}

void prepare(const std::string& P, const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& f : files) {
        const std::string path = P + f.first;
        if (!f.first.empty() && f.first.back() == '/') {
            fs::create_directories(path);
            continue;
        }
        fs::create_directories(fs::path(path).parent_path());
        writeFile(path, f.second);
    }
}

TEST(TrussdynReliability, RefusalsKeepEveryFile) {
    const std::string k30 = cliqueIndex(30);
    const std::string k5 = cliqueIndex(5);
    const std::string nearLimit(1020, 'x');
    const std::vector<Row> rows = {
        // Replacing a file: a failed write keeps the old one.
        {"dump past a size limit keeps the old dump",
         {{"graph-before.truss", k30}, {"graph.inc", "0\n"}, {"graph_inc.truss", "old dump\n"}}, {}, {"-i", "{P}"}, 1, 1,
         "Cannot Write File: {P}graph_inc.truss: File too large", {}},
        {"conversion past a size limit keeps the old text",
         {{"ds_inc/ds_inc_truss.bin", [] {
               std::vector<std::vector<std::uint32_t>> r;
               for (std::uint32_t u = 0; u < 300; ++u) r.push_back({u, u + 1, 2});
               return trussBin(r);
           }()},
          {"ds_inc/ds_inc_truss.bin_txt", "old text\n"}},
         {}, {"crc_inc", "ds", "0"}, 1, 1, "Cannot Write File: {P}ds_inc/ds_inc_truss.bin_txt: File too large", {}},
        // Appending: a failed append is cut back, both files of a query together.
        {"community block past a size limit is cut back",
         {{"ds/ds_truss.bin", k5}, {"q.txt", "0 3\n"}, {"ds/ds_tcp_query.csv", "0,3,1,0\n"},
          {"ds/tcpcom/0.txt", nearLimit}},
         {{"crc", "ds", "0"}}, {"tcp_query", "ds", "{P}q.txt"}, 1, 1,
         "Cannot Write File: {P}ds/tcpcom/0.txt: File too large", {}},
        {"CSV line past a size limit takes its community block back",
         {{"ds/ds_truss.bin", k5}, {"q.txt", "0 3\n"}, {"ds/ds_tcp_query.csv", nearLimit + "\n"},
          {"ds/tcpcom/0.txt", "0 1\n-1\n"}},
         {{"crc", "ds", "0"}}, {"tcp_query", "ds", "{P}q.txt"}, 1, 1,
         "Cannot Write File: {P}ds/ds_tcp_query.csv: File too large", {}},
        // A target that cannot be created stops crc before the build.
        {"crc checks the index can be created before building",
         {{"ds/ds_truss.bin", k5}}, {}, {"crc", "ds", "0"}, 0, 1, "Cannot Open File: {P}ds/ds_tcp_dy2.bin", {}},
        // A TCP index that no longer fits the truss index.
        {"stale TCP index is refused",
         {{"ds/ds_truss.bin", k5}}, {{"crc", "ds", "0"}, {"/bin/cp", "{P}stale.truss", "{P}ds/ds_truss.bin"}},
         {"crc", "ds", "0"}, 0, 1, "TCP index file {P}ds/ds_tcp_dy2.bin does not fit the loaded graph: ", {}},
        // Impossible truss numbers, in every loader reachable from the command line.
        {"negative truss number", {{"graph-before.truss", "3 1\n0 1 -5\n"}, {"graph.inc", "0\n"}}, {}, {"-i", "{P}"}, 0,
         1, "{P}graph-before.truss: line 2: truss number -5 of edge line 1 is below 2", {"graph_inc.truss"}},
        {"truss number 0", {{"graph-before.truss", "3 1\n1 2 0\n"}, {"graph.del", "0\n"}}, {}, {"-d", "{P}"}, 0, 1,
         "{P}graph-before.truss: line 2: truss number 0 of edge line 1 is below 2", {"graph_del.truss"}},
        {"truss number beyond the degrees", {{"graph-before.truss", "3 1\n0 2 2147483647\n"}, {"graph.inc", "0\n"}}, {},
         {"-i", "{P}"}, 0, 1, "{P}graph-before.truss: line 2: truss number 2147483647 of edge 0 2 exceeds min(degree) + 1 = 2",
         {"graph_inc.truss"}},
        {"truss number beyond the degrees, headerless", {{"graph-before.truss", "0 1 2\n1 2 3\n"}, {"graph.inc", "0\n"}},
         {}, {"-i", "{P}"}, 0, 1, "{P}graph-before.truss: line 2: truss number 3 of edge 1 2 exceeds min(degree) + 1 = 2",
         {"graph_inc.truss"}},
        {"binary truss file, truss number 0", {{"ds_inc/ds_inc_truss.bin", trussBin({{0, 1, 2}, {1, 2, 0}})}}, {},
         {"crc_inc", "ds", "0"}, 0, 1, "{P}ds_inc/ds_inc_truss.bin: byte 16: truss number 0 of edge 1 2 is below 2",
         {"ds_inc/ds_inc_truss.bin_txt"}},
        {"binary truss file, truss number beyond the degrees", {{"ds_inc/ds_inc_truss.bin", trussBin({{0, 1, 7}})}}, {},
         {"crc_inc", "ds", "0"}, 0, 1, "byte 4: truss number 7 of edge 0 1 exceeds min(degree) + 1 = 2",
         {"ds_inc/ds_inc_truss.bin_txt"}},
        // Counts checked against the file before anything is allocated.
        {"binary truss file announcing 10^8 records", {{"ds_inc/ds_inc_truss.bin", le32(100000000)}}, {},
         {"crc_inc", "ds", "0"}, 0, 1,
         "{P}ds_inc/ds_inc_truss.bin: file ends inside a block (1200000000 bytes announced, 0 present)",
         {"ds_inc/ds_inc_truss.bin_txt"}},
        {"binary truss file announcing 2^31 - 1 records", {{"ds_inc/ds_inc_truss.bin", le32(2147483647) + le32(0)}}, {},
         {"crc_inc", "ds", "0"}, 0, 1, "file ends inside a block (25769803764 bytes announced, 4 present)",
         {"ds_inc/ds_inc_truss.bin_txt"}},
        {"header announcing 5*10^7 nodes for one edge", {{"graph-before.truss", "50000000 1\n0 1 2\n"}, {"graph.inc", "0\n"}},
         {}, {"-i", "{P}"}, 0, 1,
         "{P}graph-before.truss: line 1: header: node count 50000000 is more than 1048576 above the node ids the edge "
         "lines use (largest 1)",
         {"graph_inc.truss"}},
        // Folders where files are wanted.
        {"folder as query file", {{"ds/ds_truss.bin", k5}, {"q/", ""}}, {}, {"tcp_query", "ds", "{P}q"}, 0, 1,
         "{P}q: is a directory", {"ds/ds_tcp_query.csv", "ds/ds_tcp_dy2.bin"}},
        {"folder as truss index", {{"graph-before.truss/", ""}, {"graph.inc", "0\n"}}, {}, {"-i", "{P}"}, 0, 1,
         "trussdyn -i: truss index {P}graph-before.truss is a directory", {"graph_inc.truss"}},
        {"folder as update list", {{"graph-before.truss", k5}, {"graph.del/", ""}}, {}, {"-d", "{P}"}, 0, 1,
         "trussdyn -d: deletion list {P}graph.del is a directory", {"graph_del.truss"}},
        {"folder as binary truss file", {{"ds_inc/ds_inc_truss.bin/", ""}}, {}, {"crc_inc", "ds", "0"}, 0, 1,
         "binary truss file {P}ds_inc/ds_inc_truss.bin is a directory", {}},
        // Offsets that take an id outside 0 .. 2^31 - 1.
        {"offset INT_MAX", {{"ds_inc/ds_inc_truss.bin", trussBin({{0, 1, 2}})}, {"ds_inc/ds_inc_truss.bin_txt", "old\n"}},
         {}, {"crc_inc", "ds", "2147483647"}, 0, 1,
         "{P}ds_inc/ds_inc_truss.bin: offset 2147483647 takes node id 1 to 2147483648, outside 0 .. 2147483647", {}},
        {"offset -5", {{"ds_del/ds_del_truss.bin", trussBin({{3, 1, 2}})}}, {}, {"crc_del", "ds", "-5"}, 0, 1,
         "offset -5 takes node id 1 to -4, outside 0 .. 2147483647", {"ds_del/ds_del_truss.bin_txt"}},
        // Trailing bytes.
        {"binary truss file with trailing bytes", {{"ds_inc/ds_inc_truss.bin", trussBin({{0, 1, 2}}) + "xy"}}, {},
         {"crc_inc", "ds", "0"}, 0, 1, "{P}ds_inc/ds_inc_truss.bin: byte 16: 2 trailing bytes after the records",
         {"ds_inc/ds_inc_truss.bin_txt"}},
        // Control bytes of bad input are shown escaped.
        {"control bytes escaped", {{"graph-before.truss", "3 1\n0 \x1b[31m 2\n"}, {"graph.inc", "0\n"}}, {},
         {"-i", "{P}"}, 0, 1, "second endpoint of edge line 1 is not an integer: \"\\x1b[31m\"", {"graph_inc.truss"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string P = makeTempDir() + "/";
        prepare(P, row.files);
        // The same nodes as K5 with other truss numbers: K5 without edge 3-4.
        writeFile(P + "stale.truss", "5 9\n0 1 4\n0 2 4\n0 3 4\n1 2 4\n1 3 4\n2 3 4\n0 4 4\n1 4 4\n2 4 4\n");
        const bool beforeBuilding = std::string(row.name).find("before building") != std::string::npos;
        // An index path that cannot be created, whoever runs the test (root
        // writes into read-only folders): a link into a missing folder.
        if (beforeBuilding) {
            ASSERT_EQ(symlink("/nonexistent-folder/index", (P + "ds/ds_tcp_dy2.bin").c_str()), 0);
        }
        for (const auto& b : row.before) {
            ProcResult r = b[0][0] == '/' ? runProcess({b[0], subst(b[1], P), subst(b[2], P)})
                                          : runTrussdyn(P, b, 0);
            ASSERT_EQ(r.status, 0) << r.err;
        }
        const auto before = snapshot(P);
        const ProcResult r = runTrussdyn(P, row.args, row.fileLimitKiB);
        EXPECT_EQ(r.status, row.status) << r.err;
        const std::string want = subst(row.message, P);
        // One message, the last line of standard error.
        ASSERT_FALSE(r.err.empty());
        const std::size_t lastStart = r.err.rfind('\n', r.err.size() - 2);
        const std::string last = r.err.substr(lastStart == std::string::npos ? 0 : lastStart + 1);
        EXPECT_NE(last.find(want), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
        const auto after = snapshot(P);
        for (const auto& f : before) {
            auto it = after.find(f.first);
            ASSERT_NE(it, after.end()) << f.first;
            EXPECT_EQ(it->second, f.second) << f.first;
        }
        EXPECT_EQ(after.size(), before.size()) << "a file appeared";
        for (const auto& f : row.absent) EXPECT_FALSE(fileExists(P + f)) << f;
        EXPECT_EQ(temporariesBelow(P), 0u);
        if (beforeBuilding) {
            EXPECT_EQ(r.err.find("BuildTCPGraphInside"), std::string::npos) << r.err;
        }
    }
}

// An index without edges is a graph: trussdecomp writes "1 0" for an empty
// edge list, and a dump of a graph without edges is an empty file.
TEST(TrussdynReliability, EmptyGraphsAreGraphs) {
    const std::string P = makeTempDir() + "/";
    prepare(P, {{"graph-before.truss", "1 0\n"}, {"graph.inc", "0\n"}, {"graph.del", "0\n"}, {"q.txt", "0 2\n"},
                {"ds/ds_truss.bin", "1 0\n"}});
    ProcResult r = runTrussdyn(P, {"-i", "{P}"}, 0);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(P + "graph_inc.truss"), "");
    r = runTrussdyn(P, {"-d", "{P}"}, 0);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(P + "graph_del.truss"), "");
    r = runTrussdyn(P, {"crc", "ds", "0"}, 0);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(P + "ds/ds_tcp_dy2.bin").size(), 24u);  // one node, one empty list
    r = runTrussdyn(P, {"tcp_query", "ds", "{P}q.txt"}, 0);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "read truss-index\ntcp_query: id= 0, k=2, communities=0, edges=0, time(ms)=" +
                         r.out.substr(r.out.rfind('=') + 1));
    EXPECT_EQ(readFile(P + "ds/tcpcom/0.txt"), "");
    // The empty dump feeds back: no nodes, so an empty index file.
    writeFile(P + "ds/ds_truss.bin", "");
    fs::remove(P + "ds/ds_tcp_dy2.bin");
    r = runTrussdyn(P, {"crc", "ds", "0"}, 0);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(P + "ds/ds_tcp_dy2.bin"), "");
}

// The headerless dump of -i/-d is a truss index for the next batch and for crc.
TEST(TrussdynReliability, DumpsChainIntoTheNextBatch) {
    const std::string P = makeTempDir() + "/";
    // K5 minus edge 3-4 (truss 4 on the K4 of 0..3 plus node 4 joined to 0..2).
    prepare(P, {{"a/graph-before.truss",
                 "5 9\n0 1 4\n0 2 4\n0 3 4\n1 2 4\n1 3 4\n2 3 4\n0 4 4\n1 4 4\n2 4 4\n"},
                {"a/graph.inc", "1\n3 4\n"}, {"b/graph.del", "2\n0 1\n3 4\n"}});
    ProcResult r = runTrussdyn(P, {"-i", "{P}a/"}, 0);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(P + "a/graph_inc.truss"), cliqueIndex(5, false));
    fs::copy_file(P + "a/graph_inc.truss", P + "b/graph-before.truss");
    r = runTrussdyn(P, {"-d", "{P}b/"}, 0);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(P + "b/graph_del.truss"), "0 2 3\n0 3 3\n0 4 3\n1 2 3\n1 3 3\n1 4 3\n2 3 3\n2 4 3\n");
    fs::create_directories(P + "ds");
    fs::copy_file(P + "b/graph_del.truss", P + "ds/ds_truss.bin");
    r = runTrussdyn(P, {"crc", "ds", "0"}, 0);
    ASSERT_EQ(r.status, 0) << r.err;
    r = runTrussdyn(P, {"crc", "ds", "0"}, 0);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "< Loading TCP Graph>\n");
}

// Temporaries of runs that died are removed by the next run that replaces the
// same file; a live run's temporary and other names are left alone.
TEST(TrussdynReliability, StaleTemporariesAreRemoved) {
    const std::string P = makeTempDir() + "/";
    prepare(P, {{"graph-before.truss", cliqueIndex(5)}, {"graph.inc", "0\n"}});
    pid_t dead = fork();
    if (dead == 0) _exit(0);
    waitpid(dead, nullptr, 0);
    const std::string stale = P + "graph_inc.truss.trussdyn-tmp." + std::to_string(dead) + ".a1b2c3";
    const std::string live = P + "graph_inc.truss.trussdyn-tmp." + std::to_string(getpid()) + ".a1b2c3";
    const std::string other = P + "graph_inc.truss.tmp.a1b2c3";
    const std::string otherTarget = P + "graph_del.truss.trussdyn-tmp." + std::to_string(dead) + ".a1b2c3";
    for (const auto& f : {stale, live, other, otherTarget}) writeFile(f, "partial");
    ProcResult r = runTrussdyn(P, {"-i", "{P}"}, 0);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fileExists(stale));
    EXPECT_TRUE(fileExists(live));
    EXPECT_TRUE(fileExists(other));
    EXPECT_TRUE(fileExists(otherTarget));
}

// Runs on one data set at once: every community block and CSV line whole.
// Query 0 of a windmill (node 0 in 40000 triangles) has a block of about
// 1.3 MB, more than one write of the buffered writer.
TEST(TrussdynReliability, ConcurrentQueriesDoNotInterleave) {
    const std::string P = makeTempDir() + "/";
    const int T = 40000;
    std::ostringstream idx;
    idx << 2 * T + 1 << " " << 3 * T << "\n";
    for (int i = 0; i < T; ++i)
        idx << "0 " << 2 * i + 1 << " 3\n0 " << 2 * i + 2 << " 3\n" << 2 * i + 1 << " " << 2 * i + 2 << " 3\n";
    prepare(P, {{"ds/ds_truss.bin", idx.str()}, {"q.txt", "0 3\n0 3\n"}, {"one.txt", "0 3\n"}});
    ProcResult r = runTrussdyn(P, {"tcp_query", "ds", "{P}one.txt"}, 0);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string block = readFile(P + "ds/tcpcom/0.txt");
    ASSERT_GT(block.size(), std::size_t{1} << 20);
    fs::remove(P + "ds/tcpcom/0.txt");
    fs::remove(P + "ds/ds_tcp_query.csv");
    const int runs = 3;
    std::vector<std::thread> threads;
    std::vector<int> status(runs, -1);
    for (int i = 0; i < runs; ++i)
        threads.emplace_back([&, i] { status[i] = runTrussdyn(P, {"tcp_query", "ds", "{P}q.txt"}, 0).status; });
    for (auto& t : threads) t.join();
    for (int s : status) EXPECT_EQ(s, 0);
    std::string all;
    for (int i = 0; i < 2 * runs; ++i) all += block;
    EXPECT_TRUE(readFile(P + "ds/tcpcom/0.txt") == all) << "community blocks interleaved";
    std::istringstream csv(readFile(P + "ds/ds_tcp_query.csv"));
    int lines = 0;
    for (std::string l; std::getline(csv, l); ++lines) EXPECT_EQ(l.rfind("0,3,40000,", 0), 0u) << l;
    EXPECT_EQ(lines, 2 * runs);
}

// A child replacing a large file is killed by SIGKILL at random moments:
// afterwards the target holds the old complete content or the new one, and
// the next run removes what the killed one left.
TEST(TrussdynReliability, KilledWritersLeaveOldOrNewContent) {
    const std::string P = makeTempDir() + "/";
    const int k = heavy() ? 300 : 160;
    prepare(P, {{"graph-before.truss", cliqueIndex(k)}, {"graph.inc", "0\n"}, {"ds/ds_truss.bin", cliqueIndex(k)}});
    // The new contents, from runs that are not killed.
    ASSERT_EQ(runTrussdyn(P, {"-i", "{P}"}, 0).status, 0);
    const std::string newDump = readFile(P + "graph_inc.truss");
    ASSERT_EQ(runTrussdyn(P, {"crc", "ds", "0"}, 0).status, 0);
    const std::string newIndex = readFile(P + "ds/ds_tcp_dy2.bin");
    struct Target {
        std::vector<std::string> args;
        std::string path, fresh;
    };
    const std::vector<Target> targets = {{{"-i", P}, P + "graph_inc.truss", newDump},
                                         {{"crc", "ds", "0"}, P + "ds/ds_tcp_dy2.bin", newIndex}};
    for (const Target& t : targets) {
        // How long an uninterrupted run takes, to spread the kills over it.
        fs::remove(t.path);
        auto t0 = std::chrono::steady_clock::now();
        ASSERT_EQ(runTrussdyn(P, t.args, 0).status, 0);
        const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
        const int seeds = heavy() ? 40 : 12;
        int oldSeen = 0, newSeen = 0;
        for (int seed = 1; seed <= seeds; ++seed) {
            SCOPED_TRACE(t.path + " seed " + std::to_string(seed));
            const std::string old = "old content " + std::to_string(seed) + "\n";
            if (t.path.find("tcp_dy2") != std::string::npos) fs::remove(t.path);  // crc writes only a missing index
            else writeFile(t.path, old);
            std::mt19937 rng(static_cast<unsigned>(seed));
            const long delay = static_cast<long>(rng() % static_cast<unsigned>(span.count() + 1));
            pid_t child = fork();
            if (child == 0) {
                setenv("TRUSSDYN_DATA_ROOT", P.c_str(), 1);
                if (chdir(P.c_str()) != 0) _exit(127);
                std::vector<std::string> a{trussdynBin()};
                a.insert(a.end(), t.args.begin(), t.args.end());
                std::vector<char*> argv;
                for (auto& s : a) argv.push_back(&s[0]);
                argv.push_back(nullptr);
                if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(127);
                execv(argv[0], argv.data());
                _exit(127);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(delay));
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            if (!fileExists(t.path)) {
                EXPECT_NE(t.path.find("tcp_dy2"), std::string::npos) << "the old file vanished";
                ++oldSeen;
                continue;
            }
            const std::string got = readFile(t.path);
            const bool isOld = got == old && t.path.find("tcp_dy2") == std::string::npos;
            const bool isNew = got == t.fresh;
            EXPECT_TRUE(isOld || isNew) << "partial content of " << got.size() << " bytes";
            oldSeen += isOld;
            newSeen += isNew;
        }
        // The next run cleans up after the killed ones.
        fs::remove(t.path);
        ASSERT_EQ(runTrussdyn(P, t.args, 0).status, 0);
        EXPECT_EQ(readFile(t.path), t.fresh);
        EXPECT_EQ(temporariesBelow(P), 0u);
        RecordProperty(t.path + " old/new", std::to_string(oldSeen) + "/" + std::to_string(newSeen));
    }
}

}  // namespace
