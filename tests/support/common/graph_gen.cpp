/*
 * Builds random graphs that depend on nothing but their arguments, and writes them as text. Each
 * maker starts its own Rng from the seed, so adding, dropping or reordering a draw changes the
 * edges that follow. erdosRenyi and prefAttachment reject repeats while drawing, through a set of
 * key() values; rmat, cliqueRich and webLike collect raw pairs, loops and repeats included, and
 * leave the clean-up to simplify().
 */
#include "graph_gen.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <unordered_set>

namespace truss_test {

std::uint64_t Rng::next() {
    std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

namespace {
// Both orientations give one value: (3, 1) and (1, 3) become 1 in the upper half and 3 in the
// lower. The cast through uint32_t stops sign extension from reaching the upper half.
std::uint64_t key(int a, int b) {
    if (a > b) std::swap(a, b);
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) | static_cast<std::uint32_t>(b);
}
}  // namespace

EdgeList simplify(const EdgeList& edges) {
    EdgeList out;
    std::unordered_set<std::uint64_t> seen;
    for (auto e : edges) {
        if (e.first == e.second) continue;
        if (seen.insert(key(e.first, e.second)).second) out.push_back(e);
    }
    return out;
}

EdgeList erdosRenyi(int n, int m, std::uint64_t seed) {
    Rng r(seed);
    EdgeList out;
    if (n < 2) return out;
    long long maxEdges = static_cast<long long>(n) * (n - 1) / 2;
    // Without this cap the loop below would never end; n = 4 and m = 10 become 6 edges.
    if (m > maxEdges) m = static_cast<int>(maxEdges);
    std::unordered_set<std::uint64_t> seen;
    while (static_cast<int>(out.size()) < m) {
        int a = static_cast<int>(r.below(n)), b = static_cast<int>(r.below(n));
        if (a == b) continue;
        if (seen.insert(key(a, b)).second) out.push_back({a, b});
    }
    return out;
}

EdgeList prefAttachment(int n, int k, std::uint64_t seed) {
    Rng r(seed);
    EdgeList out;
    std::vector<int> ends;  // each node once per incident edge, plus once for itself
    std::unordered_set<std::uint64_t> seen;
    for (int v = 0; v < n; ++v) {
        int want = std::min(k, v);
        int tries = 0;
        int added = 0;
        // Popular nodes come up repeatedly, so the draws are capped, at 300 for want = 5; a node
        // may end with fewer than k edges.
        while (added < want && tries < 50 * (want + 1)) {
            ++tries;
            int u = ends.empty() ? static_cast<int>(r.below(v)) : ends[r.below(ends.size())];
            if (u == v) continue;
            if (!seen.insert(key(u, v)).second) continue;
            out.push_back(r.below(2) ? std::make_pair(u, v) : std::make_pair(v, u));
            // One entry per edge end, plus the node's own, makes its chance proportional to its
            // degree plus one.
            ends.push_back(u);
            ends.push_back(v);
            ++added;
        }
        ends.push_back(v);
    }
    return out;
}

EdgeList rmat(int scale, int edgeFactor, std::uint64_t seed) {
    Rng r(seed);
    EdgeList raw;
    long long nodes = 1LL << scale;
    long long draws = nodes * edgeFactor;
    raw.reserve(draws);
    for (long long i = 0; i < draws; ++i) {
        long long u = 0, v = 0;
        for (int bit = 0; bit < scale; ++bit) {
            // One draw per bit picks a quadrant, highest bit first: with scale 2, (0, 1) and then
            // (1, 1) give u = 1 and v = 3.
            double p = r.unit();
            int du = 0, dv = 0;
            if (p < 0.57) {
            } else if (p < 0.76) {
                dv = 1;
            } else if (p < 0.95) {
                du = 1;
            } else {
                du = dv = 1;
            }
            u = (u << 1) | du;
            v = (v << 1) | dv;
        }
        raw.push_back({static_cast<int>(u), static_cast<int>(v)});
    }
    return simplify(raw);
}

EdgeList cliqueRich(int n, int cliques, int maxSize, std::uint64_t seed) {
    Rng r(seed);
    EdgeList raw;
    if (n < 3) return raw;
    // A clique must not need more than n distinct nodes, or the fill loop below would never end.
    maxSize = std::max(3, std::min(maxSize, n));
    std::vector<int> prev;
    for (int c = 0; c < cliques; ++c) {
        int size = 3 + static_cast<int>(r.below(maxSize - 2));
        std::vector<int> nodes;
        // Glue some cliques to the previous one along a shared edge or node.
        if (!prev.empty() && r.below(2)) {
            nodes.push_back(prev[0]);
            if (prev.size() > 1 && r.below(2)) nodes.push_back(prev[1]);
        }
        while (static_cast<int>(nodes.size()) < size) {
            int x = static_cast<int>(r.below(n));
            if (std::find(nodes.begin(), nodes.end(), x) == nodes.end()) nodes.push_back(x);
        }
        for (size_t i = 0; i < nodes.size(); ++i)
            for (size_t j = i + 1; j < nodes.size(); ++j) raw.push_back({nodes[i], nodes[j]});
        prev = nodes;
    }
    for (int i = 0; i < n / 2; ++i) raw.push_back({static_cast<int>(r.below(n)), static_cast<int>(r.below(n))});
    return simplify(raw);
}

EdgeList webLike(int n, int hubs, int maxSite, std::uint64_t seed) {
    Rng r(seed);
    EdgeList raw;
    hubs = std::max(1, hubs);
    maxSite = std::max(4, maxSite);
    if (n < hubs + 8) return raw;
    constexpr int kOut = 3;
    std::vector<int> out(static_cast<std::size_t>(n) * kOut, -1);
    for (int v = hubs; v < hubs + 4; ++v)
        for (int u = hubs; u < v; ++u) raw.push_back({u, v});
    for (int v = hubs + 4; v < n; ++v) {
        const int proto = hubs + static_cast<int>(r.below(v - hubs));
        raw.push_back({v, proto});
        for (int i = 0; i < kOut; ++i) {
            int t = out[static_cast<std::size_t>(proto) * kOut + i];
            // The rows of the first four pages stay -1, so copying from them draws afresh. A
            // copied target is smaller than proto, hence an earlier page than v.
            if (t < 0 || r.unit() < 0.4) t = hubs + static_cast<int>(r.below(v - hubs));
            out[static_cast<std::size_t>(v) * kOut + i] = t;
            raw.push_back({v, t});
        }
    }
    for (int v = hubs; v < n; ++v)
        for (int h = 0; h < hubs; ++h)
            if (r.unit() < 0.3 / (1 << h)) raw.push_back({v, h});
    for (int v = hubs; v < n;) {
        const double lo = 4, hi = maxSite;
        // Inverse of a 1/s^2 power law between lo and hi: with maxSite = 20, a draw of 0.5 gives 1
        // / 0.15 = 6.67, cut to 6.
        int s = static_cast<int>(1.0 / (1.0 / lo - r.unit() * (1.0 / lo - 1.0 / hi)));
        s = std::max(4, std::min(s, maxSite));
        if (v + s > n) break;
        if (r.below(2)) {
            for (int a = v; a < v + s; ++a)
                for (int b = a + 1; b < v + s; ++b)
                    if (r.unit() < 0.9) raw.push_back({a, b});
            if (r.below(4) == 0) {
                const int h = static_cast<int>(r.below(hubs));
                for (int a = v; a < v + s; ++a) raw.push_back({a, h});
            }
        }
        // The step is taken whether or not links were added, so groups never share a page.
        v += s;
    }
    return simplify(raw);
}

void writeEdgeList(const std::string& path, const EdgeList& edges) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("cannot write " + path);
    for (auto e : edges) f << e.first << ' ' << e.second << '\n';
}

// Nodes without edges above the largest id in the list are not counted, so the result can be below
// the n given to a maker.
int nodeBound(const EdgeList& edges) {
    int b = 0;
    for (auto e : edges) b = std::max(b, std::max(e.first, e.second) + 1);
    return b;
}

}  // namespace truss_test
