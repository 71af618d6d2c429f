// Growing a graph by new nodes, and the compact layout in which a graph and
// its TCP index are written as a new data set: live edges only, every list
// sorted by neighbour, positions renumbered, exactly as a fresh load of the
// written truss file lays them out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graph/DynamicGraph.h"

namespace kelo {

// The largest node id any graph can hold: the node count id + 1 must fit the
// signed 32-bit counts of the truss file formats.
constexpr std::uint32_t kMaxNodeId = 2147483646u;

// Rough per-node cost of a graph (lists, position indexes, forest, per-node
// scratch of the updates), used to refuse growth the machine cannot hold.
constexpr std::uint64_t kBytesPerNode = 160;

// "" when g can grow to `count` nodes; otherwise the bound it breaks
// (kMaxNodeId, or the machine's memory by kBytesPerNode).
std::string nodeGrowthProblem(const DynamicGraph& g, std::uint64_t count);

// Grows Edges, RevPos, NbrPos and n (and Forest, when it has one forest per
// node) to count nodes without edges; nothing when count <= n.
void growNodes(DynamicGraph& g, std::uint32_t count);

// Rebuilds Edges, RevPos, EdgePos, NbrPos, EdgeStamp and EdgeSup of g in the
// compact layout, issuing edge ids in the order of compactRecords. Forest is
// dropped; n becomes compactNodeCount.
void relayOut(DynamicGraph& g);

// The live edges of g as binary truss records (u < v, truss), by u, then v:
// the order a binary truss file is written in, whose record index becomes the
// edge id on load.
std::vector<_WeightEdge> compactRecords(const DynamicGraph& g);

// The node count a load of compactRecords(g) gives: the largest id of a live
// edge + 1, or 1 without edges.
std::uint32_t compactNodeCount(const DynamicGraph& g);

// Moves every forest edge of g from its position to the position its
// neighbour takes in the compact layout (the neighbour's rank among x's live
// neighbours), keeping list order; each forest gets 1 + its largest position
// with a forest edge lists (1 when none), and Forest has compactNodeCount(g)
// forests. Throws Error when a forest edge touches a deleted position or a
// dropped node has forest edges (the forest does not fit the graph). g's
// adjacency is left as it was, so Forest no longer fits it afterwards.
void remapForestToCompact(DynamicGraph& g);

// "" when every forest edge of g joins two live positions of its node whose
// neighbours are adjacent and carries the weight of that triangle (checked
// on the copy stored at the smaller position); otherwise the first
// disagreement found. A cheap check that a loaded index belongs to the
// loaded graph (same positions, same truss numbers).
std::string forestFitProblem(const DynamicGraph& g);

}  // namespace kelo
