// trussdyn's update modes as a user runs them: from a truss index written by
// trussdecomp (or, independently, by the peeling oracle) through "-i" / "-d"
// to the headerless output, compared with a fresh decomposition of the
// updated edge list; and every refusal and skip with its message and status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "graph_gen.h"
#include "process.h"
#include "test_support.h"
#include "truss_oracle.h"

using namespace truss_test;

namespace {

using Pair = std::pair<int, int>;
using TrussMap = std::map<Pair, int>;

// Smaller id first, so 3 1 and 1 3 share one key in the maps and sets here.
Pair norm(int u, int v) { return {std::min(u, v), std::max(u, v)}; }

// truss[i] belongs to edges[i], so both lists must have the same length and order. Pairs keep
// their given orientation and order, unlike in headerless().
std::string indexText(int n, const EdgeList& edges, const std::vector<int>& truss) {
    std::ostringstream os;
    os << n << " " << edges.size() << "\n";
    for (std::size_t i = 0; i < edges.size(); ++i) os << edges[i].first << " " << edges[i].second << " " << truss[i] << "\n";
    return os.str();
}

// The headerless form trussdyn writes: u < v, lines sorted.
std::string headerless(const TrussMap& t) {
    std::ostringstream os;
    // The map iterates by u and then v as numbers, so 2 7 comes before 10 3. The tests compare
    // this text byte for byte with the program's output file, which makes order and spacing part
    // of the check.
    for (const auto& kv : t) os << kv.first.first << " " << kv.first.second << " " << kv.second << "\n";
    return os.str();
}

TrussMap oracleMap(int n, const EdgeList& edges) {
    const std::vector<int> t = trussOracle(n, edges);
    TrussMap m;
    for (std::size_t i = 0; i < edges.size(); ++i) m[norm(edges[i].first, edges[i].second)] = t[i];
    return m;
}

// Parses a truss index with header; false when it is not one.
bool parseIndex(const std::string& text, int& n, TrussMap& out) {
    // On a false return n may already be set and out keeps the records read so far. Entries that
    // out held before are not cleared either, so callers pass an empty map and use the results
    // only on true.
    std::istringstream in(text);
    long long m;
    if (!(in >> n >> m)) return false;
    for (long long i = 0; i < m; ++i) {
        int u, v, t;
        if (!(in >> u >> v >> t)) return false;
        out[norm(u, v)] = t;
    }
    return true;
}

// trussdecomp on an edge list, in its own folder; false when the program is
// not usable in this build.
bool trussdecompIndex(const EdgeList& edges, std::string& indexOut) {
    const std::string dir = makeTempDir() + "/";
    writeEdgeList(dir + "graph.txt", edges);
    const ProcResult r = runProcess({trussdecompBin(), dir});
    if (r.status != 0 || !fileExists(dir + "graph-before.truss")) return false;
    indexOut = readFile(dir + "graph-before.truss");
    return true;
}

// The announced count is separate from the number of pairs so that a test can write a header that
// disagrees: SelfTest passes list.size() + 1 to provoke a refusal.
std::string listText(int announced, const EdgeList& pairs) {
    std::ostringstream os;
    os << announced << "\n";
    for (const auto& p : pairs) os << p.first << " " << p.second << "\n";
    return os.str();
}

ProcResult trussdyn(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
    std::vector<std::string> argv{trussdynBin()};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProcess(argv, "", env);
}

// "Total Time: <number>ms, Avg Time: <number>ms, <count> edges have updated the trussness.\n"
bool isTimingLine(const std::string& s) {
    // Both helpers move at only over text they accept, so chained calls walk along the string.
    // number takes the longest run of allowed characters and fails on an empty run: in "1.5ms" it
    // takes "1.5" and stops at the m. strchr also finds the terminating zero of chars, hence the
    // extra test for '\0'.
    auto number = [&](std::size_t& at, const char* chars) {
        const std::size_t from = at;
        while (at < s.size() && std::strchr(chars, s[at]) && s[at] != '\0') ++at;
        return at > from;
    };
    auto lit = [&](std::size_t& at, const std::string& t) {
        if (s.compare(at, t.size(), t) != 0) return false;
        at += t.size();
        return true;
    };
    std::size_t at = 0;
    // The letters of "inf" and "nan" are accepted beside digits and exponents. This tests
    // characters and does not parse, so "1-2" would pass as well.
    const char* num = "0123456789.e+-infa";
    // The order of the calls is the order of the text, since && evaluates left to right; the last
    // comparison rejects anything printed after the timing line.
    return lit(at, "Total Time: ") && number(at, num) && lit(at, "ms, Avg Time: ") && number(at, num) &&
           lit(at, "ms, ") && number(at, "0123456789") && lit(at, " edges have updated the trussness.\n") &&
           at == s.size();
}

// Random insertion pairs (half closing triangles) and deletion pairs.
EdgeList randomInsertions(int n, const EdgeList& edges, int count, std::uint64_t seed) {
    std::set<Pair> have;
    // adj is indexed by node id, so the endpoints in edges must lie in [0, n). It is filled from
    // the original edges alone: accepted pairs enter have but not adj.
    std::vector<std::vector<int>> adj(static_cast<std::size_t>(n));
    for (const auto& e : edges) {
        have.insert(norm(e.first, e.second));
        adj[e.first].push_back(e.second);
        adj[e.second].push_back(e.first);
    }
    Rng rng(seed);
    EdgeList out;
    // Rejected draws are not counted, so the graph must lack at least count pairs, or the loop
    // does not end.
    while (static_cast<int>(out.size()) < count) {
        int u, v;
        // From an edge a b and a neighbour v of b, the candidate a v closes the triangle a b v.
        // adj[b] holds at least a, so below() gets a bound above zero; drawing v = a gives u == v
        // and is rejected below.
        if (rng.below(2) && !edges.empty()) {
            const auto e = edges[rng.below(edges.size())];
            u = e.first;
            const auto& nw = adj[e.second];
            v = nw[rng.below(nw.size())];
        } else {
            u = static_cast<int>(rng.below(n));
            v = static_cast<int>(rng.below(n));
        }
        // The batch stays free of loops, existing edges and repeats. runUpdate needs that, because
        // a skip warning would break its exact stderr check.
        if (u == v || have.count(norm(u, v))) continue;
        have.insert(norm(u, v));
        out.emplace_back(u, v);
    }
    return out;
}

// n must exceed the largest id in edges, since it goes into the index header, the oracle and
// randomInsertions. For rmat it has to match the scale: 8 means 2^8 = 256 nodes.
struct EndToEnd {
    const char* kind;
    int n;
    EdgeList edges;
};

std::vector<EndToEnd> endToEndCases() {
    return {{"cliqueRich", 120, cliqueRich(120, 14, 9, 5)},
            {"prefAttachment", 150, prefAttachment(150, 5, 6)},
            {"rmat", 256, rmat(8, 8, 7)}};
}

// Runs "-i" (insert) or "-d" (delete) on prefix dir with the given index text
// and list; returns the output file's text after checking status and lines.
std::string runUpdate(bool insert, const std::string& dir, const std::string& index, const EdgeList& pairs) {
    // dir must end in a slash, because file names are appended straight to it and the program
    // receives the same string as its prefix.
    writeFile(dir + "graph-before.truss", index);
    writeFile(dir + (insert ? "graph.inc" : "graph.del"), listText(static_cast<int>(pairs.size()), pairs));
    const ProcResult r = trussdyn({insert ? "-i" : "-d", dir});
    // EXPECT and not ASSERT: the fatal form returns without a value, which does not compile in a
    // function that returns a string.
    EXPECT_EQ(r.status, 0) << r.err;
    if (insert) {
        // Comparing the whole of stderr also catches skip warnings, so the pairs must be absent
        // from the index for an insertion and present in it for a deletion.
        EXPECT_EQ(r.err, "loading new edges\n");
        EXPECT_EQ(r.out.rfind("read truss-index\ninserting...\n", 0), 0u) << r.out;
        // substr throws when its start lies past the end; min() turns output that is too short
        // into an empty string, which isTimingLine rejects as an ordinary failure.
        EXPECT_TRUE(isTimingLine(r.out.substr(std::min(r.out.size(), std::string("read truss-index\ninserting...\n").size()))))
            << r.out;
    } else {
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind("read truss-index\ndeletion INPUT end\n", 0), 0u) << r.out;
        EXPECT_TRUE(isTimingLine(r.out.substr(std::min(r.out.size(), std::string("read truss-index\ndeletion INPUT end\n").size()))))
            << r.out;
    }
    const std::string out = dir + (insert ? "graph_inc.truss" : "graph_del.truss");
    EXPECT_TRUE(fileExists(out));
    // A missing output file yields an empty text, so the caller's comparison fails as well and no
    // absent file is read.
    return fileExists(out) ? readFile(out) : std::string();
}

}  // namespace

