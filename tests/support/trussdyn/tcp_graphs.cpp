/*
 * Builds small graphs with given truss numbers and supplies the plain reference results that index
 * tests compare against. Positions in the node lists matter throughout: they follow insertion
 * order, the common neighbour listing returns them, and the forest comparisons are sensitive to
 * them.
 */
#include "tcp_graphs.h"

#include <cstdio>
#include <map>

void insertGraph(kelo::DynamicGraph& g, int n, const truss_test::EdgeList& edges, const std::vector<int>& truss) {
    g.Edges.resize(n);
    g.RevPos.resize(n);
    g.NbrPos.resize(n);
    g.n = static_cast<std::uint32_t>(n);
    for (std::size_t i = 0; i < edges.size(); ++i)
        g.insertEdge(static_cast<kelo::NodeIndex>(edges[i].first), static_cast<kelo::NodeIndex>(edges[i].second),
                     truss[i]);
    // These two arrays take their length from EdgePos, so they are filled after the insertions.
    g.EdgeStamp.assign(g.EdgePos.size(), 0);
    g.EdgeSup.assign(g.EdgePos.size(), 0);
}

std::vector<std::pair<unsigned, unsigned>> commonNeighbours(const kelo::DynamicGraph& g, kelo::NodeIndex x,
                                                            kelo::NodeIndex y) {
    // Neighbour id to its position at x, so that y's list can be matched in one pass whatever the
    // order of either list.
    std::map<unsigned, unsigned> atX;
    for (unsigned p = 0; p < g.Edges[x].size(); ++p)
        if (g.Edges[x][p].id != 0xFFFFFFFFu) atX[g.Edges[x][p].node] = p;
    // Keyed by the neighbour's id, because the map's order is what makes the result ascending
    // although the lists need not be.
    std::map<unsigned, std::pair<unsigned, unsigned>> both;
    for (unsigned p = 0; p < g.Edges[y].size(); ++p) {
        const auto& e = g.Edges[y][p];
        auto it = atX.find(e.node);
        if (e.id != 0xFFFFFFFFu && it != atX.end()) both[e.node] = {it->second, p};
    }
    std::vector<std::pair<unsigned, unsigned>> out;
    for (const auto& kv : both) out.push_back(kv.second);
    return out;
}

truss_test::EdgeList readEdgeListFile(const std::string& path) {
    truss_test::EdgeList edges;
    std::FILE* f = std::fopen(path.c_str(), "r");
    // A file that cannot be opened gives an empty list, the same result as a file without edges.
    // Reading also stops at the first text that is not a pair of integers.
    if (!f) return edges;
    int u, v;
    while (std::fscanf(f, "%d %d", &u, &v) == 2) edges.push_back({u, v});
    std::fclose(f);
    return truss_test::simplify(edges);
}

bool sameForest(const std::vector<std::vector<kelo::_WeightEdge>>& a,
                const std::vector<std::vector<kelo::_WeightEdge>>& b) {
    // Sizes are compared before entries, here and for each inner list, so that the indexing into b
    // stays in range.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].size() != b[i].size()) return false;
        for (std::size_t j = 0; j < a[i].size(); ++j)
            if (a[i][j].u != b[i][j].u || a[i][j].v != b[i][j].v || a[i][j].weight != b[i][j].weight) return false;
    }
    return true;
}

bool sameForests(const std::vector<std::vector<std::vector<kelo::_WeightEdge>>>& a,
                 const std::vector<std::vector<std::vector<kelo::_WeightEdge>>>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t x = 0; x < a.size(); ++x)
        if (!sameForest(a[x], b[x])) return false;
    return true;
}
