// Community searches and the batch query entry points.
#include "community.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <exception>
#include <cstdlib>
#include <queue>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <vector>

#include "buffered_writer.h"
#include "core.h"
#include "errors.h"
#include "graph_store.h"
#include "input_ints.h"
#include "parallel.h"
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

// The scratch of the library's own entry points.
CommunitySearcher g_searcher;

// Marking a list costs about one pass over it; up to this length ratio that
// beats one eset probe per entry of the shorter list.
constexpr std::size_t kMarkRatio = 8;

// Every node's edges ordered by truss number, largest first (edge id order
// among equal numbers), so that the edges of truss >= k are a head of the list.
struct TrussEntry {
    int node;
    int edge;
    int truss;
};
struct TrussOrderedLists {
    bool built = false;
    std::vector<std::size_t> off;
    std::vector<TrussEntry> adj;
    const TrussEntry* begin(int x) const { return adj.data() + off[x]; }
    const TrussEntry* end_at_least(int x, int k) const {
        return std::partition_point(adj.data() + off[x], adj.data() + off[x + 1],
                                    [k](const TrussEntry& e) { return e.truss >= k; });
    }
    void swap_into(TrussOrderedLists& o) {
        std::swap(built, o.built);
        off.swap(o.off);
        adj.swap(o.adj);
    }
};
TrussOrderedLists g_truss_lists;

std::size_t edge_count() { return static_cast<std::size_t>(m / 2); }

}  // namespace

// Everything a search writes besides its result list.
struct CommunitySearcher::Scratch {
    const std::atomic<bool>* stop = nullptr;
    bool stopped() const { return stop && stop->load(std::memory_order_relaxed); }
    StampSet visited_edges;
    StampSet visited_nodes;
    // Per node, 1 + id of the edge to the node whose list is marked; 0 elsewhere.
    std::vector<int> third_edge;
    // The truss-ordered search keeps, per node, for one query: the edges of
    // truss >= k not yet visited (a list compacted as it is read, and an
    // exact count). A triangle on f = (a, b) matters only while one of its
    // two other edges is unvisited, so once a and b have few unvisited edges
    // left, those lists give every triangle that can still enqueue
    // something, far cheaper than a scan of a's edges.
    StampSet touched;
    std::vector<std::uint32_t> start, len, count;
    std::vector<int> pool;
    std::vector<std::pair<int, int>> found;

    void begin_unvisited();
    void touch(int x, int k);
    void visit(int e, int k);
    std::pair<const int*, const int*> live(int x);
};

