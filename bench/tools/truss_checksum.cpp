// Prints edge count, max truss and the order-independent checksum of a
// truss index file with header ("n m", then m lines "u v truss").
//   truss_checksum FILE
#include <cstdio>

#include "truss_checksum.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: truss_checksum FILE\n");
        return 2;
    }
    std::FILE* f = std::fopen(argv[1], "r");
    if (!f) {
        std::fprintf(stderr, "truss_checksum: cannot open %s\n", argv[1]);
        return 1;
    }
    long long n, m, u, v, t, maxt = 0;
    if (std::fscanf(f, "%lld %lld", &n, &m) != 2) return 1;
    std::uint64_t sum = 0;
    for (long long i = 0; i < m; ++i) {
        if (std::fscanf(f, "%lld %lld %lld", &u, &v, &t) != 3) return 1;
        sum += truss_fingerprint(u, v, t);
        if (t > maxt) maxt = t;
    }
    std::fclose(f);
    std::printf("edges=%lld maxtruss=%lld checksum=%016llx\n", m, maxt, static_cast<unsigned long long>(sum));
    return 0;
}
