// Bucket peeling with the observable order of the plain algorithm (vector
// buckets with stale duplicates, scan of the shorter original list, eset
// probes), computed on faster structures:
//  - supports come from one oriented triangle listing; only the counts and
//    the bucket fill order (node ascending, then list order) are observable;
//  - each bucket is a linked list that an edge leaves when its support drops,
//    which keeps exactly the live entries of the plain vector bucket, in the
//    same order, without stale duplicates;
//  - peeling scans a CSR copy of g whose lists drop peeled edges as they are
//    met, preserving the order of the rest; the third edge of a triangle is
//    found in the other endpoint's own eset table, which stays in cache
//    while that endpoint's list is scanned against.
#include "truss.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "buffered_writer.h"
#include "graph_store.h"

namespace {

const char* const kSummaryLine = "dmax=%d, maxtruss=%d \n";

// Per-edge triangle counts: each triangle is met once from its lowest-ranked
// corner, ranking nodes by (degree, id). Counts are kept by position in the
// oriented lists, so that two of the three increments of a triangle land in
// the two short lists being intersected rather than anywhere in sup.
void count_supports(int E, std::vector<int>& mark) {
    auto before = [](int x, int y) {
        std::size_t dx = g[x].size(), dy = g[y].size();
        return dx < dy || (dx == dy && x < y);
    };
    std::vector<std::uint32_t> off(static_cast<std::size_t>(n) + 1, 0);
    for (int e = 0; e < E; ++e) {
        int u = eg[e].u, v = eg[e].v;
        ++off[before(u, v) ? u : v];
    }
    std::uint32_t acc = 0;
    for (int x = 0; x < n; ++x) {
        std::uint32_t c = off[x];
        off[x] = acc;
        acc += c;
    }
    off[n] = acc;
    std::vector<int> out(static_cast<std::size_t>(E));  // higher-ranked neighbour
    std::vector<int> edge_at(static_cast<std::size_t>(E));
    {
        std::vector<std::uint32_t> fill(off.begin(), off.end() - 1);
        for (int x = 0; x < n; ++x)
            for (const endpoint& p : g[x])
                if (before(x, p.node)) {
                    out[fill[x]] = p.node;
                    edge_at[fill[x]++] = p.value;
                }
    }
    std::vector<int> count(static_cast<std::size_t>(E), 0);
    for (int u = 0; u < n; ++u) {
        const std::uint32_t b = off[u], e = off[u + 1];
        if (e - b < 2) continue;
        for (std::uint32_t i = b; i < e; ++i) mark[out[i]] = static_cast<int>(i) + 1;
        for (std::uint32_t i = b; i < e; ++i) {
            const int v = out[i];
            int found = 0;
            for (std::uint32_t j = off[v], je = off[v + 1]; j < je; ++j) {
                const int k = mark[out[j]];
                if (k) {
                    ++found;
                    ++count[j];
                    ++count[k - 1];
                }
            }
            count[i] += found;
        }
        for (std::uint32_t i = b; i < e; ++i) mark[out[i]] = 0;
    }
    for (int p = 0; p < E; ++p) sup[edge_at[p]] = count[p];
}

// Buckets of edges by current support; each a doubly linked list in append
// order.
struct Buckets {
    std::vector<int> head, tail, next, prev;
    Buckets(int levels, int E) : head(levels, -1), tail(levels, -1), next(E, -1), prev(E, -1) {}
    void append(int e, int s) {
        prev[e] = tail[s];
        next[e] = -1;
        if (tail[s] >= 0) next[tail[s]] = e;
        else head[s] = e;
        tail[s] = e;
    }
    void unlink(int e, int s) {
        int p = prev[e], q = next[e];
        if (p >= 0) next[p] = q;
        else head[s] = q;
        if (q >= 0) prev[q] = p;
        else tail[s] = p;
    }
    int pop(int s) {
        int e = head[s];
        if (e < 0) return -1;
        head[s] = next[e];
        if (head[s] >= 0) prev[head[s]] = -1;
        else tail[s] = -1;
        return e;
    }
};

}  // namespace

