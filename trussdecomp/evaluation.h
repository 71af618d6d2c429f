// Community evaluation: a community read from a community file into its own
// subgraph, and the measures taken on it. Nothing here touches the graph
// globals of the tool.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "graph_store.h"

// Per community node: one entry per community edge at it (neighbour, edge
// number), in reading order.
using CommunityGraph = std::map<int, std::vector<endpoint>>;
// Both orientations of every community edge, mapped to its edge number.
using CommunityEdges = std::map<std::pair<int, int>, int>;

// Largest eccentricity met by min(samples, |nodes|) breadth-first sweeps: the
// first from a random node, each later one from the farthest node of the one
// before. A lower bound of the diameter; exact on trees from two sweeps.
int approximateDiameter(int samples, const CommunityGraph& G, const std::vector<int>& nodes);
// Average local clustering coefficient over nodes, by testing neighbour pairs.
double localCC(const CommunityGraph& G, const std::vector<int>& nodes, const CommunityEdges& E);
// The same value, counted by walking the shorter of two adjacency lists.
double localCC_TL(const CommunityGraph& G, const std::vector<int>& nodes, const CommunityEdges& E);

// Reads every community of the file at path (each closed by -1; a last one
// may run to the end of the file) and appends one evaluation line for id to
// "lj_core_com_eval.csv" when at least one non-empty community was read.
void Read_Commnunities(const char* path, int id);
// Read_Commnunities("lj_trusscom/1.txt", 1).
void CommunityEvaluation();

// The five figures of one community, in the column order of the line.
struct CommunityMeasures {
    double nodes = 0;     // node count
    double edges = 0;     // edge count
    double density = 0;   // edges / (nodes * (nodes - 1) / 2)
    double diameter = 0;  // approximateDiameter with kDiameterSamples sweeps
    double cc = 0;        // average local clustering coefficient
};
CommunityMeasures measure_community(const CommunityGraph& G, const std::vector<int>& nodes,
                                    const CommunityEdges& E);

namespace evaluation_text {
constexpr int kDiameterSamples = 4;
constexpr const char* kEvalFile = "lj_core_com_eval.csv";
constexpr const char* kDefaultFile = "lj_trusscom/1.txt";
constexpr int kDefaultId = 1;
constexpr const char* kDiameter = "diameter\n";
constexpr const char* kLocalCC = "localcc begin\n";
constexpr const char* kCommunity = "Community: \n";
}  // namespace evaluation_text
