// k-truss community queries answered from the TCP index.
//
// In Forest[x] the level-k tree of y's position holds exactly the neighbours z
// for which x-y and x-z are joined by a chain of level-k triangles around x. A
// community is therefore the closure of its seed edge under "expand the tree of
// the edge at one of its ends". Each end of an edge is marked when the tree it
// belongs to has been expanded, so every tree is walked once per query and the
// cost follows the size of the community, not the number of its triangles.
//
// Two walks give the same answers in the same order: the one over the forests
// of the graph itself (lists in any order), and the one of TCPQueryIndex over
// its flat copy (dense arrays; lists known to be sorted heaviest first let a
// walk leave a list at its first light entry), which the run mode uses.
#include "tcp/TCPQuery.h"

#include <algorithm>
#include <string>

#include "io/Error.h"

namespace kelo {

namespace {

// The forests of the graph as they are: one heap list per position, in
// whatever order the repairs left them.
struct GraphForests {
    const DynamicGraph& g;

    void tree(NodeIndex x, unsigned s, int k, TCPWalkScratch& sc) const {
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
void walkCommunities(const GraphForests& view, const DynamicGraph& g, TCPWalkScratch& sc, NodeIndex q, int k,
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
    std::vector<TCPWalkScratch::PendingEnd>& pending = sc.pending;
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
            const TCPWalkScratch::PendingEnd cur = pending[head];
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

TCPQueryIndex::TCPQueryIndex(const DynamicGraph& g) : g_(g) {
    const std::size_t n = g.Edges.size();
    base_.resize(n + 1);
    std::uint64_t positions = 0, entries = 0;
    for (std::size_t x = 0; x < n; ++x) {
        base_[x] = positions;
        const std::size_t d = g.Edges[x].size();
        positions += d;
        if (x < g.Forest.size()) {
            const auto& F = g.Forest[x];
            for (std::size_t p = 0; p < d && p < F.size(); ++p) entries += F[p].size();
        }
    }
    base_[n] = positions;
    if (positions >= 0xFFFFFFFFull || entries >= 0xFFFFFFFFull)
        throw Error("TCP index too large for the query layout: " + std::to_string(positions) + " positions, " +
                    std::to_string(entries) + " forest entries");
    // Inside each node's block, positions are renumbered in depth-first
    // order of its forest (roots by position, children in list order), so
    // that the vertices a tree walk meets one after the other, along the
    // paths that most of these trees are, sit side by side in memory. The
    // lists keep their order, so walks meet the same positions in the same
    // order.
    slot_.assign(positions, kNoPosition);
    {
        std::vector<unsigned> stack;
        for (std::size_t x = 0; x < n; ++x) {
            const std::size_t d = g.Edges[x].size();
            const std::vector<std::vector<_WeightEdge>>* F = x < g.Forest.size() ? &g.Forest[x] : nullptr;
            const std::size_t lists = F ? std::min(F->size(), d) : 0;
            std::uint32_t* S = slot_.data() + base_[x];
            std::uint32_t next = static_cast<std::uint32_t>(base_[x]);
            for (std::size_t r = 0; r < d; ++r) {
                if (S[r] != kNoPosition) continue;
                stack.assign(1, static_cast<unsigned>(r));
                while (!stack.empty()) {
                    const unsigned u = stack.back();
                    stack.pop_back();
                    if (S[u] != kNoPosition) continue;
                    S[u] = next++;
                    if (u >= lists) continue;
                    const auto& list = (*F)[u];
                    for (auto e = list.rbegin(); e != list.rend(); ++e)
                        if (e->v < d && S[e->v] == kNoPosition) stack.push_back(e->v);
                }
            }
        }
    }
    pos_.resize(positions + 1);
    entry_.resize(entries);
    std::uint32_t at = 0;
    std::vector<unsigned> inverse;
    for (std::size_t x = 0; x < n; ++x) {
        const auto& row = g.Edges[x];
        const auto& twin = g.RevPos[x];
        const std::uint32_t b = static_cast<std::uint32_t>(base_[x]);
        const std::uint32_t* S = slot_.data() + b;
        inverse.resize(row.size());
        for (std::size_t p = 0; p < row.size(); ++p) inverse[S[p] - b] = static_cast<unsigned>(p);
        Pos* P = pos_.data() + b;
        const std::vector<std::vector<_WeightEdge>>* F = x < g.Forest.size() ? &g.Forest[x] : nullptr;
        const std::size_t lists = F ? F->size() : 0;
        for (std::size_t l = 0; l < row.size(); ++l) {  // in slot order: each record's successor ends its list
            const unsigned p = inverse[l];
            const bool live = row[p].id != kTombstone;
            P[l] = Pos{at, row[p].node, row[p].id, live ? slot_[base_[row[p].node] + twin[p]] : 0};
            if (p >= lists) continue;
            int last = 0x7FFFFFFF;
            for (const _WeightEdge& e : (*F)[p]) {
                if (e.weight > last) sorted_ = false;
                last = e.weight;
                entry_[at++] = Entry{S[e.v], e.weight};
            }
        }
    }
    pos_[positions] = Pos{at, 0, kTombstone, 0};
    mark_.assign((positions + 63) / 64, 0);
}

void TCPQueryIndex::query(NodeIndex q, int k, std::vector<std::vector<unsigned>>& communities) {
    if (sorted_)
        walk<true>(q, k, communities);
    else
        walk<false>(q, k, communities);
}

// The walk of walkCommunities on the flat layout, with the same results in
// the same order. Tree vertices are global positions; the marks are one bit
// per position (the tree holding that position has been expanded at its
// node), so the marks of one tree share words, and the words set are listed
// for clearing. Each tree vertex is settled (marked, its edge taken into the
// community and its other end queued) as the tree walk reaches it, which is
// the order of the separate pass over the finished tree, while its record is
// at hand. The records, lists and marks are fetched a few steps ahead, in
// the tree walk and in the queue of pending ends.
template <bool kSorted>
void TCPQueryIndex::walk(NodeIndex q, int k, std::vector<std::vector<unsigned>>& communities) {
    constexpr std::size_t kMarkAhead = 16, kPosAhead = 8, kListAhead = 4, kTreeAhead = 8;
    communities.clear();
    ends_.clear();
    if (q >= g_.Edges.size()) return;
    const Pos* P = pos_.data();
    const Entry* E = entry_.data();
    std::uint64_t* M = mark_.data();
    auto marked = [M](std::uint32_t g) -> bool { return (M[g >> 6] >> (g & 63)) & 1u; };
    std::vector<std::uint32_t>& dirty = dirty_;
    std::vector<TreeVertex>& tree = tree_;
    std::vector<Pending>& pending = pending_;
    std::vector<std::pair<NodeIndex, NodeIndex>>& ends = ends_;

    const std::vector<_WeightNodeEdge>& seeds = g_.Edges[q];
    const std::uint32_t* seedSlot = slot_.data() + base_[q];
    for (unsigned j = 0; j < seeds.size(); ++j) {
        const _WeightNodeEdge& seed = seeds[j];
        if (seed.id == kTombstone || seed.truss < k) continue;
        const std::uint32_t at = seedSlot[j];
        if (marked(at) || marked(P[at].twin)) continue;  // swallowed by an earlier community

        communities.emplace_back();
        std::vector<unsigned>& community = communities.back();
        pending.clear();
        pending.push_back({at, q});
        for (std::size_t head = 0; head < pending.size(); ++head) {
            // Most pending ends are found done when their turn comes, so
            // only the mark is fetched far ahead, and the record and list
            // only of ends still open nearer their turn.
            if (head + kMarkAhead < pending.size()) __builtin_prefetch(M + (pending[head + kMarkAhead].pos >> 6));
            if (head + kPosAhead < pending.size()) {
                const std::uint32_t g = pending[head + kPosAhead].pos;
                if (!marked(g)) __builtin_prefetch(P + g);
            }
            if (head + kListAhead < pending.size()) {
                const std::uint32_t g = pending[head + kListAhead].pos;
                if (!marked(g)) __builtin_prefetch(E + P[g].row);
            }
            const Pending cur = pending[head];
            if (marked(cur.pos)) continue;  // its tree is done
            const NodeIndex x = cur.at;
            // Breadth first over the level-k tree of cur.pos, children in list
            // order, skipping the parent (the forest is acyclic and stores each
            // edge at both ends).
            tree.clear();
            tree.push_back({cur.pos, kNoPosition});
            // At most one vertex per position of x, whatever the lists hold.
            const std::size_t limit = base_[x + 1] - base_[x];
            for (std::size_t i = 0; i < tree.size(); ++i) {
                if (i + kTreeAhead < tree.size()) {
                    const Pos& a = P[tree[i + kTreeAhead].at];
                    __builtin_prefetch(E + a.row);
                    __builtin_prefetch(M + (a.twin >> 6));
                }
                const TreeVertex t = tree[i];
                const Pos& e = P[t.at];
                const Entry* first = E + e.row;
                const Entry* last = E + P[t.at + 1].row;
                for (const Entry* c = first; c != last; ++c) {
                    if (c->weight < k) {
                        if (kSorted) break;
                        continue;
                    }
                    if (c->v == t.parent) continue;
                    if (tree.size() >= limit) break;
                    __builtin_prefetch(P + c->v);
                    tree.push_back({c->v, t.at});
                }
                if (e.id == kTombstone) continue;
                std::uint64_t& w = M[t.at >> 6];
                if (w == 0) dirty.push_back(t.at >> 6);
                w |= std::uint64_t{1} << (t.at & 63);
                if (marked(e.twin)) continue;  // reached before from its other end
                community.push_back(e.id);
                ends.emplace_back(std::min(x, e.node), std::max(x, e.node));
                pending.push_back({e.twin, e.node});
            }
        }
    }
    for (std::uint32_t w : dirty) M[w] = 0;
    dirty.clear();
}

}  // namespace kelo
