// Printers: file names, line formats and console lines byte for byte.
#include <gtest/gtest.h>

#include <functional>

#include "report.h"
#include "store_fixture.h"

using truss_test::fileExists;
using truss_test::readFile;

namespace {

// Checks the printers by filling the store's globals by hand, calling one printer and reading its
// files and console text back as exact strings. The fixture loads a three-edge graph in a fresh
// working folder and sets node numbers for node 7, and a test then puts groups of edge ids into
// comm. The community printers empty comm as they print, so it has to be filled again before each
// call that should show communities. Files grow by appending, so a second call is checked against
// the old text plus the new.
class ReportTest : public td_test::InTempDir {
protected:
    // Edges 0 = (1, 7), 1 = (7, 9), 2 = (3, 7); node ids up to 9.
    void SetUp() override {
        // The base step comes first because it creates dir_, where the graph is written, and
        // enters it, so that relative output names land there too.
        td_test::InTempDir::SetUp();
        td_test::loadGraph(dir_, {{1, 7}, {9, 7}, {3, 7}});
        // n is 10 only after the load (highest id 9, plus one), and the load resets the globals,
        // so these arrays must come after it. The parentheses zero them, which is why node 1 later
        // prints as "1 0".
        nodetruss = new int[n + 1]();
        coreness = new int[n + 1]();
        nodetruss[7] = 3;
        coreness[7] = 2;
    }
};

}  // namespace

TEST_F(ReportTest, KcorePrinterCreatesFolderAndAppends) {
    const std::string p = dir_ + "/p/";
    // One community made of edge ids 0 and 1, which prints as "1 7" and "7 9" and is closed by -1.
    // With comm empty the second call still adds a csv row with count 0 but leaves the community
    // file alone.
    comm = {{0, 1}};
    Print_kcoreCommunty(p.c_str(), (p + "corecom/").c_str(), 7, 3, 1.5);
    EXPECT_TRUE(comm.empty());
    EXPECT_EQ(readFile(p + "core_query_index.csv"), "7,3,1,1.5\n");
    EXPECT_EQ(readFile(p + "corecom/7.txt"), "1 7\n7 9\n-1\n");
    Print_kcoreCommunty(p.c_str(), (p + "corecom/").c_str(), 7, 3, 0.25);  // empty comm
    EXPECT_EQ(readFile(p + "core_query_index.csv"), "7,3,1,1.5\n7,3,0,0.25\n");
    EXPECT_EQ(readFile(p + "corecom/7.txt"), "1 7\n7 9\n-1\n");
}

