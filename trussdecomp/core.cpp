// Bounded truss decomposition, core decompositions and the core index.
#include "core.h"

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "buffered_writer.h"
#include "graph_store.h"
#include "report.h"
#include "truss.h"

namespace {

// Support of every edge, counted exactly as the full decomposition does:
// the shorter list is scanned, the list of the larger id on a tie.
void count_supports() {
    for (int i = 0; i < n; i++) {
        for (const endpoint& ep : g[i]) {
            const int e = ep.node;
            if (i >= e) continue;
            const int id = ep.value;
            sup[id] = 0;
            int a = e, b = i;
            if (g[i].size() < g[e].size()) { a = i; b = e; }
            for (const endpoint& x : g[a])
                if (eset.contains(b, x.node)) sup[id]++;
            if (sup[id] > maxsup) maxsup = sup[id];
            L[sup[id]].push_back(id);
        }
    }
}

// Drops the core peeling's scratch state.
void release_core_scratch(int* degree) {
    delete[] L;
    L = nullptr;
    delete[] del;
    del = nullptr;
    delete[] degree;
}

// Core peeling up to level limit (inclusive); returns the largest core
// number met. coreness must already hold its initial values.
int peel_cores(long long limit, int* degree, int maxdeg) {
    int maxcore = 0;
    for (int k = 0; k <= maxdeg && k <= limit; k++) {
        std::vector<int>& bucket = L[k];
        for (std::size_t idx = 0; idx < bucket.size(); idx++) {
            const int x = bucket[idx];
            if (del[x]) continue;
            coreness[x] = k;
            if (k > maxcore) maxcore = k;
            del[x] = 1;
            for (const endpoint& ep : g[x]) {
                const int w = ep.node;
                if (del[w]) continue;
                if (coreness[x] < Tsize) removedEdges.insert(ep.value);
                if (degree[w] > k) {
                    degree[w]--;
                    L[degree[w]].push_back(w);
                }
            }
        }
    }
    return maxcore;
}

// Allocates the buckets, the degree array, del and coreness (filled with
// init) for a core peeling; returns the largest degree.
int start_core_peeling(int*& degree, int init) {
    maxsup = 0;
    maxtruss = 0;
    removedEdges.clear();
    delete[] L;
    L = new std::vector<int>[n + 1];
    degree = new int[n + 1];
    int maxdeg = 0;
    for (int i = 0; i <= n; i++) {
        degree[i] = static_cast<int>(g[i].size());
        if (degree[i] > maxdeg) maxdeg = degree[i];
        L[degree[i]].push_back(i);
    }
    delete[] del;
    del = new char[n + 1]();
    delete[] coreness;
    coreness = new int[n + 1];
    for (int i = 0; i <= n; i++) coreness[i] = init;
    return maxdeg;
}

}  // namespace

void truss_decompostion_K(int bound) {
    maxsup = 0;
    maxtruss = 0;
    const int edges = m / 2;
    delete[] L;
    L = new std::vector<int>[dmax + 1];
    delete[] nodetruss;
    nodetruss = new int[n + 1]();
    // The full decomposition releases sup; a later bounded run needs it back.
    if (sup == nullptr) sup = new int[edges > 0 ? edges : 1];
    count_supports();

    delete[] del;
    del = new char[m > 0 ? m : 1]();
    for (long long s = 0; s <= maxsup && s + 2 <= bound; s++) {
        std::vector<int>& bucket = L[s];
        const int level = static_cast<int>(s) + 2;
        for (std::size_t k = 0; k < bucket.size(); k++) {
            const int pos = bucket[k];
            if (del[pos]) continue;
            if (level > maxtruss) maxtruss = level;
            const int u = eg[pos].u, v = eg[pos].v;
            truss[pos] = level;
            nodetruss[u] = level;
            nodetruss[v] = level;
            del[pos] = 1;
            int a = v, b = u;
            if (g[u].size() < g[v].size()) { a = u; b = v; }
            for (const endpoint& ep : g[a]) {
                const int f = ep.value;
                if (del[f]) continue;
                const int h = eset.find(b, ep.node);
                if (h < 0 || del[h]) continue;
                if (sup[h] > s) L[--sup[h]].push_back(h);
                if (sup[f] > s) L[--sup[f]].push_back(f);
            }
        }
    }
    delete[] L;
    L = nullptr;
}

void core_decompostion() {
    int* degree = nullptr;
    const int maxdeg = start_core_peeling(degree, 0);
    const int maxcore = peel_cores(maxdeg, degree, maxdeg);
    std::printf(core_text::kCoreSummary, maxdeg, maxcore);
    std::fflush(stdout);
    release_core_scratch(degree);
    delete[] inde;
    inde = nullptr;
}

void core_decompostion_K(int bound) {
    int* degree = nullptr;
    const int maxdeg = start_core_peeling(degree, bound);
    peel_cores(bound, degree, maxdeg);
    release_core_scratch(degree);
}

void buildcoreIndex(int argc, char** argv) {
    (void)argc;
    const std::string prefix = argv[1];
    std::string input = prefix + core_text::kGraphFile;
    const std::string output = prefix + core_text::kCoreIndexFile;

    report_console(core_text::kGraphLoading);
    Readin_Graph(&input[0]);
    report_console(core_text::kBuildingCoreIndex);
    const std::clock_t t0 = std::clock();
    core_decompostion();
    const std::clock_t t1 = std::clock();
    const double ms = (t1 - t0) / 1000000.0 * 1000;
    report_console(std::string(core_text::kIndexTime) + format_double(ms) + "\n");

    // Opened only once the index exists, so a failed load leaves no empty file.
    OutputFile out;
    open_output(out, output);
    for (int i = 0; i <= n; i++) {
        out.put_int(i);
        out.put(' ');
        out.put_int(coreness[i]);
        out.put('\n');
    }
    out.close();
}
