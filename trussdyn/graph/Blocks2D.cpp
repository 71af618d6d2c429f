/*
 * Loads a block of edge records followed by its row starts, then checks the starts so that callers
 * can slice rows without bounds tests. Starts {0, 2, 5} with 5 records give row 0 records 0 to 1
 * and row 1 records 2 to 4.
 */
#include "graph/Blocks2D.h"

#include <string>

#include "io/Error.h"

namespace kelo {
namespace IO {

bool read2D(FileHandler& fh, vector2d<_WeightEdge>& out, const char* name) {
    out.data.clear();
    out.offsets.assign(1, 0);
    int r = 0;
    if (!readCount(fh, r, name)) return false;
    if (r != 0) {
        requireBlock(fh, sizeof(_WeightEdge), static_cast<unsigned long>(r), name);
        out.data.resize(static_cast<std::size_t>(r));
        readExact(fh, out.data.data(), sizeof(_WeightEdge), static_cast<unsigned long>(r), name);
    }
    int p = 0;
    // With a count of 0 offsets keeps its single 0, and the last check below then accepts the
    // block only if it has no records.
    readCount(fh, p, name);
    if (p != 0) {
        requireBlock(fh, sizeof(unsigned long), static_cast<unsigned long>(p), name);
        out.offsets.resize(static_cast<std::size_t>(p));
        readExact(fh, out.offsets.data(), sizeof(unsigned long), static_cast<unsigned long>(p), name);
    }
    const auto& off = out.offsets;
    if (off[0] != 0) util::stop(fileLabel(name) + ": row starts do not begin at 0");
    for (std::size_t i = 1; i < off.size(); ++i)
        if (off[i] < off[i - 1]) util::stop(fileLabel(name) + ": row starts decrease at row " + std::to_string(i));
    if (off.back() != static_cast<unsigned long>(r))
        util::stop(fileLabel(name) + ": row starts end at " + std::to_string(off.back()) + ", not at the record count " +
                   std::to_string(r));
    return true;
}

}  // namespace IO
}  // namespace kelo
