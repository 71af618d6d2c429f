// A deliberately plain model of the static truss job, step for step: the
// two-pass loader (edge ids by first appearance, adjacency lists in id
// order, an ordered map of both orientations) and the bucket peeling with
// stale duplicates walked by index. It is slow and obvious on purpose, so
// that the fast code can be checked for the exact peel order, not only for
// the truss numbers.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "graph_gen.h"

namespace truss_test {
struct LiteralPeel {
    int n = 1;              // largest id + 1 (1 for no pairs)
    int dmax = 0;
    int maxtruss = 0;
    EdgeList edges;         // by edge id, lower endpoint first
    std::vector<int> truss; // by edge id
    // Per node 0 .. n-1: (neighbour, truss) in the order the truss numbers
    // were assigned.
    std::vector<std::vector<std::pair<int, int>>> inde;
    std::vector<int> nodetruss;  // 0 for nodes without edges
};

// Raw pairs may hold self-loops and repeats in either orientation.
LiteralPeel literalPeel(const EdgeList& rawPairs);

// The truss index text with header, as the static job writes it, from edges
// (lower endpoint first, by id) and their truss numbers.
std::string trussIndexText(int n, const EdgeList& edges, const std::vector<int>& truss);
}  // namespace truss_test
