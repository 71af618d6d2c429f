// The two forms a data set's truss file <root>N/N_truss.bin takes: the truss
// index text file with header that trussdecomp writes, or the binary truss
// file (one serialised vector of (u, v, truss) records) that the TCP update
// modes write. The form is told from the file itself, so that no file reads
// both ways:
//   binary  when the file is exactly 4 + 12 R bytes long, R being its first
//           four bytes as a little-endian signed count (R >= 0), and those
//           four bytes are not all characters a text header may begin with
//           (digits, '+', '-', white space);
//   text    otherwise.
// A text file the loader accepts begins with "n m" and at least four such
// characters, so it is never taken for binary; a binary file taken for text
// (its count made only of such bytes, at least 151,587,081 records) fails
// the text checks and is refused.
#pragma once

#include <string>
#include <vector>

#include "graph/DynamicGraph.h"

namespace kelo {

enum class TrussFileForm { Text, Binary };

// The form of an existing, readable file (Text when it cannot be read).
TrussFileForm trussFileForm(const char* path);

// Loads either form into an empty graph with inc extra edge-id slots; "read
// truss-index" on standard output first. Text: loadFromkTrussIndexInc.
// Binary: lists sorted by neighbour, edge ids in record order, n = largest id
// + 1 (1 without records), the layout a text file of the same edges in the
// same order gives. Throws Error naming the file and the record for a
// self-loop, a truss number below 2, an id above kMaxNodeId, an edge listed
// twice, or a file that ends early.
void loadTrussFile(DynamicGraph& g, const char* path, long long inc);

// Writes the records as a binary truss file at path (created or truncated),
// flushed and synced to disk. Throws Error with the reason when that fails
// (the file may then be incomplete: callers write into a folder that is
// discarded).
void writeBinaryTrussFile(const std::string& path, const std::vector<_WeightEdge>& records);

}  // namespace kelo
