// Bounded truss decomposition, core decompositions and the core index file.
// All of them work on the graph globals filled by Readin_Graph.
#pragma once

// Truss peeling stopped after truss level bound: every edge with truss number
// at most bound gets del set and its truss number; the edges left with del
// clear form the (bound + 1)-truss and sup holds their support inside it.
void truss_decompostion_K(int bound);

// Core number of every node 0 .. n into coreness; prints the summary line.
void core_decompostion();

// coreness[x] = min(core number of x, bound) for nodes 0 .. n; no summary.
void core_decompostion_K(int bound);

// Entry point: loads argv[1] + "graph.txt", runs core_decompostion and
// appends the core index to argv[1] + "core_index.txt".
void buildcoreIndex(int argc, char** argv);

// Console lines and file names of this unit.
namespace core_text {
constexpr const char* kGraphFile = "graph.txt";
constexpr const char* kCoreIndexFile = "core_index.txt";
constexpr const char* kGraphLoading = "Graph loading...\n";
constexpr const char* kBuildingCoreIndex = "Building Core Index...\n";
constexpr const char* kIndexTime = "Index Time (ms): ";
constexpr const char* kCoreSummary = "maxdegree=%d, maxcore=%d \n";
}  // namespace core_text
