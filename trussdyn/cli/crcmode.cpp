// Mode "crc": make sure the TCP index of a data set below the data root
// exists on disk, loading it when it is there and building it otherwise.
#include <string>

#include "cli/DataSet.h"
#include "cli/dynamicmain.h"
#include "graph/DynamicGraph.h"
#include "graph/TrussFileFormat.h"

namespace {
const char kTrussSuffix[] = "_truss.bin";   // truss index text file or binary truss file
const char kIndexSuffix[] = "_tcp_dy2.bin";
}  // namespace

void crc(std::string N, int, std::string) {
    const std::string input = kelo::dataset::file(N, kTrussSuffix);
    // The loader is silent about a missing file and would leave an empty graph,
    // whose empty index would then be written as if it were the data set's.
    kelo::dataset::require("trussdyn crc", "truss index", input);
    kelo::DynamicGraph g;
    kelo::loadTrussFile(g, input.c_str(), 0);
    g.BuildTCPGraph(kelo::dataset::file(N, kIndexSuffix).c_str());
}
