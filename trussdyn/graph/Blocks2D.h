// The serialised 2-D vector of _WeightEdge records (record count, records,
// row-start count, 64-bit row starts): the unit of the binary graph file.
#pragma once

#include "graph/DynamicGraph.h"
#include "io/BlockIO.h"

namespace kelo {
namespace IO {

// Reads one serialised 2-D vector into out (replacing its content). Returns
// false when the file ended before the first count (out is then empty with
// offsets {0}). Throws Error naming the file on a negative count, a file cut
// short inside a block, or row starts that do not begin at 0, decrease, or do
// not end at the record count.
bool read2D(FileHandler& fh, vector2d<_WeightEdge>& out, const char* name = nullptr);

}  // namespace IO
}  // namespace kelo
