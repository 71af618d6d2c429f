// Printers of trussdecomp: community files, query logs, node-to-community
// maps, query node lists, the time log and the method summary.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// Communities as the searches collect them: lists of edge ids (comm is one).
using Communities = std::vector<std::vector<int>>;

// Community printers: each appends its map line (where it has one), its CSV
// line and every community of comm to its community file, then clears comm.
void Print_Communty(int q, double time);
void Print_ktrussCommunty(const char* prefix, const char* folder, int q, int k, double time);
void Print_kcoreCommunty(const char* prefix, const char* folder, int q, int k, double time);

// A query's communities formatted ahead of their printing, so that the
// formatting may run on the thread that searched them.
struct FormattedAnswer {
    std::size_t count = 0;  // communities
    std::string blocks;     // their blocks, as a community file holds them
};
// Replaces a's content by the communities of cs.
void format_communities(const Communities& cs, FormattedAnswer& a);
// The same bytes, into the same files, as the printers above with comm
// holding the communities of a; comm is not used.
void Print_ktrussCommunty(const char* prefix, const char* folder, int q, int k, double time,
                          const FormattedAnswer& a);
void Print_kcoreCommunty(const char* prefix, const char* folder, int q, int k, double time,
                         const FormattedAnswer& a);
void Print_Core_Communty(int q, double time);
void Print_Truss_Communty(int q, double time);

// The header line of a query log, held back and written with the first
// line appended to csv_path, so a batch that stops before its first answer
// leaves the log as it was; finish_log_header() writes it alone when no line
// came (a batch without queries).
void start_log_header(const std::string& csv_path, const char* text);
void finish_log_header();

void Print_Qnodes();
void Print_ECCQnodes();
// Appends time / 1000, truncated, to path.
void FPrint_Time(const char* path, double time);
// Drains result into the summary file and the console; time in microseconds.
void Print_Ans(const char* method, double time);

// Creates every missing folder on the way to the file at path.
void make_parent_folders(const std::string& path);
// A double in the default stream format (six significant digits).
std::string format_double(double v);
// Writes text to standard output and flushes it.
void report_console(const std::string& text);
// Opens path for appending through the tool's writer, creating the missing
// folders on the way; stops with a message naming the file when it cannot.
class OutputFile;
void open_output(OutputFile& out, const std::string& path);
void put_double(OutputFile& out, double v);

// File names and fixed texts of the printers.
namespace report_text {
constexpr const char* kTrussComFolder = "lj_trusscom/";
constexpr const char* kCoreComFolder = "lj_corecom/";
constexpr const char* kTrussQueryCsv = "lj_truss_query.csv";
constexpr const char* kCoreQueryCsv = "lj_core_query.csv";
constexpr const char* kTrussMap = "lj_truss_map.txt";
constexpr const char* kCoreMap = "lj_core_map.txt";
constexpr const char* kKtrussCsv = "truss_query.csv";
constexpr const char* kKcoreCsv = "core_query_index.csv";
constexpr const char* kQnodesFile = "lj_qnodes_truss.txt";
constexpr const char* kEccFile = "lj_query_ecc.txt";
constexpr const char* kResultSuffix = "_result_new.txt";
constexpr const char* kEmptyTimePath = "EMPTY Time Result Filename.\n";
constexpr const char* kAnsLine = "id=%d deg=%d conp=%d\n";
constexpr const char* kAnsSummary = "Method: %s. SumOfAns=%d. Time=%.1lfs. Search Space=%d\n";
}  // namespace report_text
