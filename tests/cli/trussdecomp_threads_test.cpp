// trussdecomp's thread count from TRUSS_THREADS, end to end: the same output
// bytes and console lines at every count, the same message for bad input
// deep inside a large file, and refused values of the variable.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "process.h"
#include "test_support.h"

using truss_test::ProcResult;
using truss_test::readFile;
using truss_test::writeFile;

namespace {

ProcResult runWithThreads(const std::string& dir, const std::string& threads) {
    std::map<std::string, std::string> env;
    env["TRUSS_THREADS"] = threads;
    return truss_test::runProcess({truss_test::trussdecompBin(), dir}, "", env);
}

TEST(TrussdecompThreads, SameOutputAtEveryThreadCount) {
    const std::string data = truss_test::dataDir();
    const std::string src = data + "/CA-HepPh.txt";
    if (data.empty() || !truss_test::fileExists(src)) GTEST_SKIP() << "no " << src;
    const std::string dir = truss_test::makeTempDir() + "/";
    writeFile(dir + "graph.txt", readFile(src));
    std::string first_out, first_file;
    for (const char* t : {"1", "3", ""}) {
        SCOPED_TRACE(std::string("TRUSS_THREADS=") + t);
        std::remove((dir + "graph-before.truss").c_str());
        ProcResult r = runWithThreads(dir, t);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string file = readFile(dir + "graph-before.truss");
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
    text.reserve(3000000 * 14 + 64);
    for (int i = 0; i < 3000000; ++i) {
        text += std::to_string(i % 5000);
        text += ' ';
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

TEST(TrussdecompThreads, RefusedValues) {
    const std::string dir = truss_test::makeTempDir() + "/";
    writeFile(dir + "graph.txt", "0 1\n");
    for (const char* t : {"0", "-2", "x", "3x", "99999999999"}) {
        SCOPED_TRACE(std::string("TRUSS_THREADS=") + t);
        ProcResult r = runWithThreads(dir, t);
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
