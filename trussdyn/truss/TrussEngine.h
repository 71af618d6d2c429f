// Scratch and counters of one graph's truss maintenance, kept across calls so
// that no per-edge array is ever cleared: every insertion or deletion takes
// two fresh counter values before it writes any mark. A member of the graph
// (copied and moved with it), so marks are never reused within a graph.
#pragma once

#include <cstddef>
#include <vector>

#include "truss/LevelTriangles.h"

namespace kelo {
namespace trussupd {

// When a batch of updates goes through a freshly built order (OrderTruss)
// instead of the search-based calls. Building the order costs about 0.7 to
// 1.1 serial truss decompositions (less on threads); once built, an
// insertion costs a small fraction of a search-based one, a deletion about
// the same. So a batch builds it when it holds at least minInsertions
// insertions. Measured with one thread, the build pays for itself after 340
// insertions on BlogCatalog3, 165 on R-MAT 16 and 54 on R-MAT 18 (README,
// "Which engine a batch uses"); 150 keeps a batch near it within about 2.8
// times what the better engine would pay on each of them.
// A deletion batch alone never builds it.
struct OrderChoice {
    // -1: never build, 0: by the rule, 1: always build (tests).
    int force = 0;
    std::size_t minInsertions = 150;

    bool buildFor(std::size_t insertions) const {
        if (force != 0) return force > 0;
        return insertions > 0 && insertions >= minInsertions;
    }
};

// When a batch of deletions alone goes through per-edge level supports
// (SupportTruss) instead of the search-based calls. Counting the supports
// costs one listing of every triangle plus a sort of every list (a fifth to
// a quarter of a one-thread decomposition, less on several threads); after
// it a deletion walks the triangles of the edges that change only, instead
// of recounting every edge beside them, about a third of the search-based
// cost. Measured, the count pays for itself after about 600 deletions on
// BlogCatalog3 and 2,800 on R-MAT 18 on one thread, 220 and 890 on seven
// (README, "Which engine a batch uses"). So a batch without insertions
// counts them from minDeletions deletions up. A batch with insertions never
// does: an insertion would leave the supports stale.
struct SupportChoice {
    // -1: never count, 0: by the rule, 1: always count (tests).
    int force = 0;
    std::size_t minDeletions = 1000;

    bool buildFor(std::size_t insertions, std::size_t deletions) const {
        if (insertions > 0) return false;
        if (force != 0) return force > 0;
        return deletions > 0 && deletions >= minDeletions;
    }
};

class TrussEngine {
public:
    // The walk both updates count and eliminate through.
    LevelTriangles triangles;
    // Entries the insertion keeps per level to replay the triangles of an
    // eliminated candidate; past it the remaining candidates walk their lists
    // again (bounds the scratch on huge graphs).
    std::size_t replayLimit = std::size_t(1) << 22;

    // Advances the counter by 2 and returns it: the values U and U + 1 a call
    // compares against were never written by an earlier call on this graph.
    int advanceUpdateId() { return updateId_ += 2; }

    // Insertion: U processed and standing, U + 1 eliminated.
    std::vector<int> insertMarks;
    std::vector<unsigned> tmpEdge;  // truss-k non-candidates met while counting support
    std::vector<unsigned> supQueue;  // elimination queue of one candidate
    // Triangles a candidate's count met that hold a truss-k edge, replayed
    // when the candidate is eliminated instead of walking its lists again:
    // within a level no truss number changes and an eliminated edge stays
    // eliminated, so the triangles that still stand then are among these.
    // triPool[triOff[e]] = count, then (f, g) per triangle, kNoEdge for a
    // partner above k (it always stands and is never decremented).
    std::vector<unsigned> triOff;
    std::vector<unsigned> triPool;

    // Deletion: U processed at the current level and not demoted, -1 demoted.
    std::vector<int> deleteMarks;
    std::vector<unsigned> demoteQueue;

    // Whether the batch paths use the order-based engine, and whether a
    // deletion batch uses level supports (the order, when built, is used).
    OrderChoice orderChoice;
    SupportChoice supportChoice;

private:
    int updateId_ = 0;
};

}  // namespace trussupd
}  // namespace kelo