// Oracle-written index in, oracle of the updated graph out.
TEST(TrussdynUpdateCli, InsertAndDeleteMatchRecomputation) {
    int c = 0;
    for (const EndToEnd& ec : endToEndCases()) {
        SCOPED_TRACE(ec.kind);
        const std::vector<int> truss = trussOracle(ec.n, ec.edges);
        const std::string index = indexText(ec.n, ec.edges, truss);

        const EdgeList inc = randomInsertions(ec.n, ec.edges, 60, 100 + c);
        EdgeList grown = ec.edges;
        grown.insert(grown.end(), inc.begin(), inc.end());
        // Insertion and deletion start from the same index, each in a folder of its own, so
        // neither result feeds the other.
        EXPECT_EQ(runUpdate(true, makeTempDir() + "/", index, inc), headerless(oracleMap(ec.n, grown)));

        Rng rng(200 + c);
        EdgeList dels, kept;
        // About one edge in five goes to dels and the rest to kept, so kept is exactly the graph
        // that the deletion should leave.
        for (const auto& e : ec.edges) (rng.below(5) == 0 ? dels : kept).push_back(e);
        // About half of the deletions are written the other way round from the index, so an edge
        // has to be found whichever endpoint comes first.
        for (auto& d : dels)
            if (rng.below(2)) std::swap(d.first, d.second);
        EXPECT_EQ(runUpdate(false, makeTempDir() + "/", index, dels), headerless(oracleMap(ec.n, kept)));
        ++c;
    }
}

