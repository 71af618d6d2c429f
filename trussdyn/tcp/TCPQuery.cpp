// k-truss community queries answered from the TCP index.
//
// In Forest[x] the level-k tree of y's position holds exactly the neighbours z
// for which x-y and x-z are joined by a chain of level-k triangles around x. A
// community is therefore the closure of its seed edge under "expand the tree of
// the edge at one of its ends". Each end of an edge is marked when the tree it
// belongs to has been expanded, so every tree is walked once per query and the
// cost follows the size of the community, not the number of its triangles.
#include <algorithm>

#include "graph/DynamicGraph.h"

namespace kelo {

void DynamicGraph::ktrussCommunityFromTCP(NodeIndex q, int k, std::vector<std::vector<unsigned>>& communities) {
    // Bit 2 * id + (end is the larger node): that end of the edge lies in a
    // tree already expanded during this call. Two bits per edge keep the marks
    // of a large graph within the caches; every marked edge ends up in a
    // community, so the marks are cleared through the answer, at the cost of
    // the answer, never by sweeping the whole set. It grows as larger ids appear.
    std::vector<std::uint64_t>& endMark = communityQuery.endMark;
    std::vector<unsigned>& tree = communityQuery.tree;
    std::vector<tcp::CommunityQuery::PendingEnd>& pending = communityQuery.pending;

    communities.clear();
    if (q >= Edges.size()) return;
    auto slot = [](std::uint32_t id, NodeIndex end, NodeIndex other) -> std::size_t {
        return 2 * static_cast<std::size_t>(id) + (end > other ? 1 : 0);
    };
    auto marked = [&endMark](std::size_t bit) -> bool { return (endMark[bit >> 6] >> (bit & 63)) & 1u; };
    auto mark = [&endMark](std::size_t bit) { endMark[bit >> 6] |= std::uint64_t{1} << (bit & 63); };
    auto ensure = [&endMark](std::uint32_t id) {
        std::size_t need = (2 * static_cast<std::size_t>(id) + 2 + 63) / 64;
        if (endMark.size() < need) endMark.resize(std::max(need, 2 * endMark.size()), 0);
    };

    const std::vector<_WeightNodeEdge>& seeds = Edges[q];
    for (unsigned j = 0; j < seeds.size(); ++j) {
        const _WeightNodeEdge& seed = seeds[j];
        if (!isLive(seed) || seed.truss < k) continue;
        ensure(seed.id);
        if (marked(slot(seed.id, q, seed.node)) || marked(slot(seed.id, seed.node, q)))
            continue;  // swallowed by an earlier community of this call

        communities.emplace_back();
        std::vector<unsigned>& community = communities.back();
        pending.clear();
        pending.push_back({q, seed.node, seed.id});
        for (std::size_t head = 0; head < pending.size(); ++head) {
            const tcp::CommunityQuery::PendingEnd cur = pending[head];
            if (marked(slot(cur.id, cur.at, cur.from))) continue;  // its tree is done
            const NodeIndex x = cur.at;
            unsigned start;
            if (x == q && cur.id == seed.id) {
                start = j;
            } else {
                start = positionOf(x, cur.from);  // the edge is live, so its twin is listed
            }
            // A position beyond the forest closes no triangle at x: its tree is itself.
            levelKTree(x, start, k, tree);
            const std::vector<_WeightNodeEdge>& row = Edges[x];
            for (unsigned at : tree) {
                if (at >= row.size()) continue;  // a forest position the node does not have
                const _WeightNodeEdge& e = row[at];
                if (!isLive(e)) continue;
                ensure(e.id);
                mark(slot(e.id, x, e.node));
                if (marked(slot(e.id, e.node, x))) continue;  // reached before from its other end
                community.push_back(e.id);
                pending.push_back({e.node, x, e.id});
            }
        }
    }
    // Both bits of an edge share a word (2 * id is even).
    for (const auto& community : communities)
        for (unsigned id : community) endMark[(2 * static_cast<std::size_t>(id)) >> 6] &= ~(std::uint64_t{3} << ((2 * static_cast<std::size_t>(id)) & 63));
}

}  // namespace kelo
