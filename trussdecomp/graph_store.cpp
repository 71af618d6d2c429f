// Globals of trussdecomp, the eset table and the edge-list loader.
#include "graph_store.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "errors.h"
#include "parallel.h"
#include "text_scanner.h"

int n = 0;
int m = 0;
int dmax = 0;
std::vector<endpoint>* g = nullptr;
EdgeSet eset;
edge_record* eg = nullptr;
int* sup = nullptr;
int* truss = nullptr;

char* del = nullptr;
std::vector<int>* L = nullptr;
int maxsup = 0;
int maxtruss = 0;
int* nodetruss = nullptr;
std::vector<endpoint>* inde = nullptr;
int* coreness = nullptr;
std::set<int> removedEdges;
int Tsize = 0;
int K = 0;
int test_num = 0;
int total_comp = 0;
std::vector<std::vector<int>> comm;
std::map<int, int> communitymapping;
int communityID = 0;
std::vector<int> qnodes;
std::priority_queue<Score> result;
std::string graphname;
StoreSettings store_settings;

// ---------------------------------------------------------------- EdgeSet

void EdgeSet::prepare(const std::vector<unsigned>& degree_bound, int nodes) {
    clear();
    nodes_ = nodes;
    off_.assign(static_cast<std::size_t>(nodes) + 1, 0);
    std::uint64_t acc = 0;
    for (int x = 0; x < nodes; ++x) {
        off_[x] = acc;
        const std::uint64_t d = static_cast<std::size_t>(x) < degree_bound.size() ? degree_bound[x] : 0;
        if (d == 0) continue;
        std::uint64_t cap = 1;
        while (cap < d * 2) cap <<= 1;
        acc += cap;
    }
    off_[nodes] = acc;
    slots_.assign(acc, Slot{-1, -1});
}

void EdgeSet::put(int a, int b, int id) {
    const std::uint64_t base = off_[a], cap = off_[a + 1] - base, mask = cap - 1;
    std::uint64_t i = slot_of(b, cap);
    while (slots_[base + i].node >= 0) i = (i + 1) & mask;
    slots_[base + i] = Slot{b, id};
}

int EdgeSet::insert(int a, int b, int id) {
    const int have = find_from(a, b);
    if (have >= 0) return have;
    put(a, b, id);
    put(b, a, id);
    ++count_;
    return id;
}

void EdgeSet::fill_from_adjacency(int threads) {
    // Each node's table is written by one thread only.
    par_for(threads, nodes_, 256, [&](long long x) {
        for (const endpoint& p : g[x]) put(static_cast<int>(x), p.node, p.value);
    });
    count_ = 0;
    for (int x = 0; x < nodes_; ++x) count_ += g[x].size();
    count_ /= 2;
}

void EdgeSet::renumber(const std::vector<int>& to) {
    for (Slot& s : slots_)
        if (s.node >= 0) s.id = to[s.id];
}

void EdgeSet::clear() {
    std::vector<std::uint64_t>().swap(off_);
    std::vector<Slot>().swap(slots_);
    nodes_ = 0;
    count_ = 0;
}

// ----------------------------------------------------------------- loader
//
// One read of the file. Blocks are cut at line ends into chunks that are
// parsed side by side into node ids; the ids are kept in file order, so a
// chunk's tokens pair up exactly as they would when read one by one. The
// first occurrence of every edge is found by grouping the pairs by lower
// endpoint and sorting each group by (higher endpoint, position); a prefix
// count over the first occurrences in file order then hands out the ids of
// the serial reader. A chunk stops at its first bad token; the message then
// comes from a serial re-read of the file, so that file, line and wording are
// always those of a plain front-to-back reader, at any thread count.

