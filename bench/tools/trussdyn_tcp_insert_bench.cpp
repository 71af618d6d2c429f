// Bench driver for TCP maintenance on insertion.
//
//   trussdyn_tcp_insert_bench GRAPH K SEED MODE
//     GRAPH  an edge-list file, or rmat:SCALE:EDGEFACTOR:SEED (Graph500 R-MAT)
//     K      number of edges held out of the graph and inserted afterwards
//     MODE   multi   : TCPUpdateofMultiInsertMain over the K edges
//            batch   : UpdateTCPofInsert over the K edges
//            rebuild : TrussUpdate over the K edges, then a full BuildTCPGraphInside
//   TCP_REBUILD (batch) steers the repair-or-rebuild choice: repair (every
//   touched node repaired), node (nodes rebuilt wherever their estimates,
//   one repair unit per build unit, favour it; never all at once), all
//   (every forest at once when the estimates favour it, else repairs);
//   unset, the driver chooses. TRUSS_THREADS as for trussdyn.
//
// The graph (simple, undirected) loses K edges drawn with SEED; its truss
// numbers are computed here by peeling, handed to trussdyn through a truss
// index file, and the index is built once before MODE runs. The drivers'
// own timing lines go to standard output; this tool adds lines starting "#".
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "graph/DynamicGraph.h"
#include "par/Threads.h"

namespace {

using Edge = std::pair<unsigned, unsigned>;

std::uint64_t splitmix(std::uint64_t& s) {
    std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::vector<Edge> rmat(int scale, int ef, std::uint64_t seed) {
    std::vector<Edge> out;
    std::uint64_t s = seed;
    const std::uint64_t draws = std::uint64_t(ef) << scale;
    out.reserve(draws);
    for (std::uint64_t i = 0; i < draws; ++i) {
        unsigned u = 0, v = 0;
        for (int b = 0; b < scale; ++b) {
            double r = (splitmix(s) >> 11) * (1.0 / 9007199254740992.0);
            // a = 0.57, b = c = 0.19, d = 0.05
            unsigned du = r >= 0.76, dv = (r >= 0.57 && r < 0.76) || r >= 0.95;
            u = u << 1 | du;
            v = v << 1 | dv;
        }
        out.emplace_back(u, v);
    }
    return out;
}

std::vector<Edge> readEdges(const char* path) {
    std::FILE* f = std::fopen(path, "r");
    if (!f) {
        std::fprintf(stderr, "cannot open %s\n", path);
        std::exit(2);
    }
    std::vector<Edge> out;
    long long a, b;
    while (std::fscanf(f, "%lld %lld", &a, &b) == 2) out.emplace_back(unsigned(a), unsigned(b));
    std::fclose(f);
    return out;
}

// Smaller id first, no self-loops, no repeats; sorted.
void simplify(std::vector<Edge>& e) {
    for (auto& p : e)
        if (p.first > p.second) std::swap(p.first, p.second);
    e.erase(std::remove_if(e.begin(), e.end(), [](const Edge& p) { return p.first == p.second; }), e.end());
    std::sort(e.begin(), e.end());
    e.erase(std::unique(e.begin(), e.end()), e.end());
}

// Truss numbers by peeling (bucket queue over supports); index-aligned with e.
std::vector<int> trussOf(unsigned n, const std::vector<Edge>& e) {
    const std::size_t m = e.size();
    std::vector<std::size_t> off(n + 1, 0);
    for (const auto& p : e) ++off[p.first + 1], ++off[p.second + 1];
    for (unsigned i = 0; i < n; ++i) off[i + 1] += off[i];
    std::vector<unsigned> nbr(2 * m), eid(2 * m);
    {
        std::vector<std::size_t> fill(off.begin(), off.end() - 1);
        for (std::size_t i = 0; i < m; ++i) {
            unsigned a = e[i].first, b = e[i].second;
            nbr[fill[a]] = b, eid[fill[a]++] = unsigned(i);
            nbr[fill[b]] = a, eid[fill[b]++] = unsigned(i);
        }
    }
    // e is sorted, so every list comes out sorted by neighbour: first the
    // smaller neighbours (edges (a, x), a ascending), then the larger ones.
    std::vector<char> gone(m, 0);
    // Calls f(edge id of (a, w), edge id of (b, w)) for every live triangle of (a, b).
    auto triangles = [&](unsigned a, unsigned b, auto&& f) {
        if (off[a + 1] - off[a] > off[b + 1] - off[b]) std::swap(a, b);
        for (std::size_t k = off[a]; k < off[a + 1]; ++k) {
            if (gone[eid[k]]) continue;
            unsigned w = nbr[k];
            auto it = std::lower_bound(nbr.begin() + off[b], nbr.begin() + off[b + 1], w);
            if (it == nbr.begin() + off[b + 1] || *it != w) continue;
            unsigned g = eid[it - nbr.begin()];
            if (!gone[g]) f(eid[k], g);
        }
    };
    std::vector<unsigned> sup(m, 0);
    for (std::size_t i = 0; i < m; ++i) {
        unsigned s = 0;
        triangles(e[i].first, e[i].second, [&](unsigned, unsigned) { ++s; });
        sup[i] = s;
    }
    unsigned maxSup = 0;
    for (unsigned s : sup) maxSup = std::max(maxSup, s);
    std::vector<std::size_t> bin(maxSup + 2, 0), pos(m);
    std::vector<unsigned> order(m);
    for (unsigned s : sup) ++bin[s + 1];
    for (unsigned s = 0; s <= maxSup; ++s) bin[s + 1] += bin[s];
    {
        std::vector<std::size_t> fill(bin.begin(), bin.end() - 1);
        for (std::size_t i = 0; i < m; ++i) pos[i] = fill[sup[i]]++, order[pos[i]] = unsigned(i);
    }
    auto lower = [&](unsigned f) {  // sup[f] -= 1, keeping order sorted
        unsigned s = sup[f];
        std::size_t first = bin[s];
        unsigned other = order[first];
        std::swap(order[first], order[pos[f]]);
        std::swap(pos[other], pos[f]);
        ++bin[s];
        --sup[f];
    };
    std::vector<int> truss(m);
    unsigned level = 0;
    for (std::size_t i = 0; i < m; ++i) {
        unsigned cur = order[i];
        level = std::max(level, sup[cur]);
        truss[cur] = int(level) + 2;
        if (bin[sup[cur]] <= i) bin[sup[cur]] = i + 1;
        triangles(e[cur].first, e[cur].second, [&](unsigned f, unsigned g) {
            if (sup[f] > sup[cur] && pos[f] > i) lower(f);
            if (sup[g] > sup[cur] && pos[g] > i) lower(g);
        });
        gone[cur] = 1;
    }
    return truss;
}

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s GRAPH|rmat:S:EF:SEED K SEED multi|batch|rebuild\n", argv[0]);
        return 2;
    }
    std::string graph = argv[1];
    const std::size_t k = std::strtoull(argv[2], nullptr, 10);
    std::uint64_t seed = std::strtoull(argv[3], nullptr, 10);
    const std::string mode = argv[4];

