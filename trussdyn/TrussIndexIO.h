// Building blocks of the truss index loaders, shared by the loaders and by
// the loader benchmark (which swaps in another record reader).
#pragma once

#include <vector>

#include "DynamicGraph.h"

namespace kelo {

// Builds Edges (sorted by neighbour), RevPos, EdgePos, NbrPos, n, EdgeStamp
// and EdgeSup (slots entries, zero) of an empty graph from records (u, v,
// truss) already checked to have ends below n and u != v. Edge ids follow
// the record order. Releases recs. A repeated edge stops the program with a
// message naming path.
void buildFromTrussRecords(DynamicGraph& g, std::uint32_t n, std::vector<_WeightEdge>& recs, long long slots,
                           const char* path);

}  // namespace kelo
