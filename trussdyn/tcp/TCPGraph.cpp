// TCP forest primitives: the per-node maximum spanning forests of the
// neighbourhood graphs, addressed by positions in Edges[x].
#include <algorithm>
#include <string>

#include "graph/DynamicGraph.h"
#include "io/Console.h"
#include "tcp/TCPSearch.h"

namespace kelo {

// Returns the index of b's entry inside the list Forest[x][a], the form removeEdgefromForest
// expects, or kNoPosition. With byNode, a and b are node ids and are first turned into positions
// at x; otherwise they already are positions.
unsigned DynamicGraph::findEdgeInForeset(NodeIndex x, unsigned a, unsigned b, bool byNode) {
    if (byNode) {
        a = positionOf(x, a);
        b = positionOf(x, b);
    }
    const auto& F = Forest[x];
    if (a >= F.size() || b >= F.size()) return kNoPosition;
    const auto& list = F[a];
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].v == b) return static_cast<unsigned>(i);
    return kNoPosition;
}

// Drops one direction only: the mirrored entry in the other endpoint's list needs its own call.
// Moving the last entry into the gap makes removal constant time but can break the heaviest-first
// order and changes the index of the moved entry.
void DynamicGraph::removeEdgefromForest(NodeIndex x, unsigned a, unsigned i) {
    auto& list = Forest[x][a];
    list[i] = list.back();
    list.pop_back();
}

// Stores the edge in both endpoint lists, growing the forest to reach the larger position. Nothing
// here tests for a cycle, so the caller must know that a and b are not yet connected. Without sort
// the new entries stay at the list ends, whatever their weight.
void DynamicGraph::insertEdgeIntoForest(NodeIndex x, unsigned a, unsigned b, int w, bool sort) {
    auto& F = Forest[x];
    unsigned m = std::max(a, b);
    if (m >= F.size()) F.resize(static_cast<std::size_t>(m) + 1);
    F[a].push_back(_WeightEdge{a, b, w});
    F[b].push_back(_WeightEdge{b, a, w});
    if (sort) {
        std::sort(F[b].begin(), F[b].end(), _WeightEdge::trussDec);
        std::sort(F[a].begin(), F[a].end(), _WeightEdge::trussDec);
    }
}

namespace tcp {

// Stable counting sort by descending weight, so ties keep their input order, as in the fallback.
void WeightSorter::sortHeaviestFirst(std::vector<_WeightEdge>& v) {
    if (v.size() < 2) return;
    int lo = v[0].weight, hi = v[0].weight;
    for (const auto& e : v) lo = std::min(lo, e.weight), hi = std::max(hi, e.weight);
    if (lo == hi) return;
    // Widened before subtracting, since hi - lo can overflow an int.
    const unsigned long long range = static_cast<unsigned long long>(static_cast<long long>(hi) - lo) + 1;
    // A wide weight range would make the bucket array cost more than comparison sorting.
    if (range > 4 * v.size() + 1024) {
        std::stable_sort(v.begin(), v.end(), _WeightEdge::trussDec);
        return;
    }
    // Bucket index 0 holds the largest weight.
    start_.assign(range + 1, 0);
    // Counts go one slot further on, so that the prefix sums turn start_[b] into the first output
    // index of bucket b. Weights 5, 3, 5 give range 3 and sums 0, 2, 2, 3: the fives land at 0 and
    // 1, the three at 2.
    for (const auto& e : v) ++start_[static_cast<std::size_t>(static_cast<long long>(hi) - e.weight) + 1];
    for (std::size_t i = 1; i <= range; ++i) start_[i] += start_[i - 1];
    out_.resize(v.size());
    for (const auto& e : v) out_[start_[static_cast<std::size_t>(static_cast<long long>(hi) - e.weight)]++] = e;
    // The old storage of v stays in out_ for the next call, until release().
    v.swap(out_);
}

void WeightSorter::release() {
    std::vector<std::size_t>().swap(start_);
    std::vector<_WeightEdge>().swap(out_);
}

void walkForest(const ForestOfNode& F, const _WeightNodeEdge* row, unsigned s, int k, std::vector<unsigned>& out,
                std::vector<unsigned>& parent) {
    using It = const _WeightEdge*;
    walkLevelK(
        s, k, F.size(), out, parent,
        [&F](unsigned p) -> std::pair<It, It> {
            if (p >= F.size()) return {nullptr, nullptr};  // beyond the forest: no triangle at x
            return {F[p].data(), F[p].data() + F[p].size()};
        },
        [&F](unsigned p) {
            if (p < F.size() && !F[p].empty()) __builtin_prefetch(F[p].data());
        },
        [&F, row](unsigned v) {
            __builtin_prefetch(&F[v]);
            if (row) __builtin_prefetch(row + v);
        });
}

void LevelKWalker::walk(const ForestOfNode& F, const _WeightNodeEdge* row, unsigned s, int k,
                        std::vector<unsigned>& out) {
    walkForest(F, row, s, k, out, parent_);
}

}  // namespace tcp

void DynamicGraph::levelKTree(NodeIndex x, unsigned s, int k, std::vector<unsigned>& out) {
    treeWalker.walk(Forest[x], Edges[x].data(), s, k, out);
}