// The hand-off from trussdecomp: its index in, compared with trussdecomp run
// on the updated edge list.
TEST(TrussdynUpdateCli, FromTrussdecompOutput) {
    std::string probe;
    // The triangle is a probe: if trussdecomp cannot handle it the test is skipped, whereas
    // trouble with the larger graphs below counts as a failure through ASSERT_TRUE.
    if (!trussdecompIndex({{0, 1}, {1, 2}, {0, 2}}, probe)) GTEST_SKIP() << "trussdecomp not usable in this build";
    int c = 0;
    for (const EndToEnd& ec : endToEndCases()) {
        SCOPED_TRACE(ec.kind);
        std::string index;
        ASSERT_TRUE(trussdecompIndex(ec.edges, index));
        int n = 0;
        TrussMap before;
        ASSERT_TRUE(parseIndex(index, n, before));

        // n is the header value that trussdecomp wrote, not ec.n, so the insertion draws stay
        // among the nodes the index declares.
        const EdgeList inc = randomInsertions(n, ec.edges, 50, 300 + c);
        EdgeList grown = ec.edges;
        grown.insert(grown.end(), inc.begin(), inc.end());
        std::string after;
        ASSERT_TRUE(trussdecompIndex(grown, after));
        int n2 = 0;
        TrussMap want;
        ASSERT_TRUE(parseIndex(after, n2, want));
        // headerless() rewrites trussdecomp's answer without a header and in sorted order, so its
        // own line order and orientation do not affect the comparison.
        EXPECT_EQ(runUpdate(true, makeTempDir() + "/", index, inc), headerless(want));

        Rng rng(400 + c);
        EdgeList dels, kept;
        for (const auto& e : ec.edges) (rng.below(4) == 0 ? dels : kept).push_back(e);
        std::string afterDel;
        ASSERT_TRUE(trussdecompIndex(kept, afterDel));
        TrussMap wantDel;
        ASSERT_TRUE(parseIndex(afterDel, n2, wantDel));
        EXPECT_EQ(runUpdate(false, makeTempDir() + "/", index, dels), headerless(wantDel));
        ++c;
    }
}

