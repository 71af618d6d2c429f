// Random community queries "id k" for the benchmarks, k drawn from the levels
// present in the graph.
//   community_queries truss TRUSS_INDEX COUNT SEED   (file with header "n m")
//   community_queries core CORE_INDEX COUNT SEED     (lines "id core")
// truss: a random edge, one of its ends as id, k a truss level present in the
// graph and at most the edge's truss number, so the answer is never empty.
// core: a random node of core number >= 1, k a core level present and at
// most the node's core number.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

namespace {
struct SplitMix64 {
    std::uint64_t s;
    std::uint64_t next() {
        std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint64_t below(std::uint64_t b) { return next() % b; }
};
}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 || (std::strcmp(argv[1], "truss") != 0 && std::strcmp(argv[1], "core") != 0)) {
        std::fprintf(stderr, "usage: community_queries truss|core FILE COUNT SEED\n");
        return 2;
    }
    const bool truss = std::strcmp(argv[1], "truss") == 0;
    std::FILE* f = std::fopen(argv[2], "r");
    if (!f) {
        std::fprintf(stderr, "community_queries: cannot open %s\n", argv[2]);
        return 1;
    }
    const long count = std::atol(argv[3]);
    SplitMix64 rng{std::strtoull(argv[4], nullptr, 10)};
    std::vector<int> a, b, level;  // truss: edge ends and truss; core: node and core
    std::set<int> levels;
    int x, y, t;
    if (truss) {
        if (std::fscanf(f, "%d %d", &x, &y) != 2) return 1;
        while (std::fscanf(f, "%d %d %d", &x, &y, &t) == 3) {
            a.push_back(x);
            b.push_back(y);
            level.push_back(t);
            levels.insert(t);
        }
    } else {
        while (std::fscanf(f, "%d %d", &x, &t) == 2) {
            if (t < 1) continue;
            a.push_back(x);
            level.push_back(t);
            levels.insert(t);
        }
    }
    std::fclose(f);
    if (a.empty()) {
        std::fprintf(stderr, "community_queries: nothing to query in %s\n", argv[2]);
        return 1;
    }
    const std::vector<int> present(levels.begin(), levels.end());
    for (long i = 0; i < count; i++) {
        const std::size_t pick = rng.below(a.size());
        int q = a[pick];
        if (truss && rng.below(2)) q = b[pick];
        std::size_t allowed = 0;
        while (allowed < present.size() && present[allowed] <= level[pick]) allowed++;
        std::printf("%d %d\n", q, present[rng.below(allowed)]);
    }
    return 0;
}
