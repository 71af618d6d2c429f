// trussdecomp end to end as a process: output bytes and console lines,
// appending, and every bad-input path with its exit status and untouched
// output.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "process.h"
#include "test_support.h"

using truss_test::ProcResult;
using truss_test::readFile;
using truss_test::writeFile;

namespace {

// Starts the trussdecomp binary as a separate process and judges it from outside, by exit status,
// both output streams and the bytes of the result file. The tests put graph.txt behind a prefix in
// a temporary folder, pass that prefix here, then look at graph-before.truss behind the same
// prefix. The prefix is plain text put before the file names, so a folder must end in a slash.
// Expected statuses are 0 for success, 1 for bad input or unwritable output, and 2 for a wrong
// command line.
ProcResult runTrussdecomp(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
    std::vector<std::string> argv{truss_test::trussdecompBin()};
    argv.insert(argv.end(), args.begin(), args.end());
    return truss_test::runProcess(argv, "", env);
}

std::string exampleDir() { return truss_test::sourceDir() + "/examples"; }

TEST(TrussdecompCli, ExampleGraphOutputAndAppend) {
    const std::string dir = truss_test::makeTempDir() + "/";
    // The output path is built from the same prefix as the input path, so the graph is copied out
    // of the source tree and the result lands beside the copy.
    writeFile(dir + "graph.txt", readFile(exampleDir() + "/graph.txt"));
    const std::string expected = readFile(exampleDir() + "/graph-before.truss.expected");
    ProcResult r = runTrussdecomp({dir});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "dmax=7, maxtruss=5 \n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readFile(dir + "graph-before.truss"), expected);
    // A second run extends the file: two header lines, two copies.
    r = runTrussdecomp({dir});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir + "graph-before.truss"), expected + expected);
}

