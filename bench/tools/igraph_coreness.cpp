// Peer driver: igraph's coreness on an edge-list file, timing the load (read
// plus simplification) and the coreness call separately. Given a core index
// file ("id core" lines), it also says whether every node agrees.
//   igraph_coreness FILE [CORE_INDEX]
// Prints one line: load=S coreness=S nodes=N maxcore=K agree=yes|no|-
#include <igraph.h>

#include <chrono>
#include <cstdio>
#include <vector>

namespace {
double since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: igraph_coreness FILE [CORE_INDEX]\n");
        return 2;
    }
    auto t0 = std::chrono::steady_clock::now();
    std::FILE* f = std::fopen(argv[1], "r");
    if (!f) {
        std::fprintf(stderr, "igraph_coreness: cannot open %s\n", argv[1]);
        return 1;
    }
    igraph_t g;
    if (igraph_read_graph_edgelist(&g, f, 0, IGRAPH_UNDIRECTED) != IGRAPH_SUCCESS) return 1;
    std::fclose(f);
    if (igraph_simplify(&g, true, true, nullptr) != IGRAPH_SUCCESS) return 1;
    const double load = since(t0);

    igraph_vector_int_t core;
    igraph_vector_int_init(&core, 0);
    auto t1 = std::chrono::steady_clock::now();
    if (igraph_coreness(&g, &core, IGRAPH_ALL) != IGRAPH_SUCCESS) return 1;
    const double took = since(t1);

    const igraph_integer_t N = igraph_vcount(&g);
    igraph_integer_t maxcore = 0;
    for (igraph_integer_t v = 0; v < N; ++v)
        if (VECTOR(core)[v] > maxcore) maxcore = VECTOR(core)[v];

    const char* agree = "-";
    if (argc == 3) {
        std::FILE* idx = std::fopen(argv[2], "r");
        if (!idx) {
            std::fprintf(stderr, "igraph_coreness: cannot open %s\n", argv[2]);
            return 1;
        }
        std::vector<long long> ours(static_cast<std::size_t>(N), -1);
        long long id, c;
        bool ok = true;
        while (std::fscanf(idx, "%lld %lld", &id, &c) == 2) {
            if (id < N) {
                ours[static_cast<std::size_t>(id)] = c;
            } else if (c != 0) {
                ok = false;  // ids beyond igraph's vertices carry no edge
            }
        }
        std::fclose(idx);
        for (igraph_integer_t v = 0; v < N && ok; ++v) ok = ours[static_cast<std::size_t>(v)] == VECTOR(core)[v];
        agree = ok ? "yes" : "no";
    }
    std::printf("load=%.3f coreness=%.3f nodes=%lld maxcore=%lld agree=%s\n", load, took, static_cast<long long>(N),
                static_cast<long long>(maxcore), agree);
    igraph_vector_int_destroy(&core);
    igraph_destroy(&g);
    return 0;
}
