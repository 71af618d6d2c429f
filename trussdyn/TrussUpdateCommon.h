// Shared pieces of the two truss updates (insertion and deletion): the
// neighbour lookup both use and the process-wide update counter they share.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "DynamicGraph.h"

namespace kelo {
namespace trussupd {

// Position of w's entry in the list that `nbr` indexes, or -1 when w is not a
// live neighbour. Lower bound on the neighbour id (unsigned order).
inline std::int64_t findNbr(const std::vector<std::pair<unsigned, unsigned>>& nbr, NodeIndex w) {
    auto it = std::lower_bound(nbr.begin(), nbr.end(), w,
                               [](const std::pair<unsigned, unsigned>& p, NodeIndex key) { return p.first < key; });
    if (it == nbr.end() || it->first != w) return -1;
    if (static_cast<std::int32_t>(it->second) < 0) return -1;
    return static_cast<std::int64_t>(it->second);
}

inline bool isLive(const _WeightNodeEdge& e) { return e.id != 0xFFFFFFFFu; }

// One counter for both updates: every insertion or deletion call advances it by
// 2 before writing any mark, so the values U and U + 1 a call compares against
// were never written by an earlier call and no per-edge array needs clearing.
// Lives from first use to process exit; the updates are not re-entrant.
int advanceUpdateId();

// "Total Time: <t>ms, Avg Time: <a>ms, <count> edges have updated the trussness."
// in the stream's default floating-point format.
std::string formatTimingLine(double totalMs, double avgMs, unsigned long long count);
// Average per pair of a batch; 0 for an empty batch.
double averageMs(double totalMs, std::size_t pairs);

}  // namespace trussupd
}  // namespace kelo
