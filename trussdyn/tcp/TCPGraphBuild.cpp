// Construction of the TCP index: Kruskal maximum spanning forests of the
// neighbourhood graphs, for all nodes at once or for one node.
#include <unistd.h>

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <string>

#include "graph/DynamicGraph.h"
#include "io/Console.h"
#include "par/Region.h"
#include "par/Threads.h"
#include "tcp/RepairOrRebuild.h"
#include "tcp/TCPSearch.h"
#include "truss/ConsoleLines.h"

namespace kelo {

namespace {

const char* const kNodeCountName = "Edges.size()";
const char* const kBuildLabel = "TCP build";
const char* const kInsertLine = " insertEdgesIntoExistingForest \n";

using tcp_search::NbrEntry;
using ForestScratch = tcp::ForestBuilder::Scratch;

using tcp::UpperLists;

// Index in Y = NbrPos[y] of its first neighbour above y.
std::size_t firstAbove(const std::vector<NbrEntry>& Y, unsigned y) {
    std::size_t i = tcp_search::lowerBound(Y.data(), 0, Y.size(), y);
    if (i < Y.size() && Y[i].first == y) ++i;
    return i;
}

// Scan the other list against the marks while it is at most this many times
// longer than x's remaining list; beyond, walk x's list and gallop in it.
constexpr std::size_t kMarkScanFactor = 4;
constexpr unsigned kUnmarked = kNoPosition;  // not a neighbour of x

// Appends one candidate {position of w at x, position of y at x, weight} per
// triangle (x, y, w) with y < w, walking the live neighbours y of x in
// ascending order, and w ascending for each y. Every neighbourhood edge is
// listed once (from its smaller neighbour), so the Kruskal pass never sees a
// duplicate. mark (one slot per node, all kUnmarked) receives the positions of
// x's neighbours for the call and is restored before returning. With up, the
// lists above each y come from it; without, from NbrPos and Edges. Returns
// the largest position found in a candidate, or -1 when there is none.
// Index in Y = NbrPos[y] of its first neighbour above y, from the remembered
// one when the list still agrees with it: deletions shift it by one now and
// then, and a node's rebuilds look up every neighbour's.
std::size_t firstAboveRemembered(const std::vector<NbrEntry>& Y, unsigned y, std::vector<unsigned>& above) {
    unsigned& c = above[y];
    const bool holds = c <= Y.size() && (c == 0 || Y[c - 1].first <= y) && (c == Y.size() || Y[c].first > y);
    if (!holds) c = static_cast<unsigned>(firstAbove(Y, y));
    return c;
}

long long listCandidates(const DynamicGraph& g, NodeIndex x, std::vector<_WeightEdge>& cand,
                         std::vector<std::pair<unsigned, unsigned>>& scan, std::vector<unsigned>& mark,
                         const UpperLists* up, std::vector<unsigned>* above) {
    long long maxPos = -1;
    const auto& X = g.NbrPos[x];
    const auto& adjX = g.Edges[x];
    const std::size_t nx = X.size();
    for (const auto& e : X) mark[e.first] = e.second;
    for (std::size_t i = 0; i + 1 < nx; ++i) {
        const unsigned y = X[i].first;
        const unsigned k = X[i].second;
        const int tk = adjX[k].truss;
        const auto& adjY = g.Edges[y];
        // Only common neighbours above y: the suffixes of both lists past y.
        const NbrEntry* xs = X.data() + i + 1;
        const std::size_t xn = nx - i - 1;
        const NbrEntry* ys;
        const unsigned* yNodes = nullptr;  // the nodes of ys alone (upper lists)
        std::size_t yn;
        if (up) {
            ys = up->entries.data() + up->start[y];
            yNodes = up->nodes.data() + up->start[y];
            yn = up->start[y + 1] - up->start[y];
        } else {
            const auto& Y = g.NbrPos[y];
            const std::size_t ylo = above ? firstAboveRemembered(Y, y, *above) : firstAbove(Y, y);
            ys = Y.data() + ylo;
            yn = Y.size() - ylo;
        }
        if (yn == 0) continue;
        // The second member is the truss of (y, w) with up (0: deleted since
        // the lists were filled), else w's position at y.
        auto weighed = [&](unsigned px, unsigned ySecond, _WeightEdge& e) {
            if (up && ySecond == 0) return false;
            int weight = std::min(tk, adjX[px].truss);
            weight = std::min(weight, up ? static_cast<int>(ySecond) : adjY[ySecond].truss);
            e = _WeightEdge{px, k, weight};
            maxPos = std::max<long long>(maxPos, std::max(px, k));
            return true;
        };
        auto emit = [&](unsigned px, unsigned ySecond) {
            _WeightEdge e;
            if (weighed(px, ySecond, e)) cand.push_back(e);
        };
        if (yn <= xn * kMarkScanFactor) {
            // Without a branch per entry (whether w is a neighbour of x is
            // hard to predict): every entry is written, only the hits are
            // kept, then the hits get their weights in the same order. The
            // hits (position at x, index in ys) go to a buffer that only
            // grows, so that they are not cleared first as a resize would;
            // with upper lists the scan reads their node ids alone.
            if (scan.size() < yn) scan.resize(std::max(yn, 2 * scan.size()));
            std::pair<unsigned, unsigned>* out = scan.data();
            std::size_t hits = 0;
            if (yNodes) {
                for (std::size_t j = 0; j < yn; ++j) {
                    const unsigned px = mark[yNodes[j]];
                    out[hits] = {px, static_cast<unsigned>(j)};
                    hits += px != kUnmarked;
                }
            } else {
                for (std::size_t j = 0; j < yn; ++j) {
                    const unsigned px = mark[ys[j].first];
                    out[hits] = {px, static_cast<unsigned>(j)};
                    hits += px != kUnmarked;
                }
            }
            // Grown, not resized: a resize would clear what is written next.
            const std::size_t need = cand.size() + hits;
            if (cand.capacity() < need) cand.reserve(std::max(need, 2 * cand.capacity()));
            for (std::size_t h = 0; h < hits; ++h) emit(out[h].first, ys[out[h].second].second);
            continue;
        }
        const unsigned last = ys[yn - 1].first;
        std::size_t cur = 0;
        for (std::size_t j = 0; j < xn; ++j) {
            const unsigned w = xs[j].first;
            if (w > last) break;
            cur = tcp_search::advanceTo(ys, cur, yn, w);
            if (cur == yn) break;
            if (ys[cur].first != w) continue;
            emit(xs[j].second, ys[cur].second);
            ++cur;
        }
    }
    for (const auto& e : X) mark[e.first] = kUnmarked;
    return maxPos;
}

// Kruskal pass over the sorted candidates; replaces Forest[x] by a forest of
// 1 + maxPos lists (1 when there are no candidates).
void kruskalIntoForest(DynamicGraph& g, NodeIndex x, ForestScratch& s, long long maxPos) {
    const std::size_t d = g.Edges[x].size();
    const std::size_t len = maxPos < 0 ? 1 : static_cast<std::size_t>(maxPos) + 1;
    // A forest on the live neighbours has at most (live count - 1) edges.
    const long long limit = static_cast<long long>(g.NbrPos[x].size()) - 1;
    s.accepted.clear();
    if (!s.cand.empty() && limit > 0) {
        s.T.reset(d + 1);
        for (const _WeightEdge& e : s.cand) {
            const int ra = s.T.find(static_cast<int>(e.u));
            const int rb = s.T.find(static_cast<int>(e.v));
            if (ra == rb) continue;
            s.T.unite(ra, rb);
            s.accepted.push_back(e);
            if (static_cast<long long>(s.accepted.size()) >= limit) break;
        }
    }
    // Exact capacities: forests of large graphs are mostly short lists.
    s.listLen.assign(len, 0);
    for (const _WeightEdge& e : s.accepted) {
        ++s.listLen[e.u];
        ++s.listLen[e.v];
    }
    std::vector<std::vector<_WeightEdge>> F(len);
    for (std::size_t a = 0; a < len; ++a)
        if (s.listLen[a]) F[a].reserve(s.listLen[a]);
    // Accepted edges arrive by non-increasing weight, so every list is
    // already in the order a sort by weight would give.
    for (const _WeightEdge& e : s.accepted) {
        F[e.u].push_back(_WeightEdge{e.u, e.v, e.weight});
        F[e.v].push_back(_WeightEdge{e.v, e.u, e.weight});
    }
    g.Forest[x].swap(F);
}

void buildNode(DynamicGraph& g, NodeIndex x, ForestScratch& s, const UpperLists* up) {
    s.cand.clear();
    if (s.mark.size() < g.Edges.size()) s.mark.resize(g.Edges.size(), kUnmarked);
    if (!up && s.above.size() < g.Edges.size()) s.above.resize(g.Edges.size(), kNoPosition);
    const long long maxPos = listCandidates(g, x, s.cand, s.scan, s.mark, up, up ? nullptr : &s.above);
    // Stable, which keeps builds reproducible.
    s.sorter.sortHeaviestFirst(s.cand);
    kruskalIntoForest(g, x, s, maxPos);
}

// A node ranks above another when it has more live neighbours, or as many
// and the larger id.
bool ranksAbove(const DynamicGraph& g, unsigned a, unsigned b) {
    const std::size_t da = g.NbrPos[a].size(), db = g.NbrPos[b].size();
    return da != db ? da > db : a > b;
}

// Per node y, its live neighbours ranked above it (ascending ids) with the
// truss of the edge: every edge once, at its lower-ranked end. A walk of
// these lists from every neighbour of x meets each neighbourhood edge of x
// once, as the upper lists do, but the long lists belong to the few nodes
// of high degree and are walked from few nodes: several times fewer entries
// on skewed graphs.
void fillRankedLists(const DynamicGraph& g, UpperLists& ranked) {
    const std::size_t n = g.Edges.size();
    ranked.start.assign(n + 1, 0);
    for (std::size_t y = 0; y < n; ++y) {
        std::size_t c = 0;
        for (const auto& e : g.NbrPos[y]) c += ranksAbove(g, e.first, static_cast<unsigned>(y));
        ranked.start[y + 1] = ranked.start[y] + c;
    }
    // The scan reads (neighbour, truss) together: no separate node ids.
    ranked.entries.resize(ranked.start[n]);
    for (std::size_t y = 0; y < n; ++y) {
        std::size_t at = ranked.start[y];
        for (const auto& e : g.NbrPos[y])
            if (ranksAbove(g, e.first, static_cast<unsigned>(y)))
                ranked.entries[at++] = NbrEntry{e.first, static_cast<unsigned>(g.Edges[y][e.second].truss)};
    }
}

// The candidates of listCandidates (same edges, weights and order) from the
// ranked lists. A walk from the neighbour of index i in NbrPos[x] finds
// edges to neighbours j > i, in the order wanted, and edges to j < i, which
// are put in order of j by a counting pass and merged in; maxPos as there.
long long listRankedCandidates(const DynamicGraph& g, NodeIndex x, ForestScratch& s, const UpperLists& ranked) {
    const auto& X = g.NbrPos[x];
    const auto& adjX = g.Edges[x];
    const unsigned nx = static_cast<unsigned>(X.size());
    std::vector<unsigned>& mark = s.mark;
    // By index in X: the neighbour's position at x and the truss of its edge.
    std::vector<unsigned>& posAt = s.posAt;
    std::vector<int>& trussAt = s.trussAt;
    posAt.resize(nx);
    trussAt.resize(nx);
    for (unsigned i = 0; i < nx; ++i) {
        mark[X[i].first] = i;
        posAt[i] = X[i].second;
        trussAt[i] = adjX[X[i].second].truss;
    }
    // {i, j, weight} with i < j: `after` in order, `before` by j then i. The
    // buffers only grow (na, nb: entries used), so that they are not cleared.
    std::vector<_WeightEdge>& after = s.after;
    std::vector<_WeightEdge>& before = s.before;
    std::size_t na = 0, nb = 0;
    auto room = [](std::vector<_WeightEdge>& v, std::size_t used, std::size_t more) {
        if (v.size() < used + more) v.resize(std::max(used + more, 2 * v.size()));
    };
    for (unsigned i = 0; i < nx; ++i) {
        const unsigned y = X[i].first;
        const int tk = trussAt[i];
        const std::size_t b = ranked.start[y], yn = ranked.start[y + 1] - b;
        if (yn == 0) continue;
        const NbrEntry* ys = ranked.entries.data() + b;
        auto found = [&](unsigned j, unsigned truss) {
            const int w = std::min(std::min(tk, trussAt[j]), static_cast<int>(truss));
            if (j > i)
                after[na++] = _WeightEdge{i, j, w};
            else
                before[nb++] = _WeightEdge{j, i, w};
        };
        if (yn <= static_cast<std::size_t>(nx) * kMarkScanFactor) {
            // (index at x, truss) per hit, as listCandidates does.
            if (s.scan.size() < yn) s.scan.resize(std::max(yn, 2 * s.scan.size()));
            std::pair<unsigned, unsigned>* out = s.scan.data();
            std::size_t hits = 0;
            for (std::size_t j = 0; j < yn; ++j) {
                const unsigned at = mark[ys[j].first];
                out[hits] = {at, ys[j].second};
                hits += at != kUnmarked;
            }
            std::size_t ahead = 0;
            for (std::size_t h = 0; h < hits; ++h) ahead += out[h].first > i;
            room(after, na, ahead);
            room(before, nb, hits - ahead);
            for (std::size_t h = 0; h < hits; ++h) found(out[h].first, out[h].second);
            continue;
        }
        const unsigned last = ys[yn - 1].first;
        std::size_t cur = 0;
        room(after, na, nx - i);
        room(before, nb, i);
        for (unsigned j = 0; j < nx; ++j) {
            const unsigned w = X[j].first;
            if (w > last) break;
            cur = tcp_search::advanceTo(ys, cur, yn, w);
            if (cur == yn) break;
            if (ys[cur].first != w) continue;
            found(j, ys[cur].second);
            ++cur;
        }
    }
    for (const auto& e : X) mark[e.first] = kUnmarked;

    // `before` by i, stably: then both lists are by (i, j).
    std::vector<std::size_t>& at = s.bucket;
    at.assign(static_cast<std::size_t>(nx) + 1, 0);
    for (std::size_t h = 0; h < nb; ++h) ++at[before[h].u + 1];
    for (unsigned i = 0; i < nx; ++i) at[i + 1] += at[i];
    std::vector<_WeightEdge>& byI = s.byI;
    if (byI.size() < nb) byI.resize(nb);
    for (std::size_t h = 0; h < nb; ++h) byI[at[before[h].u]++] = before[h];

    long long maxPos = -1;
    std::vector<_WeightEdge>& cand = s.cand;
    cand.resize(na + nb);
    std::size_t p = 0, q = 0, o = 0;
    auto put = [&](const _WeightEdge& e) {
        const unsigned k = posAt[e.u], px = posAt[e.v];
        cand[o++] = _WeightEdge{px, k, e.weight};
        maxPos = std::max<long long>(maxPos, std::max(px, k));
    };
    while (p < na && q < nb) {
        const _WeightEdge& a = after[p];
        const _WeightEdge& c = byI[q];
        if (a.u < c.u || (a.u == c.u && a.v < c.v))
            put(after[p++]);
        else
            put(byI[q++]);
    }
    while (p < na) put(after[p++]);
    while (q < nb) put(byI[q++]);
    return maxPos;
}

void buildNodeRanked(DynamicGraph& g, NodeIndex x, ForestScratch& s, const UpperLists& ranked) {
    if (s.mark.size() < g.Edges.size()) s.mark.resize(g.Edges.size(), kUnmarked);
    const long long maxPos = listRankedCandidates(g, x, s, ranked);
    s.sorter.sortHeaviestFirst(s.cand);
    kruskalIntoForest(g, x, s, maxPos);
}

// Fewer neighbour entries (one per edge) than this per thread are built by one.
constexpr std::size_t kEntriesPerBuilder = 1 << 15;

// Candidate buffers beyond this many entries are given back after the node.
constexpr std::size_t kKeptCandidates = std::size_t{1} << 18;

// Nodes handed out at a time: enough to make the hand-out cheap, few enough
// that the hubs of skewed graphs spread over the threads.
constexpr std::size_t kNodesPerGrab = 64;

// The forests of all nodes with threads workers. A forest depends only on
// the graph and the lists above each node, never on the scratch or on the
// other forests, so every forest is the one the serial loop builds.
void buildAllNodesParallel(DynamicGraph& g, const UpperLists& up, int threads, bool progress) {
    const std::size_t n = g.Edges.size();
    std::vector<ForestScratch> scratch(static_cast<std::size_t>(threads));
    std::atomic<std::size_t> next{0}, done{0};
    par::FirstError error;
    par::teamRegion(threads, [&] {
        ForestScratch& s = scratch[static_cast<std::size_t>(omp_get_thread_num())];
        const bool reporter = progress && omp_get_thread_num() == 0;
        std::size_t shown = 0;
        error.guard([&] {
            for (;;) {
                const std::size_t b = next.fetch_add(kNodesPerGrab, std::memory_order_relaxed);
                if (b >= n) break;
                const std::size_t e = std::min(n, b + kNodesPerGrab);
                for (std::size_t x = b; x < e; ++x) {
                    buildNodeRanked(g, static_cast<NodeIndex>(x), s, up);
                    // Each thread would otherwise keep the buffers of the
                    // largest neighbourhood it met: hubs are few, their
                    // buffers large.
                    if (s.cand.capacity() > kKeptCandidates) {
                        std::vector<_WeightEdge>().swap(s.cand);
                        std::vector<_WeightEdge>().swap(s.accepted);
                        std::vector<std::pair<unsigned, unsigned>>().swap(s.scan);
                        std::vector<_WeightEdge>().swap(s.after);
                        std::vector<_WeightEdge>().swap(s.before);
                        std::vector<_WeightEdge>().swap(s.byI);
                        s.sorter.release();
                    }
                }
                const std::size_t d = done.fetch_add(e - b, std::memory_order_relaxed) + (e - b);
                if (reporter && (d >> 16) != (shown >> 16)) lines::showProgress("TCP build", shown = d, n);
            }
        });
    });
    error.rethrow();
}

}  // namespace

void DynamicGraph::BuildTCPGraphInside() {
    const std::clock_t start = std::clock();
    console::err(std::string(kNodeCountName) + " = " + std::to_string(Edges.size()) + "\n");
    if (Forest.size() != Edges.size()) Forest.resize(Edges.size());
    const bool progress = isatty(STDERR_FILENO);
    ForestScratch s;
    UpperLists ranked;
    fillRankedLists(*this, ranked);
    const int threads = par::threadsFor(ranked.entries.size(), kEntriesPerBuilder);
    if (threads > 1) {
        buildAllNodesParallel(*this, ranked, threads, progress);
    } else {
        for (std::size_t x = 0; x < Edges.size(); ++x) {
            buildNodeRanked(*this, static_cast<NodeIndex>(x), s, ranked);
            if (progress && (x & 0xFFFF) == 0) lines::showProgress("TCP build", x, Edges.size());
        }
    }
    if (progress) lines::clearProgress();
    lines::printElapsed(kBuildLabel, start);
}

void DynamicGraph::BuildTCPofNode(NodeIndex x) {
    std::vector<std::vector<_WeightEdge>>().swap(Forest[x]);
    buildNode(*this, x, forestBuilder.node, nullptr);
}

void fillUpperLists(const DynamicGraph& g, tcp::UpperLists& up) {
    const auto& NbrPos = g.NbrPos;
    const std::size_t n = g.Edges.size();
    up.start.assign(n + 1, 0);
    for (std::size_t y = 0; y < n; ++y)
        up.start[y + 1] = up.start[y] + NbrPos[y].size() - firstAbove(NbrPos[y], static_cast<unsigned>(y));
    up.entries.resize(up.start[n]);
    up.nodes.resize(up.start[n]);
    for (std::size_t y = 0; y < n; ++y) {
        const auto& Y = NbrPos[y];
        NbrEntry* out = up.entries.data() + up.start[y];
        unsigned* node = up.nodes.data() + up.start[y];
        for (std::size_t j = firstAbove(Y, static_cast<unsigned>(y)); j < Y.size(); ++j) {
            *node++ = Y[j].first;
            *out++ = NbrEntry{Y[j].first, static_cast<unsigned>(g.Edges[y][Y[j].second].truss)};
        }
    }
}

void refreshUpperLists(const DynamicGraph& g, tcp::UpperLists& up, const std::vector<unsigned>& changed) {
    for (unsigned e : changed) {
        const auto at = g.EdgePos[e];
        const _WeightNodeEdge& ge = g.Edges[at.first][at.second];
        const unsigned y = std::min<unsigned>(at.first, ge.node), w = std::max<unsigned>(at.first, ge.node);
        const std::size_t i = tcp_search::lowerBound(up.entries.data(), up.start[y], up.start[y + 1], w);
        if (i == up.start[y + 1] || up.entries[i].first != w) continue;
        up.entries[i].second = isLive(ge) ? static_cast<unsigned>(ge.truss) : 0u;
    }
}

void rebuildNodeFromUpperLists(DynamicGraph& g, NodeIndex x, const tcp::UpperLists& up) {
    std::vector<std::vector<_WeightEdge>>().swap(g.Forest[x]);
    buildNode(g, x, g.forestBuilder.node, &up);
}

void DynamicGraph::buildForestFromEdges(NodeIndex x, std::vector<_WeightEdge>& edges, unsigned maxPosition) {
    UnionSet& T = forestBuilder.fromEdges;
    const long long limit =
        static_cast<long long>(std::min<std::size_t>(NbrPos[x].size(), Edges[x].size())) - 1;
    T.reset(Edges[x].size() + 1);
    std::vector<std::vector<_WeightEdge>>(static_cast<std::size_t>(maxPosition) + 1).swap(Forest[x]);
    auto& F = Forest[x];
    long long accepted = 0;
    for (const _WeightEdge& e : edges) {
        if (accepted >= limit) break;
        const int ra = T.find(static_cast<int>(e.u));
        const int rb = T.find(static_cast<int>(e.v));
        if (ra == rb) continue;
        T.unite(ra, rb);
        F[e.u].push_back(_WeightEdge{e.u, e.v, e.weight});
        F[e.v].push_back(_WeightEdge{e.v, e.u, e.weight});
        ++accepted;
    }
    for (auto& list : F) std::sort(list.begin(), list.end(), _WeightEdge::trussDec);
}

void DynamicGraph::insertEdgesIntoExistingForest(NodeIndex x, std::vector<_WeightEdge>& edges) {
    console::out(kInsertLine);
    console::flush();
    extendForest(x, edges);
}

void DynamicGraph::extendForest(NodeIndex x, std::vector<_WeightEdge>& edges) {
    extendForestWith(*this, x, edges, forestBuilder.extend);
}

void extendForestWith(DynamicGraph& g, NodeIndex x, const std::vector<_WeightEdge>& edges, UnionSet& T) {
    const auto& NbrPos = g.NbrPos;
    const auto& Edges = g.Edges;
    auto& Forest = g.Forest;
    const long long f = static_cast<long long>(NbrPos[x].size());
    T.reset(Edges[x].size() + 1);
    auto& F = Forest[x];
    long long t = 0;
    for (std::size_t j = 0; j < F.size(); ++j)
        for (const _WeightEdge& e : F[j])
            if (e.v <= j) {
                T.unite(static_cast<int>(j), static_cast<int>(e.v));
                ++t;
            }
    if (edges.empty() || t + 1 == f) return;
    for (const _WeightEdge& e : edges) {
        const unsigned m = std::max(e.u, e.v);
        if (m >= F.size()) F.resize(static_cast<std::size_t>(m) + 1);
        if (T.find(static_cast<int>(e.u)) != T.find(static_cast<int>(e.v))) {
            T.unite(static_cast<int>(e.u), static_cast<int>(e.v));
            F[e.u].push_back(_WeightEdge{e.u, e.v, e.weight});
            F[e.v].push_back(_WeightEdge{e.v, e.u, e.weight});
            ++t;
        }
        if (t + 1 == f) break;
    }
}

namespace {

// Fewer summed degrees than this per thread are rebuilt by one.
constexpr std::size_t kDegreesPerRebuilder = 1 << 15;

// Stable, heaviest first; short lists (nearly all) by insertion.
void sortListHeaviestFirst(std::vector<_WeightEdge>& list) {
    if (list.size() <= 32) {
        for (std::size_t i = 1; i < list.size(); ++i) {
            const _WeightEdge e = list[i];
            std::size_t j = i;
            for (; j > 0 && list[j - 1].weight < e.weight; --j) list[j] = list[j - 1];
            list[j] = e;
        }
        return;
    }
    std::stable_sort(list.begin(), list.end(), _WeightEdge::trussDec);
}

void sortNodeLists(ForestOfNode& F) {
    for (auto& list : F) {
        bool sorted = true;
        for (std::size_t i = 1; i < list.size() && sorted; ++i) sorted = list[i - 1].weight >= list[i].weight;
        if (!sorted) sortListHeaviestFirst(list);
    }
}

}  // namespace

void rebuildForests(DynamicGraph& g, const std::vector<unsigned>& nodes) {
    std::size_t degrees = 0;
    for (unsigned x : nodes) degrees += g.NbrPos[x].size();
    const int threads = par::threadsFor(degrees, kDegreesPerRebuilder);
    if (threads <= 1) {
        for (unsigned x : nodes) g.BuildTCPofNode(x);
        return;
    }
    std::vector<ForestScratch> scratch(static_cast<std::size_t>(threads));
    std::atomic<std::size_t> next{0};
    par::FirstError error;
#pragma omp parallel num_threads(threads)
    {
        ForestScratch& s = scratch[static_cast<std::size_t>(omp_get_thread_num())];
        error.guard([&] {
            // One node at a time: the listed nodes are the dear ones, hubs among them.
            for (;;) {
                const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
                if (i >= nodes.size()) break;
                const NodeIndex x = nodes[i];
                std::vector<std::vector<_WeightEdge>>().swap(g.Forest[x]);
                buildNode(g, x, s, nullptr);
                if (s.cand.capacity() > kKeptCandidates) {
                    std::vector<_WeightEdge>().swap(s.cand);
                    std::vector<_WeightEdge>().swap(s.accepted);
                    s.sorter.release();
                }
            }
        });
    }
    error.rethrow();
}

void sortForestLists(DynamicGraph& g, tcp::TouchedNodes& touched) {
    const std::vector<unsigned>& nodes = touched.nodes();
    std::size_t degrees = 0;
    for (unsigned x : nodes) degrees += g.Forest[x].size();
    const int threads = par::threadsFor(degrees, kDegreesPerRebuilder);
    if (threads <= 1) {
        for (unsigned x : nodes) sortNodeLists(g.Forest[x]);
    } else {
        const long long count = static_cast<long long>(nodes.size());
#pragma omp parallel for num_threads(threads) schedule(dynamic, 64)
        for (long long i = 0; i < count; ++i) sortNodeLists(g.Forest[nodes[static_cast<std::size_t>(i)]]);
    }
    touched.clear();
}

}  // namespace kelo
