// Work estimates of forest repair against forest rebuild.
#include "tcp/RepairOrRebuild.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "io/Console.h"

namespace kelo {

namespace {

std::uint64_t log2ceil(std::uint64_t v) {
    std::uint64_t b = 1;
    while ((std::uint64_t{1} << b) < v && b < 63) ++b;
    return b;
}

std::uint64_t degree(const DynamicGraph& g, NodeIndex x) { return g.NbrPos[x].size(); }


struct DeleteLoad {
    std::uint64_t lost = 0;      // removal queries (one per broken triangle)
    std::uint64_t distinct = 0;  // lost neighbours
    std::uint64_t fixes = 0;     // reconnections and lowerings
};

}  // namespace

namespace {

// A listing pass of the drivers costs about three times a whole build's per
// entry walked: lookups by binary search, and three work items per triangle
// written, sorted and read again.
constexpr std::uint64_t kListingWeight = 3;

// Common-neighbour walks of the live edges among ids, `passes` times.
std::uint64_t listingWork(const DynamicGraph& g, const std::vector<unsigned>& ids, std::uint64_t passes) {
    std::uint64_t w = 0;
    for (unsigned e : ids) {
        if (e >= g.EdgePos.size()) continue;
        const auto& at = g.EdgePos[e];
        const _WeightNodeEdge& en = g.Edges[at.first][at.second];
        if (en.id == kTombstone) continue;
        w += std::min(degree(g, at.first), degree(g, en.node));
    }
    return kListingWeight * passes * w;
}

bool listingOutweighs(const DynamicGraph& g, std::uint64_t listing, const tcp::RebuildMinimums& minimums) {
    if (listing < minimums.full) return false;
    const std::uint64_t full = fullRebuildWork(g);
    return full >= minimums.full && listing > full;
}

}  // namespace

bool listingOutweighsFullRebuild(const DynamicGraph& g, const std::vector<unsigned>& edgeIds,
                                 const tcp::RebuildMinimums& minimums) {
    return listingOutweighs(g, listingWork(g, edgeIds, 1), minimums);
}

bool deleteListingOutweighsFullRebuild(const DynamicGraph& g, const std::vector<unsigned>& changedEdges,
                                       const tcp::RebuildMinimums& minimums) {
    // Listing the triangles of the changed edges, once to count and once to
    // lower, against one whole build.
    return listingOutweighs(g, listingWork(g, changedEdges, 2), minimums);
}

void driverErr(tcp::DriverHooks& h, const std::string& text) {
    if (h.holdErr)
        h.held += text;
    else
        console::err(text);
}

void endTruss(tcp::DriverHooks& h) {
    if (h.trussEnds) h.trussEnds();
    if (!h.holdErr) return;
    h.holdErr = false;
    std::string held;
    held.swap(h.held);
    if (!held.empty()) console::err(held);
}

void sortUniqueIds(std::vector<unsigned>& ids) {
    unsigned top = 0;
    for (unsigned e : ids) top = std::max(top, e);
    const std::size_t words = static_cast<std::size_t>(top) / 64 + 1;
    // A batch's change list holds most edges, many of them several times: a
    // bit per id up to the largest is cheaper than sorting the list.
    if (words > ids.size()) {
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        return;
    }
    std::vector<std::uint64_t> bits(words, 0);
    for (unsigned e : ids) bits[e / 64] |= std::uint64_t{1} << (e % 64);
    ids.clear();
    for (std::size_t w = 0; w < words; ++w)
        for (std::uint64_t b = bits[w]; b; b &= b - 1)
            ids.push_back(static_cast<unsigned>(w * 64 + static_cast<unsigned>(__builtin_ctzll(b))));
}

std::uint64_t rebuildWork(const DynamicGraph& g, NodeIndex x) {
    const std::uint64_t dx = degree(g, x);
    std::uint64_t walk = 0;
    for (const auto& p : g.NbrPos[x]) walk += std::min(dx, degree(g, p.first));
    return 2 * walk + dx * log2ceil(dx + 2);
}

std::uint64_t fullRebuildWork(const DynamicGraph& g) {
    std::uint64_t w = 0;
    for (NodeIndex x = 0; x < g.NbrPos.size(); ++x) {
        const std::uint64_t dx = degree(g, x);
        for (const auto& p : g.NbrPos[x])
            if (p.first > x) w += std::min(dx, degree(g, p.first));
        w += dx;
    }
    return w;
}

std::uint64_t insertRepairWork(const DynamicGraph& g, NodeIndex x, std::uint64_t candidates) {
    const std::uint64_t dx = degree(g, x);
    return candidates * 2 * log2ceil(dx + 2) + (candidates + dx) * log2ceil(candidates + dx + 2);
}

// A unit of the insertion repair estimate costs about a quarter of a build
// unit (entry walked): the default repairPerBuild. Measured on BlogCatalog3,
// one thread, batches of 1,000 held-out edges (3.0 whole builds of repair
// estimate): every touched node repaired took 0.58 to 0.91 s of forest time,
// with the nodes whose estimate (one unit each) favoured a rebuild rebuilt
// 0.88 to 1.13 s, with a whole build after the listing 0.98 s.
RebuildPlan planInsertRebuilds(const DynamicGraph& g, const std::vector<std::pair<unsigned, std::uint64_t>>& runs,
                               const tcp::RebuildMinimums& minimums) {
    RebuildPlan plan;
    const std::uint64_t kRepairUnitsPerBuildUnit = std::max<std::uint64_t>(1, minimums.repairPerBuild);
    std::uint64_t chosen = 0;  // in repair units
    for (const auto& run : runs) {
        const std::uint64_t repair = insertRepairWork(g, run.first, run.second);
        const std::uint64_t entries = rebuildWork(g, run.first);
        const std::uint64_t rebuild = kRepairUnitsPerBuildUnit * entries;
        const bool rebuilds = repair > rebuild && entries >= minimums.node;
        if (rebuilds) plan.nodes.push_back(run.first);
        chosen += rebuilds ? rebuild : repair;
    }
    // Once the work list is made, its listing is paid: a whole build then
    // replaces the repairs only when they cost more. One whole build lists
    // each neighbourhood edge once where per-node rebuilds list it from both
    // ends.
    const std::uint64_t full =
        chosen / kRepairUnitsPerBuildUnit >= minimums.full ? fullRebuildWork(g) : ~std::uint64_t{0};
    if (full >= minimums.full && chosen / kRepairUnitsPerBuildUnit > full) {
        plan.all = true;
        plan.nodes.clear();
    }
    std::sort(plan.nodes.begin(), plan.nodes.end());
    plan.nodes.erase(std::unique(plan.nodes.begin(), plan.nodes.end()), plan.nodes.end());
    return plan;
}

RebuildPlan planDeleteRebuilds(DynamicGraph& g, const std::vector<std::pair<unsigned, unsigned>>& removeQuery,
                               const std::vector<std::pair<unsigned, std::pair<unsigned, unsigned>>>& connectQuery,
                               const std::vector<unsigned>& changedEdges, const std::vector<int>& oldTruss,
                               const tcp::RebuildMinimums& minimums) {
    RebuildPlan plan;
    auto isLiveId = [&](unsigned e) { return g.Edges[g.EdgePos[e].first][g.EdgePos[e].second].id != kTombstone; };
    if (deleteListingOutweighsFullRebuild(g, changedEdges, minimums)) {
        plan.all = true;
        return plan;
    }

    std::unordered_map<unsigned, DeleteLoad> loads;
    std::unordered_set<std::uint64_t> seen;
    for (const auto& rq : removeQuery) {
        DeleteLoad& l = loads[rq.first];
        ++l.lost;
        if (seen.insert((std::uint64_t{rq.first} << 32) | rq.second).second) ++l.distinct;
    }
    for (const auto& cq : connectQuery) ++loads[cq.first].fixes;
    std::vector<std::pair<unsigned, unsigned>> triangles;
    for (unsigned e : changedEdges) {
        if (!isLiveId(e)) continue;
        const unsigned u = g.EdgePos[e].first;
        const _WeightNodeEdge uv = g.Edges[u][g.EdgePos[e].second];
        const auto& eu = g.Edges[u];
        const auto& ev = g.Edges[uv.node];
        g.TriangleListingXY(u, uv.node, triangles);
        for (const auto& tri : triangles) {
            const int newW = std::min({eu[tri.first].truss, ev[tri.second].truss, uv.truss});
            const int oldW = std::min({oldTruss[eu[tri.first].id], oldTruss[ev[tri.second].id], oldTruss[uv.id]});
            if (newW == oldW) continue;
            ++loads[eu[tri.first].node].fixes;
            ++loads[u].fixes;
            ++loads[uv.node].fixes;
        }
    }
    for (const auto& [x, l] : loads) {
        const std::uint64_t dx = degree(g, x) + 1, rebuild = rebuildWork(g, x);
        const std::uint64_t repair = l.lost * (dx + g.Edges[x].size()) + l.distinct * (rebuild / 2) + l.fixes * dx;
        if (repair > rebuild && rebuild >= minimums.node) plan.nodes.push_back(x);
    }
    std::sort(plan.nodes.begin(), plan.nodes.end());
    return plan;
}

}  // namespace kelo
