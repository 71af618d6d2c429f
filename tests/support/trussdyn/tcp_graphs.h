// Graphs for the TCP tests built through AdjGraph::insertEdge, so positions
// follow the given edge order (lists are not sorted by neighbour), plus a
// plain reference listing of common neighbours.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "graph/DynamicGraph.h"
#include "graph_gen.h"

// Sizes the node lists to n and inserts edges[i] with truss[i] in order.
void insertGraph(kelo::DynamicGraph& g, int n, const truss_test::EdgeList& edges, const std::vector<int>& truss);

// Common live neighbours w of x and y, as (position at x, position at y),
// ascending in w, found by scanning Edges only.
std::vector<std::pair<unsigned, unsigned>> commonNeighbours(const kelo::DynamicGraph& g, kelo::NodeIndex x,
                                                            kelo::NodeIndex y);

// Forests equal entry for entry: the same lists, each with the same ends and
// weights in the same order.
bool sameForest(const std::vector<std::vector<kelo::_WeightEdge>>& a,
                const std::vector<std::vector<kelo::_WeightEdge>>& b);
bool sameForests(const std::vector<std::vector<std::vector<kelo::_WeightEdge>>>& a,
                 const std::vector<std::vector<std::vector<kelo::_WeightEdge>>>& b);

// Reads a "u v" edge list (the shared data sets) and simplifies it.
truss_test::EdgeList readEdgeListFile(const std::string& path);
