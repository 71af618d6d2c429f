// Forward-only cursor search in a neighbour list sorted by node id, shared by
// the triangle listings of the TCP index.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>

namespace kelo {
namespace tcp_search {

using NbrEntry = std::pair<unsigned, unsigned>;

// Beyond this many remaining entries the cursor jumps by plain binary search.
constexpr std::size_t kBinarySearchBeyond = 10000;

inline std::size_t lowerBound(const NbrEntry* list, std::size_t lo, std::size_t hi, unsigned w) {
    return static_cast<std::size_t>(
        std::lower_bound(list + lo, list + hi, w, [](const NbrEntry& p, unsigned v) { return p.first < v; }) - list);
}

// First index in [cur, end) whose neighbour is >= w (end when none). Every
// branch returns that same lower bound; they differ only in cost: near
// entries are reached by a short scan, far ones by galloping, so merging a
// short list against a long one costs about the short list's length times a
// logarithm instead of the long list's length.
inline std::size_t advanceTo(const NbrEntry* list, std::size_t cur, std::size_t end, unsigned w) {
    if (end - cur > kBinarySearchBeyond) return lowerBound(list, cur, end, w);
    for (int step = 0; step < 8; ++step, ++cur)
        if (cur == end || list[cur].first >= w) return cur;
    // list[cur - 1] < w here; gallop until an entry >= w or the end brackets it.
    std::size_t lo = cur, gap = 8;
    for (;;) {
        std::size_t probe = lo + gap;
        if (probe >= end) return lowerBound(list, lo, end, w);
        if (list[probe].first >= w) return lowerBound(list, lo, probe + 1, w);
        lo = probe + 1;
        gap <<= 1;
    }
}

}  // namespace tcp_search
}  // namespace kelo
