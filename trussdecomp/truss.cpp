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
//    found through a mark array over the other endpoint's live list when that
//    list is short, and through eset otherwise.
#include "truss.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "buffered_writer.h"
#include "graph_store.h"

namespace {

const char* const kSummaryLine = "dmax=%d, maxtruss=%d \n";

// Marking the other endpoint's list costs about two passes over it; below
// this ratio that beats one hash probe per entry of the scanned list.
constexpr std::size_t kMarkRatio = 4;

struct Csr {
    std::vector<std::uint32_t> off;   // n + 1 offsets
    std::vector<std::uint32_t> live;  // end of the live part of each list
    std::vector<endpoint> adj;        // (neighbour, edge id)
};

// Per-edge triangle counts: each triangle is met once from its lowest-ranked
// corner, ranking nodes by (degree, id).
void count_supports(int E, std::vector<int>& mark) {
    for (int e = 0; e < E; ++e) sup[e] = 0;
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
    std::vector<endpoint> out(static_cast<std::size_t>(E));
    {
        std::vector<std::uint32_t> fill(off.begin(), off.end() - 1);
        for (int x = 0; x < n; ++x)
            for (const endpoint& p : g[x])
                if (before(x, p.node)) out[fill[x]++] = p;
    }
    for (int u = 0; u < n; ++u) {
        const std::uint32_t b = off[u], e = off[u + 1];
        if (e - b < 2) continue;
        for (std::uint32_t i = b; i < e; ++i) mark[out[i].node] = out[i].value + 1;
        for (std::uint32_t i = b; i < e; ++i) {
            const int v = out[i].node, e1 = out[i].value;
            int found = 0;
            for (std::uint32_t j = off[v], je = off[v + 1]; j < je; ++j) {
                const int e3 = mark[out[j].node];
                if (e3) {
                    ++found;
                    ++sup[out[j].value];
                    ++sup[e3 - 1];
                }
            }
            sup[e1] += found;
        }
        for (std::uint32_t i = b; i < e; ++i) mark[out[i].node] = 0;
    }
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

    std::vector<int> mark(static_cast<std::size_t>(n) + 1, 0);
    count_supports(E, mark);

    Buckets bk(dmax + 1, E);
    for (int i = 0; i < n; ++i)
        for (const endpoint& p : g[i])
            if (i < p.node) {
                const int s = sup[p.value];
                if (s > maxsup) maxsup = s;
                bk.append(p.value, s);
            }

    del = new char[static_cast<std::size_t>(m)]();

    Csr c;
    c.off.resize(static_cast<std::size_t>(n) + 1);
    c.live.resize(static_cast<std::size_t>(n));
    c.adj.resize(static_cast<std::size_t>(m));
    {
        std::uint32_t acc = 0;
        for (int x = 0; x < n; ++x) {
            c.off[x] = acc;
            for (const endpoint& p : g[x]) c.adj[acc++] = p;
            c.live[x] = acc;
        }
        c.off[n] = acc;
    }
    // Drops peeled edges from x's live list, keeping the order of the rest.
    auto compact = [&](int x) {
        std::uint32_t w = c.off[x];
        for (std::uint32_t i = c.off[x], e = c.live[x]; i < e; ++i)
            if (!del[c.adj[i].value]) c.adj[w++] = c.adj[i];
        c.live[x] = w;
    };

    for (int s = 0; s <= maxsup; ++s) {
        for (int pos; (pos = bk.pop(s)) >= 0;) {
            const int tr = s + 2;
            if (tr > maxtruss) maxtruss = tr;
            const int u = eg[pos].u, v = eg[pos].v;
            truss[pos] = tr;
            nodetruss[u] = tr;
            nodetruss[v] = tr;
            del[pos] = 1;
            inde[u].push_back(endpoint{v, tr});
            inde[v].push_back(endpoint{u, tr});

            int a = v, b = u;
            if (c.off[u + 1] - c.off[u] < c.off[v + 1] - c.off[v]) {
                a = u;
                b = v;
            }
            auto lower = [&](int e) {
                const int x = sup[e];
                if (x > s) {
                    bk.unlink(e, x);
                    sup[e] = x - 1;
                    bk.append(e, x - 1);
                }
            };
            compact(a);
            const std::uint32_t ab = c.off[a], ae = c.live[a];
            if (ae == ab) continue;
            compact(b);
            const std::uint32_t bb = c.off[b], be = c.live[b];
            if (be == bb) continue;
            if (be - bb <= kMarkRatio * (ae - ab)) {
                for (std::uint32_t i = bb; i < be; ++i) mark[c.adj[i].node] = c.adj[i].value + 1;
                for (std::uint32_t i = ab; i < ae; ++i) {
                    const int h = mark[c.adj[i].node] - 1;
                    if (h < 0) continue;
                    lower(h);
                    lower(c.adj[i].value);
                }
                for (std::uint32_t i = bb; i < be; ++i) mark[c.adj[i].node] = 0;
            } else {
                for (std::uint32_t i = ab; i < ae; ++i) {
                    const int h = eset.find(b, c.adj[i].node);
                    if (h < 0 || del[h]) continue;
                    lower(h);
                    lower(c.adj[i].value);
                }
            }
        }
    }

    std::printf(kSummaryLine, dmax, maxtruss);
    std::fflush(stdout);
    delete[] L;
    L = nullptr;
    delete[] sup;
    sup = nullptr;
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
