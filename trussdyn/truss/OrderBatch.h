// The truss updates of one batch: the search-based calls, an order built for
// the batch when the graph's OrderChoice says it pays, or, for a batch of
// deletions alone, level supports counted for it when SupportChoice says so.
// All give the same truss numbers and the same change sets; inside a list
// the order may differ (every consumer of a batch's lists counts, sorts or
// de-duplicates them).
#pragma once

#include <cstddef>
#include <vector>

#include "graph/DynamicGraph.h"
#include "truss/OrderTruss.h"
#include "truss/SupportTruss.h"

namespace kelo {
namespace trussupd {

class BatchTruss {
public:
    // insertions, deletions: how many of each the batch holds, the rules'
    // inputs. The order or the supports, when chosen, are built here from the
    // graph's current truss numbers, which must be exact; the build time is
    // shown on standard error when that is a terminal. The order throws Error
    // when the numbers cannot be those of the graph; supports that show such
    // numbers are dropped and the batch runs search-based, as before.
    BatchTruss(DynamicGraph& g, std::size_t insertions, std::size_t deletions = 0);

    // As UpdateTrussofInsert2 / UpdateTrussofDelete2 (same preconditions,
    // same truss numbers, same set in `changed`). An insertion drops the
    // supports: the rest of the batch runs search-based.
    void insert(NodeIndex a, NodeIndex b, std::vector<unsigned>& changed);
    void remove(NodeIndex x, NodeIndex y, std::vector<unsigned>& changed);

    bool ordered() const { return ordered_; }
    bool supported() const { return supported_; }

private:
    DynamicGraph& g_;
    bool ordered_ = false;
    bool supported_ = false;
    OrderTruss order_;
    SupportTruss support_;
};

}  // namespace trussupd
}  // namespace kelo
