// k-truss community queries answered from the TCP index.
//
// In Forest[x] the level-k tree of y's position holds exactly the neighbours z
// for which x-y and x-z are joined by a chain of level-k triangles around x. A
// community is therefore the closure of its seed edge under "expand the tree of
// the edge at one of its ends". Each end of an edge is marked when the tree it
// belongs to has been expanded, so every tree is walked once per query and the
// cost follows the size of the community, not the number of its triangles.
//
// This walk over the forests of the graph itself (lists in any order) is the
// reference of the summary the run mode answers from (tcp/TrussSummary.h).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "graph/DynamicGraph.h"

namespace kelo {

namespace {

// The forests of the graph as they are: one heap list per position, in
// whatever order the repairs left them.
struct GraphForests {
    const DynamicGraph& g;

    void tree(NodeIndex x, unsigned s, int k, tcp::CommunityQuery& sc) const {
        // the caller reads the entries of the tree: they are fetched ahead
        tcp::walkForest(g.Forest[x], g.Edges[x].data(), s, k, sc.tree, sc.parent);
    }
    struct Row {
        const _WeightNodeEdge* e;
        const unsigned* twin;
        NodeIndex node(unsigned at) const { return e[at].node; }
        std::uint32_t id(unsigned at) const { return e[at].id; }
        unsigned twinPos(unsigned at) const { return twin[at]; }
    };
    Row row(NodeIndex x) const { return {g.Edges[x].data(), g.RevPos[x].data()}; }
};

// The communities of q at level k (see ktrussCommunityFromTCP), walked through
// the forests of the graph.
void walkCommunities(const GraphForests& view, const DynamicGraph& g, tcp::CommunityQuery& sc, NodeIndex q, int k,
                     std::vector<std::vector<unsigned>>& communities) {
    communities.clear();
    if (q >= g.Edges.size()) return;
    std::vector<std::uint64_t>& endMark = sc.endMark;
    auto slot = [](std::uint32_t id, NodeIndex end, NodeIndex other) -> std::size_t {
        return 2 * static_cast<std::size_t>(id) + (end > other ? 1 : 0);
    };
    auto marked = [&endMark](std::size_t bit) -> bool { return (endMark[bit >> 6] >> (bit & 63)) & 1u; };
    auto mark = [&endMark](std::size_t bit) { endMark[bit >> 6] |= std::uint64_t{1} << (bit & 63); };
    auto ensure = [&endMark](std::uint32_t id) {
        std::size_t need = (2 * static_cast<std::size_t>(id) + 2 + 63) / 64;
        if (endMark.size() < need) endMark.resize(std::max(need, 2 * endMark.size()), 0);
    };

    const std::vector<_WeightNodeEdge>& seeds = g.Edges[q];
    std::vector<tcp::CommunityQuery::PendingEnd>& pending = sc.pending;
    for (unsigned j = 0; j < seeds.size(); ++j) {
        const _WeightNodeEdge& seed = seeds[j];
        if (seed.id == kTombstone || seed.truss < k) continue;
        ensure(seed.id);
        if (marked(slot(seed.id, q, seed.node)) || marked(slot(seed.id, seed.node, q)))
            continue;  // swallowed by an earlier community of this call

        communities.emplace_back();
        std::vector<unsigned>& community = communities.back();
        pending.clear();
        pending.push_back({q, seed.node, j, seed.id});
        for (std::size_t head = 0; head < pending.size(); ++head) {
            const tcp::CommunityQuery::PendingEnd cur = pending[head];
            if (marked(slot(cur.id, cur.at, cur.from))) continue;  // its tree is done
            const NodeIndex x = cur.at;
            view.tree(x, cur.pos, k, sc);
            const auto row = view.row(x);
            for (unsigned at : sc.tree) {
                const std::uint32_t id = row.id(at);
                if (id == kTombstone) continue;
                const NodeIndex y = row.node(at);
                ensure(id);
                mark(slot(id, x, y));
                if (marked(slot(id, y, x))) continue;  // reached before from its other end
                community.push_back(id);
                // The twin's position: the end y expands the tree of this edge there.
                pending.push_back({y, x, row.twinPos(at), id});
            }
        }
    }
    // Both bits of an edge share a word (2 * id is even).
    for (const auto& community : communities)
        for (unsigned id : community)
            endMark[(2 * static_cast<std::size_t>(id)) >> 6] &= ~(std::uint64_t{3} << ((2 * static_cast<std::size_t>(id)) & 63));
}

}  // namespace

void DynamicGraph::ktrussCommunityFromTCP(NodeIndex q, int k, std::vector<std::vector<unsigned>>& communities) {
    walkCommunities(GraphForests{*this}, *this, communityQuery, q, k, communities);
}

}  // namespace kelo
