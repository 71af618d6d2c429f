// trussdecomp's thread count from TRUSS_THREADS, end to end: the same output
// bytes and console lines at every count, the same message for bad input
// deep inside a large file, and refused values of the variable.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "process.h"
#include "test_support.h"

using truss_test::ProcResult;
using truss_test::readFile;
using truss_test::writeFile;

namespace {

// Runs the trussdecomp program as a child process under several values of TRUSS_THREADS and
// compares the exit status, console text and written files. The tests that expect output keep what
// the first thread count produced as the reference and hold the later counts to it; those that
// expect a refusal compare with a fixed message. The runs of a test share one temporary folder, so
// old output has to go before a run that is meant to write again. Two tests need real graphs and
// are skipped where the data folder lacks them.
ProcResult runWithThreads(const std::string& dir, const std::string& threads) {
    std::map<std::string, std::string> env;
    env["TRUSS_THREADS"] = threads;
    return truss_test::runProcess({truss_test::trussdecompBin(), dir}, "", env);
}

TEST(TrussdecompThreads, SameOutputAtEveryThreadCount) {
    const std::string data = truss_test::dataDir();
    const std::string src = data + "/CA-HepPh.txt";
    // With an empty data folder src would be "/CA-HepPh.txt", a path in the file system root,
    // hence the separate test of data.
    if (data.empty() || !truss_test::fileExists(src)) GTEST_SKIP() << "no " << src;
    // The trailing slash matters: file names are appended to dir directly, and the program gets
    // the folder in the same form.
    const std::string dir = truss_test::makeTempDir() + "/";
    writeFile(dir + "graph.txt", readFile(src));
    std::string first_out, first_file;
    // The empty string sets the variable to nothing and must still give a normal run, unlike the
    // values in RefusedValues.
    for (const char* t : {"1", "3", ""}) {
        SCOPED_TRACE(std::string("TRUSS_THREADS=") + t);
        // Without this, a run that wrote nothing could pass on the file left by the previous
        // count.
        std::remove((dir + "graph-before.truss").c_str());
        ProcResult r = runWithThreads(dir, t);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string file = readFile(dir + "graph-before.truss");
        // Only the first count finds first_file empty. It sets the reference, so the two
        // comparisons below say something only from the second count on.
        if (first_file.empty()) {
            first_out = r.out;
            first_file = file;
            EXPECT_EQ(r.out, "dmax=491, maxtruss=239 \n");
        }
        EXPECT_EQ(r.out, first_out);
        EXPECT_EQ(file, first_file);
    }
}

// Three million good lines, then a bad token on line 3,000,001: the parse
// chunks of every thread count must agree on file and line.
TEST(TrussdecompThreads, BadTokenDeepInsideALargeFile) {
    const std::string dir = truss_test::makeTempDir() + "/";
    std::string text;
    // The longest line, such as "4999 5002" with its newline, takes 10 bytes, so 14 per line is
    // ample; the extra 64 hold the two bad lines.
    text.reserve(3000000 * 14 + 64);
    for (int i = 0; i < 3000000; ++i) {
        text += std::to_string(i % 5000);
        text += ' ';
        // The largest product is 2999999 * 31 + 7 = 92999976, well inside int.
        text += std::to_string((i * 31 + 7) % 5003);
        text += '\n';
    }
    text += "12 3x4\n";
    text += "oops\n";
    writeFile(dir + "graph.txt", text);
    text.clear();
    const std::string want = "trussdecomp: " + dir + "graph.txt:3000001: '3x4' is not a decimal integer\n";
    for (const char* t : {"1", "4", "8"}) {
        SCOPED_TRACE(std::string("TRUSS_THREADS=") + t);
        ProcResult r = runWithThreads(dir, t);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, want);
        EXPECT_FALSE(truss_test::fileExists(dir + "graph-before.truss"));
    }
}

// Every file under dir but the inputs (relative name -> content), the time
// column of the logs masked.
std::map<std::string, std::string> queryOutputs(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        // Cutting dir.size() characters gives a relative name only if dir ends in a slash.
        const std::string name = entry.path().string().substr(dir.size());
        // The inputs are left out by name. A graph-before.truss is not, so a run that leaves one
        // shows up in the result.
        if (name.find("querynodes") != std::string::npos || name == "graph.txt" || name == "core_index.txt") continue;
        std::string text = readFile(entry.path().string());
        // The size test comes first because size() - 4 is unsigned and would wrap for a shorter
        // name, making compare throw.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".csv") == 0) {
            // "id,k,count,ms": the last field is the only one that may differ.
            std::string masked;
            std::size_t start = 0;
            while (start < text.size()) {
                const std::size_t end = text.find('\n', start);
                const std::string line = text.substr(start, end - start);
                const std::size_t comma = line.rfind(',');
                // "7,12,1,35" becomes "7,12,1,T". The header, which starts with "node id", and
                // lines without a comma stay whole.
                masked += (comma == std::string::npos || line.rfind("node id", 0) == 0 ? line : line.substr(0, comma + 1) + "T") + "\n";
                start = end + 1;
            }
            text = masked;
        }
        // The map sorts by name, so the unspecified order of the directory walk can't make two
        // equal sets differ.
        files[name] = text;
    }
    return files;
}

