// TCP forest primitives: the per-node maximum spanning forests of the
// neighbourhood graphs, addressed by positions in Edges[x].
#include <algorithm>
#include <climits>
#include <cstdio>

#include "graph/DynamicGraph.h"
#include "tcp/TCPSearch.h"

namespace kelo {

unsigned DynamicGraph::findEdgeInForeset(NodeIndex x, unsigned a, unsigned b, bool byNode) {
    if (byNode) {
        a = positionOf(x, a);
        b = positionOf(x, b);
    }
    const auto& F = Forest[x];
    if (a >= F.size() || b >= F.size()) return kNoPosition;
    const auto& list = F[a];
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].v == b) return static_cast<unsigned>(i);
    return kNoPosition;
}

void DynamicGraph::removeEdgefromForest(NodeIndex x, unsigned a, unsigned i) {
    auto& list = Forest[x][a];
    list[i] = list.back();
    list.pop_back();
}

void DynamicGraph::insertEdgeIntoForest(NodeIndex x, unsigned a, unsigned b, int w, bool sort) {
    auto& F = Forest[x];
    unsigned m = std::max(a, b);
    if (m >= F.size()) F.resize(static_cast<std::size_t>(m) + 1);
    F[a].push_back(_WeightEdge{a, b, w});
    F[b].push_back(_WeightEdge{b, a, w});
    if (sort) {
        std::sort(F[b].begin(), F[b].end(), _WeightEdge::trussDec);
        std::sort(F[a].begin(), F[a].end(), _WeightEdge::trussDec);
    }
}

void DynamicGraph::expandLvlK_e(NodeIndex x, unsigned s, int k, std::vector<std::pair<int, unsigned>>& out) {
    // Parent of each output vertex; enough to avoid walking back along the
    // edge a vertex was reached by, since the forest is acyclic.
    static std::vector<long long> pre;
    out.clear();
    const auto& F = Forest[x];
    const auto& adj = Edges[x];
    // A node without neighbours still has a forest of one empty list, so the
    // forest length alone does not prove that s is a position of x.
    if (s >= F.size() || s >= adj.size()) return;
    out.emplace_back(adj[s].truss, s);
    pre.clear();
    pre.push_back(-1);
    for (std::size_t i = 0; i < out.size(); ++i) {
        unsigned p = out[i].second;
        long long from = pre[i];
        for (const _WeightEdge& e : F[p]) {
            if (static_cast<long long>(e.v) == from || e.weight < k) continue;
            out.emplace_back(adj[e.v].truss, e.v);
            pre.push_back(p);
        }
    }
}

void DynamicGraph::expandLvlK(NodeIndex x, NodeIndex s, int k, std::vector<std::pair<unsigned, unsigned>>& out,
                              std::vector<int>& truss) {
    static std::vector<std::pair<int, unsigned>> tree;
    expandLvlK_e(x, s, k, tree);
    out.clear();
    truss.clear();
    out.reserve(tree.size());
    truss.reserve(tree.size());
    for (const auto& t : tree) {
        out.emplace_back(t.second, static_cast<unsigned>(t.first));
        truss.push_back(t.first);
    }
}

void DynamicGraph::TriangleListingXY(NodeIndex x, NodeIndex y, std::vector<std::pair<unsigned, unsigned>>& out) {
    out.clear();
    const auto& X = NbrPos[x];
    const auto& Y = NbrPos[y];
    const bool walkX = X.size() <= Y.size();
    const auto& W = walkX ? X : Y;
    const auto& S = walkX ? Y : X;
    if (W.empty() || S.empty()) return;
    const unsigned last = S.back().first;
    const std::pair<unsigned, unsigned>* sp = S.data();
    const std::size_t end = S.size();
    std::size_t cur = 0;
    for (const auto& e : W) {
        const unsigned w = e.first;
        // Both lists ascend, so once past the searched list's last neighbour
        // nothing later can match.
        if (w > last) break;
        cur = tcp_search::advanceTo(sp, cur, end, w);
        if (cur == end) break;
        if (sp[cur].first != w) continue;
        const unsigned pos = sp[cur].second;
        ++cur;
        if (static_cast<int>(pos) < 0) continue;
        if (walkX)
            out.emplace_back(e.second, pos);
        else
            out.emplace_back(pos, e.second);
    }
}

void DynamicGraph::unzipBelowLvlK(std::vector<std::vector<_WeightEdge>>& F, int k, std::vector<_WeightEdge>& out) {
    for (std::size_t i = 0; i < F.size(); ++i) {
        auto& list = F[i];
        std::size_t j = 0;
        while (j < list.size()) {
            const _WeightEdge e = list[j];
            if (e.v > i) out.push_back(e);
            if (e.weight <= k) {
                list[j] = list.back();
                list.pop_back();
            } else {
                ++j;
            }
        }
    }
}

void DynamicGraph::BuildUnionFromForest(std::vector<std::vector<_WeightEdge>>& F, UnionSet& T) {
    for (std::size_t i = 0; i < F.size(); ++i)
        for (const _WeightEdge& e : F[i])
            if (i < e.v) T.unite(static_cast<int>(i), static_cast<int>(e.v));
}

void DynamicGraph::flushTruss(std::vector<int>& snapshot, std::vector<unsigned>& ids) {
    if (snapshot.empty()) {
        snapshot.resize(EdgePos.size());
        for (std::size_t id = 0; id < EdgePos.size(); ++id)
            snapshot[id] = Edges[EdgePos[id].first][EdgePos[id].second].truss;
        return;
    }
    for (unsigned id : ids) snapshot[id] = Edges[EdgePos[id].first][EdgePos[id].second].truss;
}

void DynamicGraph::displayForest(NodeIndex x) {
    std::fprintf(stderr, "x = %u\n", x);
    std::fflush(stderr);
    const auto& F = Forest[x];
    for (std::size_t i = 0; i < F.size(); ++i) {
        std::printf("%d: ", static_cast<int>(i));
        for (const _WeightEdge& e : F[i]) std::printf("%d ", static_cast<int>(e.v));
        std::printf("\n");
        std::fflush(stdout);
    }
}

}  // namespace kelo