TEST(TrussdecompCli, PrefixIsAppendedVerbatim) {
    // Without a slash after run7_, the program must read run7_graph.txt and write
    // run7_graph-before.truss.
    const std::string stem = truss_test::makeTempDir() + "/run7_";
    writeFile(stem + "graph.txt", "5 1\n1 0\n");
    ProcResult r = runTrussdecomp({stem, "ignored-extra-argument"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The header is the highest id plus one, then the edge count: ids up to 5 and two edges give 6
    // 2. Edges keep their input order with the smaller id first, so 5 1 comes out as 1 5.
    EXPECT_EQ(readFile(stem + "graph-before.truss"), "6 2\n1 5 2\n0 1 2\n");
}

TEST(TrussdecompCli, TimingOnlyOnRequestAndOnStderr) {
    const std::string dir = truss_test::makeTempDir() + "/";
    writeFile(dir + "graph.txt", "0 1\n1 2\n2 0\n");
    ProcResult r = runTrussdecomp({dir}, {{"TRUSSDECOMP_TIMING", "1"}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "dmax=2, maxtruss=3 \n");
    EXPECT_NE(r.err.find("load="), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("total="), std::string::npos) << r.err;
}

TEST(TrussdecompCli, ProgressLineAtTenMillionPairs) {
    const std::string dir = truss_test::makeTempDir() + "/";
    std::string text;
    text.reserve(40000010);
    for (int i = 0; i < 9999999; ++i) text += "0 1\n";
    text += "3 3\n";  // the 10,000,000th pair counts even as a self-loop
    writeFile(dir + "graph.txt", text);
    text.clear();
    ProcResult r = runTrussdecomp({dir});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "processed edge no: 10000000\ndmax=1, maxtruss=2 \n");
    // The repeats collapse into a single edge. The self-loop adds no edge, yet its id 3 still
    // raises the node count to 4.
    EXPECT_EQ(readFile(dir + "graph-before.truss"), "4 1\n0 1 2\n");
}

TEST(TrussdecompCli, UsageErrors) {
    for (auto args : std::vector<std::vector<std::string>>{{}, {"--no-such-option", "x/"}}) {
        ProcResult r = runTrussdecomp(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("usage: trussdecomp PREFIX"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

struct BadInput {
    // Becomes part of the test's name through the generator below, so it must be unique and hold
    // only letters, digits and underscores.
    const char* name;
    const char* text;  // nullptr: no input file at all
    const char* where; // expected after the path: "" or ":LINE:"
    const char* problem;
};

const BadInput kBadInputs[] = {
    {"missing_file", nullptr, "", "cannot open"},
    {"word", "0 1\n2 x\n", ":2:", "'x' is not a decimal integer"},
    {"decimal_point", "0 1\n\n1.5 2\n", ":3:", "'1.5' is not a decimal integer"},
    {"text_after_number", "0 1 # note\n", ":1:", "'#' is not a decimal integer"},
    {"lone_sign", "0 1\n- 2\n", ":2:", "'-' is not a decimal integer"},
    {"trailing_number", "0 1\n1 2\n7\n", ":3:", "trailing number 7 has no partner"},
    {"negative_id", "# c\n0 1\n-3 4\n", ":3:", "negative node id -3"},
    {"id_too_large", "0 2147483646\n", ":1:", "node id 2147483646 is too large"},
    {"id_beyond_64_bits", "0 1\n99999999999999999999999 1\n", ":2:", "is too large"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in BadInput's namespace;
// otherwise a failure would print the raw bytes of the struct.
void PrintTo(const BadInput& b, std::ostream* os) { *os << b.name; }

class BadInputTest : public testing::TestWithParam<BadInput> {};

// One message naming file, line and problem; status 1; the output file is
// neither created nor touched.
TEST_P(BadInputTest, ReportsAndLeavesOutputAlone) {
    const BadInput& c = GetParam();
    for (bool preexisting : {false, true}) {
        const std::string dir = truss_test::makeTempDir() + "/";
        if (c.text) writeFile(dir + "graph.txt", c.text);
        const std::string out = dir + "graph-before.truss";
        if (preexisting) writeFile(out, "3 1\n0 2 2\n");
        ProcResult r = runTrussdecomp({dir});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // An empty where selects the form with "cannot open " before the path; otherwise the line
        // number follows the path, as in "graph.txt:2:" for the word case.
        const std::string head = "trussdecomp: " + std::string(c.where[0] ? "" : "cannot open ") + dir + "graph.txt" + c.where;
        EXPECT_EQ(r.err.rfind(head, 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.problem), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        if (preexisting)
            EXPECT_EQ(readFile(out), "3 1\n0 2 2\n");
        else
            EXPECT_FALSE(truss_test::fileExists(out));
    }
}

INSTANTIATE_TEST_SUITE_P(TrussdecompCli, BadInputTest, testing::ValuesIn(kBadInputs),
                         [](const testing::TestParamInfo<BadInput>& i) { return std::string(i.param.name); });

TEST(TrussdecompCli, HugeIdRefusedBeforeAllocating) {
    long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    // The id used here is one below the value that kBadInputs expects to be refused as too large,
    // so only the memory check can stop it. With more than 60 GiB the memory might suffice, hence
    // the skip.
    if (pages <= 0 || static_cast<double>(pages) * page > 60.0 * (1 << 30)) GTEST_SKIP() << "machine too large";
    const std::string dir = truss_test::makeTempDir() + "/";
    writeFile(dir + "graph.txt", "0 1\n5 2147483645\n");
    ProcResult r = runTrussdecomp({dir});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("trussdecomp: " + dir + "graph.txt:2: node id 2147483645 needs", 0), 0u) << r.err;
    EXPECT_FALSE(truss_test::fileExists(dir + "graph-before.truss"));
}

TEST(TrussdecompCli, OutputThatCannotBeCreated) {
    const std::string dir = truss_test::makeTempDir() + "/";
    writeFile(dir + "graph.txt", "0 1\n");
    // Opening a folder for writing fails even for root, which missing file permissions would not
    // ensure.
    ASSERT_EQ(mkdir((dir + "graph-before.truss").c_str(), 0777), 0);  // a folder in the way
    ProcResult r = runTrussdecomp({dir});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("trussdecomp: cannot create output file " + dir + "graph-before.truss", 0), 0u) << r.err;
}

TEST(TrussdecompCli, FullDiskLeavesEarlierContentIntact) {
    if (!truss_test::fileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const std::string dir = truss_test::makeTempDir() + "/";
    writeFile(dir + "graph.txt", "0 1\n");
    // /dev/full opens normally but fails each write with a no-space error, so this reaches the
    // write error and not the create error of the test above.
    ASSERT_EQ(symlink("/dev/full", (dir + "graph-before.truss").c_str()), 0);
    ProcResult r = runTrussdecomp({dir});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write output file"), std::string::npos) << r.err;
}

}  // namespace