namespace {

// Largest node id: the node-id bound plus one more list must fit in an int.
constexpr long long kMaxNodeId = 2147483645LL;
// m counts every edge twice in a signed 32-bit int.
constexpr int kMaxEdges = (1 << 30) - 1;
constexpr long long kProgressEvery = 10000000LL;
const char* const kProgressLine = "processed edge no: %lld\n";
constexpr std::size_t kDefaultChunk = std::size_t(1) << 20;
// Files below this size load on the calling thread: each threaded step pays
// for waking the other threads, which on a shared or virtual machine can
// take milliseconds, more than the whole serial load of such a file.
constexpr std::size_t kParallelLoadBytes = std::size_t(16) << 20;

int checked_id(const TextScanner& sc, long long v) {
    if (v < 0)
        fatal(1, "%s:%lld: negative node id %s", sc.path().c_str(), sc.line(), sc.token().c_str());
    if (v > kMaxNodeId)
        fatal(1, "%s:%lld: node id %s is too large (the largest allowed is %lld)", sc.path().c_str(),
              sc.line(), sc.token().c_str(), kMaxNodeId);
    return static_cast<int>(v);
}

// Reads one pair; false at a clean end of file.
bool read_pair(TextScanner& sc, int& u, int& v) {
    long long a, b;
    if (!sc.next(a)) return false;
    u = checked_id(sc, a);
    long long line = sc.line();
    if (!sc.next(b))
        fatal(1, "%s:%lld: trailing number %d has no partner", sc.path().c_str(), line, u);
    v = checked_id(sc, b);
    return true;
}

// Node ids index per-node arrays directly, so one stray huge id costs memory
// for every smaller id. Refuse up front what cannot fit in this machine's
// memory instead of failing half way (or being killed) later.
double physical_memory() {
    long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    return pages > 0 && page > 0 ? static_cast<double>(pages) * static_cast<double>(page) : 0;
}

double node_memory_need(int bound) {
    const double per_node = 2 * sizeof(std::vector<endpoint>) + 6 * sizeof(int);
    return per_node * (static_cast<double>(bound) + 1);
}

void check_node_memory(const char* path, long long line, int bound, double have) {
    const double need = node_memory_need(bound);
    if (have > 0 && need > have)
        fatal(1, "%s:%lld: node id %d needs %.1f GiB for per-node lists alone, more than the %.1f GiB of memory here",
              path, line, bound - 1, need / (1 << 30), have / (1 << 30));
}

// The checks of a plain front-to-back read; stops at the first problem.
[[noreturn]] void report_first_problem(const char* path) {
    TextScanner sc;
    sc.allow_comments(true);
    if (!sc.open(path)) fatal(1, "cannot open %s: %s", path, std::strerror(errno));
    const double memory = physical_memory();
    int n_seen = 0, u, v;
    while (read_pair(sc, u, v)) {
        const int hi = u > v ? u : v;
        if (hi > n_seen) {
            n_seen = hi;
            check_node_memory(path, sc.line(), hi + 1, memory);
        }
    }
    fatal(1, "%s changed while being read", path);
}

// Line of the second number of pair p (0-based), as a plain reader sees it.
long long line_of_pair(const char* path, std::size_t p) {
    TextScanner sc;
    sc.allow_comments(true);
    if (!sc.open(path)) fatal(1, "cannot open %s: %s", path, std::strerror(errno));
    long long x;
    for (std::size_t k = 0; k <= 2 * p + 1; ++k)
        if (!sc.next(x)) fatal(1, "%s changed while being read", path);
    return sc.line();
}

bool is_blank(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Node ids of one run of whole lines, in order; `bad` at the first token a
// plain reader would refuse (not a decimal integer, negative, too large).
struct Chunk {
    const char* begin = nullptr;
    const char* end = nullptr;
    std::vector<std::int32_t> ids;
    int max_id = -1;
    bool bad = false;
};

void parse_chunk(Chunk& c) {
    c.ids.clear();
    c.max_id = -1;
    c.bad = false;
    const char* p = c.begin;
    const char* const e = c.end;
    bool line_start = true;
    int hi = -1;
    while (p < e) {
        const char ch = *p;
        if (is_blank(ch)) {
            if (ch == '\n') line_start = true;
            ++p;
            continue;
        }
        if (line_start && (ch == '#' || ch == '%')) {
            const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(e - p));
            p = nl ? static_cast<const char*>(nl) : e;
            continue;
        }
        line_start = false;
        const char* q = p;
        bool neg = false;
        if (*q == '-' || *q == '+') neg = (*q++ == '-');
        const char* digits = q;
        std::uint64_t v = 0;
        while (q < e && static_cast<unsigned>(*q - '0') < 10u) {
            if (v <= static_cast<std::uint64_t>(kMaxNodeId)) v = v * 10 + static_cast<unsigned>(*q - '0');
            ++q;
        }
        if (q == digits || (q < e && !is_blank(*q)) || (neg && v != 0) || v > static_cast<std::uint64_t>(kMaxNodeId)) {
            c.bad = true;
            break;
        }
        const int id = static_cast<int>(v);
        if (id > hi) hi = id;
        c.ids.push_back(id);
        p = q;
    }
    c.max_id = hi;
}

// Reads every node id of the file in order. False when some token is bad
// (the caller then re-reads for the message).
// Lowers threads to 1 for a regular file smaller than min_bytes, for the
// rest of the load as well.
bool read_ids(const char* path, int& threads, std::size_t chunk, std::size_t min_bytes, std::vector<std::int32_t>& ids,
              int& max_id) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) fatal(1, "cannot open %s: %s", path, std::strerror(errno));
    struct stat st;
    // A folder opens for reading, but is no input (as the serial scanner says).
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) fatal(1, "cannot open %s: %s", path, std::strerror(EISDIR));
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (static_cast<std::size_t>(st.st_size) < min_bytes) threads = 1;
        // One id per five bytes covers the usual "u v" lines; untouched
        // capacity costs no memory, and denser files grow the vector.
        if (st.st_size > 0) ids.reserve(static_cast<std::size_t>(st.st_size) / 5 + 1);
    }
    std::size_t window = chunk * static_cast<std::size_t>(threads) * 4;
    std::vector<char> buf(window + 1);
    std::size_t have = 0;  // bytes in buf
    bool eof = false, ok = true;
    std::vector<Chunk> chunks;
    max_id = -1;
    while (ok && !(eof && have == 0)) {
        while (!eof && have < window) {
            const ssize_t got = ::read(fd, buf.data() + have, window - have);
            if (got < 0) {
                if (errno == EINTR) continue;
                const int err = errno;
                ::close(fd);
                fatal(1, "%s: read error: %s", path, std::strerror(err));
            }
            if (got == 0) eof = true;
            have += static_cast<std::size_t>(got);
        }
        // Whole lines only, unless the file ends here.
        std::size_t cut = have;
        if (!eof) {
            const char* b = buf.data();
            std::size_t k = have;
            while (k > 0 && b[k - 1] != '\n') --k;
            if (k == 0) {  // a line longer than the window: widen it
                window *= 2;
                buf.resize(window + 1);
                continue;
            }
            cut = k;
        }
        // Chunks of about `chunk` bytes, each ending after a line end.
        chunks.clear();
        const char* b = buf.data();
        for (std::size_t at = 0; at < cut;) {
            std::size_t to = at + chunk < cut ? at + chunk : cut;
            if (to < cut) {
                const void* nl = std::memchr(b + to - 1, '\n', cut - (to - 1));
                to = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - b) + 1 : cut;
            }
            Chunk c;
            c.begin = b + at;
            c.end = b + to;
            chunks.push_back(std::move(c));
            at = to;
        }
        const int nc = static_cast<int>(chunks.size());
        par_for(threads, nc, 1, [&](long long i) { parse_chunk(chunks[i]); });
        for (const Chunk& c : chunks) {
            if (c.bad) {
                ok = false;
                break;
            }
            ids.insert(ids.end(), c.ids.begin(), c.ids.end());
            if (c.max_id > max_id) max_id = c.max_id;
        }
        std::memmove(buf.data(), buf.data() + cut, have - cut);
        have -= cut;
    }
    ::close(fd);
    return ok;
}

