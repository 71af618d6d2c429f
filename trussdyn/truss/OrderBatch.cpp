// Choice between the two engines for a batch, and the calls through it.
#include "truss/OrderBatch.h"

#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "io/Console.h"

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

}  // namespace

BatchTruss::BatchTruss(DynamicGraph& g, std::size_t insertions, std::size_t deletions) : g_(g) {
    if (g.trussEngine.orderChoice.buildFor(insertions)) {
        // The search-based updates' per-edge marks and supports are not read
        // while the order serves the batch, and they regrow (zeroed) when a
        // search-based update runs again: 8 bytes per edge less at the peak.
        std::vector<int>().swap(g.EdgeStamp);
        std::vector<int>().swap(g.EdgeSup);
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