// Every community printer with two communities, then with none.
TEST_F(ReportTest, CommunityPrinterTable) {
    struct Row {
        const char* name;
        std::function<void()> print;
        std::string community_file, csv_file, map_file;
        std::string csv_line, map_line, csv_zero;
    };
    // The last two printers name their community file after this number, 4.txt, and write the
    // mapping of node 7 as "7 2"; the other three use the node id, 7.txt.
    communityID = 4;
    communitymapping[7] = 2;
    const std::string p = dir_ + "/q-";
    const Row rows[] = {
        {"Print_Communty", [] { Print_Communty(7, 2.25); }, "lj_trusscom/7.txt", "lj_truss_query.csv", "",
         "7,3,2,2.25\n", "", "7,3,0,2.25\n"},
        {"Print_ktrussCommunty", [&] { Print_ktrussCommunty(p.c_str(), "tc/", 7, 5, 1234567.0); }, "tc/7.txt",
         p + "truss_query.csv", "", "7,5,2,1.23457e+06\n", "", "7,5,0,1.23457e+06\n"},
        {"Print_kcoreCommunty", [&] { Print_kcoreCommunty(p.c_str(), "cc/", 7, 1, 0.0); }, "cc/7.txt",
         p + "core_query_index.csv", "", "7,1,2,0\n", "", "7,1,0,0\n"},
        {"Print_Core_Communty", [] { Print_Core_Communty(7, 3.0); }, "lj_corecom/4.txt", "lj_core_query.csv",
         "lj_core_map.txt", "7,2,2,3\n", "7 2\n", "7,2,0,3\n"},
        {"Print_Truss_Communty", [] { Print_Truss_Communty(7, 0.5); }, "lj_trusscom/4.txt", "lj_truss_query.csv",
         "lj_truss_map.txt", "7,3,2,0.5\n", "7 2\n", "7,3,0,0.5\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The first and last rows share lj_truss_query.csv, which is appended to, so a line left
        // by the first would break the exact comparison of the last.
        std::filesystem::remove_all("lj_trusscom");
        std::filesystem::remove("lj_truss_query.csv");
        comm = {{0, 1}, {2}};
        r.print();
        EXPECT_TRUE(comm.empty());
        EXPECT_EQ(readFile(r.community_file), "1 7\n7 9\n-1\n3 7\n-1\n");
        EXPECT_EQ(readFile(r.csv_file), r.csv_line);
        if (!r.map_file.empty()) {
            EXPECT_EQ(readFile(r.map_file), r.map_line);
        }
        r.print();  // nothing collected: a zero count, no block
        EXPECT_EQ(readFile(r.community_file), "1 7\n7 9\n-1\n3 7\n-1\n");
        EXPECT_EQ(readFile(r.csv_file), r.csv_line + r.csv_zero);
        // The map line is written even when no community was collected, so it appears twice by
        // now.
        if (!r.map_file.empty()) {
            EXPECT_EQ(readFile(r.map_file), r.map_line + r.map_line);
        }
    }
    // A node without a community number is mapped to 0 by the map printer.
    Print_Core_Communty(3, 1.0);
    EXPECT_EQ(readFile("lj_core_map.txt"), "7 2\n7 2\n3 0\n");
    EXPECT_EQ(communitymapping.at(3), 0);
}

// The logged time is divided by 1000 and cut toward zero: 999.9 gives 0, and -1999 gives -1 where
// rounding down would give -2.
TEST_F(ReportTest, TimeLogAndNodeLists) {
    FPrint_Time("t.log", 999.9);
    FPrint_Time("t.log", 1000);
    FPrint_Time("t.log", -1999);
    EXPECT_EQ(readFile("t.log"), "0\n1\n-1\n");
    testing::internal::CaptureStdout();
    FPrint_Time("", 5000);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "EMPTY Time Result Filename.\n");

    Print_Qnodes();
    Print_ECCQnodes();
    EXPECT_TRUE(fileExists("lj_qnodes_truss.txt"));
    EXPECT_EQ(readFile("lj_qnodes_truss.txt"), "");
    EXPECT_EQ(readFile("lj_query_ecc.txt"), "");
    qnodes = {7, 1};
    Print_Qnodes();
    Print_ECCQnodes();
    EXPECT_EQ(readFile("lj_qnodes_truss.txt"), "7 3\n1 0\n");
    EXPECT_EQ(readFile("lj_query_ecc.txt"), "1 7\n1 1\n");
}

TEST_F(ReportTest, ResultSummaryDrainsSmallestFirst) {
    // Each entry is an id and its score; they leave by rising score 3, 4, 5, and the scores add up
    // to 12. The second call finds the queue empty, prints no id lines and still reports 12.
    result.push({10, 5});
    result.push({11, 3});
    result.push({12, 4});
    total_comp = 0;
    testing::internal::CaptureStdout();
    // Times are in microseconds: 125000 shows as 0.1s on the console, with one decimal, but as
    // 0.125 in the file.
    Print_Ans("exact", 2500000);
    Print_Ans("again", 125000);
    const std::string rule43(43, '='), rule52(52, '=');
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "id=11 deg=0 conp=3\nid=12 deg=0 conp=4\nid=10 deg=0 conp=5\n"
              "Method: exact. SumOfAns=12. Time=2.5s. Search Space=0\n" + rule52 + "\n" +
              "Method: again. SumOfAns=12. Time=0.1s. Search Space=0\n" + rule52 + "\n");
    EXPECT_TRUE(result.empty());
    EXPECT_EQ(total_comp, 12);
    EXPECT_EQ(readFile("_result_new.txt"),
              "Tsize: 0\nK: 0\nMethod Name: exact\nTime: 2.5\nSearch Space:0\n" + rule43 + "\n" +
              "Tsize: 0\nK: 0\nMethod Name: again\nTime: 0.125\nSearch Space:0\n" + rule43 + "\n");
}

TEST_F(ReportTest, UnwritableFileStopsNamingIt) {
    truss_test::writeFile("blocker", "a file where a folder is needed\n");
    comm = {{0}};
    // The exit happens in a child process, so this test goes on to check that the blocking file
    // kept its text. The pattern is matched against the child's stderr.
    EXPECT_EXIT(Print_kcoreCommunty("blocker/", "blocker/corecom/", 7, 1, 1.0), testing::ExitedWithCode(1),
                "blocker/core_query_index.csv");
    EXPECT_EQ(readFile("blocker"), "a file where a folder is needed\n");
}
