/*
 * Checks that the index structures of a graph agree with each other and reports the first mismatch
 * as text. List counts come first, because the later loops index by them. One pass over the nodes
 * then compares each live entry with its twin and its EdgePos slot, checks the node's NbrPos list,
 * and counts live entries per id. The last pass walks the ids and uses those counts, so it has to
 * follow the first.
 */
#include "graph_invariants.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {
// Id of a removed entry, which stays in its list as a tombstone.
constexpr std::uint32_t kDead = 0xFFFFFFFFu;

std::string at(std::size_t x, std::size_t j) {
    return "Edges[" + std::to_string(x) + "][" + std::to_string(j) + "]";
}
}  // namespace

std::string graphInvariantViolation(const kelo::DynamicGraph& g) {
    const std::size_t N = g.Edges.size();
    if (g.RevPos.size() != N || g.NbrPos.size() != N)
        return "list counts differ: Edges " + std::to_string(N) + ", RevPos " + std::to_string(g.RevPos.size()) +
               ", NbrPos " + std::to_string(g.NbrPos.size());
    if (!g.Forest.empty() && g.Forest.size() != N)
        return "Forest has " + std::to_string(g.Forest.size()) + " lists, Edges " + std::to_string(N);
    if (g.n != N) return "n = " + std::to_string(g.n) + " but Edges has " + std::to_string(N) + " lists";

    const std::size_t ids = g.EdgePos.size();
    // An unsigned char is wide enough, since the check returns as soon as a count reaches 3.
    std::vector<unsigned char> liveCount(ids, 0);
    for (std::size_t x = 0; x < N; ++x) {
        const auto& ex = g.Edges[x];
        if (g.RevPos[x].size() != ex.size())
            return "RevPos[" + std::to_string(x) + "] has " + std::to_string(g.RevPos[x].size()) +
                   " entries, Edges " + std::to_string(ex.size());
        std::size_t live = 0;
        for (std::size_t j = 0; j < ex.size(); ++j) {
            const auto& e = ex[j];
            if (e.id == kDead) continue;
            ++live;
            const std::size_t y = e.node;
            if (y >= N) return at(x, j) + " names node " + std::to_string(y) + " >= " + std::to_string(N);
            if (y == x) return at(x, j) + " is a self-loop";
            // liveCount and EdgePos are indexed by this id below, so the range test must come
            // first.
            if (e.id >= ids) return at(x, j) + " has id " + std::to_string(e.id) + " >= EdgePos size " +
                                    std::to_string(ids);
            if (++liveCount[e.id] > 2) return "id " + std::to_string(e.id) + " has more than two live entries";
            const std::size_t r = g.RevPos[x][j];
            if (r >= g.Edges[y].size()) return "RevPos of " + at(x, j) + " = " + std::to_string(r) + " out of range";
            const auto& t = g.Edges[y][r];
            // A dead twin fails here too, because its id differs from that of a live entry; the
            // message prints a dead id as -1.
            if (t.node != x || t.id != e.id || t.truss != e.truss)
                return "twin of " + at(x, j) + " (node " + std::to_string(y) + ", id " + std::to_string(e.id) +
                       ", truss " + std::to_string(e.truss) + ") is " + at(y, r) + " = (node " +
                       std::to_string(t.node) + ", id " + std::to_string(static_cast<int>(t.id)) + ", truss " +
                       std::to_string(t.truss) + ")";
            if (g.RevPos[y][r] != j) return "RevPos of the twin of " + at(x, j) + " does not point back";
            // EdgePos names the entry at the smaller endpoint, so it is compared only from that
            // side: edge {2, 5} is checked at x = 2 and not at x = 5.
            if (x < y && (g.EdgePos[e.id].first != x || g.EdgePos[e.id].second != j))
                return "EdgePos[" + std::to_string(e.id) + "] = (" + std::to_string(g.EdgePos[e.id].first) + ", " +
                       std::to_string(g.EdgePos[e.id].second) + "), expected (" + std::to_string(x) + ", " +
                       std::to_string(j) + ")";
        }
        const auto& nb = g.NbrPos[x];
        // Equal counts, strictly rising neighbours and pairs that each name a live entry together
        // mean that NbrPos covers every live entry once, and that no neighbour has two live
        // entries.
        if (nb.size() != live)
            return "NbrPos[" + std::to_string(x) + "] has " + std::to_string(nb.size()) + " pairs for " +
                   std::to_string(live) + " live entries";
        for (std::size_t k = 0; k < nb.size(); ++k) {
            if (k && !(nb[k - 1].first < nb[k].first))
                return "NbrPos[" + std::to_string(x) + "] not strictly increasing at " + std::to_string(k);
            if (nb[k].second >= ex.size()) return "NbrPos[" + std::to_string(x) + "] position out of range";
            const auto& e = ex[nb[k].second];
            if (e.id == kDead || e.node != nb[k].first)
                return "NbrPos[" + std::to_string(x) + "] pair (" + std::to_string(nb[k].first) + ", " +
                       std::to_string(nb[k].second) + ") does not name a live entry of that neighbour";
        }
    }
    for (std::size_t id = 0; id < ids; ++id) {
        const auto& p = g.EdgePos[id];
        if (p.first >= N || p.second >= g.Edges[p.first].size())
            return "EdgePos[" + std::to_string(id) + "] out of range";
        const auto& e = g.Edges[p.first][p.second];
        // The slot of a removed id may still point at a tombstone, but not at the live entry of
        // another id.
        if (e.id != id && e.id != kDead)
            return "EdgePos[" + std::to_string(id) + "] points at an entry of id " + std::to_string(e.id);
        if (e.id == id && e.node < p.first) return "EdgePos[" + std::to_string(id) + "] is not the smaller endpoint";
        if (e.id == id && liveCount[id] != 2) return "live id " + std::to_string(id) + " lacks its twin";
        if (e.id == kDead && liveCount[id] != 0) return "id " + std::to_string(id) + " reached through EdgePos is a tombstone but still has live entries";
    }
    return "";
}

// ADD_FAILURE does not end the test, so the caller goes on after a violation.
void checkGraphInvariants(const kelo::DynamicGraph& g) {
    const std::string v = graphInvariantViolation(g);
    if (!v.empty()) ADD_FAILURE() << "graph invariant violated: " << v;
}
