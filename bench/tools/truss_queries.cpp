// Random community queries for a graph, from its truss index file (header
// "n m", then "u v t" lines): each query draws k uniformly from the truss
// levels present, then an edge of truss >= k uniformly, and asks for one of
// its two ends, so every query has at least one community.
// Usage: truss_queries TRUSS_FILE COUNT SEED > queries.txt   ("q k" lines)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
std::uint64_t state;
std::uint64_t next() {  // splitmix64
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}
struct Edge {
    int u, v, t;
};
}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: truss_queries TRUSS_FILE COUNT SEED\n");
        return 2;
    }
    std::FILE* f = std::fopen(argv[1], "r");
    if (!f) {
        std::fprintf(stderr, "truss_queries: cannot open %s\n", argv[1]);
        return 1;
    }
    long count = std::atol(argv[2]);
    state = std::strtoull(argv[3], nullptr, 10);
    long n = 0, m = 0;
    if (std::fscanf(f, "%ld %ld", &n, &m) != 2 || m <= 0) {
        std::fprintf(stderr, "truss_queries: %s: bad header\n", argv[1]);
        return 1;
    }
    std::vector<Edge> edges;
    edges.reserve(m);
    Edge e;
    while (static_cast<long>(edges.size()) < m && std::fscanf(f, "%d %d %d", &e.u, &e.v, &e.t) == 3)
        edges.push_back(e);
    std::fclose(f);
    if (edges.empty()) return 1;
    // Largest truss first: the edges of truss >= k are a prefix.
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.t > b.t; });
    std::vector<int> levels;
    for (const Edge& x : edges)
        if (levels.empty() || levels.back() != x.t) levels.push_back(x.t);
    std::vector<std::size_t> prefix(levels.size());  // edges of truss >= levels[i]
    for (std::size_t i = 0, j = 0; i < levels.size(); ++i) {
        while (j < edges.size() && edges[j].t >= levels[i]) ++j;
        prefix[i] = j;
    }
    for (long i = 0; i < count; ++i) {
        std::size_t l = next() % levels.size();
        const Edge& x = edges[next() % prefix[l]];
        std::printf("%d %d\n", (next() & 1) ? x.u : x.v, levels[l]);
    }
    return 0;
}
