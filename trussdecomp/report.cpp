// Printers of trussdecomp.
#include "report.h"

#include <cstdint>
#include <sys/stat.h>
#include <sys/types.h>

#include "buffered_writer.h"
#include "graph_store.h"

namespace {

// Appends one community block per entry of comm: "u v" per edge, "-1" last.
void write_communities(const std::string& path) {
    OutputFile out;
    open_output(out, path);
    for (const std::vector<int>& c : comm) {
        for (int e : c) {
            out.put_int(eg[e].u);
            out.put(' ');
            out.put_int(eg[e].v);
            out.put('\n');
        }
        out.put("-1\n");
    }
    out.close();
}

void write_csv_line(const std::string& path, int q, int level, double time) {
    OutputFile out;
    open_output(out, path);
    out.put_int(q);
    out.put(',');
    out.put_int(level);
    out.put(',');
    out.put_int(static_cast<long long>(comm.size()));
    out.put(',');
    put_double(out, time);
    out.put('\n');
    out.close();
}

void write_map_line(const char* path, int q) {
    OutputFile out;
    open_output(out, path);
    out.put_int(q);
    out.put(' ');
    out.put_int(communitymapping[q]);
    out.put('\n');
    out.close();
}

std::string numbered(const char* folder, int number) {
    return std::string(folder) + std::to_string(number) + ".txt";
}

}  // namespace

// ---- helpers ---------------------------------------------------------------

void open_output(OutputFile& out, const std::string& path) {
    make_parent_folders(path);
    out.open_append(path);
}

void put_double(OutputFile& out, double v) { out.put(format_double(v)); }

void make_parent_folders(const std::string& path) {
    for (std::size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
        const std::string dir = path.substr(0, pos);
        if (dir.empty() || dir == "." || dir == "..") continue;
        ::mkdir(dir.c_str(), 0777);  // an existing folder is fine
    }
}

std::string format_double(double v) {
    char tmp[64];
    std::snprintf(tmp, sizeof tmp, "%g", v);
    return tmp;
}

void report_console(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// ---- community printers ---------------------------------------------------

void Print_Communty(int q, double time) {
    write_csv_line(report_text::kTrussQueryCsv, q, nodetruss[q], time);
    write_communities(numbered(report_text::kTrussComFolder, q));
    comm.clear();
}

void Print_ktrussCommunty(const char* prefix, const char* folder, int q, int k, double time) {
    write_csv_line(std::string(prefix) + report_text::kKtrussCsv, q, k, time);
    write_communities(numbered(folder, q));
    comm.clear();
}

void Print_kcoreCommunty(const char* prefix, const char* folder, int q, int k, double time) {
    write_csv_line(std::string(prefix) + report_text::kKcoreCsv, q, k, time);
    write_communities(numbered(folder, q));
    comm.clear();
}

void Print_Core_Communty(int q, double time) {
    const std::string file = numbered(report_text::kCoreComFolder, communityID);
    write_map_line(report_text::kCoreMap, q);
    write_csv_line(report_text::kCoreQueryCsv, q, coreness[q], time);
    write_communities(file);
    comm.clear();
}

void Print_Truss_Communty(int q, double time) {
    const std::string file = numbered(report_text::kTrussComFolder, communityID);
    write_map_line(report_text::kTrussMap, q);
    write_csv_line(report_text::kTrussQueryCsv, q, nodetruss[q], time);
    write_communities(file);
    comm.clear();
}

// ---- other printers -------------------------------------------------------

void Print_Qnodes() {
    OutputFile out;
    open_output(out, report_text::kQnodesFile);
    for (int q : qnodes) {
        out.put_int(q);
        out.put(' ');
        out.put_int(nodetruss[q]);
        out.put('\n');
    }
    out.close();
}

void Print_ECCQnodes() {
    OutputFile out;
    open_output(out, report_text::kEccFile);
    for (int q : qnodes) {
        out.put("1 ");
        out.put_int(q);
        out.put('\n');
    }
    out.close();
}

void FPrint_Time(const char* path, double time) {
    if (path == nullptr || path[0] == '\0') {
        report_console(report_text::kEmptyTimePath);
        return;
    }
    OutputFile out;
    open_output(out, path);
    out.put_int(static_cast<std::int64_t>(time / 1000));
    out.put('\n');
    out.close();
}

void Print_Ans(const char* method, double time) {
    while (!result.empty()) {
        const Score top = result.top();
        result.pop();
        total_comp += top.conp;
        std::printf(report_text::kAnsLine, top.id, 0, top.conp);
        std::fflush(stdout);
    }
    {
        OutputFile out;
        open_output(out, graphname + report_text::kResultSuffix);
        out.put("Tsize: ");
        out.put_int(Tsize);
        out.put("\nK: ");
        out.put_int(K);
        out.put("\nMethod Name: ");
        out.put(method);
        out.put("\nTime: ");
        put_double(out, time / 1000000);
        out.put("\nSearch Space:");
        out.put_int(test_num);
        out.put('\n');
        out.put(std::string(43, '='));
        out.put('\n');
        out.close();
    }
    std::printf(report_text::kAnsSummary, method, total_comp, time / 1000000, test_num);
    std::printf("%s\n", std::string(52, '=').c_str());
    std::fflush(stdout);
}
