// The truss updates of one batch: the search-based calls, or an order built
// for the batch when the graph's OrderChoice says it pays. Both give the same
// truss numbers and the same change sets; inside a list the order may differ
// (every consumer of a batch's lists counts, sorts or de-duplicates them).
#pragma once

#include <cstddef>
#include <vector>

#include "graph/DynamicGraph.h"
#include "truss/OrderTruss.h"

namespace kelo {
namespace trussupd {

class BatchTruss {
public:
    // insertions: how many insertions the batch holds, the rule's input (0
    // for a batch of deletions). The order, when chosen, is built here from
    // the graph's current truss numbers, which must be exact; its build time
    // is shown on standard error when that is a terminal. Throws Error when
    // the numbers cannot be those of the graph.
    BatchTruss(DynamicGraph& g, std::size_t insertions);

    // As UpdateTrussofInsert2 / UpdateTrussofDelete2 (same preconditions,
    // same truss numbers, same set in `changed`).
    void insert(NodeIndex a, NodeIndex b, std::vector<unsigned>& changed);
    void remove(NodeIndex x, NodeIndex y, std::vector<unsigned>& changed);

    bool ordered() const { return ordered_; }

private:
    DynamicGraph& g_;
    bool ordered_ = false;
    OrderTruss order_;
};

}  // namespace trussupd
}  // namespace kelo
