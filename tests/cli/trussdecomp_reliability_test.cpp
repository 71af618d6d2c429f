// trussdecomp under failure, run as a process: size limits, full disks, bad
// and odd inputs, kills and concurrent runs. Every refused run must name the
// file and the problem, exit non-zero and leave every file as it was.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "graph_gen.h"
#include "process.h"
#include "test_support.h"

namespace fs = std::filesystem;
using truss_test::fileExists;
using truss_test::ProcResult;
using truss_test::readFile;
using truss_test::writeFile;

namespace {

// Every entry below a folder: files by content, links by target, folders.
using Snapshot = std::map<std::string, std::string>;

Snapshot snapshot(const std::string& dir) {
    Snapshot s;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = fs::relative(it->path(), dir).string();
        if (it->is_symlink())
            s[rel] = "link -> " + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            s[rel] = "folder";
        else
            s[rel] = "file: " + readFile(it->path().string());
    }
    return s;
}

// Temporaries of the writer: ".NAME.tmp.PID.XXXXXX".
std::vector<std::string> temporaries(const std::string& dir) {
    std::vector<std::string> found;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        if (name.size() > 1 && name[0] == '.' && name.find(".tmp.") != std::string::npos)
            found.push_back(it->path().string());
    }
    return found;
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// Masks the time field (the last one) of CSV lines.
std::string maskTimes(const std::string& csv) {
    std::istringstream in(csv);
    std::string line, out;
    while (std::getline(in, line)) {
        const std::size_t comma = line.rfind(',');
        if (line.rfind("node id", 0) != 0 && comma != std::string::npos) line = line.substr(0, comma + 1) + "T";
        out += line + "\n";
    }
    return out;
}

// Standard error may only hold printable text: no raw control byte.
bool terminalSafe(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\n') || c == 0x7f) return false;
        if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) < 0xa0)
            return false;  // a C1 control in UTF-8
    }
    return true;
}

const std::string kHeader = "node id,query k,community number,running time(ms)\n";

std::string clique(int from, int size) {
    std::string text;
    for (int a = from; a < from + size; ++a)
        for (int b = a + 1; b < from + size; ++b) text += std::to_string(a) + " " + std::to_string(b) + "\n";
    return text;
}

// A clique on 0 .. 29 (435 edges) and the separate edge 40-41.
const std::string kCliqueGraph = clique(0, 30) + "40 41\n";

void runOrFail(const std::vector<std::string>& args, const std::string& cwd) {
    std::vector<std::string> argv{truss_test::trussdecompBin()};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProcResult r = truss_test::runProcess(argv, cwd);
    ASSERT_EQ(r.status, 0) << r.err;
}

using Setup = std::function<void(const std::string& p)>;
// Checks the outputs of a row whose run may change files; without one the
// whole folder must be exactly as before.
using Check = std::function<void(const std::string& p, const Snapshot& before, const ProcResult& r)>;

