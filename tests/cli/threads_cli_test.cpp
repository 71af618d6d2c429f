// TRUSS_THREADS on the command line of trussdyn: the same index file, the
// same console lines (timings aside) and the same errors at any thread
// count; a bad value is a usage error that writes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "graph_gen.h"
#include "process.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

const char kRoot[] = "D:/data/ovaro/datasets/Graph/data/";

// A truss index text file of a seeded random graph with made-up truss numbers
// (the build needs no true ones): about 4 MB and 300000 edges, enough for
// the loader and the build to take several threads.
std::string randomIndexText(std::uint64_t seed) {
    const truss_test::EdgeList edges = truss_test::prefAttachment(40000, 8, seed);
    truss_test::Rng rng(seed);
    std::string s = std::to_string(truss_test::nodeBound(edges)) + " " + std::to_string(edges.size()) + "\n";
    std::vector<std::uint64_t> degree(static_cast<std::size_t>(truss_test::nodeBound(edges)), 0);
    for (const auto& e : edges) ++degree[static_cast<std::size_t>(e.first)], ++degree[static_cast<std::size_t>(e.second)];
    // At most 1 + the smaller degree, as a truss number can be.
    for (const auto& e : edges) {
        const std::uint64_t d = std::min(degree[static_cast<std::size_t>(e.first)], degree[static_cast<std::size_t>(e.second)]);
        s += std::to_string(e.first) + " " + std::to_string(e.second) + " " +
             std::to_string(2 + rng.below(std::min<std::uint64_t>(d, 8))) + "\n";
    }
    return s;
}

// Drops the timing line, the one line allowed to differ.
std::string withoutTimes(const std::string& out) {
    std::string kept;
    std::size_t at = 0;
    while (at < out.size()) {
        std::size_t end = out.find('\n', at);
        end = end == std::string::npos ? out.size() : end + 1;
        const std::string line = out.substr(at, end - at);
        if (line.find("Ellapsed Time") == std::string::npos) kept += line;
        at = end;
    }
    return kept;
}

struct CrcRun {
    truss_test::ProcResult result;
    std::string index;  // bytes of the index file, "" when none was written
};

CrcRun crc(const std::string& truss, const std::string& threads, const std::map<std::string, std::string>& env = {}) {
    const std::string cwd = truss_test::makeTempDir();
    const std::string folder = cwd + "/" + kRoot + "g/";
    fs::create_directories(folder);
    truss_test::writeFile(folder + "g_truss.bin", truss);
    CrcRun r;
    std::map<std::string, std::string> all = env;
    all["TRUSS_THREADS"] = threads;
    r.result = truss_test::runProcess({truss_test::trussdynBin(), "crc", "g", "0"}, cwd, all);
    if (truss_test::fileExists(folder + "g_tcp_dy2.bin")) r.index = truss_test::readFile(folder + "g_tcp_dy2.bin");
    fs::remove_all(cwd);
    return r;
}

TEST(ThreadsCli, CrcIsTheSameAtAnyThreadCount) {
    for (std::uint64_t seed : {1u}) {
        const std::string truss = randomIndexText(seed);
        const CrcRun one = crc(truss, "1");
        ASSERT_EQ(one.result.status, 0) << one.result.err;
        ASSERT_FALSE(one.index.empty());
        for (const char* threads : {"2", "5", "16"}) {
            const CrcRun many = crc(truss, threads);
            EXPECT_EQ(many.result.status, 0) << many.result.err;
            EXPECT_EQ(many.result.err, one.result.err) << threads;
            EXPECT_EQ(withoutTimes(many.result.out), withoutTimes(one.result.out)) << threads;
            EXPECT_TRUE(many.index == one.index) << "index files differ at " << threads << " threads";
        }
        // OpenMP may give fewer threads than asked for: the work of the
        // missing ones must still be done.
        const CrcRun limited = crc(truss, "8", {{"OMP_THREAD_LIMIT", "3"}, {"OMP_DYNAMIC", "true"}});
        EXPECT_EQ(limited.result.status, 0) << limited.result.err;
        EXPECT_TRUE(limited.index == one.index) << "index files differ with a thread limit";
    }
}

TEST(ThreadsCli, ErrorsAreTheSameAtAnyThreadCount) {
    std::string truss = randomIndexText(3);
    // A bad number some way into the file.
    const std::size_t at = truss.find('\n', truss.size() / 2 + 7) + 1;
    truss.insert(at, "12 1o 3\n");
    const CrcRun one = crc(truss, "1");
    EXPECT_EQ(one.result.status, 1);
    EXPECT_NE(one.result.err.find("is not an integer: \"1o\""), std::string::npos) << one.result.err;
    for (const char* threads : {"3", "8"}) {
        const CrcRun many = crc(truss, threads);
        EXPECT_EQ(many.result.status, one.result.status);
        EXPECT_EQ(many.result.err, one.result.err);
        EXPECT_EQ(many.result.out, one.result.out);
        EXPECT_TRUE(many.index.empty());
    }
}

TEST(ThreadsCli, BadSettingIsAUsageError) {
    const std::string truss = randomIndexText(4);
    for (const char* bad : {"0", "many", "-1", "2.5"}) {
        const CrcRun r = crc(truss, bad);
        EXPECT_EQ(r.result.status, 2) << bad;
        EXPECT_EQ(r.result.err,
                  std::string("trussdyn: TRUSS_THREADS must be a whole number from 1 to 1024, got \"") + bad + "\"\n");
        EXPECT_TRUE(r.index.empty()) << bad;
    }
    // Empty counts as unset.
    EXPECT_EQ(crc(truss, "").result.status, 0);
    const auto help = truss_test::runProcess({truss_test::trussdynBin(), "--help"}, "", {{"TRUSS_THREADS", "x"}});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("$TRUSS_THREADS"), std::string::npos) << help.out;
}

}  // namespace
