// Fills a DynamicGraph from an in-memory edge list through the real text
// loader, so tests start from exactly what a loaded file gives.
#pragma once
#include <string>
#include <vector>

#include "graph/DynamicGraph.h"
#include "graph_gen.h"

// Writes "n m" and one "u v t" line per edge (truss index-aligned with
// edges) to a temporary file and loads it with loadFromkTrussIndex.
void loadGraphFromEdges(kelo::DynamicGraph& g, int n, const truss_test::EdgeList& edges,
                        const std::vector<int>& truss);
// The same through loadFromkTrussIndexInc(path, inc).
void loadGraphFromEdgesInc(kelo::DynamicGraph& g, int n, const truss_test::EdgeList& edges,
                           const std::vector<int>& truss, int inc);
// Text of a truss index file with header.
std::string trussIndexText(int n, const truss_test::EdgeList& edges, const std::vector<int>& truss);
