// Building blocks of the truss index loaders, shared by the loaders and by
// the loader benchmark (which swaps in another record reader).
#pragma once

#include <cstdint>
#include <vector>

#include "graph/DynamicGraph.h"

namespace kelo {

// One edge line of a truss index file, ends ordered: key holds the smaller
// end a and the larger end b as (a << bits) | b, bits = keyBits(n).
struct TrussRecord {
    std::uint64_t key;
    std::uint32_t id;  // edge line number - 1
    int truss;
};

// Bits that hold any node id below n.
unsigned keyBits(std::uint32_t n);

inline TrussRecord makeTrussRecord(std::uint32_t u, std::uint32_t v, std::uint32_t id, int truss, unsigned bits) {
    const std::uint64_t a = u < v ? u : v, b = u < v ? v : u;
    return {(a << bits) | b, id, truss};
}

// Builds Edges (sorted by neighbour), RevPos, EdgePos, NbrPos, n, EdgeStamp
// and EdgeSup (slots entries, zero) of an empty graph from the edge lines,
// whose ends are below n and differ. Edge ids are the record ids (file
// order). Releases recs. A repeated edge throws Error with a message
// naming path. room, when not empty (n entries), is the number of entries
// node x will gain: its three lists get that much capacity beyond their
// size, so that the coming insertions never move them.
void buildFromTrussRecords(DynamicGraph& g, std::uint32_t n, std::vector<TrussRecord>& recs, long long slots,
                           const char* path, const std::vector<std::uint32_t>& room = {});

// The same with threads workers (at least 2), giving the same graph; a
// repeated edge is reported as the serial build reports it.
void buildFromTrussRecordsParallel(DynamicGraph& g, std::uint32_t n, std::vector<TrussRecord>& recs, long long slots,
                                   const char* path, int threads, const std::vector<std::uint32_t>& room = {});

// Entries of size x (size, room as above) with their room: reserved first,
// so that the list is allocated once.
template <typename T>
void sizeWithRoom(std::vector<T>& v, std::size_t size, const std::vector<std::uint32_t>& room, std::uint32_t x) {
    if (!room.empty() && room[x]) v.reserve(size + room[x]);
    v.resize(size);
}

}  // namespace kelo
