// Orders of the (key, value) lists the graph keeps sorted: NbrPos (neighbour,
// position) and the per-truss neighbour lists.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

namespace kelo {
namespace util {

// Pair comparators on the first member only.
template <typename K, typename V>
bool KeyValueCmp(const std::pair<K, V>& a, const std::pair<K, V>& b) {
    return a.first < b.first;
}

template <typename K, typename V>
bool KeyValueCmpGreater(const std::pair<K, V>& a, const std::pair<K, V>& b) {
    return a.first > b.first;
}

// Keeps vec sorted by key: the item goes to its lower-bound place, which gives
// the same order as appending and re-sorting, without the re-sort.
// Returns the all-ones value of V.
template <typename K, typename V>
V InsertIntoVector(std::vector<std::pair<K, V>>& vec, std::pair<K, V>&& item) {
    auto it = std::lower_bound(vec.begin(), vec.end(), item, KeyValueCmp<K, V>);
    vec.insert(it, std::move(item));
    return static_cast<V>(~static_cast<V>(0));
}

}  // namespace util
}  // namespace kelo
