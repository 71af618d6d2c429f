/*
 * Recounts the level triangles of each live edge from neighbour maps built out of the live
 * entries, then compares the count with the engine's stored value and with the lower bound set by
 * the edge's truss. The first mismatch is returned as text.
 */
#include "support_checker.h"

#include <map>
#include <sstream>
#include <vector>

std::string supportViolation(const kelo::AdjGraph& g, const kelo::SupportTruss& engine) {
    // node -> (neighbour -> truss), from the live entries alone.
    std::vector<std::map<unsigned, int>> adj(g.Edges.size());
    for (unsigned x = 0; x < g.Edges.size(); ++x)
        for (const kelo::_WeightNodeEdge& ent : g.Edges[x])
            if (kelo::isLive(ent)) adj[x][ent.node] = ent.truss;
    for (unsigned x = 0; x < g.Edges.size(); ++x) {
        for (const kelo::_WeightNodeEdge& ent : g.Edges[x]) {
            // Handles each edge once, from its smaller end.
            if (!kelo::isLive(ent) || ent.node < x) continue;
            const unsigned y = ent.node;
            unsigned s = 0;
            for (const auto& nb : adj[x]) {
                const auto other = adj[y].find(nb.first);
                // A triangle counts only if neither other edge has a lower truss: for an edge of
                // truss 4, sides 4 and 5 count, sides 3 and 6 do not.
                if (other != adj[y].end() && nb.second >= ent.truss && other->second >= ent.truss) ++s;
            }
            std::ostringstream err;
            if (engine.support(ent.id) != s) {
                err << "edge " << x << "-" << y << " (truss " << ent.truss << "): stored sup "
                    << engine.support(ent.id) << ", recounted " << s;
                return err.str();
            }
            // The cast keeps the comparison signed, since a truss below 2 makes the right side
            // negative.
            if (static_cast<int>(s) < ent.truss - 2) {
                err << "edge " << x << "-" << y << " (truss " << ent.truss << ") has only " << s
                    << " triangles at its level";
                return err.str();
            }
        }
    }
    return "";
}
