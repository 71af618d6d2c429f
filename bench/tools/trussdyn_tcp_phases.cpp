// Times the phases of the TCP index on one truss index file: text load,
// whole-index build, index file write, index file reload (into a second,
// freshly loaded graph), and reports peak memory after each phase.
// usage: trussdyn_tcp_phases TRUSS_INDEX INDEX_FILE
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>

#include "graph/DynamicGraph.h"
#include "io/Error.h"

namespace {

// The reason the index file step failed, "" when it went through.
template <typename F>
std::string indexFileError(F&& step) {
    try {
        step();
    } catch (const kelo::Error& e) {
        return e.what();
    }
    return std::string();
}

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Peak resident set so far, in bytes (VmHWM of /proc/self/status).
long long peakBytes() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long long kb = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::atoll(line + 6);
    std::fclose(f);
    return kb * 1024;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: trussdyn_tcp_phases TRUSS_INDEX INDEX_FILE\n");
        return 2;
    }
    // The library's own console lines go to stdout/stderr; results go to fd 3
    // when open, else to stderr after the run.
    std::FILE* res = fdopen(3, "w");
    if (!res) res = stderr;

    kelo::DynamicGraph g;
    double t0 = now();
    g.loadFromkTrussIndex(argv[1]);
    double tLoad = now() - t0;
    long long memGraph = peakBytes();
    const double m = static_cast<double>(g.EdgePos.size());

    g.Forest.assign(g.Edges.size(), {});
    t0 = now();
    std::clock_t c0 = std::clock();
    g.BuildTCPGraphInside();
    double tBuild = now() - t0;
    double cBuild = (std::clock() - c0 + 0.0) / CLOCKS_PER_SEC;
    long long memBuilt = peakBytes();

    t0 = now();
    std::string err = indexFileError([&] { g.writeTCPIndexFile(argv[2]); });
    double tWrite = now() - t0;
    if (!err.empty()) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    struct stat st;
    stat(argv[2], &st);

    unsigned long long entries = 0;
    for (const auto& F : g.Forest)
        for (const auto& l : F) entries += l.size();
    // Release the first graph's forests before the reload is measured.
    std::vector<std::vector<std::vector<kelo::_WeightEdge>>>().swap(g.Forest);

    kelo::DynamicGraph h;
    h.loadFromkTrussIndex(argv[1]);
    t0 = now();
    err = indexFileError([&] { h.readTCPIndexFile(argv[2]); });
    double tReload = now() - t0;
    if (!err.empty()) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    std::fprintf(res,
                 "nodes=%zu edges=%.0f load=%.3f build=%.3f build_cpu=%.3f write=%.3f reload=%.3f "
                 "index_bytes=%lld forest_entries=%llu peak_graph_B_per_edge=%.1f peak_built_B_per_edge=%.1f\n",
                 g.Edges.size(), m, tLoad, tBuild, cBuild, tWrite, tReload, static_cast<long long>(st.st_size),
                 entries, memGraph / m, memBuilt / m);
    std::fflush(res);
    return 0;
}