    std::vector<Edge> edges;
    if (graph.rfind("rmat:", 0) == 0) {
        int scale = 0, ef = 0;
        unsigned long long gseed = 0;
        std::sscanf(graph.c_str(), "rmat:%d:%d:%llu", &scale, &ef, &gseed);
        edges = rmat(scale, ef, gseed);
    } else {
        edges = readEdges(graph.c_str());
    }
    simplify(edges);
    unsigned n = 0;
    for (const auto& p : edges) n = std::max(n, p.second + 1);

    // Hold out k edges (partial Fisher-Yates from the end), in draw order.
    std::vector<Edge> held;
    for (std::size_t i = 0; i < k && i < edges.size(); ++i) {
        std::size_t last = edges.size() - 1 - i;
        std::size_t j = splitmix(seed) % (last + 1);
        std::swap(edges[j], edges[last]);
        held.push_back(edges[last]);
    }
    edges.resize(edges.size() - held.size());
    std::sort(edges.begin(), edges.end());

    double t0 = now();
    std::vector<int> truss = trussOf(n, edges);
    std::printf("# graph %s: %u nodes, %zu edges loaded, %zu insertions; peeling %.2f s\n", graph.c_str(), n,
                edges.size(), held.size(), now() - t0);

    char path[] = "/tmp/tcp_insert_bench_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return 3;
    std::FILE* f = fdopen(fd, "w");
    std::fprintf(f, "%u %zu\n", n, edges.size());
    for (std::size_t i = 0; i < edges.size(); ++i) std::fprintf(f, "%u %u %d\n", edges[i].first, edges[i].second, truss[i]);
    std::fclose(f);
    std::vector<Edge>().swap(edges);
    std::vector<int>().swap(truss);

    kelo::par::setThreads(kelo::par::threadsFromSetting(std::getenv("TRUSS_THREADS")));
    kelo::InsertGraph g;
    if (const char* force = std::getenv("TCP_REBUILD")) {
        const std::uint64_t never = ~std::uint64_t{0};
        const std::string f = force;
        if (f == "repair") g.rebuildMinimums = {never, never};
        if (f == "node") g.rebuildMinimums = {0, never, 1};
        if (f == "all") g.rebuildMinimums = {never, 0, 1};
    }
    g.loadFromkTrussIndex(path);
    unlink(path);
    g.Forest.assign(g.Edges.size(), {});
    g.BuildTCPGraphInside();
    std::fflush(stdout);

    double t1 = now();
    if (mode == "multi") {
        g.TCPUpdateofMultiInsertMain(held, "", 0);
    } else if (mode == "batch") {
        g.UpdateTCPofInsert(held, "", 0);
    } else if (mode == "rebuild") {
        g.TrussUpdate(held, "", 0);
        std::clock_t c = std::clock();
        std::vector<std::vector<std::vector<kelo::_WeightEdge>>>().swap(g.Forest);
        g.Forest.assign(g.Edges.size(), {});
        std::printf("# forest release %.4f s\n", (std::clock() - c + 0.0) / CLOCKS_PER_SEC);
        g.BuildTCPGraphInside();
    } else {
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
        return 2;
    }
    std::fflush(stdout);
    std::printf("# %s wall %.4f s\n", mode.c_str(), now() - t1);
    const kelo::tcp::DriverPhases& p = g.insertRepair.phases;
    if (mode != "rebuild")
        std::printf("# phases wall: order %.4f s, truss %.4f s, forests %.4f s\n", p.order, p.truss, p.forests);
    return 0;
}
