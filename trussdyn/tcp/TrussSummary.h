// k-truss communities from a summary of the TCP index: a tree over the
// graph's edges in which every community is one subtree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "graph/DynamicGraph.h"

namespace kelo {

// Read the forests as one weighted graph whose vertices are the graph's edges
// (the position of y at x and its twin at y are the same vertex) and whose
// links are the forest links (weight: the triangle's weight). At level k the
// communities are the components of its links of weight >= k, which touch
// only edges of truss >= k. The summary is the merge tree of a Kruskal pass
// over these links, heaviest first: a leaf per edge, an inner vertex per
// merge, consecutive merges at one weight folded into one vertex, so weights
// fall strictly from child to parent. The community of edge e at level k is
// then the leaf set of e's highest ancestor of weight >= k (e alone when its
// parent is lighter), and leaves are stored in depth-first order, so that
// set is one contiguous run of edges: an answer is a climb of at most one
// vertex per truss level and a copy.
//
// The summary is taken from g at construction and does not follow later
// changes of the graph; g must outlive it (seeds are read from its lists).
// query() only reads the summary: threads may query at once, each with its
// own scratch and answer.
class TrussSummary {
public:
    explicit TrussSummary(const DynamicGraph& g);

    // One query's answer: communities c = 0 .. count() - 1 are the edges
    // ends[begin(c)] .. ends[end(c) - 1] (smaller node first); ids holds the
    // edge ids alongside when withIds is set before the query.
    struct Answer {
        std::vector<std::pair<NodeIndex, NodeIndex>> ends;
        std::vector<std::uint32_t> ids;
        std::vector<std::size_t> cut;  // end of each community in ends
        bool withIds = false;
        std::size_t count() const { return cut.size(); }
        std::size_t begin(std::size_t c) const { return c == 0 ? 0 : cut[c - 1]; }
        std::size_t end(std::size_t c) const { return cut[c]; }
        void clear() {
            ends.clear();
            ids.clear();
            cut.clear();
        }
    };
    // Marks of one query, reused from query to query (zero between queries).
    struct Scratch {
        std::vector<std::uint64_t> mark;  // one bit per inner vertex
        std::vector<std::uint32_t> dirty;
        std::vector<std::uint32_t> path;
    };

    // The communities of q at level k, as DynamicGraph::ktrussCommunityFromTCP
    // gives them as sets: in the order of their seeds (the first edge of q's
    // list in each), each listing its seed first, then the rest of its
    // subtree's run. A q outside the graph has none.
    void query(NodeIndex q, int k, Scratch& scratch, Answer& answer) const;

    // Bytes held by the summary.
    std::size_t bytes() const;
    std::size_t innerVertices() const { return inner_.size(); }

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    struct Inner {
        std::uint32_t parent;  // inner vertex, or kNone
        int weight;
        std::uint32_t lo, hi;  // its leaves: order_[lo] .. order_[hi - 1]
    };

    const DynamicGraph& g_;
    std::vector<Inner> inner_;               // numbered in depth-first order
    std::vector<std::uint32_t> leafParent_;  // by edge id: inner vertex, or kNone
    std::vector<std::uint32_t> leafAt_;      // by edge id: its place in order_
    std::vector<std::pair<NodeIndex, NodeIndex>> ends_;  // by place
    std::vector<std::uint32_t> order_;                   // by place: edge id
};

}  // namespace kelo