void truss_decompostion() {
    maxsup = 0;
    maxtruss = 0;
    const int E = m / 2;
    inde = new std::vector<endpoint>[static_cast<std::size_t>(n) + 1];
    nodetruss = new int[static_cast<std::size_t>(n) + 1]();
    for (int x = 0; x < n; ++x) inde[x].reserve(g[x].size());

    {
        std::vector<int> mark(static_cast<std::size_t>(n) + 1, 0);
        count_supports(E, mark);
    }

    // Peeling works on its own edge numbering: edges grouped by the endpoint
    // whose list is scanned when they are peeled (the shorter list; on equal
    // lengths the larger id), in that node's list order. A scan of a short
    // list then reads the state of its own edges from one stretch of memory.
    // eset answers in this numbering while peeling and is mapped back after.
    auto scans = [](int x, int y) {  // is x's list scanned for edge x-y?
        std::size_t dx = g[x].size(), dy = g[y].size();
        return dx < dy || (dx == dy && x > y);
    };
    std::vector<int> to_int(static_cast<std::size_t>(E)), to_ext(static_cast<std::size_t>(E));
    {
        int k = 0;
        for (int x = 0; x < n; ++x)
            for (const endpoint& p : g[x])
                if (scans(x, p.node)) {
                    to_int[p.value] = k;
                    to_ext[k++] = p.value;
                }
    }
    std::vector<int> st(static_cast<std::size_t>(E));  // support; -1 once peeled
    for (int k = 0; k < E; ++k) st[k] = sup[to_ext[k]];

    Buckets bk(dmax + 1, E);
    for (int i = 0; i < n; ++i)
        for (const endpoint& p : g[i])
            if (i < p.node) {
                const int s = sup[p.value];
                if (s > maxsup) maxsup = s;
                bk.append(to_int[p.value], s);
            }
    delete[] sup;
    sup = nullptr;

    del = new char[static_cast<std::size_t>(m)]();

    // CSR copy of g for scanning; live[x] ends the part of x's list not yet
    // known to be peeled.
    std::vector<std::uint32_t> off(static_cast<std::size_t>(n) + 1), live(static_cast<std::size_t>(n));
    std::vector<endpoint> adj(static_cast<std::size_t>(m));
    {
        std::uint32_t acc = 0;
        for (int x = 0; x < n; ++x) {
            off[x] = acc;
            for (const endpoint& p : g[x]) adj[acc++] = endpoint{p.node, to_int[p.value]};
            live[x] = acc;
        }
        off[n] = acc;
    }
    eset.renumber(to_int);
    std::vector<int>().swap(to_int);

    for (int s = 0; s <= maxsup; ++s) {
        for (int pos; (pos = bk.pop(s)) >= 0;) {
            const int tr = s + 2;
            if (tr > maxtruss) maxtruss = tr;
            const int ext = to_ext[pos];
            const int u = eg[ext].u, v = eg[ext].v;
            truss[ext] = tr;
            nodetruss[u] = tr;
            nodetruss[v] = tr;
            del[ext] = 1;
            st[pos] = -1;
            inde[u].push_back(endpoint{v, tr});
            inde[v].push_back(endpoint{u, tr});

            int a = v, b = u;
            if (off[u + 1] - off[u] < off[v + 1] - off[v]) {
                a = u;
                b = v;
            }
            auto lower = [&](int e) {
                const int x = st[e];
                if (x > s) {
                    bk.unlink(e, x);
                    st[e] = x - 1;
                    bk.append(e, x - 1);
                }
            };
            // Walk a's list in order, dropping peeled edges as they are met.
            std::uint32_t w = off[a];
            for (std::uint32_t i = off[a], e = live[a]; i < e; ++i) {
                const endpoint p = adj[i];
                if (st[p.value] < 0) continue;
                adj[w++] = p;
                const int h = eset.find_from(b, p.node);
                if (h < 0 || st[h] < 0) continue;
                lower(h);
                lower(p.value);
            }
            live[a] = w;
        }
    }
    eset.renumber(to_ext);

    std::printf(kSummaryLine, dmax, maxtruss);
    std::fflush(stdout);
    delete[] L;
    L = nullptr;
}

void Write_Truss_Index(const std::string& path) {
    OutputFile out;
    out.open_append(path);
    const int E = m / 2;
    out.put_int(n);
    out.put(' ');
    out.put_int(E);
    out.put('\n');
    for (int i = 0; i < E; ++i) {
        out.put_int(eg[i].u);
        out.put(' ');
        out.put_int(eg[i].v);
        out.put(' ');
        out.put_int(truss[i]);  // eset maps eg[i] back to i
        out.put('\n');
    }
    out.close();
}
