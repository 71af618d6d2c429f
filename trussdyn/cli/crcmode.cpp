// Mode "crc": make sure the TCP index of a data set below the data root
// exists on disk, loading it when it is there and building it otherwise.
#include <cstdio>
#include <string>

#include "graph/DynamicGraph.h"
#include "cli/dynamicmain.h"
#include "graph/TrussFileFormat.h"
#include "io/util.h"

namespace {
const char kTrussSuffix[] = "_truss.bin";   // truss index text file or binary truss file
const char kIndexSuffix[] = "_tcp_dy2.bin";
}  // namespace

void crc(std::string N, int, std::string) {
    const std::string folder = kelo::dataRoot() + N + "/";
    const std::string input = folder + N + kTrussSuffix;
    const std::string index = folder + N + kIndexSuffix;
    // The loader is silent about a missing file and would leave an empty graph,
    // whose empty index would then be written as if it were the data set's.
    std::FILE* f = std::fopen(input.c_str(), "rb");
    if (!f) kelo::util::stop("trussdyn crc: truss index not found: " + input);
    std::fclose(f);
    kelo::DynamicGraph g;
    kelo::loadTrussFile(g, input.c_str(), 0);
    g.BuildTCPGraph(index.c_str());
}
