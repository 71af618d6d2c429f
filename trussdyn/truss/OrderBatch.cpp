// Choice between the two engines for a batch, and the calls through it.
#include "truss/OrderBatch.h"

#include <unistd.h>

#include <sstream>
#include <string>

#include "io/Console.h"

namespace kelo {
namespace trussupd {

BatchTruss::BatchTruss(DynamicGraph& g, std::size_t insertions) : g_(g) {
    if (!g.trussEngine.orderChoice.buildFor(insertions)) return;
    const OrderTruss::BuildStats stats = order_.build(g, insertions);
    ordered_ = true;
    // Scripts read standard output only; the build is shown like progress.
    if (isatty(STDERR_FILENO) != 0) {
        std::ostringstream os;
        os << "truss order built: " << stats.liveEdges << " edges in " << stats.seconds * 1000.0 << " ms\n";
        console::err(os.str());
    }
}

void BatchTruss::insert(NodeIndex a, NodeIndex b, std::vector<unsigned>& changed) {
    if (ordered_)
        order_.insert(g_, a, b, changed);
    else
        g_.UpdateTrussofInsert2(a, b, changed);
}

void BatchTruss::remove(NodeIndex x, NodeIndex y, std::vector<unsigned>& changed) {
    if (ordered_)
        order_.remove(g_, x, y, changed);
    else
        g_.UpdateTrussofDelete2(x, y, changed);
}

}  // namespace trussupd
}  // namespace kelo
