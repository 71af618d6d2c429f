// Deterministic R-MAT edge-list generator with the Graph500 parameters
// (a = 0.57, b = c = 0.19, d = 0.05). Node ids are randomly permuted so that
// ids carry no hint of degree. Repeats and self-loops are kept, as drawn.
//   rmat_gen SCALE EDGE_FACTOR SEED [OUT]   (OUT defaults to standard output)
#include <cerrno>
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
    if (argc < 4 || argc > 5) {
        std::fprintf(stderr, "usage: rmat_gen SCALE EDGE_FACTOR SEED [OUT]\n");
        return 2;
    }
    const int scale = std::atoi(argv[1]);
    const long long factor = std::atoll(argv[2]);
    const std::uint64_t seed = std::strtoull(argv[3], nullptr, 10);
    if (scale < 1 || scale > 30 || factor < 1) {
        std::fprintf(stderr, "rmat_gen: SCALE must be 1..30 and EDGE_FACTOR positive\n");
        return 2;
    }
    std::FILE* out = argc == 5 ? std::fopen(argv[4], "wb") : stdout;
    if (!out) {
        std::fprintf(stderr, "rmat_gen: cannot create %s: %s\n", argv[4], std::strerror(errno));
        return 1;
    }
    const std::uint32_t nodes = std::uint32_t(1) << scale;
    SplitMix64 rng{seed};
    std::vector<std::uint32_t> perm(nodes);
    for (std::uint32_t i = 0; i < nodes; ++i) perm[i] = i;
    for (std::uint32_t i = nodes - 1; i > 0; --i) {
        std::uint32_t j = static_cast<std::uint32_t>(rng.next() % (std::uint64_t(i) + 1));
        std::swap(perm[i], perm[j]);
    }
    // Quadrant choice from 16-bit slices of one 64-bit draw: thresholds for
    // a, a + b, a + b + c on a 65536 scale.
    const std::uint32_t ta = 37355, tab = 49807, tabc = 62259;  // 0.57, 0.76, 0.95
    const long long edges = factor * static_cast<long long>(nodes);
    std::vector<char> buf(1 << 22);
    char* p = buf.data();
    char* limit = buf.data() + buf.size() - 32;
    std::uint64_t bits = 0;
    int left = 0;
    for (long long e = 0; e < edges; ++e) {
        std::uint32_t u = 0, v = 0;
        for (int b = 0; b < scale; ++b) {
            if (left == 0) {
                bits = rng.next();
                left = 4;
            }
            std::uint32_t r = static_cast<std::uint32_t>(bits & 0xFFFF);
            bits >>= 16;
            --left;
            std::uint32_t du = r >= tab, dv = (r >= ta && r < tab) || r >= tabc;
            u = (u << 1) | du;
            v = (v << 1) | dv;
        }
        p = put_uint(p, perm[u]);
        *p++ = ' ';
        p = put_uint(p, perm[v]);
        *p++ = '\n';
        if (p >= limit) {
            std::fwrite(buf.data(), 1, static_cast<std::size_t>(p - buf.data()), out);
            p = buf.data();
        }
    }
    std::fwrite(buf.data(), 1, static_cast<std::size_t>(p - buf.data()), out);
    if (std::fclose(out) != 0) {
        std::fprintf(stderr, "rmat_gen: write failed\n");
        return 1;
    }
    return 0;
}
