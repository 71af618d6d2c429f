// Edge update lists (P + "graph.inc", P + "graph.del"): an announced count,
// then node pairs in the order they are applied. The reader checks the syntax
// in full before anything is applied; the screen checks the pairs against the
// loaded graph and drops the pairs an update cannot take.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "graph/DynamicGraph.h"

namespace kelo {

struct UpdatePair {
    unsigned u, v;
    unsigned long long line;  // line of the pair's first number
};

struct UpdateList {
    std::string path;
    int announced = 0;
    std::vector<UpdatePair> pairs;
};

// Reads the whole list. `who` prefixes every message (e.g. "trussdyn -i").
// A file that cannot be opened stops with "Cannot Open File: " + path; a
// missing count, a token that is not a 32-bit integer, a negative number or a
// number without partner stops with "<who>: <path>: line L: <problem>".
UpdateList readUpdateList(const std::string& who, const std::string& path);

// Checks the pairs against g and returns those to apply, in list order.
// A node id at or above g.n stops with "<who>: <path>: line L: ...". A
// self-loop, a pair met earlier in the list, an insertion of a live edge or a
// deletion of an edge that is not live is skipped with one warning line on
// standard error; `skipped` counts them.
std::vector<std::pair<unsigned, unsigned>> screenUpdateList(const std::string& who, const UpdateList& list,
                                                            const DynamicGraph& g, bool insertion,
                                                            std::size_t& skipped);

// "<who>: <k> of <total> pairs skipped" on standard error, when k > 0.
void reportSkipped(const std::string& who, std::size_t skipped, std::size_t total);

}  // namespace kelo
