// Deterministic generator of web-like edge lists: a copying model (each page
// links to a prototype page and copies some of its links, so link targets
// follow a heavy tail and triangles abound), a few huge hubs that a fixed
// share of all pages link to, and many small dense "sites": blocks of
// consecutive pages, almost cliques, whose sizes follow a power law up to
// MAX_SITE, some of them all linking to the same hub. The hubs' neighbourhoods
// then hold thousands of small deep trusses joined by shallow triangles, which
// is what makes community queries through a hub expensive.
// Self-loops and repeats are dropped; each edge is written once, "u v" with
// u < v, in ascending order.
//   webgraph_gen NODES SEED [OUT] [MAX_SITE]   (OUT "-" or absent: standard output)
// About 10 edges per node with the default MAX_SITE 86 (largest truss in the
// tens, the largest near MAX_SITE).
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }
};

char* put_uint(char* p, std::uint32_t v) {
    char tmp[12];
    int k = 0;
    do {
        tmp[k++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    while (k) *p++ = tmp[--k];
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: webgraph_gen NODES SEED [OUT] [MAX_SITE]\n");
        return 2;
    }
    const long long nodesArg = std::atoll(argv[1]);
    const std::uint64_t seed = std::strtoull(argv[2], nullptr, 10);
    const int maxSite = argc == 5 ? std::atoi(argv[4]) : 86;
    if (nodesArg < 100 || nodesArg > 100000000 || maxSite < 4) {
        std::fprintf(stderr, "webgraph_gen: NODES must be 100..100000000 and MAX_SITE at least 4\n");
        return 2;
    }
    const std::uint32_t n = static_cast<std::uint32_t>(nodesArg);
    SplitMix64 rng{seed};
    std::vector<std::uint64_t> edges;
    edges.reserve(static_cast<std::size_t>(n) * 12);
    auto add = [&edges](std::uint32_t a, std::uint32_t b) {
        if (a == b) return;
        if (a > b) std::swap(a, b);
        edges.push_back((static_cast<std::uint64_t>(a) << 32) | b);
    };

    // Hubs: the first few pages; page v links to hub h with probability hubShare[h].
    const double hubShare[] = {0.30, 0.15, 0.08, 0.04, 0.02};
    const std::uint32_t hubs = 5;
    // Copying model on the other pages: up to kOut links each.
    constexpr int kOut = 4;
    const double randomLink = 0.4;  // a link to a uniform earlier page, else a copy of the prototype's
    std::vector<std::uint32_t> out(static_cast<std::size_t>(n) * kOut, 0xFFFFFFFFu);
    const std::uint32_t first = hubs + 8;
    for (std::uint32_t v = hubs; v < first && v < n; ++v)
        for (std::uint32_t u = hubs; u < v; ++u) add(u, v);
    for (std::uint32_t v = first; v < n; ++v) {
        const std::uint32_t proto = hubs + rng.below(v - hubs);
        add(v, proto);
        for (int i = 0; i < kOut; ++i) {
            std::uint32_t t = out[static_cast<std::size_t>(proto) * kOut + i];
            if (t == 0xFFFFFFFFu || rng.uniform() < randomLink) t = hubs + rng.below(v - hubs);
            out[static_cast<std::size_t>(v) * kOut + i] = t;
            add(v, t);
        }
    }
    for (std::uint32_t v = hubs; v < n; ++v)
        for (std::uint32_t h = 0; h < hubs; ++h)
            if (rng.uniform() < hubShare[h]) add(v, h);

    // Sites: consecutive blocks covering about half of the pages, sizes drawn
    // from a density proportional to s^-2 on [4, maxSite], each pair linked
    // with probability 0.9 (1 for the largest sizes, so the deepest truss is
    // near maxSite); a quarter of the sites link as a whole to one hub.
    const double lo = 4, hi = maxSite;
    std::uint32_t v = hubs;
    while (v < n) {
        // Inverse transform of the truncated power law.
        const double r = rng.uniform();
        std::uint32_t s = static_cast<std::uint32_t>(1.0 / (1.0 / lo - r * (1.0 / lo - 1.0 / hi)));
        s = std::max<std::uint32_t>(4, std::min<std::uint32_t>(s, static_cast<std::uint32_t>(maxSite)));
        if (v + s > n) break;
        if (rng.uniform() < 0.5) {
            const double p = s * 10 >= static_cast<std::uint32_t>(maxSite) * 9 ? 1.0 : 0.9;
            for (std::uint32_t a = v; a < v + s; ++a)
                for (std::uint32_t b = a + 1; b < v + s; ++b)
                    if (p >= 1.0 || rng.uniform() < p) add(a, b);
            if (rng.uniform() < 0.25) {
                const std::uint32_t h = rng.below(hubs);
                for (std::uint32_t a = v; a < v + s; ++a) add(a, h);
            }
        }
        v += s;
    }

    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());

    const bool toStdout = argc < 4 || std::strcmp(argv[3], "-") == 0;
    std::FILE* f = toStdout ? stdout : std::fopen(argv[3], "wb");
    if (!f) {
        std::fprintf(stderr, "webgraph_gen: cannot create %s: %s\n", argv[3], std::strerror(errno));
        return 1;
    }
    std::vector<char> buf(1 << 22);
    char* p = buf.data();
    char* limit = buf.data() + buf.size() - 32;
    for (std::uint64_t e : edges) {
        p = put_uint(p, static_cast<std::uint32_t>(e >> 32));
        *p++ = ' ';
        p = put_uint(p, static_cast<std::uint32_t>(e));
        *p++ = '\n';
        if (p >= limit) {
            std::fwrite(buf.data(), 1, static_cast<std::size_t>(p - buf.data()), f);
            p = buf.data();
        }
    }
    std::fwrite(buf.data(), 1, static_cast<std::size_t>(p - buf.data()), f);
    if (std::ferror(f) || (!toStdout && std::fclose(f) != 0)) {
        std::fprintf(stderr, "webgraph_gen: write failed\n");
        return 1;
    }
    return 0;
}
