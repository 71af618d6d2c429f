// Bookkeeping of the live edge set of a DynamicGraph under random updates,
// and the seeded choice of the next update: insertions (half of them closing
// a triangle) and deletions of live edges.
#pragma once
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "graph_gen.h"

namespace truss_test {

class LiveEdgeSet {
public:
    // Ids 0 .. m-1 in list order, as the text loader issues them.
    LiveEdgeSet(int n, const EdgeList& edges);

    int nodes() const { return n_; }
    std::size_t size() const { return pairs_.size(); }
    bool has(int u, int v) const { return index_.count(key(u, v)) != 0; }
    unsigned id(int u, int v) const { return ids_[index_.at(key(u, v))]; }
    void add(int u, int v, unsigned id);
    void remove(int u, int v);

    // Live edges (smaller id first) and their edge ids, index-aligned.
    const EdgeList& edges() const { return pairs_; }
    const std::vector<unsigned>& ids() const { return ids_; }

    std::pair<int, int> randomLive(Rng& rng) const;
    // An absent pair u != v: when closeTriangle, one whose ends share a live
    // neighbour (falls back to a uniform pair when none is found quickly).
    std::pair<int, int> randomAbsent(Rng& rng, bool closeTriangle) const;

private:
    static std::uint64_t key(int u, int v);
    int n_;
    EdgeList pairs_;
    std::vector<unsigned> ids_;
    std::unordered_map<std::uint64_t, std::size_t> index_;
    std::vector<std::vector<int>> adj_;
};

struct UpdateStep {
    bool insert;
    int u, v;
};

// Half insertions, half deletions (always an insertion when nothing is live).
UpdateStep nextRandomUpdate(const LiveEdgeSet& live, Rng& rng);

}  // namespace truss_test
