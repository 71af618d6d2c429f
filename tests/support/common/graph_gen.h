// Seeded random graph makers. All return simple graphs: u != v, each
// undirected edge once (first orientation kept), node ids in [0, n).
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace truss_test {
using EdgeList = std::vector<std::pair<int, int>>;

// Small deterministic generator (splitmix64), identical on every platform.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : s_(seed) {}
    std::uint64_t next();
    // Uniform in [0, bound); bound > 0.
    std::uint64_t below(std::uint64_t bound) { return next() % bound; }
    double unit() { return (next() >> 11) * (1.0 / 9007199254740992.0); }

private:
    std::uint64_t s_;
};

// m distinct edges drawn uniformly (capped at the complete graph).
EdgeList erdosRenyi(int n, int m, std::uint64_t seed);
// Each new node attaches to k earlier nodes chosen by degree.
EdgeList prefAttachment(int n, int k, std::uint64_t seed);
// R-MAT with a = 0.57, b = c = 0.19 on 2^scale nodes, edgeFactor * 2^scale draws, simplified.
EdgeList rmat(int scale, int edgeFactor, std::uint64_t seed);
// `cliques` random cliques of 3 .. maxSize nodes over [0, n), some sharing nodes
// or edges, plus about n/2 random sparse edges.
EdgeList cliqueRich(int n, int cliques, int maxSize, std::uint64_t seed);
// Web-like, as bench/tools/webgraph_gen on a small scale: a copying model
// (each page links to a prototype and copies some of its links), `hubs` huge
// hubs that a fixed share of the pages link to, and near-cliques of 4 ..
// maxSite consecutive pages (sizes from a power law), some linking as a whole
// to one hub, so hub neighbourhoods hold many small deep trusses.
EdgeList webLike(int n, int hubs, int maxSite, std::uint64_t seed);
// Drops self-loops and repeats (either orientation), keeping first appearances.
EdgeList simplify(const EdgeList& edges);
// One "u v" line per edge.
void writeEdgeList(const std::string& path, const EdgeList& edges);
// Largest node id + 1 (0 for no edges).
int nodeBound(const EdgeList& edges);
}  // namespace truss_test