// The result lives in the shared treeWalker, so the next call overwrites it; use it up or copy it
// first.
const std::vector<unsigned>& DynamicGraph::treeOfPosition(NodeIndex x, unsigned s, int k) {
    std::vector<unsigned>& tree = treeWalker.tree;
    tree.clear();
    // A node without neighbours still has a forest of one empty list, so the
    // forest length alone does not prove that s is a position of x.
    if (s < Forest[x].size() && s < Edges[x].size()) treeWalker.walk(Forest[x], nullptr, s, k, tree);
    return tree;
}

// Pairs are (truss, position), the reverse of expandLvlK.
void DynamicGraph::expandLvlK_e(NodeIndex x, unsigned s, int k, std::vector<std::pair<int, unsigned>>& out) {
    const std::vector<unsigned>& tree = treeOfPosition(x, s, k);
    out.clear();
    out.reserve(tree.size());
    for (unsigned p : tree) out.emplace_back(Edges[x][p].truss, p);
}

void DynamicGraph::expandLvlK(NodeIndex x, NodeIndex s, int k, std::vector<std::pair<unsigned, unsigned>>& out,
                              std::vector<int>& truss) {
    const std::vector<unsigned>& tree = treeOfPosition(x, s, k);
    out.clear();
    truss.clear();
    for (unsigned p : tree) {
        out.emplace_back(p, static_cast<unsigned>(Edges[x][p].truss));
        truss.push_back(Edges[x][p].truss);
    }
}

// Each pair is (position at x, position at y) of a common neighbour, whichever list is walked.
void DynamicGraph::TriangleListingXY(NodeIndex x, NodeIndex y, std::vector<std::pair<unsigned, unsigned>>& out) {
    out.clear();
    const auto& X = NbrPos[x];
    const auto& Y = NbrPos[y];
    const bool walkX = X.size() <= Y.size();
    const auto& W = walkX ? X : Y;
    const auto& S = walkX ? Y : X;
    if (W.empty() || S.empty()) return;
    const unsigned last = S.back().first;
    const std::pair<unsigned, unsigned>* sp = S.data();
    const std::size_t end = S.size();
    std::size_t cur = 0;
    for (const auto& e : W) {
        const unsigned w = e.first;
        // Both lists ascend, so once past the searched list's last neighbour
        // nothing later can match.
        if (w > last) break;
        // The cursor never moves back, because the walked nodes ascend too.
        cur = tcp_search::advanceTo(sp, cur, end, w);
        if (cur == end) break;
        if (sp[cur].first != w) continue;
        const unsigned pos = sp[cur].second;
        ++cur;
        if (static_cast<int>(pos) < 0) continue;
        if (walkX)
            out.emplace_back(e.second, pos);
        else
            out.emplace_back(pos, e.second);
    }
}

// Appends every edge to out once, from its smaller position, including the edges that stay; only
// those of weight k or less leave the forest.
void DynamicGraph::unzipBelowLvlK(std::vector<std::vector<_WeightEdge>>& F, int k, std::vector<_WeightEdge>& out) {
    for (std::size_t i = 0; i < F.size(); ++i) {
        auto& list = F[i];
        std::size_t j = 0;
        while (j < list.size()) {
            const _WeightEdge e = list[j];
            if (e.v > i) out.push_back(e);
            if (e.weight <= k) {
                // j stays put, as the entry moved in is still unexamined. With k = 4, weights 6,
                // 4, 5, 3 become 6, 3, 5 and then 6, 5.
                list[j] = list.back();
                list.pop_back();
            } else {
                ++j;
            }
        }
    }
}

// Adds to whatever T already holds; T must cover every position in F.
void DynamicGraph::BuildUnionFromForest(std::vector<std::vector<_WeightEdge>>& F, UnionSet& T) {
    for (std::size_t i = 0; i < F.size(); ++i)
        for (const _WeightEdge& e : F[i])
            if (i < e.v) T.unite(static_cast<int>(i), static_cast<int>(e.v));
}

// An empty snapshot is filled for all edge ids and ids is ignored; afterwards only the listed ids
// are refreshed.
void DynamicGraph::flushTruss(std::vector<int>& snapshot, std::vector<unsigned>& ids) {
    if (snapshot.empty()) {
        snapshot.resize(EdgePos.size());
        for (std::size_t id = 0; id < EdgePos.size(); ++id)
            snapshot[id] = Edges[EdgePos[id].first][EdgePos[id].second].truss;
        return;
    }
    for (unsigned id : ids) snapshot[id] = Edges[EdgePos[id].first][EdgePos[id].second].truss;
}

void DynamicGraph::displayForest(NodeIndex x) {
    console::err("x = " + std::to_string(x) + "\n");
    const auto& F = Forest[x];
    for (std::size_t i = 0; i < F.size(); ++i) {
        std::string line = std::to_string(static_cast<int>(i)) + ": ";
        for (const _WeightEdge& e : F[i]) line += std::to_string(static_cast<int>(e.v)) + " ";
        console::out(line + "\n");
        console::flush();
    }
}

}  // namespace kelo