struct Case {
    const char* name;
    Setup setup;
    std::vector<std::string> args;  // "{P}" stands for the prefix (the folder, with "/")
    long long file_size_limit;      // -1: none
    int status;
    std::string message;  // on stderr, "{P}" replaced; "" means stderr stays empty
    bool quiet;           // nothing on standard output
    Check check;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

Setup files(std::map<std::string, std::string> contents, std::vector<std::string> folders = {}) {
    return [contents, folders](const std::string& p) {
        for (const std::string& f : folders) fs::create_directories(p + f);
        for (const auto& [name, text] : contents) writeFile(p + name, text);
    };
}

// The graph with its core index built by the tool itself.
Setup coreFixture(std::map<std::string, std::string> more, std::vector<std::string> folders = {}) {
    return [more, folders](const std::string& p) {
        writeFile(p + "graph.txt", kCliqueGraph);
        runOrFail({"--core-index", p}, p);
        for (const std::string& f : folders) fs::create_directories(p + f);
        for (const auto& [name, text] : more) writeFile(p + name, text);
    };
}

Setup then(Setup first, std::function<void(const std::string&)> next) {
    return [first, next](const std::string& p) {
        first(p);
        next(p);
    };
}

const std::string kOldLog = kHeader + "7,3,1,0.01\n";
const std::string kOldBlock = "7 8\n-1\n";

const Case kCases[] = {
    // 1. A file-size limit: the run reports the failed append and every
    //    file keeps its content (the temporary grows past the limit instead).
    {"size_limit_main_job", files({{"graph.txt", kCliqueGraph}, {"graph-before.truss", "2 1\n0 1 2\n"}}), {"{P}"},
     2000, 1, "trussdecomp: cannot write output file {P}graph-before.truss: File too large", false, nullptr},
    {"size_limit_main_job_new_file", files({{"graph.txt", kCliqueGraph}}), {"{P}"}, 2000, 1,
     "trussdecomp: cannot write output file {P}graph-before.truss: File too large", false, nullptr},
    {"size_limit_core_index", files({{"graph.txt", kCliqueGraph}, {"core_index.txt", "0 1\n1 1\n"}}),
     {"--core-index", "{P}"}, 60, 1, "trussdecomp: cannot write output file {P}core_index.txt: File too large", false,
     nullptr},
    {"size_limit_core_search",
     coreFixture({{"core_querynodes.txt", "0 2\n"}, {"core_query_index.csv", kOldLog}, {"corecom/0.txt", kOldBlock}},
                 {"corecom"}),
     {"--core-search", "{P}"}, 1000, 1, "trussdecomp: cannot write output file {P}corecom/0.txt: File too large",
     false, nullptr},
    {"size_limit_truss_search",
     files({{"graph.txt", kCliqueGraph}, {"truss_querynodes.txt", "0 3\n"}, {"truss_query.csv", kOldLog},
            {"trusscom/0.txt", kOldBlock}},
           {"trusscom"}),
     {"--truss-search", "{P}"}, 1000, 1, "trussdecomp: cannot write output file {P}trusscom/0.txt: File too large",
     false, nullptr},
    {"size_limit_evaluate",
     files({{"c.txt", "1 2\n2 3\n1 3\n-1\n"}, {"lj_core_com_eval.csv", std::string(200, '#') + "\n"}}),
     {"--evaluate", "{P}c.txt"}, 205, 1, "trussdecomp: cannot write output file lj_core_com_eval.csv: File too large",
     false, nullptr},

    // Targets that are not plain files: a hard-linked file is appended in
    // place (a rename would split the links) and cut back on a failure; a
    // symbolic link stays a link to the file that gets the append; the
    // permission bits are kept.
    {"size_limit_hard_linked_target",
     then(files({{"graph.txt", kCliqueGraph}, {"graph-before.truss", "2 1\n0 1 2\n"}}),
          [](const std::string& p) { fs::create_hard_link(p + "graph-before.truss", p + "kept.truss"); }),
     {"{P}"}, 2000, 1, "trussdecomp: cannot write output file {P}graph-before.truss: File too large", false,
     [](const std::string& p, const Snapshot& before, const ProcResult&) {
         EXPECT_EQ(snapshot(p), before);
         EXPECT_EQ(fs::hard_link_count(p + "kept.truss"), 2u);
     }},
    {"hard_linked_target_stays_linked",
     then(files({{"graph.txt", "0 1\n"}, {"graph-before.truss", "2 1\n0 1 2\n"}}),
          [](const std::string& p) { fs::create_hard_link(p + "graph-before.truss", p + "kept.truss"); }),
     {"{P}"}, -1, 0, "", false,
     [](const std::string& p, const Snapshot&, const ProcResult&) {
         EXPECT_EQ(readFile(p + "kept.truss"), "2 1\n0 1 2\n2 1\n0 1 2\n");
         EXPECT_EQ(fs::hard_link_count(p + "kept.truss"), 2u);
     }},
    {"linked_target_and_mode_kept",
     then(files({{"graph.txt", "0 1\n"}, {"real/out.truss", "2 1\n0 1 2\n"}}, {"real"}),
          [](const std::string& p) {
              ASSERT_EQ(symlink("real/out.truss", (p + "graph-before.truss").c_str()), 0);
              ASSERT_EQ(chmod((p + "real/out.truss").c_str(), 0640), 0);
          }),
     {"{P}"}, -1, 0, "", false,
     [](const std::string& p, const Snapshot&, const ProcResult&) {
         EXPECT_EQ(fs::read_symlink(p + "graph-before.truss"), "real/out.truss");
         EXPECT_EQ(readFile(p + "real/out.truss"), "2 1\n0 1 2\n2 1\n0 1 2\n");
         struct stat st;
         ASSERT_EQ(stat((p + "real/out.truss").c_str(), &st), 0);
         EXPECT_EQ(st.st_mode & 07777, 0640u);
     }},

    // 3. A full disk under the second query: the first answer stays whole,
    //    the second leaves neither its log line nor a block.
    {"full_disk_truss_search_second_query",
     then(files({{"graph.txt", kCliqueGraph}, {"truss_querynodes.txt", "40 2\n5 3\n"}}, {"trusscom"}),
          [](const std::string& p) { ASSERT_EQ(symlink("/dev/full", (p + "trusscom/5.txt").c_str()), 0); }),
     {"--truss-search", "{P}"}, -1, 1, "trussdecomp: cannot write output file {P}trusscom/5.txt: No space left on device",
     false,
     [](const std::string& p, const Snapshot&, const ProcResult&) {
         EXPECT_EQ(maskTimes(readFile(p + "truss_query.csv")), kHeader + "40,2,1,T\n");
         EXPECT_EQ(readFile(p + "trusscom/40.txt"), "40 41\n-1\n");
         EXPECT_EQ(fs::read_symlink(p + "trusscom/5.txt"), "/dev/full");
     }},
    {"size_limit_core_search_second_query",
     coreFixture({{"core_querynodes.txt", "40 1\n0 2\n"}}),
     {"--core-search", "{P}"}, 1500, 1, "trussdecomp: cannot write output file {P}corecom/0.txt: File too large",
     false,
     [](const std::string& p, const Snapshot&, const ProcResult&) {
         EXPECT_EQ(maskTimes(readFile(p + "core_query_index.csv")), kHeader + "40,1,1,T\n");
         EXPECT_EQ(readFile(p + "corecom/40.txt"), "40 41\n-1\n");
         EXPECT_FALSE(fileExists(p + "corecom/0.txt"));
     }},

    // 4. Inputs are checked before anything is printed or created.
    {"evaluate_refused_input_creates_nothing", files({{"c.txt", "1 2\n2 x\n"}}), {"--evaluate", "{P}c.txt"}, -1, 1,
     "trussdecomp: {P}c.txt:2: 'x' is not a decimal integer", true, nullptr},
    {"core_search_refused_queries_create_nothing", coreFixture({{"core_querynodes.txt", "0 1\n7\n"}}),
     {"--core-search", "{P}"}, -1, 1, "trussdecomp: {P}core_querynodes.txt:2: node id 7 without its second number",
     true, nullptr},
    {"truss_search_refused_queries_create_nothing",
     files({{"graph.txt", kCliqueGraph}, {"truss_querynodes.txt", "0 3\n99 3\n"}}), {"--truss-search", "{P}"}, -1, 1,
     "trussdecomp: {P}truss_querynodes.txt:2: node id 99 outside 0 .. 42 of the graph", true, nullptr},

    // 5. A folder where an input file is expected.
    {"folder_as_edge_list", files({}, {"graph.txt"}), {"{P}"}, -1, 1,
     "trussdecomp: cannot open {P}graph.txt: Is a directory", true, nullptr},
    {"folder_as_query_file", coreFixture({}, {"core_querynodes.txt"}), {"--core-search", "{P}"}, -1, 1,
     "trussdecomp: cannot open input file {P}core_querynodes.txt: Is a directory", true, nullptr},
    {"folder_as_core_index", files({{"graph.txt", kCliqueGraph}, {"core_querynodes.txt", "0 1\n"}}, {"core_index.txt"}),
     {"--core-search", "{P}"}, -1, 1, "trussdecomp: cannot open input file {P}core_index.txt: Is a directory", true,
     nullptr},
    {"folder_as_truss_query_file", files({{"graph.txt", kCliqueGraph}}, {"truss_querynodes.txt"}),
     {"--truss-search", "{P}"}, -1, 1, "trussdecomp: cannot open input file {P}truss_querynodes.txt: Is a directory",
     true, nullptr},
    {"folder_as_community_file", files({}, {"com"}), {"--evaluate", "{P}com"}, -1, 1,
     "trussdecomp: cannot open input file {P}com: Is a directory", true, nullptr},

    // 6. Control bytes of a bad token are shown escaped.
    {"control_bytes_in_edge_list", files({{"graph.txt", "0 1\n2 \x01\x1b[2J\n"}}), {"{P}"}, -1, 1,
     "trussdecomp: {P}graph.txt:2: '\\x01\\x1b[2J' is not a decimal integer", true, nullptr},
    {"nul_byte_in_edge_list", files({{"graph.txt", std::string("0 1\n3 4\n5 \0x\n", 13)}}), {"{P}"}, -1, 1,
     "trussdecomp: {P}graph.txt:3: '\\x00x' is not a decimal integer", true, nullptr},
    {"c1_control_in_query_file", files({{"graph.txt", kCliqueGraph}, {"truss_querynodes.txt", "1 \xc2\x9b" "5m\n"}}),
     {"--truss-search", "{P}"}, -1, 1, "trussdecomp: {P}truss_querynodes.txt:1: '\\xc2\\x9b5m' is not a decimal integer",
     true, nullptr},
    {"utf8_text_kept_in_community_file", files({{"c.txt", "1 2\n\xc3\xa9t\xc3\xa9\x7f\n"}}), {"--evaluate", "{P}c.txt"},
     -1, 1, "trussdecomp: {P}c.txt:2: '\xc3\xa9t\xc3\xa9\\x7f' is not a decimal integer", true, nullptr},

    // 7. An edge list without pairs is a graph without edges: header "1 0".
    {"empty_edge_list", files({{"graph.txt", ""}}), {"{P}"}, -1, 0, "", false,
     [](const std::string& p, const Snapshot&, const ProcResult& r) {
         EXPECT_EQ(r.out, "dmax=0, maxtruss=0 \n");
         EXPECT_EQ(readFile(p + "graph-before.truss"), "1 0\n");
     }},
    {"comments_only_edge_list", files({{"graph.txt", "# comment\n\n% another\n   \n"}, {"graph-before.truss", "1 0\n"}}),
     {"{P}"}, -1, 0, "", false,
     [](const std::string& p, const Snapshot&, const ProcResult& r) {
         EXPECT_EQ(r.out, "dmax=0, maxtruss=0 \n");
         EXPECT_EQ(readFile(p + "graph-before.truss"), "1 0\n1 0\n");
     }},
    {"empty_edge_list_core_index", files({{"graph.txt", "# nothing\n"}}), {"--core-index", "{P}"}, -1, 0, "", false,
     [](const std::string& p, const Snapshot&, const ProcResult&) {
         EXPECT_EQ(readFile(p + "core_index.txt"), "0 0\n1 0\n");
     }},

    // 8. A query node outside the k-core still gets the edges to nodes of
    //    core number >= k and all reached from them; an empty answer is
    //    logged as one community.
    {"core_search_outside_core_and_empty_answer",
     files({{"graph.txt", "0 1\n1 2\n0 2\n2 3\n5 6\n"},
            {"core_index.txt", "0 2\n1 2\n2 2\n3 1\n4 0\n5 1\n6 1\n7 0\n"},
            {"core_querynodes.txt", "3 2\n5 2\n4 1\n"}}),
     {"--core-search", "{P}"}, -1, 0, "", false,
     [](const std::string& p, const Snapshot&, const ProcResult&) {
         EXPECT_EQ(readFile(p + "corecom/3.txt"), "2 3\n1 2\n0 2\n0 1\n-1\n");
         EXPECT_EQ(readFile(p + "corecom/5.txt"), "-1\n");
         EXPECT_EQ(readFile(p + "corecom/4.txt"), "-1\n");
         EXPECT_EQ(maskTimes(readFile(p + "core_query_index.csv")), kHeader + "3,2,1,T\n5,2,1,T\n4,1,1,T\n");
     }},
};

class ReliabilityTest : public testing::TestWithParam<Case> {};

TEST_P(ReliabilityTest, MessageStatusAndFiles) {
    const Case& c = GetParam();
    const std::string dir = truss_test::makeTempDir();
    const std::string p = dir + "/";
    c.setup(p);
    const Snapshot before = snapshot(dir);

    std::vector<std::string> argv{truss_test::trussdecompBin()};
    for (const std::string& a : c.args) argv.push_back(replaceAll(a, "{P}", p));
    truss_test::ProcOptions options;
    options.cwd = dir;
    options.file_size_limit = c.file_size_limit;
    const ProcResult r = truss_test::runProcess(argv, options);

    EXPECT_EQ(r.status, c.status) << r.err;
    const std::string message = replaceAll(c.message, "{P}", p);
    if (message.empty()) {
        EXPECT_EQ(r.err, "");
    } else {
        EXPECT_NE(r.err.find(message), std::string::npos) << "stderr: " << r.err << "\nwanted: " << message;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_TRUE(terminalSafe(r.err)) << r.err;
    if (c.quiet) {
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(temporaries(dir), std::vector<std::string>());
    if (c.check)
        c.check(p, before, r);
    else
        EXPECT_EQ(snapshot(dir), before);
}

INSTANTIATE_TEST_SUITE_P(TrussdecompReliability, ReliabilityTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// 2. A run killed at any moment leaves its output whole: the old content, or
//    the old content plus the complete append; a later run sweeps the
//    temporary the killed one left.
std::string bipartiteGraph(int edges, std::uint64_t seed) {
    truss_test::Rng rng(seed);
    std::string text;
    for (int i = 0; i < edges; ++i)
        text += std::to_string(2 * rng.below(40000)) + " " + std::to_string(2 * rng.below(40000) + 1) + "\n";
    return text;
}

double secondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

TEST(TrussdecompReliabilityKill, AppendIsAllOrNothing) {
    const std::string dir = truss_test::makeTempDir();
    const std::string p = dir + "/";
    writeFile(p + "graph.txt", bipartiteGraph(200000, 5));
    const std::string target = p + "graph-before.truss";
    const std::string bin = truss_test::trussdecompBin();

    // The complete output, and how long the run and its writing take.
    auto t0 = std::chrono::steady_clock::now();
    truss_test::ProcOptions timed;
    timed.cwd = dir;
    timed.env = {{"TRUSSDECOMP_TIMING", "1"}};
    const ProcResult ref = truss_test::runProcess({bin, p}, timed);
    ASSERT_EQ(ref.status, 0) << ref.err;
    const double whole = secondsSince(t0);
    const std::size_t at = ref.err.find(" write=");
    ASSERT_NE(at, std::string::npos) << ref.err;
    const double writing = std::stod(ref.err.substr(at + 7));
    const std::string fresh = readFile(target);
    ASSERT_GT(fresh.size(), 1000000u);
    fs::remove(target);

    const int seeds = truss_test::heavy() ? 40 : 10;
    int mid_write = 0;
    for (bool existing : {true, false}) {
        for (int seed = 1; seed <= seeds; ++seed) {
            if (existing)
                writeFile(target, fresh);  // an earlier result to append to
            else
                fs::remove(target);
            const std::string old = existing ? fresh : std::string();
            truss_test::Rng rng(static_cast<std::uint64_t>(seed) * 7919 + existing);
            for (const std::string& t : temporaries(dir)) fs::remove(t);  // so that a new one shows
            const int pid = truss_test::startProcess({bin, p}, dir);
            if (seed % 3 == 0) {
                // Anywhere in the run.
                std::this_thread::sleep_for(std::chrono::duration<double>(rng.unit() * whole));
            } else {
                // While the append is being written: from the moment its
                // temporary appears, a random part of the writing time.
                // (A writer appending in place shows by the target growing.)
                const auto start = std::chrono::steady_clock::now();
                auto writing_started = [&] {
                    std::error_code ec;
                    const auto size = fs::file_size(target, ec);
                    return !temporaries(dir).empty() || (!ec && size != old.size());
                };
                while (!writing_started() && secondsSince(start) < 4 * whole + 5)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                std::this_thread::sleep_for(std::chrono::duration<double>(rng.unit() * 1.5 * writing));
            }
            kill(pid, SIGKILL);
            const int status = truss_test::waitProcess(pid);
            const bool left_temp = !temporaries(dir).empty();
            mid_write += status == 128 + SIGKILL && left_temp;
            if (existing) {
                const std::string now = readFile(target);
                EXPECT_TRUE(now == old || now == old + fresh)
                    << "seed " << seed << ": " << now.size() << " bytes, old " << old.size();
            } else if (fileExists(target)) {
                EXPECT_EQ(readFile(target), fresh) << "seed " << seed;
            }
        }
    }
    EXPECT_GT(mid_write, 0) << "no kill landed while an append was written";

    // A later run removes what a killed one left in the target's folder, and
    // only files of its own pattern, then appends as usual.
    const std::string before = fileExists(target) ? readFile(target) : std::string();
    writeFile(p + ".graph-before.truss.tmp.99999.aB3dE6", "left by a killed run");
    writeFile(p + "graph-before.truss.tmp.aB3dE6", "not ours");
    writeFile(p + ".graph-before.truss.tmp.notours", "not ours");
    fs::create_directory(p + "other");
    writeFile(p + "other/.graph-before.truss.tmp.99999.aB3dE6", "another folder");
    runOrFail({p}, dir);
    EXPECT_FALSE(fileExists(p + ".graph-before.truss.tmp.99999.aB3dE6"));
    for (const char* kept : {"graph-before.truss.tmp.aB3dE6", ".graph-before.truss.tmp.notours",
                             "other/.graph-before.truss.tmp.99999.aB3dE6"})
        EXPECT_TRUE(fileExists(p + kept)) << kept;
    EXPECT_EQ(readFile(target), before + fresh);
    RecordProperty("kills_mid_write", mid_write);
}

// 10. Concurrent runs appending to the same files take turns: nothing is
//     lost and no line or block is torn.
TEST(TrussdecompReliabilityConcurrent, SharedLogsKeepEveryRunsLines) {
    const std::string dir = truss_test::makeTempDir();
    const std::string p = dir + "/";
    writeFile(p + "graph.txt", kCliqueGraph + clique(50, 12) + "29 50\n");
    std::string queries;
    const int kQueries = 120;
    for (int i = 0; i < kQueries; ++i) queries += std::to_string(i % 62) + " " + std::to_string(3 + i % 10) + "\n";
    writeFile(p + "truss_querynodes.txt", queries);

    // One run alone gives the reference answers.
    const std::string ref = truss_test::makeTempDir() + "/";
    writeFile(ref + "graph.txt", readFile(p + "graph.txt"));
    writeFile(ref + "truss_querynodes.txt", queries);
    runOrFail({"--truss-search", ref}, ref);
    runOrFail({ref}, ref);

    const std::string bin = truss_test::trussdecompBin();
    const std::string script = "B='" + bin + "'; P='" + p + "'; " +
                               "$B --truss-search $P >/dev/null & a=$!; $B --truss-search $P >/dev/null & b=$!; "
                               "$B $P >/dev/null & c=$!; $B $P >/dev/null & d=$!; "
                               "s=0; for x in $a $b $c $d; do wait $x || s=1; done; exit $s";
    const ProcResult r = truss_test::runProcess({"/bin/sh", "-c", script}, dir);
    ASSERT_EQ(r.status, 0) << r.err;

    // The log: both runs' lines, each whole; sorted, it is the reference twice.
    auto sortedLines = [](const std::string& text) {
        std::istringstream in(maskTimes(text));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    std::vector<std::string> twice = sortedLines(readFile(ref + "truss_query.csv") + readFile(ref + "truss_query.csv"));
    EXPECT_EQ(sortedLines(readFile(p + "truss_query.csv")), twice);
    // Each community file: the reference's blocks twice over, blocks whole.
    for (int q = 0; q < 62; ++q) {
        const std::string name = "trusscom/" + std::to_string(q) + ".txt";
        const std::string one = readFile(ref + name);
        const std::string got = readFile(p + name);
        EXPECT_EQ(got.size(), 2 * one.size()) << name;
        if (got.size() == 2 * one.size()) {
            // Query lines of one node come in file order within a run, so the
            // file is some interleaving of whole per-query answers; check the
            // multiset of blocks.
            auto blocks = [](const std::string& text) {
                std::vector<std::string> out;
                std::size_t start = 0;
                for (std::size_t at = text.find("-1\n"); at != std::string::npos; at = text.find("-1\n", at + 3)) {
                    if (at != 0 && text[at - 1] != '\n') continue;
                    out.push_back(text.substr(start, at + 3 - start));
                    start = at + 3;
                }
                std::sort(out.begin(), out.end());
                return out;
            };
            EXPECT_EQ(blocks(got), blocks(one + one)) << name;
        }
    }
    const std::string truss = readFile(ref + "graph-before.truss");
    EXPECT_EQ(readFile(p + "graph-before.truss"), truss + truss);
    EXPECT_EQ(temporaries(dir), std::vector<std::string>());
}

// 6. The same for a word of the command line.
TEST(TrussdecompReliabilityEscaping, UnknownOptionShownEscaped) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"--\x1b[2Jx", "p/"}, {"x/", "--\x07"}}) {
        std::vector<std::string> argv{truss_test::trussdecompBin()};
        argv.insert(argv.end(), args.begin(), args.end());
        const ProcResult r = truss_test::runProcess(argv);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(terminalSafe(r.err)) << r.err;
        EXPECT_NE(r.err.find("unknown option --\\x"), std::string::npos) << r.err;
    }
}

// 9. make test takes its parallelism from JOBS.
TEST(TrussdecompReliabilityBuild, MakeTestHonoursJobs) {
    if (!fileExists("/usr/bin/make")) GTEST_SKIP() << "no make";
    const ProcResult r =
        truss_test::runProcess({"/usr/bin/make", "-n", "-C", truss_test::sourceDir(), "test", "JOBS=3"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("cmake --build build-test -j 3"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ctest --output-on-failure -j 3"), std::string::npos) << r.out;
}

}  // namespace