// Splits [0, count) into `parts` nearly equal ranges; range t is [lo, hi).
void range_of(std::size_t count, int parts, int t, std::size_t& lo, std::size_t& hi) {
    lo = count * static_cast<std::size_t>(t) / static_cast<std::size_t>(parts);
    hi = count * static_cast<std::size_t>(t + 1) / static_cast<std::size_t>(parts);
}

}  // namespace

int available_threads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int c = CPU_COUNT(&set);
        if (c > 0) return c;
    }
    const long c = sysconf(_SC_NPROCESSORS_ONLN);
    return c > 0 ? static_cast<int>(c) : 1;
}

void fill_adjacency_from_edges(int threads) {
    const int E = m / 2;
    if (threads <= 1) {
        for (int x = 0; x <= n; ++x) g[x].clear();
        for (int e = 0; e < E; ++e) {
            g[eg[e].u].push_back(endpoint{eg[e].v, e});
            g[eg[e].v].push_back(endpoint{eg[e].u, e});
        }
        return;
    }
    const std::size_t N = static_cast<std::size_t>(n) + 1;
    const std::size_t T = static_cast<std::size_t>(threads);
    if (T * N <= static_cast<std::size_t>(E)) {
        // Blocks of edge ids, one per thread: counted per block first, so
        // that every block knows its slots in each list and the lists come
        // out in edge-id order with no atomics and no sort.
        std::vector<std::uint32_t> at(T * N, 0);
        const long long B = static_cast<long long>(T);
        auto lo = [&](long long t) { return static_cast<int>(static_cast<long long>(E) * t / B); };
        par_region(threads, true, [&] {
            par_for_nowait(static_cast<long long>(N), 1024, [&](long long x) { g[x].resize(g[x].capacity()); });
            par_for_nowait(B, 1, [&](long long t) {
                std::uint32_t* c = at.data() + static_cast<std::size_t>(t) * N;
                for (int e = lo(t), ee = lo(t + 1); e < ee; ++e) {
                    ++c[eg[e].u];
                    ++c[eg[e].v];
                }
            });
            PAR_BARRIER();
            par_for_nowait(static_cast<long long>(N), 4096, [&](long long x) {
                std::uint32_t sum = 0;
                for (std::size_t t = 0; t < T; ++t) {
                    const std::uint32_t c = at[t * N + static_cast<std::size_t>(x)];
                    at[t * N + static_cast<std::size_t>(x)] = sum;
                    sum += c;
                }
            });
            PAR_BARRIER();
            par_for_nowait(B, 1, [&](long long t) {
                std::uint32_t* c = at.data() + static_cast<std::size_t>(t) * N;
                for (int e = lo(t), ee = lo(t + 1); e < ee; ++e) {
                    const int u = eg[e].u, v = eg[e].v;
                    g[u][c[u]++] = endpoint{v, e};
                    g[v][c[v]++] = endpoint{u, e};
                }
            });
        });
        return;
    }
    // Slots by atomic cursors, then each list back in edge-id order.
    std::vector<std::uint32_t> cursor(N, 0);
    for (int x = 0; x <= n; ++x) g[x].resize(g[x].capacity());
    par_region(threads, true, [&] {
        par_for_nowait(E, 0, [&](long long i) {
            const int e = static_cast<int>(i), u = eg[e].u, v = eg[e].v;
            g[u][__atomic_fetch_add(&cursor[u], 1u, __ATOMIC_RELAXED)] = endpoint{v, e};
            g[v][__atomic_fetch_add(&cursor[v], 1u, __ATOMIC_RELAXED)] = endpoint{u, e};
        });
        PAR_BARRIER();
        par_for_nowait(static_cast<long long>(n) + 1, 256, [&](long long x) {
            std::sort(g[x].begin(), g[x].end(), [](const endpoint& a, const endpoint& b) { return a.value < b.value; });
        });
    });
}