// ---------------------------------------------------------------- refusals

namespace {

// A triangle 0-1-2 plus a pendant 2-3 on 5 nodes (node 4 isolated).
const char kSmallIndex[] = "5 4\n0 1 3\n1 2 3\n0 2 3\n2 3 2\n";

// Lowest byte first, built by shifting, so the result does not depend on the byte order of the
// machine running the test: 6 gives the bytes 6, 0, 0, 0.
std::string le32(std::uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}
std::string le64(std::uint64_t v) {
    std::string s(8, '\0');
    for (int i = 0; i < 8; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// Rows are filled by position, so inserting a field in the middle shifts the values of the rows
// below. An empty list means that nothing is checked for that field.
struct StopRow {
    const char* name;
    std::vector<std::string> args;               // "{P}" is replaced by the prefix, "{R}" by the data root
    std::map<std::string, std::string> files;    // relative to the prefix folder
    int status;
    // The order matters when status is not 0: for status 2 the first entry must appear in the
    // first line of stderr, for other statuses the last entry must appear in the last line.
    std::vector<std::string> errHas;             // substrings of stderr
    std::vector<std::string> outHas;             // substrings of stdout
    std::vector<std::string> absent;             // files that must not exist afterwards
    std::vector<std::string> present;            // files that must exist afterwards
};

std::string subst(std::string s, const std::string& P, const std::string& R) {
    for (auto [key, val] : {std::pair<std::string, std::string>{"{P}", P}, {"{R}", R}}) {
        // The search resumes behind the inserted text, so a value that itself contains the key is
        // not replaced again and the loop ends.
        for (std::size_t at = s.find(key); at != std::string::npos; at = s.find(key, at + val.size()))
            s.replace(at, key.size(), val);
    }
    return s;
}

}  // namespace

TEST(TrussdynUpdateCli, StopsAndSkips) {
    // A binary graph file of the triangle 0-1-2, truss 3: rows of (u, v, weight).
    std::string tcpAux = le32(6);
    for (auto [u, v] : std::vector<Pair>{{0, 1}, {0, 2}, {1, 0}, {1, 2}, {2, 0}, {2, 1}})
        tcpAux += le32(u) + le32(v) + le32(3);
    // Four offsets serve three nodes and say where the rows of each u begin: 0 for node 0, 2 for
    // node 1, 4 for node 2. The last one, 6, is the row count and closes the range of node 2.
    tcpAux += le32(4) + le64(0) + le64(2) + le64(4) + le64(6);
    // A binary truss file with two records: (1, 0, 3) and (2, 1, 2).
    const std::string trussBin = le32(2) + le32(1) + le32(0) + le32(2) + le32(2) + le32(1) + le32(2);

    // The expected update counts follow from applying the pairs to kSmallIndex in turn. Insertion
    // skips: 0 3 is added and lifts 2 3 to 3, two changes; 1 3 then completes a clique on nodes 0
    // to 3, six changes, 8 together. Deletion skips: 2 3 goes, one change; 1 0 goes while 1 2 and
    // 0 2 fall to 2, three changes, 4 together. That list announces 7 but holds 4 pairs, and the
    // summary counts the 4. For the impossible truss number, node 0 has degree 1, so the bound is
    // 1 + 1 = 2.
    const std::vector<StopRow> rows = {
        {"unknown mode word", {"-x"}, {}, 2, {"trussdyn: unknown mode \"-x\"", "usage: trussdyn"}, {}, {}, {}},
        {"help", {"--help"}, {}, 0, {}, {"usage: trussdyn", "selftest"}, {}, {}},
        {"no arguments print the usage", {}, {}, 2, {"trussdyn: no mode given", "usage: trussdyn MODE"}, {}, {}, {}},
        {"update_tcp without its list", {"update_tcp", "ds", "0"}, {{"ds/ds_truss.bin", kSmallIndex}}, 1,
         {"trussdyn update_tcp: update list not found: {R}ds/graph.inc"}, {}, {"ds_inc", "ds/ds_tcp_dy2.bin"}, {}},
        {"update_tcp_dy without a data set", {"update_tcp_dy"}, {}, 2, {"update_tcp_dy: missing arguments"}, {}, {}, {}},
        {"delete_tcp default offset 0", {"delete_tcp", "ds"}, {{"ds/ds_truss.bin", kSmallIndex}, {"ds/graph.del", "1\n0 1\n"}}, 0,
         {}, {"deletion INPUT end\n", "delete_tcp: {R}ds_del/ written: 1 of 1 pairs applied"}, {},
         {"ds_del/ds_del_truss.bin", "ds_del/ds_del_tcp_dy2.bin", "ds/ds_tcp_dy2.bin"}},
        {"delete_tcp_dy without anything", {"delete_tcp_dy", "ds", "0"}, {}, 1,
         {"trussdyn delete_tcp_dy: update list not found: {R}ds/graph.del"}, {}, {}, {}},
        {"delete_tcp_dy from the binary graph file", {"delete_tcp_dy", "ds", "0"},
         {{"ds/ds_tcp.bin_aux", tcpAux}, {"ds/graph.del", "1\n0 1\n"}}, 0, {}, {"deletion INPUT end\n"},
         {"dsgraph_del.truss"}, {"ds_del/ds_del_truss.bin", "ds_del/ds_del_tcp_dy2.bin"}},
        {"-i offset 1", {"-i", "{P}", "1"}, {}, 1, {"trussdyn -i: offset must be 0, got 1"}, {}, {}, {}},
        {"-d offset 2", {"-d", "{P}", "2"}, {}, 1, {"trussdyn -d: offset must be 0, got 2"}, {}, {}, {}},
        {"offset not a number", {"-i", "{P}", "x"}, {}, 2, {"-i: offset is not an integer: \"x\""}, {}, {}, {}},
        {"too many arguments", {"-i", "{P}", "0", "1", "2"}, {}, 2, {"-i: too many arguments"}, {}, {}, {}},
        {"-i missing list", {"-i", "{P}"}, {{"graph-before.truss", kSmallIndex}}, 1, {"Cannot Open File: {P}graph.inc"},
         {}, {"graph_inc.truss"}, {}},
        {"-i missing truss index", {"-i", "{P}"}, {{"graph.inc", "1\n0 4\n"}}, 1,
         {"trussdyn -i: truss index not found: {P}graph-before.truss"}, {}, {"graph_inc.truss"}, {}},
        {"-d missing truss index", {"-d", "{P}"}, {{"graph.del", "1\n0 1\n"}}, 1,
         {"trussdyn -d: truss index not found: {P}graph-before.truss"}, {}, {"graph_del.truss"}, {}},
        {"-d missing list", {"-d", "{P}"}, {{"graph-before.truss", kSmallIndex}}, 1,
         {"trussdyn -d: deletion list not found: {P}graph.del"}, {}, {"graph_del.truss"}, {}},
        {"token not an integer", {"-i", "{P}"}, {{"graph-before.truss", kSmallIndex}, {"graph.inc", "2\n0 4\n1 x\n"}}, 1,
         {"trussdyn -i: {P}graph.inc: line 3: node id is not an integer: \"x\""}, {}, {"graph_inc.truss"}, {}},
        {"missing partner", {"-d", "{P}"}, {{"graph-before.truss", kSmallIndex}, {"graph.del", "2\n0 1\n2\n"}}, 1,
         {"trussdyn -d: {P}graph.del: line 3: node id 2 has no partner"}, {}, {"graph_del.truss"}, {}},
        {"new node ids grow the graph", {"-i", "{P}"}, {{"graph-before.truss", kSmallIndex}, {"graph.inc", "2\n0 4\n3 5\n"}}, 0,
         {}, {"inserting...\n"}, {}, {"graph_inc.truss"}},
        {"node id beyond the bound", {"-i", "{P}"},
         {{"graph-before.truss", kSmallIndex}, {"graph.inc", "2\n0 4\n3 2147483647\n"}}, 1,
         {"trussdyn -i: {P}graph.inc: line 3: node id 2147483647 cannot be held: the largest node id a graph can hold is "
          "2147483646"},
         {}, {"graph_inc.truss"}, {}},
        {"negative node id", {"-i", "{P}"}, {{"graph-before.truss", kSmallIndex}, {"graph.inc", "1\n-1 2\n"}}, 1,
         {"line 2: node id is negative: -1"}, {}, {"graph_inc.truss"}, {}},
        {"empty list file", {"-i", "{P}"}, {{"graph-before.truss", kSmallIndex}, {"graph.inc", ""}}, 1,
         {"trussdyn -i: {P}graph.inc: empty file"}, {}, {"graph_inc.truss"}, {}},
        {"insertion skips",
         {"-i", "{P}"},
         {{"graph-before.truss", kSmallIndex}, {"graph.inc", "5\n3 3\n1 0\n0 3\n3 0\n1 3\n"}},
         0,
         {"{P}graph.inc: line 2: warning: self-loop 3 3, skipped\n",
          "{P}graph.inc: line 3: warning: edge 1 0 is already in the graph, skipped\n",
          "{P}graph.inc: line 5: warning: pair 3 0 repeats line 4, skipped\n", "trussdyn -i: 3 of 5 pairs skipped\n"},
         {"inserting...\n", "ms, 8 edges have updated the trussness.\n"},
         {},
         {"graph_inc.truss"}},
        {"deletion skips",
         {"-d", "{P}"},
         {{"graph-before.truss", kSmallIndex}, {"graph.del", "7\n0 4\n2 3\n3 2\n1 0\n"}},
         0,
         {"{P}graph.del: line 2: warning: edge 0 4 is not in the graph, skipped\n",
          "{P}graph.del: line 4: warning: pair 3 2 repeats line 3, skipped\n", "trussdyn -d: 2 of 4 pairs skipped\n"},
         {"deletion INPUT end\n", "ms, 4 edges have updated the trussness.\n"},
         {},
         {"graph_del.truss"}},
        {"announced 0 still inserts every pair", {"-i", "{P}"}, {{"graph-before.truss", kSmallIndex}, {"graph.inc", "0\n0 4\n3 4\n"}}, 0,
         {}, {"ms, 2 edges have updated the trussness.\n"}, {}, {"graph_inc.truss"}},
        {"impossible truss number stops a deletion before any update", {"-d", "{P}"},
         {{"graph-before.truss", "3 2\n0 1 2000000000\n1 2 2\n"}, {"graph.del", "1\n0 1\n"}}, 1,
         {"{P}graph-before.truss: line 2: truss number 2000000000 of edge 0 1 exceeds min(degree) + 1 = 2"}, {},
         {"graph_del.truss"}, {}},
        {"empty insertion batch", {"-i", "{P}"}, {{"graph-before.truss", kSmallIndex}, {"graph.inc", "0\n"}}, 0, {},
         {"Avg Time: 0ms, 0 edges have updated the trussness.\n"}, {}, {"graph_inc.truss"}},
        {"crc_inc missing offset", {"crc_inc", "ds"}, {}, 2, {"crc_inc: missing arguments", "usage: trussdyn"}, {}, {}, {}},
        {"crc_del missing everything", {"crc_del"}, {}, 2, {"crc_del: missing arguments"}, {}, {}, {}},
        {"crc_inc missing file", {"crc_inc", "ds", "5"}, {}, 1,
         {"crc_inc {R}ds_inc/ds_inc_truss.bin\n", "trussdyn crc_inc: binary truss file not found: {R}ds_inc/ds_inc_truss.bin"},
         {}, {}, {}},
        {"crc_inc converts with offset", {"crc_inc", "ds", "5"}, {{"ds_inc/ds_inc_truss.bin", trussBin}}, 0,
         {"crc_inc {R}ds_inc/ds_inc_truss.bin\n"}, {}, {}, {"ds_inc/ds_inc_truss.bin_txt"}},
    };

    for (const StopRow& row : rows) {
        SCOPED_TRACE(row.name);
        // The prefix folder doubles as the data root, so "ds" names live in it.
        const std::string P = makeTempDir() + "/";
        for (const auto& f : row.files) {
            const std::string path = P + f.first;
            const std::size_t slash = path.rfind('/');
            // Files such as ds/graph.del need their folder first. P ends in a slash, so rfind
            // finds one even for a plain file name.
            runProcess({"/bin/mkdir", "-p", path.substr(0, slash)});
            writeFile(path, f.second);
        }
        std::vector<std::string> args;
        for (const auto& a : row.args) args.push_back(subst(a, P, P));
        // Update modes with the prefix "ds" resolve it against the working folder.
        std::vector<std::string> argv{trussdynBin()};
        argv.insert(argv.end(), args.begin(), args.end());
        const ProcResult r = runProcess(argv, P, {{"TRUSSDYN_DATA_ROOT", P}});
        EXPECT_EQ(r.status, row.status) << "stderr: " << r.err << "\nstdout: " << r.out;
        for (const auto& s : row.errHas) EXPECT_NE(r.err.find(subst(s, P, P)), std::string::npos) << r.err;
        for (const auto& s : row.outHas) EXPECT_NE(r.out.find(subst(s, P, P)), std::string::npos) << r.out;
        for (const auto& f : row.absent) EXPECT_FALSE(fileExists(P + f)) << f;
        for (const auto& f : row.present) EXPECT_TRUE(fileExists(P + f)) << f;
        if (row.status != 0 && !row.errHas.empty()) {
            // One message per stop: a usage error leads with it, any other stop
            // ends stderr with it.
            std::vector<std::string> lines;
            std::istringstream es(r.err);
            for (std::string l; std::getline(es, l);) lines.push_back(l);
            // Fatal, because front() and back() on an empty vector are undefined.
            ASSERT_FALSE(lines.empty());
            // getline drops the newline, so the errHas entry chosen here must not contain one. The
            // reference keeps the string returned by subst() alive until the end of the block.
            const std::string& want = subst(row.status == 2 ? row.errHas.front() : row.errHas.back(), P, P);
            const std::string& line = row.status == 2 ? lines.front() : lines.back();
            EXPECT_NE(line.find(want), std::string::npos) << r.err;
        }
    }
}

// The skipped pairs leave a correct result: the output equals the oracle on
// the graph with the valid pairs applied, and a conversion writes its text.
TEST(TrussdynUpdateCli, SkippedPairsAndConversionOutput) {
    const std::string P = makeTempDir() + "/";
    writeFile(P + "graph-before.truss", kSmallIndex);
    writeFile(P + "graph.inc", "5\n3 3\n1 0\n0 3\n3 0\n1 3\n");
    ASSERT_EQ(trussdyn({"-i", P}).status, 0);
    // Of the five listed pairs 0 3 and 1 3 remain, which makes nodes 0 to 3 a complete graph whose
    // six edges have truss 4.
    EXPECT_EQ(readFile(P + "graph_inc.truss"), headerless(oracleMap(5, {{0, 1}, {1, 2}, {0, 2}, {2, 3}, {0, 3}, {1, 3}})));

    // New nodes 5 and 6: a triangle 2-3-5 and a pendant 6-4.
    writeFile(P + "graph.inc", "3\n3 5\n2 5\n6 4\n");
    // This run reads graph-before.truss again, not the first run's output, so 0 3 and 1 3 are
    // absent from the expected graph. Id 6 makes the oracle's node count 7, although the index
    // header says 5.
    ASSERT_EQ(trussdyn({"-i", P}).status, 0);
    EXPECT_EQ(readFile(P + "graph_inc.truss"),
              headerless(oracleMap(7, {{0, 1}, {1, 2}, {0, 2}, {2, 3}, {3, 5}, {2, 5}, {6, 4}})));

    // The count 2, then the records (1, 0, 2) and (2, 1, 2).
    const std::string trussBin = le32(2) + le32(1) + le32(0) + le32(2) + le32(2) + le32(1) + le32(2);
    runProcess({"/bin/mkdir", "-p", P + "ds_del"});
    writeFile(P + "ds_del/ds_del_truss.bin", trussBin);
    // The data root is passed without its trailing slash here and with one in StopsAndSkips, so
    // both spellings are exercised.
    const ProcResult r = runProcess({trussdynBin(), "crc_del", "ds", "5"}, "", {{"TRUSSDYN_DATA_ROOT", P.substr(0, P.size() - 1)}});
    EXPECT_EQ(r.status, 0) << r.err;
    // The offset 5 is added to both node ids and the smaller is written first: 1 0 becomes 5 6 and
    // 2 1 becomes 6 7. The truss number is not shifted.
    EXPECT_EQ(readFile(P + "ds_del/ds_del_truss.bin_txt"), "5 6 2\n6 7 2\n");
}

// The self-test: delete the listed edges, insert them again, compare with the
// reference answers in the Check format.
TEST(TrussdynUpdateCli, SelfTest) {
    const EdgeList edges = cliqueRich(60, 8, 7, 9);
    const int n = 60;
    const std::vector<int> truss = trussOracle(n, edges);
    const std::string D = makeTempDir() + "/";
    writeFile(D + "graph.truss", indexText(n, edges, truss));
    EdgeList list;
    // Unlike the pairs of an -i list, these must already be in the graph, because the self-test
    // deletes them first.
    for (std::size_t i = 0; i < edges.size(); i += 4) list.push_back(edges[i]);
    writeFile(D + "graph.inc", listText(static_cast<int>(list.size()), list));
    std::ostringstream ref;
    ref << n << " " << edges.size() << " " << edges.size() << "\n";
    // Reference lines hold the endpoints swapped and the truss number less 2, so an edge with
    // truss 3 is written as 1.
    for (std::size_t i = 0; i < edges.size(); ++i) ref << edges[i].second << " " << edges[i].first << " " << truss[i] - 2 << "\n";
    writeFile(D + "graph.check", ref.str());

    ProcResult r = trussdyn({"selftest", D});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string head = "ktruss file: " + D + "graph.truss\ninc file: " + D + "graph.inc\nread truss-index\n" +
                             "loading new edges from " + D + "graph.inc\n" + std::to_string(list.size()) +
                             "\n# of inc edges: " + std::to_string(list.size()) + "\n";
    EXPECT_EQ(r.out.rfind(head, 0), 0u) << r.out;
    EXPECT_NE(r.out.find("removal takes "), std::string::npos);
    EXPECT_NE(r.out.find("insertion takes "), std::string::npos);
    EXPECT_NE(r.out.find("testing.\npassed.\ntest passed.\n"), std::string::npos) << r.out;

    // A wrong reference answer fails the self-test.
    std::string bad = ref.str();
    // The text ends in a newline, so size() - 2 is the last digit of the last edge's answer, and
    // only that one edge is spoiled. The digit must not be 9 already, or the reference would stay
    // correct.
    bad.replace(bad.size() - 2, 1, "9");
    writeFile(D + "graph.check", bad);
    r = trussdyn({"selftest", D});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out.find("test passed."), std::string::npos);

    // A list whose count disagrees with its pairs stops the self-test.
    writeFile(D + "graph.inc", listText(static_cast<int>(list.size()) + 1, list));
    // The header now says one more than the list holds. selftest refuses that, while -i accepts a
    // list that announces 0 and still inserts its pairs.
    r = trussdyn({"selftest", D});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("trussdyn selftest: " + D + "graph.inc: announces"), std::string::npos) << r.err;
}
