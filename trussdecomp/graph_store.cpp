// Globals of trussdecomp, the eset table and the edge-list loader.
#include "graph_store.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "errors.h"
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

namespace {

// Largest node id: the node-id bound plus one more list must fit in an int.
constexpr long long kMaxNodeId = 2147483645LL;
// m counts every edge twice in a signed 32-bit int.
constexpr int kMaxEdges = (1 << 30) - 1;
constexpr long long kProgressEvery = 10000000LL;
const char* const kProgressLine = "processed edge no: %lld\n";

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

void check_node_memory(const char* path, long long line, int bound, double have) {
    const double per_node = 2 * sizeof(std::vector<endpoint>) + 6 * sizeof(int);
    const double need = per_node * (static_cast<double>(bound) + 1);
    if (have > 0 && need > have)
        fatal(1, "%s:%lld: node id %d needs %.1f GiB for per-node lists alone, more than the %.1f GiB of memory here",
              path, line, bound - 1, need / (1 << 30), have / (1 << 30));
}

}  // namespace

void Readin_Graph(char* path) {
    m = 0;
    n = 0;
    dmax = 0;
    TextScanner sc;
    sc.allow_comments(true);
    if (!sc.open(path)) fatal(1, "cannot open %s: %s", path, std::strerror(errno));

    // Sizing pass: node-id bound, and per-node pair counts so that every
    // adjacency list is allocated once.
    std::vector<unsigned> pairs_at;
    const double memory = physical_memory();
    long long links = 0;  // pairs that are not self-loops
    int u, v;
    while (read_pair(sc, u, v)) {
        int hi = u > v ? u : v;
        if (hi > n) {
            n = hi;
            check_node_memory(path, sc.line(), hi + 1, memory);
        }
        if (u == v) continue;
        if (static_cast<std::size_t>(hi) >= pairs_at.size()) pairs_at.resize(static_cast<std::size_t>(hi) + 1, 0);
        ++pairs_at[u];
        ++pairs_at[v];
        ++links;
    }
    n = n + 1;

    g = new std::vector<endpoint>[static_cast<std::size_t>(n) + 1];
    for (std::size_t x = 0; x < pairs_at.size(); ++x)
        if (pairs_at[x]) g[x].reserve(pairs_at[x]);
    eset.prepare(pairs_at, n);
    std::vector<unsigned>().swap(pairs_at);

    // Building pass: edge ids by first appearance.
    sc.rewind();
    long long counter = 0;
    int edges = 0;
    while (read_pair(sc, u, v)) {
        ++counter;
        if (counter % kProgressEvery == 0) {
            std::printf(kProgressLine, counter);
            std::fflush(stdout);
        }
        if (u >= n || v >= n) fatal(1, "%s changed while being read", path);
        if (u == v) continue;
        if (v < u) std::swap(u, v);
        if (g[u].size() == g[u].capacity() || g[v].size() == g[v].capacity())
            if (eset.find_from(u, v) < 0) fatal(1, "%s changed while being read", path);
        if (eset.insert(u, v, edges) != edges) continue;
        if (edges == kMaxEdges)
            fatal(1, "%s:%lld: more than %d distinct edges, beyond what the data model holds", path,
                  sc.line(), kMaxEdges);
        g[u].push_back(endpoint{v, edges});
        g[v].push_back(endpoint{u, edges});
        ++edges;
        m += 2;
    }
    sc.close();
    if (links > edges + edges / 4) {
        // Many repeats inflated the sizes taken from the first pass; size
        // the lists and tables to the real degrees.
        std::vector<unsigned> degree(static_cast<std::size_t>(n));
        for (int x = 0; x < n; ++x) {
            if (g[x].capacity() > g[x].size()) g[x].shrink_to_fit();
            degree[x] = static_cast<unsigned>(g[x].size());
        }
        eset.prepare(degree, n);
        for (int x = 0; x < n; ++x)
            for (const endpoint& e : g[x])
                if (x < e.node) eset.insert(x, e.node, e.value);
    }

    std::size_t E = static_cast<std::size_t>(edges);
    eg = new edge_record[E];
    sup = new int[E]();
    truss = new int[E]();
    for (int x = 0; x < n; ++x)
        for (const endpoint& e : g[x])
            if (x < e.node) eg[e.value] = edge_record{x, e.node};
    for (int x = 0; x < n; ++x)
        if (static_cast<int>(g[x].size()) > dmax) dmax = static_cast<int>(g[x].size());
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
