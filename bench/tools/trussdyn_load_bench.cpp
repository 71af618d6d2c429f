// Times one truss index load: "fast" runs loadFromkTrussIndex, "scanf" reads
// the same records with fscanf and builds the graph with the same code, to
// show what the hand-written reader buys. Prints one line:
//   <mode> seconds=<s> nodes=<n> edges=<m>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DynamicGraph.h"
#include "TrussIndexIO.h"
#include "util.h"

static void loadWithScanf(kelo::DynamicGraph& g, const char* path) {
    std::FILE* f = std::fopen(path, "r");
    if (!f) kelo::util::stop(std::string("Cannot Open File: ") + path);
    int n = 0, m = 0;
    if (std::fscanf(f, "%d %d", &n, &m) != 2 || n <= 0 || m <= 0) kelo::util::stop(std::string(path) + ": bad header");
    std::vector<kelo::TrussRecord> recs;
    const unsigned bits = kelo::keyBits(static_cast<std::uint32_t>(n));
    recs.reserve(static_cast<std::size_t>(m));
    for (int k = 0; k < m; ++k) {
        int a, b, t;
        if (std::fscanf(f, "%d %d %d", &a, &b, &t) != 3) kelo::util::stop(std::string(path) + ": bad edge line");
        if (static_cast<unsigned>(a) >= static_cast<unsigned>(n) ||
            static_cast<unsigned>(b) >= static_cast<unsigned>(n) || a == b)
            kelo::util::stop(std::string(path) + ": bad endpoint");
        recs.push_back(kelo::makeTrussRecord(static_cast<unsigned>(a), static_cast<unsigned>(b),
                                             static_cast<std::uint32_t>(k), t, bits));
    }
    std::fclose(f);
    kelo::buildFromTrussRecords(g, static_cast<std::uint32_t>(n), recs, m, path);
}

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "fast") != 0 && std::strcmp(argv[1], "scanf") != 0)) {
        std::fprintf(stderr, "usage: %s fast|scanf TRUSS_INDEX_FILE\n", argv[0]);
        return 2;
    }
    kelo::DynamicGraph g;
    auto t0 = std::chrono::steady_clock::now();
    if (argv[1][0] == 'f')
        g.loadFromkTrussIndex(argv[2]);
    else
        loadWithScanf(g, argv[2]);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%s seconds=%.3f nodes=%u edges=%zu\n", argv[1], s, g.n, g.EdgePos.size());
    return 0;
}
