// Mode "crc" of trussdyn: first run builds and writes the TCP index, later
// runs load it; bad input stops with a message and leaves no index behind.
#include <gtest/gtest.h>

#include <filesystem>

#include "process.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

const char kRoot[] = "D:/data/ovaro/datasets/Graph/data/";
// K4 on 0..3 (truss 4) and a pendant edge 3-4 (truss 2).
const char kTrussIndex[] = "5 7\n0 1 4\n0 2 4\n0 3 4\n1 2 4\n1 3 4\n2 3 4\n3 4 2\n";

struct CrcMode : ::testing::Test {
    std::string cwd = truss_test::makeTempDir();
    std::string folder = cwd + "/" + kRoot + "k4/";
    std::string input = folder + "k4_truss.bin";
    std::string index = folder + "k4_tcp_dy2.bin";
    // As the program names them (relative to its working folder).
    std::string inputName = std::string(kRoot) + "k4/k4_truss.bin";
    std::string indexName = std::string(kRoot) + "k4/k4_tcp_dy2.bin";
    void SetUp() override { fs::create_directories(folder); }
    void TearDown() override { fs::remove_all(cwd); }
    truss_test::ProcResult run(const std::vector<std::string>& args) {
        std::vector<std::string> argv{truss_test::trussdynBin()};
        argv.insert(argv.end(), args.begin(), args.end());
        return truss_test::runProcess(argv, cwd);
    }
    std::size_t filesInFolder() {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }
};

TEST_F(CrcMode, BuildsOnceThenLoads) {
    truss_test::writeFile(input, kTrussIndex);
    auto first = run({"crc", "k4", "0"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "BuildTCPGraphInside\nEdges.size() = 5\n");
    EXPECT_EQ(first.out.rfind("read truss-index\nTCP build Ellapsed Time: ", 0), 0u) << first.out;
    EXPECT_NE(first.out.find("\nDumping TCP\n"), std::string::npos) << first.out;
    ASSERT_TRUE(truss_test::fileExists(index));
    const std::string bytes = truss_test::readFile(index);
    // Nodes 0..3: two forest edges over three lists, 4 + 48 + 4 + 32 bytes;
    // node 4: one empty list.
    EXPECT_EQ(bytes.size(), 4 * 88u + 24u);
    EXPECT_EQ(filesInFolder(), 2u);

    auto second = run({"crc", "k4", "7"});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.err, "< Loading TCP Graph>\n");
    EXPECT_EQ(second.out, "read truss-index\n");
    EXPECT_EQ(truss_test::readFile(index), bytes);
}

TEST_F(CrcMode, MissingInputWritesNoIndex) {
    auto r = run({"crc", "k4", "0"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(inputName), std::string::npos) << r.err;
    EXPECT_EQ(filesInFolder(), 0u);
    auto other = run({"crc", "nosuchset", "0"});
    EXPECT_NE(other.status, 0);
    EXPECT_NE(other.err.find("nosuchset_truss.bin"), std::string::npos) << other.err;
}

TEST_F(CrcMode, MissingArgumentsAreUsageErrors) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"crc"}, {"crc", "k4"}}) {
        auto r = run(args);
        EXPECT_EQ(r.status, 2) << args.size();
        EXPECT_NE(r.err.find("crc N n"), std::string::npos) << r.err;
    }
    EXPECT_EQ(filesInFolder(), 0u);
}

// A write that fails (here: past a file size limit of 1 KiB, as on a full
// disk) is reported; no index file and no temporary remain.
TEST_F(CrcMode, FailedWriteLeavesNoIndex) {
    std::string text = "30 435\n";
    for (int u = 0; u < 30; ++u)
        for (int v = u + 1; v < 30; ++v) text += std::to_string(u) + " " + std::to_string(v) + " 30\n";
    truss_test::writeFile(input, text);
    auto r = truss_test::runProcess(
        {"/bin/sh", "-c", "ulimit -f 1 && exec \"$0\" crc k4 0", truss_test::trussdynBin()}, cwd);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("Cannot write TCP index file " + indexName), std::string::npos) << r.err;
    EXPECT_FALSE(truss_test::fileExists(index));
    EXPECT_EQ(filesInFolder(), 1u);
}

TEST_F(CrcMode, IndexOfAnotherGraphIsRefused) {
    truss_test::writeFile(input, kTrussIndex);
    // A valid index of a graph with a single empty node: one 24-byte block.
    std::string other(24, '\0');
    other[4] = 2;
    truss_test::writeFile(index, other);
    auto r = run({"crc", "k4", "0"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("does not fit the loaded graph"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(indexName), std::string::npos) << r.err;
    EXPECT_EQ(truss_test::readFile(index), other);
}

}  // namespace
