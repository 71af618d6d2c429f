/*
 * Keeps the live edges in a dense array for uniform random picks, a hash index from node pair to
 * array place for lookups, and neighbour lists for finding pairs that close a triangle. Adding and
 * removing must change all of them together. The step chooser only proposes an update; applying it
 * to the set is left to the caller.
 */
#include "update_sequence.h"

#include <algorithm>
#include <stdexcept>

namespace truss_test {

// Independent of the order of the ends: (7, 3) and (3, 7) both give 3 in the upper half and 7 in
// the lower.
std::uint64_t LiveEdgeSet::key(int u, int v) {
    const std::uint64_t a = static_cast<std::uint32_t>(std::min(u, v)), b = static_cast<std::uint32_t>(std::max(u, v));
    return (a << 32) | b;
}

LiveEdgeSet::LiveEdgeSet(int n, const EdgeList& edges) : n_(n), adj_(static_cast<std::size_t>(n)) {
    for (std::size_t i = 0; i < edges.size(); ++i) add(edges[i].first, edges[i].second, static_cast<unsigned>(i));
}

void LiveEdgeSet::add(int u, int v, unsigned id) {
    if (u == v || has(u, v)) throw std::logic_error("LiveEdgeSet::add: bad pair");
    // The place is taken before the push, so it is the one the new pair will get.
    index_[key(u, v)] = pairs_.size();
    pairs_.emplace_back(std::min(u, v), std::max(u, v));
    ids_.push_back(id);
    adj_[static_cast<std::size_t>(u)].push_back(v);
    adj_[static_cast<std::size_t>(v)].push_back(u);
}

void LiveEdgeSet::remove(int u, int v) {
    auto it = index_.find(key(u, v));
    if (it == index_.end()) throw std::logic_error("LiveEdgeSet::remove: absent pair");
    const std::size_t i = it->second, last = pairs_.size() - 1;
    index_.erase(it);
    // The last pair fills the gap and its index entry follows. Removing place 0 of 3 moves the
    // pair at place 2 to 0, so array order is not kept.
    if (i != last) {
        pairs_[i] = pairs_[last];
        ids_[i] = ids_[last];
        index_[key(pairs_[i].first, pairs_[i].second)] = i;
    }
    pairs_.pop_back();
    ids_.pop_back();
    // Expects w in the list, which the index lookup above ensures.
    auto drop = [](std::vector<int>& l, int w) {
        auto p = std::find(l.begin(), l.end(), w);
        *p = l.back();
        l.pop_back();
    };
    drop(adj_[static_cast<std::size_t>(u)], v);
    drop(adj_[static_cast<std::size_t>(v)], u);
}

// Needs at least one live edge.
std::pair<int, int> LiveEdgeSet::randomLive(Rng& rng) const { return pairs_[rng.below(pairs_.size())]; }

std::pair<int, int> LiveEdgeSet::randomAbsent(Rng& rng, bool closeTriangle) const {
    if (closeTriangle && !pairs_.empty()) {
        for (int tries = 0; tries < 64; ++tries) {
            const auto e = pairs_[rng.below(pairs_.size())];
            const int u = e.first, w = e.second;
            const auto& nw = adj_[static_cast<std::size_t>(w)];
            // The list of w is not empty because it holds u; drawing u itself just costs a try.
            const int v = nw[rng.below(nw.size())];
            if (v != u && !has(u, v)) return {u, v};
        }
    }
    // Ends only if some pair is absent, so the graph must not be complete.
    for (;;) {
        const int u = static_cast<int>(rng.below(static_cast<std::uint64_t>(n_)));
        const int v = static_cast<int>(rng.below(static_cast<std::uint64_t>(n_)));
        if (u != v && !has(u, v)) return {u, v};
    }
}

UpdateStep nextRandomUpdate(const LiveEdgeSet& live, Rng& rng) {
    const std::size_t n = static_cast<std::size_t>(live.nodes());
    // With 4 nodes, 6 edges are full, and then only a deletion is possible.
    const bool full = live.size() >= n * (n - 1) / 2;
    if (!full && (live.size() == 0 || rng.below(2) == 0)) {
        const auto p = live.randomAbsent(rng, rng.below(2) == 0);
        return {true, p.first, p.second};
    }
    auto p = live.randomLive(rng);
    // Gives deletions either order of ends, as the stored pairs have the smaller first.
    if (rng.below(2)) std::swap(p.first, p.second);
    return {false, p.first, p.second};
}

}  // namespace truss_test