void Readin_Graph(char* path) {
    m = 0;
    n = 0;
    dmax = 0;
    int threads = store_settings.threads > 1 ? store_settings.threads : 1;
    const std::size_t chunk = store_settings.parse_chunk ? store_settings.parse_chunk : kDefaultChunk;
    const std::size_t min_bytes = store_settings.parallel_load ? store_settings.parallel_load : kParallelLoadBytes;

    std::vector<std::int32_t> ids;
    int max_id = -1;
    if (!read_ids(path, threads, chunk, min_bytes, ids, max_id) || ids.size() % 2 != 0) report_first_problem(path);
    const double memory = physical_memory();
    if (max_id > 0 && memory > 0 && node_memory_need(max_id + 1) > memory) report_first_problem(path);
    n = (max_id > 0 ? max_id : 0) + 1;
    const std::size_t pairs = ids.size() / 2;
    if (pairs > 0xFFFFFFFFull) fatal(1, "%s: more than 4294967295 pairs, beyond what the loader holds", path);
    std::int32_t* const t = ids.data();

    // Lower endpoint first; a self-loop drops out (its ids still count for n).
    const long long np = static_cast<long long>(pairs);
    par_for(threads, np, 0, [&](long long i) {
        std::int32_t& u = t[2 * i];
        std::int32_t& v = t[2 * i + 1];
        if (u == v) u = -1;
        else if (v < u) std::swap(u, v);
    });

    // Group the pairs by lower endpoint as (higher endpoint, position) keys;
    // the smallest position of every run of equal endpoints is the first
    // occurrence, all others are repeats.
    {
        std::vector<std::uint64_t> start(static_cast<std::size_t>(n) + 1, 0);
        par_for(threads, np, 0, [&](long long i) {
            if (t[2 * i] >= 0) __atomic_fetch_add(&start[t[2 * i]], 1ull, __ATOMIC_RELAXED);
        });
        std::uint64_t acc = 0;
        for (int x = 0; x <= n; ++x) {
            const std::uint64_t c = start[x];
            start[x] = acc;
            acc += c;
        }
        std::vector<std::uint64_t> keys(acc);
        {
            std::vector<std::uint64_t> fill(start);
            if (threads > 1) {
                par_for(threads, np, 0, [&](long long i) {
                    if (t[2 * i] >= 0)
                        keys[__atomic_fetch_add(&fill[t[2 * i]], 1ull, __ATOMIC_RELAXED)] =
                            (static_cast<std::uint64_t>(t[2 * i + 1]) << 32) | static_cast<std::uint64_t>(i);
                });
            } else {
                for (long long i = 0; i < np; ++i)
                    if (t[2 * i] >= 0)
                        keys[fill[t[2 * i]]++] = (static_cast<std::uint64_t>(t[2 * i + 1]) << 32) | static_cast<std::uint64_t>(i);
            }
        }
        par_for(threads, n, 512, [&](long long x) {
            std::uint64_t* b = keys.data() + start[x];
            std::uint64_t* e = keys.data() + start[x + 1];
            if (e - b < 2) return;
            std::sort(b, e);
            for (std::uint64_t* k = b + 1; k < e; ++k)
                if ((k[0] >> 32) == (k[-1] >> 32)) t[2 * (k[0] & 0xFFFFFFFFull)] = -1;  // a repeat
        });
    }

    // Edge ids: first occurrences counted in file order.
    const int R = threads;  // ranges of pairs, one per thread
    std::vector<std::size_t> base(static_cast<std::size_t>(R) + 1, 0);
    par_for(threads, R, 1, [&](long long k) {
        std::size_t lo, hi, c = 0;
        range_of(pairs, R, static_cast<int>(k), lo, hi);
        for (std::size_t i = lo; i < hi; ++i) c += t[2 * i] >= 0;
        base[k + 1] = c;
    });
    for (int k = 0; k < R; ++k) base[k + 1] += base[k];
    const std::size_t distinct = base[R];
    if (distinct > static_cast<std::size_t>(kMaxEdges)) {
        std::size_t p = 0;
        for (std::size_t seen = 0;; ++p)
            if (t[2 * p] >= 0 && seen++ == static_cast<std::size_t>(kMaxEdges)) break;
        fatal(1, "%s:%lld: more than %d distinct edges, beyond what the data model holds", path,
              line_of_pair(path, p), kMaxEdges);
    }
    const int E = static_cast<int>(distinct);
    eg = new edge_record[distinct];
    par_for(threads, R, 1, [&](long long k) {
        std::size_t lo, hi, id = base[k];
        range_of(pairs, R, static_cast<int>(k), lo, hi);
        for (std::size_t i = lo; i < hi; ++i)
            if (t[2 * i] >= 0) eg[id++] = edge_record{t[2 * i], t[2 * i + 1]};
    });
    std::vector<std::int32_t>().swap(ids);

    for (long long c = kProgressEvery; c <= np; c += kProgressEvery) std::printf(kProgressLine, c);
    std::fflush(stdout);

    m = 2 * E;
    std::vector<unsigned> degree(static_cast<std::size_t>(n), 0);
    for (int e = 0; e < E; ++e) {
        ++degree[eg[e].u];
        ++degree[eg[e].v];
    }
    g = new std::vector<endpoint>[static_cast<std::size_t>(n) + 1];
    for (int x = 0; x < n; ++x) {
        if (degree[x]) g[x].reserve(degree[x]);
        if (static_cast<int>(degree[x]) > dmax) dmax = static_cast<int>(degree[x]);
    }
    fill_adjacency_from_edges(threads);
    if (store_settings.edge_set) {
        eset.prepare(degree, n);
        eset.fill_from_adjacency(threads);
    }
    sup = new int[distinct]();
    truss = new int[distinct]();
}

void reset_graph_store() {
    delete[] g;
    g = nullptr;
    eset.clear();
    delete[] eg;
    eg = nullptr;
    delete[] sup;
    sup = nullptr;
    delete[] truss;
    truss = nullptr;
    delete[] del;
    del = nullptr;
    delete[] L;
    L = nullptr;
    delete[] nodetruss;
    nodetruss = nullptr;
    delete[] inde;
    inde = nullptr;
    delete[] coreness;
    coreness = nullptr;
    n = m = dmax = 0;
    maxsup = maxtruss = 0;
    removedEdges.clear();
    Tsize = K = test_num = total_comp = 0;
    comm.clear();
    communitymapping.clear();
    communityID = 0;
    qnodes.clear();
    result = std::priority_queue<Score>();
    graphname.clear();
}
