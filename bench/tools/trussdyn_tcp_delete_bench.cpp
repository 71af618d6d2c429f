// Bench driver for the TCP index repair after edge deletions.
//
//   trussdyn_tcp_delete_bench gen SCALE EDGEFACTOR SEED OUT
//       writes a Graph500 R-MAT edge list (a = 0.57, b = c = 0.19) to OUT
//   trussdyn_tcp_delete_bench run TRUSSINDEX K SEED MODE
//       TRUSSINDEX  a truss index text file with header (as trussdecomp writes)
//       K           number of distinct live edges drawn with SEED and deleted
//       MODE        batch : UpdateTCPofDelete over the K edges
//                   multi : TCPUpdateofMultiDeleteMain over the K edges
//
// After the driver, the whole index is rebuilt with BuildTCPGraphInside on the
// graph the deletions left, and every node's repaired forest is compared with
// the rebuilt one by edge count and total weight (both are the same for every
// maximum spanning forest). The drivers' own lines go to standard output; the
// lines this tool adds start with "#". Times are processor seconds.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "graph/DynamicGraph.h"

namespace {

std::uint64_t splitmix(std::uint64_t& s) {
    std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

int gen(int scale, int ef, std::uint64_t seed, const char* out) {
    FILE* f = std::fopen(out, "w");
    if (!f) {
        std::fprintf(stderr, "trussdyn_tcp_delete_bench: cannot write %s\n", out);
        return 1;
    }
    std::uint64_t s = seed;
    const std::uint64_t draws = std::uint64_t(ef) << scale;
    for (std::uint64_t i = 0; i < draws; ++i) {
        unsigned u = 0, v = 0;
        for (int b = 0; b < scale; ++b) {
            const double r = (splitmix(s) >> 11) * (1.0 / 9007199254740992.0);
            const unsigned du = r >= 0.76, dv = (r >= 0.57 && r < 0.76) || r >= 0.95;
            u = u << 1 | du;
            v = v << 1 | dv;
        }
        if (u != v) std::fprintf(f, "%u %u\n", u, v);
    }
    return std::fclose(f) == 0 ? 0 : 1;
}

double since(std::clock_t t) { return (std::clock() - t + 0.0) / CLOCKS_PER_SEC; }

struct Signature {
    unsigned edges;
    long long weight;
    bool operator!=(const Signature& o) const { return edges != o.edges || weight != o.weight; }
};

std::vector<Signature> signatures(const kelo::DynamicGraph& g) {
    std::vector<Signature> out(g.Forest.size(), Signature{0, 0});
    for (std::size_t x = 0; x < g.Forest.size(); ++x)
        for (const auto& list : g.Forest[x])
            for (const auto& e : list) {
                ++out[x].edges;
                out[x].weight += e.weight;
            }
    return out;
}

int run(const char* path, unsigned k, std::uint64_t seed, const std::string& mode) {
    if (mode != "batch" && mode != "multi") {
        std::fprintf(stderr, "trussdyn_tcp_delete_bench: mode must be batch or multi\n");
        return 2;
    }
    kelo::DeleteGraph g;
    g.loadFromkTrussIndex(path);
    std::vector<std::pair<unsigned, unsigned>> live;
    for (unsigned x = 0; x < g.Edges.size(); ++x)
        for (const auto& e : g.Edges[x])
            if (e.id != 0xFFFFFFFFu && x < e.node) live.emplace_back(x, e.node);
    std::printf("# graph: %u nodes, %zu edges\n", static_cast<unsigned>(g.Edges.size()), live.size());

    g.Forest.assign(g.Edges.size(), {});
    std::clock_t t = std::clock();
    g.BuildTCPGraphInside();
    const double build = since(t);

    // K distinct edges, by a partial Fisher-Yates draw.
    std::uint64_t s = seed;
    k = std::min<unsigned>(k, static_cast<unsigned>(live.size()));
    for (unsigned i = 0; i < k; ++i) std::swap(live[i], live[i + splitmix(s) % (live.size() - i)]);
    std::vector<std::pair<unsigned, unsigned>> batch(live.begin(), live.begin() + k);

    t = std::clock();
    if (mode == "batch")
        g.UpdateTCPofDelete(batch, "", 0);
    else
        g.TCPUpdateofMultiDeleteMain(batch, "", 0);
    const double driver = since(t);
    std::fprintf(stderr, "\n");
    const std::vector<Signature> repaired = signatures(g);

    g.Forest.assign(g.Edges.size(), {});
    t = std::clock();
    g.BuildTCPGraphInside();
    const double rebuild = since(t);
    const std::vector<Signature> rebuilt = signatures(g);
    std::size_t differ = 0;
    for (std::size_t x = 0; x < rebuilt.size(); ++x)
        if (repaired[x] != rebuilt[x]) ++differ;

    std::printf("# initial build: %.3f s\n", build);
    std::printf("# %s driver, %u deletions: %.3f s (%.3f ms per deletion)\n", mode.c_str(), k, driver,
                k ? 1000.0 * driver / k : 0.0);
    std::printf("# full rebuild after the deletions: %.3f s\n", rebuild);
    std::printf("# driver / rebuild = %.4f, per-deletion average / rebuild = %.6f (target 0.001)\n",
                rebuild > 0 ? driver / rebuild : 0.0, rebuild > 0 && k ? driver / k / rebuild : 0.0);
    std::printf("# repaired forests matching the rebuild (edge count, total weight): %zu of %zu\n",
                rebuilt.size() - differ, rebuilt.size());
    return differ == 0 ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "gen") == 0)
        return gen(std::atoi(argv[2]), std::atoi(argv[3]), std::strtoull(argv[4], nullptr, 10), argv[5]);
    if (argc == 6 && std::strcmp(argv[1], "run") == 0)
        return run(argv[2], static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)),
                   std::strtoull(argv[4], nullptr, 10), argv[5]);
    std::fprintf(stderr,
                 "usage: trussdyn_tcp_delete_bench gen SCALE EDGEFACTOR SEED OUT\n"
                 "       trussdyn_tcp_delete_bench run TRUSSINDEX K SEED batch|multi\n");
    return 2;
}
