// Printers of trussdecomp.
#include "report.h"

#include <cstdint>
#include <sys/stat.h>
#include <sys/types.h>

#include "buffered_writer.h"
#include "graph_store.h"

namespace {

// The header due with the next line of one query log (see start_log_header).
struct PendingHeader {
    std::string path;
    std::string text;
};
PendingHeader g_header;

// One community block per entry of comm: "u v" per edge, "-1" last.
void put_communities(OutputFile& out) {
    for (const std::vector<int>& c : comm) {
        for (int e : c) {
            out.put_int(eg[e].u);
            out.put(' ');
            out.put_int(eg[e].v);
            out.put('\n');
        }
        out.put("-1\n");
    }
}

void put_csv_line(OutputFile& out, const std::string& path, int q, int level, std::size_t count, double time) {
    if (!g_header.path.empty() && g_header.path == path) {
        out.put(g_header.text);
        g_header = PendingHeader();
    }
    out.put_int(q);
    out.put(',');
    out.put_int(level);
    out.put(',');
    out.put_int(static_cast<long long>(count));
    out.put(',');
    put_double(out, time);
    out.put('\n');
}

// The answer of one query: its community blocks, its log line and, where the
// printer has one, its map line land together or not at all. The community
// file is renamed first, so the log never names a query whose communities
// are missing.
template <class Blocks>
void write_answer(const std::string& community, const std::string& csv, const char* map, int q, int level,
                  std::size_t count, double time, Blocks put_blocks) {
    make_parent_folders(community);
    make_parent_folders(csv);
    if (map) make_parent_folders(map);
    OutputLocks locks{community, csv, map ? std::string(map) : csv};
    OutputFile com, log, mapped;
    // Opened in the printers' order (map, log, communities), so a file that
    // cannot be created is named as before.
    if (map) {
        mapped.open_append(map);
        mapped.put_int(q);
        mapped.put(' ');
        mapped.put_int(communitymapping[q]);
        mapped.put('\n');
    }
    log.open_append(csv);
    put_csv_line(log, csv, q, level, count, time);
    com.open_append(community);
    put_blocks(com);
    if (map)
        OutputFile::close_together({&com, &mapped, &log});
    else
        OutputFile::close_together({&com, &log});
}

// An answer of the communities in comm.
void write_answer(const std::string& community, const std::string& csv, const char* map, int q, int level,
                  double time) {
    write_answer(community, csv, map, q, level, comm.size(), time, put_communities);
}

std::string numbered(const char* folder, int number) {
    return std::string(folder) + std::to_string(number) + ".txt";
}

// Decimal digits of v >= 0, written backwards from end; returns the start.
char* put_digits_before(char* end, unsigned v) {
    do {
        *--end = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    return end;
}

// Appends v in the writer's format (put_int).
char* put_int_at(char* out, int v) {
    char tmp[12];
    char* end = tmp + sizeof tmp;
    const unsigned u = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
    char* start = put_digits_before(end, u);
    if (v < 0) *out++ = '-';
    while (start < end) *out++ = *start++;
    return out;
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
    write_answer(numbered(report_text::kTrussComFolder, q), report_text::kTrussQueryCsv, nullptr, q, nodetruss[q],
                 time);
    comm.clear();
}

void Print_ktrussCommunty(const char* prefix, const char* folder, int q, int k, double time) {
    write_answer(numbered(folder, q), std::string(prefix) + report_text::kKtrussCsv, nullptr, q, k, time);
    comm.clear();
}

void Print_kcoreCommunty(const char* prefix, const char* folder, int q, int k, double time) {
    write_answer(numbered(folder, q), std::string(prefix) + report_text::kKcoreCsv, nullptr, q, k, time);
    comm.clear();
}

void format_communities(const Communities& cs, FormattedAnswer& a) {
    // Node ids are 0 .. n, so an edge line takes at most twice the digits of
    // n and two bytes more, a "-1" line 3: the bound is within a few percent
    // of the text, which is held until its chunk is written.
    std::size_t digits = 1;
    for (int v = n; v >= 10; v /= 10) ++digits;
    std::size_t bound = 0;
    for (const std::vector<int>& c : cs) bound += (2 * digits + 2) * c.size() + 3;
    a.count = cs.size();
    a.blocks.resize(bound);
    char* out = &a.blocks[0];
    for (const std::vector<int>& c : cs) {
        for (int e : c) {
            out = put_int_at(out, eg[e].u);
            *out++ = ' ';
            out = put_int_at(out, eg[e].v);
            *out++ = '\n';
        }
        *out++ = '-';
        *out++ = '1';
        *out++ = '\n';
    }
    a.blocks.resize(static_cast<std::size_t>(out - a.blocks.data()));
}

void Print_ktrussCommunty(const char* prefix, const char* folder, int q, int k, double time,
                          const FormattedAnswer& a) {
    write_answer(numbered(folder, q), std::string(prefix) + report_text::kKtrussCsv, nullptr, q, k, a.count, time,
                 [&a](OutputFile& out) { out.put(a.blocks); });
}

void Print_kcoreCommunty(const char* prefix, const char* folder, int q, int k, double time,
                         const FormattedAnswer& a) {
    write_answer(numbered(folder, q), std::string(prefix) + report_text::kKcoreCsv, nullptr, q, k, a.count, time,
                 [&a](OutputFile& out) { out.put(a.blocks); });
}

void Print_Core_Communty(int q, double time) {
    write_answer(numbered(report_text::kCoreComFolder, communityID), report_text::kCoreQueryCsv,
                 report_text::kCoreMap, q, coreness[q], time);
    comm.clear();
}

void Print_Truss_Communty(int q, double time) {
    write_answer(numbered(report_text::kTrussComFolder, communityID), report_text::kTrussQueryCsv,
                 report_text::kTrussMap, q, nodetruss[q], time);
    comm.clear();
}

void start_log_header(const std::string& csv_path, const char* text) {
    finish_log_header();
    g_header.path = csv_path;
    g_header.text = text;
}

void finish_log_header() {
    if (g_header.path.empty()) return;
    const PendingHeader h = g_header;
    g_header = PendingHeader();
    OutputFile out;
    open_output(out, h.path);
    out.put(h.text);
    out.close();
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
