// Times trussdecomp's edge-list loader alone (Readin_Graph), printing
//   read seconds=<s>
// so that the trussdyn load benchmark can show both reads of one graph.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "graph_store.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s EDGE_LIST_FILE\n", argv[0]);
        return 2;
    }
    std::vector<char> path(argv[1], argv[1] + std::string(argv[1]).size() + 1);
    auto t0 = std::chrono::steady_clock::now();
    Readin_Graph(path.data());
    std::printf("read seconds=%.3f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    return 0;
}
