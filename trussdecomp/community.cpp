// Community searches and the batch query entry points.
#include "community.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <queue>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "buffered_writer.h"
#include "core.h"
#include "errors.h"
#include "graph_store.h"
#include "input_ints.h"
#include "report.h"
#include "truss.h"

namespace {

// Visited marks by generation stamp: a query touches only the entries of the
// community it finds, and the arrays are allocated once per graph size.
class StampSet {
public:
    void start(std::size_t size) {
        if (marks_.size() != size) {
            marks_.assign(size, 0);
            stamp_ = 0;
        }
        if (++stamp_ == 0) {
            std::fill(marks_.begin(), marks_.end(), 0);
            stamp_ = 1;
        }
    }
    bool test(int i) const { return marks_[i] == stamp_; }
    void mark(int i) { marks_[i] = stamp_; }

private:
    std::vector<unsigned> marks_;
    unsigned stamp_ = 0;
};

StampSet g_visited_edges;
StampSet g_visited_nodes;

std::size_t edge_count() { return static_cast<std::size_t>(m / 2); }

// Traversal shared by the k-core and the numbered search: from q through
// the neighbours w that pass keep(w), listing each edge met once.
template <class Keep, class OnEnqueue>
std::vector<int> node_traversal(int q, Keep keep, OnEnqueue on_enqueue) {
    g_visited_nodes.start(static_cast<std::size_t>(n) + 1);
    g_visited_edges.start(edge_count());
    std::vector<int> community;
    std::queue<int> frontier;
    frontier.push(q);
    g_visited_nodes.mark(q);
    while (!frontier.empty()) {
        const int x = frontier.front();
        frontier.pop();
        for (const endpoint& ep : g[x]) {
            const int w = ep.node;
            if (!keep(w)) continue;
            if (!g_visited_edges.test(ep.value)) {
                community.push_back(ep.value);
                g_visited_edges.mark(ep.value);
            }
            if (!g_visited_nodes.test(w)) {
                g_visited_nodes.mark(w);
                on_enqueue(w);
                frontier.push(w);
            }
        }
    }
    return community;
}

struct Query {
    int id;
    int k;
};

// Reads "id value" pairs; every id must be a node of the loaded graph.
std::vector<Query> read_pairs_checked(const std::string& path) {
    TextScanner in;
    open_input(in, path);
    std::vector<Query> pairs;
    int a = 0, b = 0;
    while (next_int(in, a)) {
        const long long line = in.line();
        if (!next_int(in, b)) fatal(1, "%s:%lld: node id %d without its second number", path.c_str(), line, a);
        if (a < 0 || a > n)
            fatal(1, "%s:%lld: node id %d outside 0 .. %d of the graph", path.c_str(), line, a, n);
        pairs.push_back({a, b});
    }
    return pairs;
}

void create_output_folder(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0777) == 0)
        report_console(community_text::kFolderCreated);
    else
        report_console(community_text::kFolderFailed);
}

double clock_ms(std::clock_t t0, std::clock_t t1) { return (t1 - t0) / 1000000.0 * 1000; }

void write_csv_header(const std::string& path) {
    OutputFile out;
    open_output(out, path);
    out.put(community_text::kCsvHeader);
    out.close();
}

}  // namespace

void ktrussCommunitySearch(int q, int k) {
    g_visited_edges.start(edge_count());
    for (const endpoint& seed : g[q]) {
        const int e = seed.value;
        if (truss[e] < k || g_visited_edges.test(e)) continue;
        std::vector<int> community;
        std::queue<int> frontier;
        frontier.push(e);
        g_visited_edges.mark(e);
        while (!frontier.empty()) {
            const int f = frontier.front();
            frontier.pop();
            community.push_back(f);
            int a = eg[f].u, b = eg[f].v;
            if (g[b].size() < g[a].size()) std::swap(a, b);
            for (const endpoint& ep : g[a]) {
                const int f2 = eset.find(b, ep.node);
                if (f2 < 0) continue;
                const int f1 = ep.value;
                if (truss[f1] < k || truss[f2] < k) continue;
                if (!g_visited_edges.test(f1)) {
                    g_visited_edges.mark(f1);
                    frontier.push(f1);
                }
                if (!g_visited_edges.test(f2)) {
                    frontier.push(f2);
                    g_visited_edges.mark(f2);
                }
            }
        }
        comm.push_back(std::move(community));
    }
}

void kcoreCommunitySearch(int q, int k) {
    comm.push_back(node_traversal(q, [k](int w) { return coreness[w] >= k; }, [](int) {}));
}

void maxKtrussCommunitySearch(int q, int k) {
    (void)k;
    if (communitymapping.count(q) != 0) return;
    ++communityID;
    communitymapping[q] = communityID;
    const int id = communityID;
    comm.push_back(node_traversal(
        q, [](int w) { return nodetruss[w] > 5; }, [id](int w) { communitymapping[w] = id; }));
}

void indexinputSearch(int argc, char** argv) {
    (void)argc;
    const std::string prefix = argv[1];
    std::string graph = prefix + core_text::kGraphFile;
    const std::string folder = prefix + community_text::kCoreFolder;
    const std::string csv = prefix + report_text::kKcoreCsv;
    const std::string index = prefix + core_text::kCoreIndexFile;
    const std::string queries_path = prefix + community_text::kCoreQueries;

    create_output_folder(folder);
    report_console(core_text::kGraphLoading);
    Readin_Graph(&graph[0]);
    delete[] coreness;
    coreness = new int[n + 1]();
    report_console(community_text::kCoreIndexLoading);
    // Both inputs are read and checked in full before the log gets its header
    // or any query is answered, so a bad file leaves the outputs as they were.
    for (const Query& entry : read_pairs_checked(index)) coreness[entry.id] = entry.k;
    const std::vector<Query> queries = read_pairs_checked(queries_path);
    write_csv_header(csv);

    for (const Query& qk : queries) {
        std::printf(community_text::kQueryLine, qk.id, qk.k);
        std::fflush(stdout);
        const std::clock_t t0 = std::clock();
        kcoreCommunitySearch(qk.id, qk.k);
        const std::clock_t t1 = std::clock();
        Print_kcoreCommunty(prefix.c_str(), folder.c_str(), qk.id, qk.k, clock_ms(t0, t1));
    }
}

void trussinputSearch(int argc, char** argv) {
    (void)argc;
    const std::string prefix = argv[1];
    std::string graph = prefix + core_text::kGraphFile;
    const std::string folder = prefix + community_text::kTrussFolder;
    const std::string csv = prefix + report_text::kKtrussCsv;
    const std::string queries_path = prefix + community_text::kTrussQueries;

    create_output_folder(folder);
    report_console(core_text::kGraphLoading);
    Readin_Graph(&graph[0]);
    // Checked before the decomposition, the expensive step.
    const std::vector<Query> queries = read_pairs_checked(queries_path);
    truss_decompostion();
    write_csv_header(csv);

    for (const Query& qk : queries) {
        std::printf(community_text::kQueryLine, qk.id, qk.k);
        std::fflush(stdout);
        const std::clock_t t0 = std::clock();
        ktrussCommunitySearch(qk.id, qk.k);
        const std::clock_t t1 = std::clock();
        Print_ktrussCommunty(prefix.c_str(), folder.c_str(), qk.id, qk.k, clock_ms(t0, t1));
    }
}
