/*
 * Renders edges and truss numbers as index text and fills a graph from that text by way of a
 * temporary file. Both public loaders go through loadVia, which picks the load call.
 */
#include "dyn_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "process.h"

// Edges beyond the end of truss are written with truss 2.
std::string trussIndexText(int n, const truss_test::EdgeList& edges, const std::vector<int>& truss) {
    std::string s = std::to_string(n) + " " + std::to_string(edges.size()) + "\n";
    for (std::size_t i = 0; i < edges.size(); ++i)
        s += std::to_string(edges[i].first) + " " + std::to_string(edges[i].second) + " " +
             std::to_string(i < truss.size() ? truss[i] : 2) + "\n";
    return s;
}

namespace {
void loadVia(kelo::DynamicGraph& g, int n, const truss_test::EdgeList& edges, const std::vector<int>& truss,
             int inc, bool withInc) {
    // A size mismatch ends only loadVia: the calling test goes on, with g not loaded.
    ASSERT_EQ(edges.size(), truss.size());
    const std::string dir = truss_test::makeTempDir();
    const std::string path = dir + "/graph-before.truss";
    truss_test::writeFile(path, trussIndexText(n, edges, truss));
    if (withInc)
        g.loadFromkTrussIndexInc(path.c_str(), inc);
    else
        g.loadFromkTrussIndex(path.c_str());
    std::remove(path.c_str());
    // The file goes first, because remove takes away a folder only when it is empty.
    std::remove(dir.c_str());
}
}  // namespace

void loadGraphFromEdges(kelo::DynamicGraph& g, int n, const truss_test::EdgeList& edges,
                        const std::vector<int>& truss) {
    loadVia(g, n, edges, truss, 0, false);
}

void loadGraphFromEdgesInc(kelo::DynamicGraph& g, int n, const truss_test::EdgeList& edges,
                           const std::vector<int>& truss, int inc) {
    loadVia(g, n, edges, truss, inc, true);
}
