/*
 * Peels edges in rising order of support to get truss numbers, and prints a result as index text.
 * Raw pairs are first reduced to simple edges with ids and adjacency lists; a support count then
 * fills one bucket per support value, and the peeling empties the buckets from 0 upward. Adjacency
 * order and push order decide the peel order within a level, so reordering either one changes
 * inde.
 */
#include "literal_peel.h"

#include <algorithm>
#include <map>

namespace truss_test {

LiteralPeel literalPeel(const EdgeList& raw) {
    LiteralPeel r;
    int maxId = 0;
    for (auto& p : raw) maxId = std::max({maxId, p.first, p.second});
    r.n = maxId + 1;
    const int n = r.n;
    std::vector<std::vector<std::pair<int, int>>> g(n);  // (neighbour, edge id)
    std::map<std::pair<int, int>, int> eset;
    for (auto p : raw) {
        int u = p.first, v = p.second;
        if (u == v) continue;
        if (v < u) std::swap(u, v);
        if (eset.count({u, v})) continue;
        int id = static_cast<int>(r.edges.size());
        eset[{u, v}] = id;
        eset[{v, u}] = id;
        g[u].push_back({v, id});
        g[v].push_back({u, id});
        r.edges.push_back({u, v});
    }
    const int E = static_cast<int>(r.edges.size());
    for (int x = 0; x < n; ++x) r.dmax = std::max(r.dmax, static_cast<int>(g[x].size()));

    std::vector<int> sup(E, 0);
    // Support is at most dmax - 1, as the other end of the edge is never a common neighbour, so
    // these buckets are enough.
    std::vector<std::vector<int>> L(r.dmax + 1);
    int maxsup = 0;
    for (int i = 0; i < n; ++i)
        for (auto [e, id] : g[i]) {
            if (i >= e) continue;
            int a = e, b = i;
            if (g[i].size() < g[e].size()) a = i, b = e;
            for (auto [w, f] : g[a]) {
                (void)f;
                if (eset.count({b, w})) ++sup[id];
            }
            maxsup = std::max(maxsup, sup[id]);
            L[sup[id]].push_back(id);
        }
    std::vector<char> del(E, 0);
    r.truss.assign(E, 0);
    r.inde.assign(n, {});
    r.nodetruss.assign(n, 0);
    for (int s = 0; s <= maxsup && E > 0; ++s) {
        // The bucket grows during the walk, because an edge whose support falls to s is appended
        // to it, so the walk goes by index and reads the size again each round.
        for (std::size_t k = 0; k < L[s].size(); ++k) {
            int pos = L[s][k];
            if (del[pos]) continue;
            r.maxtruss = std::max(r.maxtruss, s + 2);
            auto [u, v] = r.edges[pos];
            r.truss[pos] = s + 2;
            // Levels only rise, so the last write leaves the largest truss at each endpoint.
            r.nodetruss[u] = r.nodetruss[v] = s + 2;
            del[pos] = 1;
            r.inde[u].push_back({v, s + 2});
            r.inde[v].push_back({u, s + 2});
            int a = v, b = u;
            if (g[u].size() < g[v].size()) a = u, b = v;
            for (auto [w, f] : g[a]) {
                if (del[f]) continue;
                auto it = eset.find({b, w});
                if (it == eset.end()) continue;
                int h = it->second;
                if (del[h]) continue;
                // The floor at s keeps later edges on the current level: in a lone triangle all
                // supports are 1, the first edge peeled gets 3, and the other two stay in bucket 1
                // and get 3 as well.
                if (sup[h] > s) {
                    --sup[h];
                    L[sup[h]].push_back(h);
                }
                if (sup[f] > s) {
                    --sup[f];
                    L[sup[f]].push_back(f);
                }
            }
        }
    }
    return r;
}

std::string trussIndexText(int n, const EdgeList& edges, const std::vector<int>& truss) {
    std::string s = std::to_string(n) + " " + std::to_string(edges.size()) + "\n";
    for (std::size_t i = 0; i < edges.size(); ++i)
        s += std::to_string(edges[i].first) + " " + std::to_string(edges[i].second) + " " +
             std::to_string(truss[i]) + "\n";
    return s;
}

}  // namespace truss_test
