// Shared pieces of the two truss updates (insertion and deletion): the
// seeding of the candidate levels, the timed batch loop and its line.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "graph/DynamicGraph.h"
#include "io/Console.h"
#include "truss/ConsoleLines.h"

namespace kelo {
namespace trussupd {

// "Total Time: <t>ms, Avg Time: <a>ms, <count> edges have updated the trussness."
// in the stream's default floating-point format.
std::string formatTimingLine(double totalMs, double avgMs, unsigned long long count);
// Average per pair of a batch; 0 for an empty batch.
double averageMs(double totalMs, std::size_t pairs);

// Seeds the candidate levels from the triangles on {x, y}: for each common
// neighbour, the edge or edges of least truss m among its two edges go to
// levels[m] when m <= top, each edge once per call (EdgeStamp == U marks it).
// The shorter list is walked (Edges[x] on equal lengths).
inline void seedLevelsFromTriangles(DynamicGraph& g, NodeIndex x, NodeIndex y, int top, int U,
                                    std::vector<std::vector<unsigned>>& levels) {
    NodeIndex p = x, q = y;
    if (g.Edges[y].size() < g.Edges[x].size()) std::swap(p, q);
    auto seed = [&](unsigned e, int m) {
        if (g.EdgeStamp[e] == U) return;
        levels[static_cast<std::size_t>(m)].push_back(e);
        g.EdgeStamp[e] = U;
    };
    for (const _WeightNodeEdge& ent : g.Edges[p]) {
        if (!isLive(ent)) continue;
        const unsigned pos = g.positionOf(q, ent.node);
        if (pos == kNoPosition) continue;
        const _WeightNodeEdge& gq = g.Edges[q][pos];
        const int m = std::min(ent.truss, gq.truss);
        if (m > top || m < 0) continue;
        if (ent.truss == m) seed(ent.id, m);
        if (gq.truss == m) seed(gq.id, m);
    }
}

// Applies update(a, b, changed) to each pair in order, one change list reused
// across the batch, and prints the timing line with the summed list sizes.
// A long batch shows its progress on standard error when that is a terminal.
template <typename Update>
inline void runTimedBatch(const std::vector<std::pair<unsigned, unsigned>>& edges, Update update) {
    const auto t0 = std::chrono::steady_clock::now();
    const bool progress = isatty(STDERR_FILENO) != 0;
    auto shown = t0;
    std::vector<unsigned> out;
    unsigned long long count = 0;
    for (std::size_t i = 0; i < edges.size(); ++i) {
        update(edges[i].first, edges[i].second, out);
        count += out.size();
        if (progress && (i & 15) == 15) {
            const auto now = std::chrono::steady_clock::now();
            if (now - shown >= std::chrono::seconds(1)) {
                lines::showProgress("updates:", i + 1, edges.size());
                shown = now;
            }
        }
    }
    if (progress && shown != t0) lines::clearProgress();
    const auto t1 = std::chrono::steady_clock::now();
    const double total = std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count() / 1000000.0;
    console::out(formatTimingLine(total, averageMs(total, edges.size()), count) + "\n");
    console::flush();
}

}  // namespace trussupd
}  // namespace kelo
