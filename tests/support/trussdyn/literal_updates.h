// A step-by-step model of the two truss updates: every walk goes over the
// whole shorter list and every lookup is a binary search in NbrPos, with its
// own marks and counters. The library's updates take shortcuts (filtered
// lists, stamped lookups); on the same graph they must give the same truss
// numbers and the same change lists, order included.
#pragma once
#include <vector>

#include "graph/DynamicGraph.h"

namespace truss_test {

class LiteralTrussUpdates {
public:
    void insert(kelo::DynamicGraph& g, kelo::NodeIndex a, kelo::NodeIndex b, std::vector<unsigned>& changed);
    void remove(kelo::DynamicGraph& g, kelo::NodeIndex x, kelo::NodeIndex y, std::vector<unsigned>& changed);

private:
    void grow(const kelo::DynamicGraph& g);
    int U_ = 0;
    std::vector<int> stamp_, sup_, insBin_, delBin_;
};

}  // namespace truss_test