// Removes the results but keeps graph, index and query files. Answers are appended, so without
// this call a run would add to those of the count before. Names that don't exist are no error for
// remove_all.
void clearQueryOutputs(const std::string& dir) {
    for (const char* f : {"corecom", "trusscom", "core_query_index.csv", "truss_query.csv", "graph-before.truss"})
        std::filesystem::remove_all(dir + f);
}

// Query batches of both searches on a real graph: 1 thread against 2, 4 and
// 8, with more queries than one chunk holds, repeated nodes (appends to one
// file) and levels above every truss and core number.
TEST(TrussdecompThreads, QueryBatchesMatchOneThread) {
    const std::string data = truss_test::dataDir();
    const std::string src = data + "/facebook_combined.txt";
    if (data.empty() || !truss_test::fileExists(src)) GTEST_SKIP() << "no " << src;
    const std::string dir = truss_test::makeTempDir() + "/";
    writeFile(dir + "graph.txt", readFile(src));
    {
        std::map<std::string, std::string> env{{"TRUSS_THREADS", "1"}};
        ProcResult r = truss_test::runProcess({truss_test::trussdecompBin(), "--core-index", dir}, "", env);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    std::string truss_queries, core_queries;
    for (int i = 0; i < 90; i++) {
        // Every tenth query asks for node 107, nine in all; the others spread over 0 .. 4038. For
        // i = 1 the node is 733, for i = 9 it is 107.
        const int q = i % 10 == 9 ? 107 : (i * 733) % 4039;
        // Levels run from 12 to 97, except 120 at i = 22, 45 and 68. For i = 9 the level is 12 +
        // 63 = 75.
        truss_queries += std::to_string(q) + " " + std::to_string(i % 23 == 22 ? 120 : 12 + (i * 7) % 86) + "\n";
        core_queries += std::to_string(q) + " " + std::to_string(i % 23 == 22 ? 200 : 20 + (i * 11) % 96) + "\n";
    }
    writeFile(dir + "truss_querynodes.txt", truss_queries);
    writeFile(dir + "core_querynodes.txt", core_queries);
    for (const char* mode : {"--truss-search", "--core-search"}) {
        // Declared inside the mode loop, so each search gets its own reference.
        std::string first_out;
        std::map<std::string, std::string> first_files;
        for (const char* t : {"1", "2", "4", "8"}) {
            SCOPED_TRACE(std::string(mode) + " TRUSS_THREADS=" + t);
            clearQueryOutputs(dir);
            std::map<std::string, std::string> env{{"TRUSS_THREADS", t}};
            ProcResult r = truss_test::runProcess({truss_test::trussdecompBin(), mode, dir}, "", env);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            const std::map<std::string, std::string> files = queryOutputs(dir);
            if (first_out.empty()) {
                first_out = r.out;
                first_files = files;
                // Guards against a hollow pass in which all counts agree on next to no files.
                ASSERT_GT(files.size(), 40u);
                continue;
            }
            EXPECT_EQ(r.out, first_out);
            ASSERT_EQ(files, first_files);
        }
    }
}

// A bad query line after many good ones: the same message at every thread
// count, and nothing printed, created or appended.
TEST(TrussdecompThreads, BadQueryInTheMiddleLeavesNothing) {
    const std::string dir = truss_test::makeTempDir() + "/";
    std::string graph;
    for (int a = 0; a < 30; a++)
        for (int b = a + 1; b < 30; b += 1 + a % 3) graph += std::to_string(a) + " " + std::to_string(b) + "\n";
    writeFile(dir + "graph.txt", graph);
    writeFile(dir + "core_index.txt", "0 3\n");
    struct Row {
        const char* mode;
        const char* file;
        const char* bad;
        std::string message;
    };
    const Row rows[] = {
        {"--truss-search", "truss_querynodes.txt", "3 4x\n", "'4x' is not a decimal integer"},
        {"--truss-search", "truss_querynodes.txt", "31 4\n", "node id 31 outside 0 .. 30 of the graph"},
        {"--core-search", "core_querynodes.txt", "-1 2\n", "node id -1 outside 0 .. 30 of the graph"},
    };
    for (const Row& row : rows) {
        std::string queries;
        for (int i = 0; i < 100; i++) queries += std::to_string(i % 30) + " " + std::to_string(2 + i % 5) + "\n";
        queries += row.bad;
        // Good lines after the bad one give other threads valid work whose answers must not get
        // out.
        for (int i = 0; i < 40; i++) queries += "1 3\n";
        writeFile(dir + row.file, queries);
        const std::string want = "trussdecomp: " + dir + row.file + ":101: " + row.message + "\n";
        for (const char* t : {"1", "4", "8"}) {
            SCOPED_TRACE(std::string(row.mode) + " " + row.bad + " TRUSS_THREADS=" + t);
            ProcResult r = truss_test::runProcess({truss_test::trussdecompBin(), row.mode, dir}, "",
                                                  {{"TRUSS_THREADS", t}});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, want);
            // No clearing between counts is needed, since a refused batch may leave no file at
            // all.
            EXPECT_TRUE(queryOutputs(dir).empty());
        }
        std::remove((dir + row.file).c_str());
    }
}

