// k-truss community queries answered from the TCP index.
//
// In Forest[x] the level-k tree of y's position holds exactly the neighbours z
// for which x-y and x-z are joined by a chain of level-k triangles around x. A
// community is therefore the closure of its seed edge under "expand the tree of
// the edge at one of its ends". Each end of an edge is marked when the tree it
// belongs to has been expanded, so every tree is walked once per query and the
// cost follows the size of the community, not the number of its triangles.
#include <algorithm>

#include "DynamicGraph.h"

namespace kelo {

namespace {

constexpr std::uint32_t kTombstone = 0xFFFFFFFFu;

// An edge whose end `at` still has its tree to expand: the edge id and the node
// at the other end (to find the position of that node at `at`).
struct PendingEnd {
    NodeIndex at;
    NodeIndex from;
    std::uint32_t id;
};

}  // namespace

void DynamicGraph::ktrussCommunityFromTCP(NodeIndex q, int k, std::vector<std::vector<unsigned>>& communities) {
    // Bit 2 * id + (end is the larger node): that end of the edge lies in a
    // tree already expanded during this call. Two bits per edge keep the marks
    // of a large graph within the caches; every marked edge ends up in a
    // community, so the marks are cleared through the answer, at the cost of
    // the answer, never by sweeping the whole set. It grows as larger ids appear.
    static std::vector<std::uint64_t> endMark;
    static std::vector<std::pair<int, unsigned>> tree;
    static std::vector<PendingEnd> pending;

    communities.clear();
    if (q >= Edges.size()) return;
    auto slot = [](std::uint32_t id, NodeIndex end, NodeIndex other) -> std::size_t {
        return 2 * static_cast<std::size_t>(id) + (end > other ? 1 : 0);
    };
    auto marked = [](std::size_t bit) -> bool { return (endMark[bit >> 6] >> (bit & 63)) & 1u; };
    auto mark = [](std::size_t bit) { endMark[bit >> 6] |= std::uint64_t{1} << (bit & 63); };
    auto ensure = [](std::uint32_t id) {
        std::size_t need = (2 * static_cast<std::size_t>(id) + 2 + 63) / 64;
        if (endMark.size() < need) endMark.resize(std::max(need, 2 * endMark.size()), 0);
    };

    const std::vector<_WeightNodeEdge>& seeds = Edges[q];
    for (unsigned j = 0; j < seeds.size(); ++j) {
        const _WeightNodeEdge& seed = seeds[j];
        if (seed.id == kTombstone || seed.truss < k) continue;
        ensure(seed.id);
        if (marked(slot(seed.id, q, seed.node)) || marked(slot(seed.id, seed.node, q)))
            continue;  // swallowed by an earlier community of this call

        communities.emplace_back();
        std::vector<unsigned>& community = communities.back();
        pending.clear();
        pending.push_back({q, seed.node, seed.id});
        for (std::size_t head = 0; head < pending.size(); ++head) {
            const PendingEnd cur = pending[head];
            if (marked(slot(cur.id, cur.at, cur.from))) continue;  // its tree is done
            const NodeIndex x = cur.at;
            unsigned start;
            if (x == q && cur.id == seed.id) {
                start = j;
            } else {
                const auto& nbrs = NbrPos[x];
                auto it = std::lower_bound(nbrs.begin(), nbrs.end(), std::make_pair(cur.from, 0u),
                                           [](const std::pair<unsigned, unsigned>& a,
                                              const std::pair<unsigned, unsigned>& b) { return a.first < b.first; });
                start = it->second;  // the edge is live, so its twin is listed
            }
            expandLvlK_e(x, start, k, tree);
            // A position beyond the forest closes no triangle at x: its tree is itself.
            if (tree.empty()) tree.emplace_back(Edges[x][start].truss, start);
            const std::vector<_WeightNodeEdge>& row = Edges[x];
            for (const auto& vertex : tree) {
                const _WeightNodeEdge& e = row[vertex.second];
                if (e.id == kTombstone) continue;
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
