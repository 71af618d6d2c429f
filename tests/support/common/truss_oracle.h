// Independent reference computations on plain simple edge lists, written
// for clarity rather than speed: the tests compare both programs with them.
#pragma once
#include <vector>

#include "graph_gen.h"

namespace truss_test {
// Truss number of every edge (index-aligned with `edges`), by peeling the edge
// of least current support. n may be smaller than the node bound of `edges`.
std::vector<int> trussOracle(int n, const EdgeList& edges);
// Core number of every node 0 .. max(n, node bound) - 1, by peeling the node of
// least current degree.
std::vector<int> coreOracle(int n, const EdgeList& edges);
// Per edge, a component label of the k-truss triangle connectivity: two edges
// share a label when a chain of triangles whose three edges all have truss >= k
// joins them. -1 for edges with truss < k.
std::vector<int> trussComponents(int n, const EdgeList& edges, const std::vector<int>& truss, int k);
// The k-truss communities holding an edge of q: edge-index sets, each sorted,
// the list sorted.
std::vector<std::vector<int>> trussCommunities(int n, const EdgeList& edges, const std::vector<int>& truss, int q,
                                               int k);
}  // namespace truss_test
