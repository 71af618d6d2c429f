// Peer driver: igraph's trussness on an edge-list file, timing the load
// (read plus simplification, which igraph_trussness requires) and the
// trussness call separately.
//   igraph_truss FILE
// Prints one line: load=S trussness=S edges=E maxtruss=T checksum=X
#include <igraph.h>

#include <chrono>
#include <cstdio>

#include "truss_checksum.h"

namespace {
// Loads an edge list into an undirected graph, collapses it to simple edges, runs the trussness
// call and folds each edge with its value into one sum. Each clock stops right after its own
// stage, so the summing loop and the printing fall into neither time.
double since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: igraph_truss FILE\n");
        return 2;
    }
    auto t0 = std::chrono::steady_clock::now();
    std::FILE* f = std::fopen(argv[1], "r");
    if (!f) {
        std::fprintf(stderr, "igraph_truss: cannot open %s\n", argv[1]);
        return 1;
    }
    igraph_t g;
    if (igraph_read_graph_edgelist(&g, f, 0, IGRAPH_UNDIRECTED) != IGRAPH_SUCCESS) return 1;
    std::fclose(f);
    // Must come before the trussness call and the edge count: it merges repeated edges and drops
    // self-loops, so E and the entries of tr both refer to the simplified graph.
    if (igraph_simplify(&g, true, true, nullptr) != IGRAPH_SUCCESS) return 1;
    double load = since(t0);

    igraph_vector_int_t tr;
    igraph_vector_int_init(&tr, 0);
    auto t1 = std::chrono::steady_clock::now();
    if (igraph_trussness(&g, &tr) != IGRAPH_SUCCESS) return 1;
    double trussness = since(t1);

    igraph_integer_t E = igraph_ecount(&g);
    std::uint64_t sum = 0;
    igraph_integer_t maxt = 0;
    for (igraph_integer_t e = 0; e < E; ++e) {
        igraph_integer_t t = VECTOR(tr)[e];
        // Addition wraps modulo 2^64 and does not depend on order, and truss_fingerprint sorts the
        // two ends itself, so neither the numbering of edges nor the order of their ends changes
        // the sum.
        sum += truss_fingerprint(static_cast<std::uint64_t>(IGRAPH_FROM(&g, e)),
                                 static_cast<std::uint64_t>(IGRAPH_TO(&g, e)), static_cast<std::uint64_t>(t));
        if (t > maxt) maxt = t;
    }
    std::printf("load=%.3f trussness=%.3f edges=%lld maxtruss=%lld checksum=%016llx\n", load, trussness,
                static_cast<long long>(E), static_cast<long long>(maxt), static_cast<unsigned long long>(sum));
    igraph_vector_int_destroy(&tr);
    igraph_destroy(&g);
    return 0;
}
