// Times one truss index load, printing
//   <mode> seconds=<s> nodes=<n> edges=<m>
// Modes:
//   fast           loadFromkTrussIndex (block reader, radix-sorted build)
//   scanf          the straightforward loader: fscanf records, append both
//                  entries per record, sort every list, build the neighbour
//                  index by sorting, pair twins by binary search
//   scanf-records  fscanf records, then the same build as "fast", to show
//                  the reader's share alone
//   read-fast, read-scanf
//                  only read the header and the m edge lines (no graph),
//                  with the block reader or with fscanf
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "graph/DynamicGraph.h"
#include "graph/TrussIndexIO.h"
#include "graph/PairOrder.h"
#include "io/Error.h"
#include "io/TextReader.h"

namespace {

// Loads one truss index by the route named on the command line and prints the elapsed time beside
// the graph's size. The fscanf routes share the helpers for opening, header and edge lines, which
// hand bad input to kelo::util::stop. The plain loader appends each edge to both ends' lists, then
// sorts them and rewrites the stored positions, while the read-only modes just sum the numbers and
// leave the graph alone.
std::FILE* openOrStop(const char* path) {
    std::FILE* f = std::fopen(path, "r");
    if (!f) kelo::util::stop(std::string("Cannot Open File: ") + path);
    return f;
}

// Both counts must be positive, so a header such as "5 0" is refused like a malformed one. The
// loaders rely on this when they cast n and m to unsigned types and size their arrays.
void readHeader(std::FILE* f, const char* path, int& n, int& m) {
    if (std::fscanf(f, "%d %d", &n, &m) != 2 || n <= 0 || m <= 0) kelo::util::stop(std::string(path) + ": bad header");
}

void readLine(std::FILE* f, const char* path, int n, int& a, int& b, int& t) {
    if (std::fscanf(f, "%d %d %d", &a, &b, &t) != 3) kelo::util::stop(std::string(path) + ": bad edge line");
    // The unsigned casts fold two range checks into one: -1 becomes 4294967295, which is not below
    // any positive int n, so negative ids are refused along with those of n and above.
    if (static_cast<unsigned>(a) >= static_cast<unsigned>(n) || static_cast<unsigned>(b) >= static_cast<unsigned>(n) ||
        a == b)
        kelo::util::stop(std::string(path) + ": bad endpoint");
}

void loadScanfRecords(kelo::DynamicGraph& g, const char* path) {
    std::FILE* f = openOrStop(path);
    int n = 0, m = 0;
    readHeader(f, path, n, m);
    std::vector<kelo::TrussRecord> recs;
    recs.reserve(static_cast<std::size_t>(m));
    const unsigned bits = kelo::keyBits(static_cast<std::uint32_t>(n));
    for (int k = 0; k < m; ++k) {
        int a, b, t;
        readLine(f, path, n, a, b, t);
        // k is the index of the edge line, counted from 0, and bits depends on n alone, so it is
        // worked out once before the loop.
        recs.push_back(kelo::makeTrussRecord(static_cast<unsigned>(a), static_cast<unsigned>(b),
                                             static_cast<std::uint32_t>(k), t, bits));
    }
    std::fclose(f);
    kelo::buildFromTrussRecords(g, static_cast<std::uint32_t>(n), recs, m, path);
}

void loadScanfPlain(kelo::DynamicGraph& g, const char* path) {
    std::FILE* f = openOrStop(path);
    int n = 0, m = 0;
    readHeader(f, path, n, m);
    g.EdgeStamp.assign(m, 0);
    g.EdgeSup.assign(m, 0);
    std::vector<kelo::_WeightEdge> tmp;
    tmp.reserve(static_cast<std::size_t>(m));
    for (int k = 0; k < m; ++k) {
        int a, b, t;
        readLine(f, path, n, a, b, t);
        tmp.push_back({static_cast<unsigned>(a), static_cast<unsigned>(b), t});
    }
    std::fclose(f);
    g.n = static_cast<std::uint32_t>(n);
    g.Edges.resize(n);
    g.NbrPos.resize(n);
    g.RevPos.resize(n);
    for (const auto& r : tmp) {
        // The smaller end goes into EdgePos, and the passes below use that to tell which of an
        // edge's two entries they are looking at.
        const unsigned x = std::min(r.u, r.v), y = std::max(r.u, r.v);
        // The sizes before the appends are the slots the two entries will take, and each is stored
        // as the other's reverse position. With 3 entries at x and 5 at y, the new ones land in
        // slots 3 and 5, so RevPos[x] gets 5 and RevPos[y] gets 3.
        const unsigned px = static_cast<unsigned>(g.Edges[x].size()), py = static_cast<unsigned>(g.Edges[y].size());
        const unsigned id = static_cast<unsigned>(g.EdgePos.size());
        g.Edges[x].push_back({y, id, r.weight});
        g.Edges[y].push_back({x, id, r.weight});
        g.RevPos[x].push_back(py);
        g.RevPos[y].push_back(px);
        g.EdgePos.emplace_back(x, px);
    }
    auto byNode = [](const kelo::_WeightNodeEdge& a, const kelo::_WeightNodeEdge& b) { return a.node < b.node; };
    for (int i = 0; i < n; ++i) {
        auto& ei = g.Edges[i];
        // Sorting moves the entries but not the positions kept in EdgePos and RevPos, which still
        // describe the append order until the two passes below rewrite them.
        std::sort(ei.begin(), ei.end(), byNode);
        ei.shrink_to_fit();
        auto& nb = g.NbrPos[i];
        // Filled after ei is sorted, so k is the neighbour's final slot.
        for (unsigned k = 0; k < ei.size(); ++k) nb.emplace_back(ei[k].node, k);
        std::sort(nb.begin(), nb.end(), kelo::util::KeyValueCmp<unsigned, unsigned>);
    }
    for (int i = 0; i < n; ++i)
        for (unsigned k = 0; k < g.Edges[i].size(); ++k) {
            auto& ep = g.EdgePos[g.Edges[i][k].id];
            // Each edge is met twice, once from either end. Without this test the slot in the
            // larger end's list could overwrite the one that belongs with ep.first.
            if (ep.first == static_cast<unsigned>(i)) ep.second = k;
        }
    for (int i = 0; i < n; ++i)
        for (unsigned k = 0; k < g.Edges[i].size(); ++k) {
            const unsigned w = g.Edges[i][k].node;
            // Handles an edge from its smaller end only, since the two assignments below set both
            // directions at once.
            if (w < static_cast<unsigned>(i)) continue;
            const auto& nw = g.NbrPos[w];
            // The append loop put every edge into both lists, so node i has an entry in w's index,
            // and its value is the slot of i in w's sorted list.
            auto it = std::lower_bound(nw.begin(), nw.end(), std::make_pair(static_cast<unsigned>(i), 0u),
                                       kelo::util::KeyValueCmp<unsigned, unsigned>);
            g.RevPos[i][k] = it->second;
            g.RevPos[w][it->second] = k;
        }
    for (auto& r : g.RevPos) r.shrink_to_fit();
}

// Reads the edge lines only; returns a checksum so that nothing is optimised away.
long long readOnly(const char* path, bool fast) {
    long long sum = 0;
    if (fast) {
        kelo::util::TextReader in;
        if (!in.open(path)) kelo::util::stop(std::string("Cannot Open File: ") + path);
        const int n = in.expectInt("the node count");
        const int m = in.expectInt("the edge count");
        // The 3LL keeps the product in 64 bits. Both readers add up every edge number and then n,
        // so one file should give the same checksum either way.
        for (long long k = 0; k < 3LL * m; ++k) sum += in.expectInt("a number of an edge line");
        return sum + n;
    }
    std::FILE* f = openOrStop(path);
    int n = 0, m = 0;
    readHeader(f, path, n, m);
    for (int k = 0; k < m; ++k) {
        int a, b, t;
        readLine(f, path, n, a, b, t);
        sum += a + b + t;
    }
    std::fclose(f);
    return sum + n;
}

}  // namespace

int main(int argc, char** argv) {
    // A wrong argument count leaves the mode empty, which matches no name below and so ends in the
    // usage message.
    const std::string mode = argc == 3 ? argv[1] : "";
    if (mode != "fast" && mode != "scanf" && mode != "scanf-records" && mode != "read-fast" && mode != "read-scanf") {
        std::fprintf(stderr, "usage: %s fast|scanf|scanf-records|read-fast|read-scanf TRUSS_INDEX_FILE\n", argv[0]);
        return 2;
    }
    kelo::DynamicGraph g;
    auto t0 = std::chrono::steady_clock::now();
    long long checksum = 0;
    if (mode == "fast")
        g.loadFromkTrussIndex(argv[2]);
    else if (mode == "read-fast" || mode == "read-scanf")
        checksum = readOnly(argv[2], mode == "read-fast");
    else if (mode == "scanf")
        loadScanfPlain(g, argv[2]);
    else
        loadScanfRecords(g, argv[2]);
    // The loaders' temporary records are freed before they return and so count in the time, while
    // g outlives this line and its teardown does not.
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%s seconds=%.3f nodes=%u edges=%zu checksum=%lld\n", mode.c_str(), s, g.n, g.EdgePos.size(), checksum);
    return 0;
}