namespace {

using Scratch = CommunitySearcher::Scratch;

// Traversal shared by the k-core and the numbered search: from q through
// the neighbours w that pass keep(w), listing each edge met once.
template <class Keep, class OnEnqueue>
std::vector<int> node_traversal(Scratch& s, int q, Keep keep, OnEnqueue on_enqueue) {
    StampSet& visited_nodes = s.visited_nodes;
    StampSet& visited_edges = s.visited_edges;
    visited_nodes.start(static_cast<std::size_t>(n) + 1);
    visited_edges.start(edge_count());
    std::vector<int> community;
    std::queue<int> frontier;
    frontier.push(q);
    visited_nodes.mark(q);
    while (!frontier.empty()) {
        if (s.stopped()) break;
        const int x = frontier.front();
        frontier.pop();
        for (const endpoint& ep : g[x]) {
            const int w = ep.node;
            if (!keep(w)) continue;
            if (!visited_edges.test(ep.value)) {
                community.push_back(ep.value);
                visited_edges.mark(ep.value);
            }
            if (!visited_nodes.test(w)) {
                visited_nodes.mark(w);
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

// Processor time of the calling thread in microseconds, the unit of the
// process clock the log's times were first taken with; another thread's
// work never shows in it.
long long thread_clock_us() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

double clock_ms(long long t0, long long t1) { return (t1 - t0) / 1000000.0 * 1000; }

constexpr std::size_t kQueriesPerThread = 16;
constexpr std::size_t kChunkBytes = std::size_t(64) << 20;

// A process that stops while searches run on other threads (an answer that
// cannot be written ends it from the writing thread) must not free the
// graph under them: the exit handler below sets the stop flag, which every
// search reads as it goes, and waits until none is left. Searches count
// themselves in before they read the flag, the handler sets the flag before
// it reads the count, so one of them always sees the other.
std::atomic<bool> g_stop_searches{false};
std::atomic<int> g_searches_running{0};
std::atomic<bool> g_stop_handler_set{false};

void stop_searches_at_exit() {
    g_stop_searches.store(true);
    while (g_searches_running.load() != 0) std::this_thread::yield();
}

// The queries of [begin, done) with their answers, formatted.
struct Chunk {
    std::size_t begin = 0, done = 0;
    std::vector<FormattedAnswer> answers;
    std::vector<double> times;
};

// One query batch: the console line, the search and the printing of each
// query in file order. On one thread every query is searched into comm and
// printed before the next. On several, the queries are searched a chunk at a
// time, each thread with its own searcher, result list and clock, each answer
// formatted on its thread; while the others search a chunk, thread 0 prints
// the chunk before it, in query order, then joins the search. Files and
// console thus see the bytes of one thread in the same order.
template <class Search, class Print, class PrintFormatted>
void answer_queries(const std::vector<Query>& queries, Search search, Print print, PrintFormatted print_formatted) {
    const int threads = store_settings.threads;
    if (threads <= 1 || queries.size() < 2) {
        for (const Query& qk : queries) {
            std::printf(community_text::kQueryLine, qk.id, qk.k);
            std::fflush(stdout);
            const long long t0 = thread_clock_us();
            search(g_searcher, qk, comm);
            const long long t1 = thread_clock_us();
            print(qk, clock_ms(t0, t1));
        }
        return;
    }
    if (!g_stop_handler_set.exchange(true)) std::atexit(stop_searches_at_exit);
    const std::size_t per_thread =
        query_batch_settings.queries_per_thread ? query_batch_settings.queries_per_thread : kQueriesPerThread;
    const std::size_t budget = query_batch_settings.bytes ? query_batch_settings.bytes : kChunkBytes;
    const std::size_t chunk_cap = per_thread * static_cast<std::size_t>(threads);
    std::vector<CommunitySearcher> searchers;
    for (int t = 0; t < threads; ++t) searchers.emplace_back(&g_stop_searches);
    std::vector<Communities> found(static_cast<std::size_t>(threads));
    std::vector<std::exception_ptr> errors(static_cast<std::size_t>(threads));
    auto print_chunk = [&](Chunk& c) {
        for (std::size_t i = c.begin; i < c.done; ++i) {
            const Query& qk = queries[i];
            std::printf(community_text::kQueryLine, qk.id, qk.k);
            std::fflush(stdout);
            print_formatted(qk, c.times[i - c.begin], c.answers[i - c.begin]);
            std::string().swap(c.answers[i - c.begin].blocks);  // give the text back at once
        }
        c.begin = c.done;
    };
    Chunk chunks[2];
    Chunk* searched = &chunks[0];  // filled by this round
    Chunk* printed = &chunks[1];   // printed during this round (empty at first)
    for (std::size_t begin = 0; begin < queries.size();) {
        Chunk& c = *searched;
        const std::size_t end = std::min(queries.size(), begin + chunk_cap);
        c.begin = begin;
        c.answers.assign(end - begin, FormattedAnswer());
        c.times.assign(end - begin, 0.0);
        std::atomic<std::size_t> next{begin};
        std::atomic<std::size_t> bytes{0};
        std::atomic<bool> failed{false};
        par_region(threads, true, [&] {
            const std::size_t t = static_cast<std::size_t>(omp_get_thread_num());
            try {
                if (t == 0) print_chunk(*printed);
                // A query taken is always finished, so the chunk is the
                // queries below next.
                while (bytes.load() < budget && !failed.load()) {
                    g_searches_running.fetch_add(1);
                    const std::size_t i = g_stop_searches.load() ? end : next.fetch_add(1);
                    if (i >= end) {
                        g_searches_running.fetch_sub(1);
                        break;
                    }
                    Communities& found_here = found[t];
                    found_here.clear();
                    const long long t0 = thread_clock_us();
                    search(searchers[t], queries[i], found_here);
                    const long long t1 = thread_clock_us();
                    c.times[i - begin] = clock_ms(t0, t1);
                    format_communities(found_here, c.answers[i - begin]);
                    g_searches_running.fetch_sub(1);
                    bytes.fetch_add(c.answers[i - begin].blocks.size());
                }
            } catch (...) {
                errors[t] = std::current_exception();
                failed.store(true);
            }
        });
        for (std::exception_ptr& e : errors)
            if (e) std::rethrow_exception(e);
        c.done = std::min(next.load(), end);
        begin = c.done;
        std::swap(searched, printed);
    }
    print_chunk(*printed);
}

}  // namespace

QueryBatchSettings query_batch_settings;

void truss_search_index_build() {
    TrussOrderedLists& t = g_truss_lists;
    const std::size_t nodes = static_cast<std::size_t>(n) + 1;
    t.off.assign(nodes + 1, 0);
    for (std::size_t x = 0; x < nodes; x++) t.off[x + 1] = t.off[x] + g[x].size();
    t.adj.resize(t.off[nodes]);
    for (std::size_t x = 0; x < nodes; x++) {
        TrussEntry* out = t.adj.data() + t.off[x];
        for (const endpoint& ep : g[x]) *out++ = TrussEntry{ep.node, ep.value, truss[ep.value]};
        std::sort(t.adj.data() + t.off[x], out, [](const TrussEntry& l, const TrussEntry& r) {
            return l.truss != r.truss ? l.truss > r.truss : l.edge < r.edge;
        });
    }
    t.built = true;
}

void truss_search_index_drop() {
    TrussOrderedLists().swap_into(g_truss_lists);
}

namespace {

// Enqueues the two other edges of a qualifying triangle, f1 first.
template <class Visit>
void reach(const StampSet& visited, int f1, int f2, std::queue<int>& frontier, Visit visit) {
    if (!visited.test(f1)) {
        visit(f1);
        frontier.push(f1);
    }
    if (!visited.test(f2)) {
        frontier.push(f2);
        visit(f2);
    }
}

// The search on the plain lists. For f = (a, b) the triangles are taken in
// the order of g[a]; the third edge b-w is found through marks over b's list
// when that list is not much longer, through eset otherwise.
void ktruss_search_plain(Scratch& s, int q, int k, Communities& out) {
    std::vector<int>& third = s.third_edge;
    StampSet& visited = s.visited_edges;
    auto visit = [&visited](int e) { visited.mark(e); };
    for (const endpoint& seed : g[q]) {
        const int e = seed.value;
        if (truss[e] < k || visited.test(e)) continue;
        std::vector<int> community;
        std::queue<int> frontier;
        frontier.push(e);
        visit(e);
        while (!frontier.empty()) {
            if (s.stopped()) return;
            const int f = frontier.front();
            frontier.pop();
            community.push_back(f);
            int a = eg[f].u, b = eg[f].v;
            if (g[b].size() < g[a].size()) std::swap(a, b);
            if (g[b].size() <= kMarkRatio * g[a].size()) {
                for (const endpoint& ep : g[b])
                    if (truss[ep.value] >= k) third[ep.node] = ep.value + 1;
                for (const endpoint& ep : g[a]) {
                    const int f2 = third[ep.node] - 1;
                    if (f2 >= 0 && truss[ep.value] >= k) reach(visited, ep.value, f2, frontier, visit);
                }
                for (const endpoint& ep : g[b]) third[ep.node] = 0;
            } else {
                for (const endpoint& ep : g[a]) {
                    if (truss[ep.value] < k) continue;
                    const int f2 = eset.find(b, ep.node);
                    if (f2 >= 0 && truss[f2] >= k) reach(visited, ep.value, f2, frontier, visit);
                }
            }
        }
        out.push_back(std::move(community));
    }
}

}  // namespace

void Scratch::begin_unvisited() {
    const std::size_t nodes = static_cast<std::size_t>(n) + 1;
    touched.start(nodes);
    if (start.size() != nodes) {
        start.assign(nodes, 0);
        len.assign(nodes, 0);
        count.assign(nodes, 0);
    }
    pool.clear();
}

void Scratch::touch(int x, int k) {
    if (touched.test(x)) return;
    touched.mark(x);
    const TrussEntry* p0 = g_truss_lists.begin(x);
    const TrussEntry* p1 = g_truss_lists.end_at_least(x, k);
    start[x] = static_cast<std::uint32_t>(pool.size());
    for (const TrussEntry* p = p0; p < p1; ++p)
        if (!visited_edges.test(p->edge)) pool.push_back(p->edge);
    len[x] = count[x] = static_cast<std::uint32_t>(pool.size() - start[x]);
}

void Scratch::visit(int e, int k) {
    touch(eg[e].u, k);  // before the mark, so that the lists still hold e
    touch(eg[e].v, k);
    visited_edges.mark(e);
    --count[eg[e].u];
    --count[eg[e].v];
}

// Drops the visited edges from x's list and returns it.
std::pair<const int*, const int*> Scratch::live(int x) {
    int* p = pool.data() + start[x];
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < len[x]; i++)
        if (!visited_edges.test(p[i])) p[kept++] = p[i];
    len[x] = kept;
    return {p, p + kept};
}

namespace {

int other_end(int e, int x) { return eg[e].u == x ? eg[e].v : eg[e].u; }

// The same search on the truss-ordered lists, with the same results.
void ktruss_search_indexed(Scratch& un, int q, int k, Communities& out) {
    std::vector<int>& third = un.third_edge;
    const StampSet& visited = un.visited_edges;
    const TrussOrderedLists& index = g_truss_lists;
    un.begin_unvisited();
    std::vector<std::pair<int, int>>& found = un.found;
    auto visit = [&un, k](int e) { un.visit(e, k); };
    for (const endpoint& seed : g[q]) {
        const int e = seed.value;
        if (truss[e] < k || visited.test(e)) continue;
        std::vector<int> community;
        std::queue<int> frontier;
        frontier.push(e);
        visit(e);
        while (!frontier.empty()) {
            if (un.stopped()) return;
            const int f = frontier.front();
            frontier.pop();
            community.push_back(f);
            int a = eg[f].u, b = eg[f].v;
            if (g[b].size() < g[a].size()) std::swap(a, b);
            if (un.count[a] == 0 && un.count[b] == 0) continue;  // nothing left to reach
            const TrussEntry* a0 = index.begin(a);
            const TrussEntry* a1 = index.end_at_least(a, k);
            const std::size_t a_k = static_cast<std::size_t>(a1 - a0);
            found.clear();
            // Lists with many stale entries are compacted before they are weighed.
            if (un.len[a] > 2 * un.count[a]) un.live(a);
            if (un.len[b] > 2 * un.count[b]) un.live(b);
            if (un.len[a] + un.len[b] < a_k) {
                // Triangles with an unvisited edge at a, then at b.
                const auto ua = un.live(a);
                for (const int* p = ua.first; p < ua.second; ++p) {
                    const int f2 = eset.find(b, other_end(*p, a));
                    if (f2 >= 0 && truss[f2] >= k) found.push_back({*p, f2});
                }
                const auto ub = un.live(b);
                for (const int* p = ub.first; p < ub.second; ++p) {
                    const int f1 = eset.find(a, other_end(*p, b));
                    if (f1 >= 0 && truss[f1] >= k) found.push_back({f1, *p});
                }
            } else {
                const TrussEntry* b0 = index.begin(b);
                const TrussEntry* b1 = index.end_at_least(b, k);
                const bool marks = static_cast<std::size_t>(b1 - b0) <= kMarkRatio * a_k;
                if (marks)
                    for (const TrussEntry* p = b0; p < b1; ++p) third[p->node] = p->edge + 1;
                auto third_edge = [&](int w) {
                    if (marks) return third[w] - 1;
                    const int f2 = eset.find(b, w);
                    return f2 >= 0 && truss[f2] >= k ? f2 : -1;
                };
                if (4 * a_k >= g[a].size()) {
                    // Most of a's edges qualify: g[a] is already in order.
                    for (const endpoint& ep : g[a]) {
                        if (truss[ep.value] < k) continue;
                        const int f2 = third_edge(ep.node);
                        if (f2 >= 0) found.push_back({ep.value, f2});
                    }
                } else {
                    for (const TrussEntry* p = a0; p < a1; ++p) {
                        const int f2 = third_edge(p->node);
                        if (f2 >= 0) found.push_back({p->edge, f2});
                    }
                    std::sort(found.begin(), found.end());
                }
                if (marks)
                    for (const TrussEntry* p = b0; p < b1; ++p) third[p->node] = 0;
                for (const auto& t : found) reach(visited, t.first, t.second, frontier, visit);
                continue;
            }
            // Back in the order of g[a], which is edge id order.
            std::sort(found.begin(), found.end());
            for (const auto& t : found) reach(visited, t.first, t.second, frontier, visit);
        }
        out.push_back(std::move(community));
    }
}

}  // namespace

CommunitySearcher::CommunitySearcher(const std::atomic<bool>* stop) : s_(new Scratch) { s_->stop = stop; }
CommunitySearcher::~CommunitySearcher() = default;
CommunitySearcher::CommunitySearcher(CommunitySearcher&&) noexcept = default;
CommunitySearcher& CommunitySearcher::operator=(CommunitySearcher&&) noexcept = default;

void CommunitySearcher::ktruss(int q, int k, Communities& out) {
    Scratch& s = *s_;
    s.visited_edges.start(edge_count());
    if (s.third_edge.size() != static_cast<std::size_t>(n) + 1) s.third_edge.assign(static_cast<std::size_t>(n) + 1, 0);
    if (g_truss_lists.built)
        ktruss_search_indexed(s, q, k, out);
    else
        ktruss_search_plain(s, q, k, out);
}

void CommunitySearcher::kcore(int q, int k, Communities& out) {
    out.push_back(node_traversal(*s_, q, [k](int w) { return coreness[w] >= k; }, [](int) {}));
}

std::vector<int> CommunitySearcher::numbered(int q, int id) {
    return node_traversal(
        *s_, q, [](int w) { return nodetruss[w] > 5; }, [id](int w) { communitymapping[w] = id; });
}

void ktrussCommunitySearch(int q, int k) { g_searcher.ktruss(q, k, comm); }

void kcoreCommunitySearch(int q, int k) { g_searcher.kcore(q, k, comm); }

void maxKtrussCommunitySearch(int q, int k) {
    (void)k;
    if (communitymapping.count(q) != 0) return;
    ++communityID;
    communitymapping[q] = communityID;
    comm.push_back(g_searcher.numbered(q, communityID));
}

void indexinputSearch(int argc, char** argv) {
    (void)argc;
    const std::string prefix = argv[1];
    std::string graph = prefix + core_text::kGraphFile;
    const std::string folder = prefix + community_text::kCoreFolder;
    const std::string csv = prefix + report_text::kKcoreCsv;
    const std::string index = prefix + core_text::kCoreIndexFile;
    const std::string queries_path = prefix + community_text::kCoreQueries;

    // Every input is read and checked before anything is printed, created
    // or appended, so a bad file leaves no folder and no log behind. The
    // console lines keep their order.
    Readin_Graph(&graph[0]);
    delete[] coreness;
    coreness = new int[n + 1]();
    for (const Query& entry : read_pairs_checked(index)) coreness[entry.id] = entry.k;
    const std::vector<Query> queries = read_pairs_checked(queries_path);
    create_output_folder(folder);
    report_console(core_text::kGraphLoading);
    report_console(community_text::kCoreIndexLoading);
    start_log_header(csv, community_text::kCsvHeader);

    answer_queries(
        queries, [](CommunitySearcher& s, const Query& qk, Communities& out) { s.kcore(qk.id, qk.k, out); },
        [&](const Query& qk, double ms) { Print_kcoreCommunty(prefix.c_str(), folder.c_str(), qk.id, qk.k, ms); },
        [&](const Query& qk, double ms, const FormattedAnswer& a) {
            Print_kcoreCommunty(prefix.c_str(), folder.c_str(), qk.id, qk.k, ms, a);
        });
    finish_log_header();
}

void trussinputSearch(int argc, char** argv) {
    (void)argc;
    const std::string prefix = argv[1];
    std::string graph = prefix + core_text::kGraphFile;
    const std::string folder = prefix + community_text::kTrussFolder;
    const std::string csv = prefix + report_text::kKtrussCsv;
    const std::string queries_path = prefix + community_text::kTrussQueries;

    // The queries are checked before anything is printed or created, and
    // before the decomposition, the expensive step.
    Readin_Graph(&graph[0]);
    const std::vector<Query> queries = read_pairs_checked(queries_path);
    create_output_folder(folder);
    report_console(core_text::kGraphLoading);
    truss_decompostion();
    truss_search_index_build();
    start_log_header(csv, community_text::kCsvHeader);

    answer_queries(
        queries, [](CommunitySearcher& s, const Query& qk, Communities& out) { s.ktruss(qk.id, qk.k, out); },
        [&](const Query& qk, double ms) { Print_ktrussCommunty(prefix.c_str(), folder.c_str(), qk.id, qk.k, ms); },
        [&](const Query& qk, double ms, const FormattedAnswer& a) {
            Print_ktrussCommunty(prefix.c_str(), folder.c_str(), qk.id, qk.k, ms, a);
        });
    finish_log_header();
    truss_search_index_drop();
}