// An answer that cannot be written (a file-size limit) in the middle of a
// batch, while the other threads search the next chunk: the same message,
// status, console lines and files as one thread leaves.
TEST(TrussdecompThreads, WriteFailureMidBatchLeavesWhatOneThreadLeaves) {
    const std::string dir = truss_test::makeTempDir() + "/";
    std::string graph;
    // Joins all pairs except those where 7a + 3b is a multiple of 5, such as 1 and 6 (25). The
    // dense graph makes each answer long.
    for (int a = 0; a < 60; a++)
        for (int b = a + 1; b < 60; b++)
            if ((a * 7 + b * 3) % 5 != 0) graph += std::to_string(a) + " " + std::to_string(b) + "\n";
    writeFile(dir + "graph.txt", graph);
    writeFile(dir + "core_index.txt", "");
    std::string queries;
    // Only nodes 0, 1 and 2 are asked for, about 133 times each, so their answers pile up in few
    // files until one meets the limit.
    for (int i = 0; i < 400; i++) queries += std::to_string(i % 3) + " " + std::to_string(2 + i % 4) + "\n";
    writeFile(dir + "truss_querynodes.txt", queries);
    std::string first_err, first_out;
    std::map<std::string, std::string> first_files;
    for (const char* t : {"1", "2", "8"}) {
        SCOPED_TRACE(std::string("TRUSS_THREADS=") + t);
        // Files left near the limit by the previous count would make this run fail at an earlier
        // query.
        clearQueryOutputs(dir);
        truss_test::ProcOptions options;
        options.env["TRUSS_THREADS"] = t;
        options.file_size_limit = 300000;
        ProcResult r = truss_test::runProcess({truss_test::trussdecompBin(), "--truss-search", dir}, options);
        EXPECT_EQ(r.status, 1);
        const std::map<std::string, std::string> files = queryOutputs(dir);
        if (first_err.empty()) {
            first_err = r.err;
            first_out = r.out;
            first_files = files;
            // Checked on the first count only; the later ones are held to the same text by the
            // comparison below.
            EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
            // More than 40 console lines show that the failure comes well inside the batch and not
            // at its start.
            EXPECT_GT(std::count(r.out.begin(), r.out.end(), '\n'), 40) << "the limit is met too early";
            continue;
        }
        EXPECT_EQ(r.err, first_err);
        EXPECT_EQ(r.out, first_out);
        EXPECT_EQ(files, first_files);
    }
}

TEST(TrussdecompThreads, RefusedValues) {
    const std::string dir = truss_test::makeTempDir() + "/";
    writeFile(dir + "graph.txt", "0 1\n");
    // "3x" has a valid start but a bad rest, and "99999999999" doesn't fit 32 bits. The graph
    // itself is good, so the refusal can only come from the variable.
    for (const char* t : {"0", "-2", "x", "3x", "99999999999"}) {
        SCOPED_TRACE(std::string("TRUSS_THREADS=") + t);
        ProcResult r = runWithThreads(dir, t);
        // Status 2 sets a refused setting apart from bad input data, which ends with 1 in the
        // tests above.
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string("trussdecomp: TRUSS_THREADS must be a whole number from 1 to 4096, not '") + t + "'\n");
        EXPECT_FALSE(truss_test::fileExists(dir + "graph-before.truss"));
    }
}

TEST(TrussdecompThreads, HelpNamesTheVariable) {
    ProcResult r = truss_test::runProcess({truss_test::trussdecompBin(), "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("TRUSS_THREADS"), std::string::npos) << r.out;
}

}  // namespace
