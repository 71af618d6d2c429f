/*
 * Rebuilds the live edges from the graph's own entries and holds the engine's level lists against
 * them. The lists are walked first, which records the place of each listed edge; then comes the
 * search for live edges without a place, and last the triangle recount. The recount looks up
 * places without testing for absence, so it relies on the two steps before it. The first violation
 * found ends the check.
 */
#include "order_checker.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

std::string orderViolation(const kelo::AdjGraph& g, const kelo::OrderTruss& order) {
    std::ostringstream err;
    // Live edges straight from the entries: id -> (u, v, truss).
    struct E {
        unsigned u, v;
        int t;
    };
    std::map<unsigned, E> live;
    std::vector<std::map<unsigned, unsigned>> adj(g.Edges.size());  // node -> (neighbour -> id)
    for (unsigned x = 0; x < g.Edges.size(); ++x) {
        for (const kelo::_WeightNodeEdge& ent : g.Edges[x]) {
            if (!kelo::isLive(ent)) continue;
            adj[x][ent.node] = ent.id;
            // Entered from the smaller end only, so the truss used below is the one stored there;
            // adj gets the edge from both ends.
            if (x < ent.node) live[ent.id] = E{x, ent.node, ent.truss};
        }
    }
    // Place of every edge in its level's list.
    std::map<unsigned, std::size_t> place;
    for (int k = 0; k < order.levelCount(); ++k) {
        const std::vector<unsigned> lk = order.levelOrder(k);
        for (std::size_t i = 0; i < lk.size(); ++i) {
            const unsigned e = lk[i];
            auto it = live.find(e);
            if (it == live.end()) {
                err << "level " << k << " holds edge id " << e << ", which is not live";
                return err.str();
            }
            if (it->second.t != k) {
                err << "edge " << it->second.u << "-" << it->second.v << " of truss " << it->second.t
                    << " is in the list of level " << k;
                return err.str();
            }
            if (!place.emplace(e, i).second) {
                err << "edge id " << e << " is listed twice";
                return err.str();
            }
            // The comparison is strict: two neighbours in a list with equal labels are a violation
            // too.
            if (i > 0 && !(order.label(lk[i - 1]) < order.label(e))) {
                err << "labels do not increase at place " << i << " of level " << k;
                return err.str();
            }
        }
    }
    for (const auto& kv : live) {
        if (!place.count(kv.first)) {
            err << "edge " << kv.second.u << "-" << kv.second.v << " is in no level list";
            return err.str();
        }
    }
    // True when f comes later than e. With e of truss 4 at place 2, an f of truss 5 counts
    // wherever it sits, one of truss 4 only from place 3 on, and one of truss 3 never.
    auto after = [&](unsigned e, unsigned f) {
        const int te = live.at(e).t, tf = live.at(f).t;
        return tf > te || (tf == te && place.at(f) > place.at(e));
    };
    for (const auto& kv : live) {
        const E& e = kv.second;
        int s = 0;
        for (const auto& nb : adj[e.u]) {
            auto other = adj[e.v].find(nb.first);
            if (other == adj[e.v].end()) continue;
            // Adds 1 only when both edges to the shared neighbour come later than this one.
            s += after(kv.first, nb.second) && after(kv.first, other->second);
        }
        if (s != order.supportAfter(kv.first)) {
            err << "edge " << e.u << "-" << e.v << " (truss " << e.t << "): stored s+ " << order.supportAfter(kv.first)
                << ", recounted " << s;
            return err.str();
        }
        // For truss 4 the limit is 2 later triangles; a third is a violation even if the stored
        // count agrees.
        if (s > e.t - 2) {
            err << "edge " << e.u << "-" << e.v << " (truss " << e.t << ") has " << s
                << " triangles with edges after it: no peeling removes it at its level";
            return err.str();
        }
    }
    return "";
}
