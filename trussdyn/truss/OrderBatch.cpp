// Choice between the two engines for a batch, and the calls through it.
#include "truss/OrderBatch.h"

#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "io/Console.h"
#include "par/Threads.h"

namespace kelo {
namespace trussupd {

namespace {

// Scripts read standard output only; a build is shown like progress.
void showBuild(const char* what, std::size_t edges, double seconds) {
    if (isatty(STDERR_FILENO) == 0) return;
    std::ostringstream os;
    os << what << edges << " edges in " << seconds * 1000.0 << " ms\n";
    console::err(os.str());
}

// The graph's lists come from the loaders full to the last entry, so the
// first insertion at a node would double its three lists; a batch's
// insertions grow them by a sixteenth instead (on R-MAT scale 20, 10,000
// insertions otherwise add about 6 bytes per edge to the peak).
template <typename T>
void roomForOne(std::vector<T>& v) {
    if (v.size() == v.capacity()) v.reserve(v.size() + v.size() / 16 + 4);
}

// Fewer edges than this per thread are parked and restored by one.
constexpr unsigned long long kParkShare = 1 << 16;

void roomForEdge(DynamicGraph& g, NodeIndex a, NodeIndex b) {
    for (const NodeIndex v : {a, b}) {
        if (v >= g.Edges.size() || v >= g.RevPos.size() || v >= g.NbrPos.size()) continue;
        roomForOne(g.Edges[v]);
        roomForOne(g.RevPos[v]);
        roomForOne(g.NbrPos[v]);
    }
}

}  // namespace

BatchTruss::BatchTruss(DynamicGraph& g, std::size_t insertions, std::size_t deletions) : g_(g) {
    if (g.trussEngine.orderChoice.buildFor(insertions)) {
        // The search-based updates' per-edge marks and supports are not read
        // while the order serves the batch, and they regrow (zeroed) when a
        // search-based update runs again: 8 bytes per edge less at the peak.
        std::vector<int>().swap(g.EdgeStamp);
        std::vector<int>().swap(g.EdgeSup);
        // Nor is the neighbour index read by the build: on a graph fresh
        // from a loader it makes room for the threads' scratch of the build
        // (8 bytes per edge and a list per node) and is remade before the
        // batch starts. One thread's scratch is small beside the index, and
        // remaking it would cost more than the room saves.
        const int threads = par::threadsFor(g.EdgePos.size(), kParkShare);
        struct Restore {
            DynamicGraph& g;
            int threads;
            ~Restore() {
                // Out of memory here leaves the graph parked: its lookups
                // still answer, its edits refuse.
                try {
                    g.restorePositions(threads);
                } catch (...) {
                }
            }
        } restore{g, threads};
        if (threads > 1) g.parkPositions(threads);
        const OrderTruss::BuildStats stats = order_.build(g, insertions);
        ordered_ = true;
        showBuild("truss order built: ", stats.liveEdges, stats.seconds);
        return;
    }
    if (!g.trussEngine.supportChoice.buildFor(insertions, deletions)) return;
    const SupportTruss::BuildStats stats = support_.build(g);
    supported_ = stats.exact;
    if (supported_) showBuild("truss supports counted: ", stats.liveEdges, stats.seconds);
    else support_ = SupportTruss();
}

void BatchTruss::insert(NodeIndex a, NodeIndex b, std::vector<unsigned>& changed) {
    if (ordered_) {
        if (a != b && g_.positionOf(a, b) == kNoPosition) roomForEdge(g_, a, b);
        order_.insert(g_, a, b, changed);
        return;
    }
    if (supported_) {
        supported_ = false;
        support_ = SupportTruss();
    }
    g_.UpdateTrussofInsert2(a, b, changed);
}

void BatchTruss::remove(NodeIndex x, NodeIndex y, std::vector<unsigned>& changed) {
    if (ordered_)
        order_.remove(g_, x, y, changed);
    else if (supported_)
        support_.remove(g_, x, y, changed);
    else
        g_.UpdateTrussofDelete2(x, y, changed);
}

}  // namespace trussupd
}  // namespace kelo
