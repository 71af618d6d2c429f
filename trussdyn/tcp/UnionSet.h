// Union-find of the Kruskal passes of the TCP index.
#pragma once

#include <cstddef>
#include <vector>

namespace kelo {

// Union by rank, path compression.
struct UnionSet {
    std::vector<int> parent;
    std::vector<int> rank;
    // Grows both arrays to at least n entries and makes 0 .. n-1 singletons;
    // entries beyond n keep whatever they held.
    void reset(std::size_t n) {
        if (parent.size() < n) parent.resize(n);
        if (rank.size() < n) rank.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            parent[i] = static_cast<int>(i);
            rank[i] = 0;
        }
    }
    int find(int a) {
        int root = a;
        while (parent[root] != root) root = parent[root];
        while (parent[a] != root) {
            int next = parent[a];
            parent[a] = root;
            a = next;
        }
        return root;
    }
    void unite(int a, int b) {
        int ra = find(a), rb = find(b);
        if (ra == rb) return;
        if (rank[rb] < rank[ra]) {
            parent[rb] = ra;
        } else {
            if (rank[ra] == rank[rb]) ++rank[rb];
            parent[ra] = rb;
        }
    }
};

}  // namespace kelo
