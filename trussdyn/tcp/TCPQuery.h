// k-truss community queries over a compact copy of the TCP index.
#pragma once

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "graph/DynamicGraph.h"

namespace kelo {

// Allocator of the large arrays of TCPQueryIndex: blocks of 2 MiB and more
// are aligned to 2 MiB and offered to the kernel for huge pages, since the
// walks read them at random and would otherwise miss the TLB on most reads.
template <class T>
struct HugePageAllocator {
    using value_type = T;
    HugePageAllocator() = default;
    template <class U>
    HugePageAllocator(const HugePageAllocator<U>&) {}
    T* allocate(std::size_t n);
    void deallocate(T* p, std::size_t) { std::free(p); }
    template <class U>
    bool operator==(const HugePageAllocator<U>&) const { return true; }
    template <class U>
    bool operator!=(const HugePageAllocator<U>&) const { return false; }
};

template <class T>
T* HugePageAllocator<T>::allocate(std::size_t n) {
    constexpr std::size_t kHuge = std::size_t{1} << 21;
    const std::size_t bytes = n * sizeof(T);
    void* p = nullptr;
    if (bytes >= kHuge) {
        p = std::aligned_alloc(kHuge, (bytes + kHuge - 1) / kHuge * kHuge);
        if (p) ::madvise(p, bytes, MADV_HUGEPAGE);  // advice only: its failure changes nothing
    } else {
        p = std::malloc(bytes ? bytes : 1);
    }
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
}

// Scratch of one community walk, reused from query to query.
using TCPWalkScratch = tcp::CommunityQuery;

// The forests, positions and twins of a graph laid out flat: one record per
// adjacency position (neighbour, edge id, twin position, start of its forest
// list) and one array of forest entries (other position, weight), so a tree
// walk touches two dense arrays instead of one heap block per list. Answers
// are those of DynamicGraph::ktrussCommunityFromTCP, in the same order. The
// copy is taken at construction and does not follow later changes of the
// graph; the graph itself must outlive the object (seeds are read from it).
class TCPQueryIndex {
public:
    explicit TCPQueryIndex(const DynamicGraph& g);

    // Same contract as DynamicGraph::ktrussCommunityFromTCP. The ends of the
    // edges, smaller node first, are kept in ends() in answer order.
    void query(NodeIndex q, int k, std::vector<std::vector<unsigned>>& communities);
    const std::vector<std::pair<NodeIndex, NodeIndex>>& ends() const { return ends_; }

    // ---- used by the shared walker ----
    // Every list holds non-increasing weights, so a walk may leave a list at
    // its first entry below k.
    bool sortedLists() const { return sorted_; }

private:
    // Positions are numbered globally: node x's block is base_[x] ..
    // base_[x + 1] - 1, its positions in depth-first order of its forest
    // inside it; slot_[base_[x] + p] is the number of x's position p.
    struct Pos {
        std::uint32_t row;   // first forest entry; the next record's row ends the list
        NodeIndex node;
        std::uint32_t id;
        std::uint32_t twin;  // global position of the twin entry
    };
    struct Entry {
        std::uint32_t v;  // global position
        int weight;
    };
    struct Pending {  // an end whose tree is still to expand: its global position and node
        std::uint32_t pos;
        NodeIndex at;
    };
    struct TreeVertex {
        std::uint32_t at;
        std::uint32_t parent;
    };
    template <bool kSorted>
    void walk(NodeIndex q, int k, std::vector<std::vector<unsigned>>& communities);

    const DynamicGraph& g_;
    std::vector<std::uint64_t> base_;  // first position of each node, and one past the last
    std::vector<std::uint32_t> slot_;  // global position of each (node, position), by base_ + position
    std::vector<Pos, HugePageAllocator<Pos>> pos_;  // one more record ends the last list
    std::vector<Entry, HugePageAllocator<Entry>> entry_;
    bool sorted_ = true;
    std::vector<std::uint64_t, HugePageAllocator<std::uint64_t>> mark_;  // one bit per position, zero between queries
    std::vector<std::uint32_t> dirty_;  // words of mark_ set during the query
    std::vector<Pending> pending_;
    std::vector<TreeVertex> tree_;
    std::vector<std::pair<NodeIndex, NodeIndex>> ends_;
};

}  // namespace kelo
