// The merge tree of the TCP index's links (TrussSummary.h) and the queries
// answered from it.
//
// Why a subtree is a community: a Kruskal pass takes the links heaviest
// first, so after it has taken every link of weight >= k its components are
// those of the links of weight >= k. The inner vertex made (or grown) by a
// merge at weight w holds the component that merge made, and the components
// at level k are the subtrees of the highest vertices of weight >= k. Each
// node's forest joins its positions at every level as all the triangles
// through the node do, so these components are the communities. A leaf whose
// parent is lighter than k is an edge in no level-k triangle: a community by
// itself when its truss is >= k.
#include "tcp/TrussSummary.h"

#include <omp.h>

#include <algorithm>
#include <numeric>
#include <string>

#include "io/Error.h"
#include "par/Threads.h"

namespace kelo {

TrussSummary::TrussSummary(const DynamicGraph& g) : g_(g) {
    const std::size_t n = g.Edges.size();
    std::uint64_t idBound = 0;
    for (std::size_t x = 0; x < n; ++x)
        for (const _WeightNodeEdge& e : g.Edges[x])
            if (e.id != kTombstone) idBound = std::max<std::uint64_t>(idBound, std::uint64_t{e.id} + 1);
    // Leaves and inner vertices share one numbering during the build.
    if (idBound >= (std::uint64_t{1} << 31))
        throw Error("TCP index too large for the community summary: edge ids up to " + std::to_string(idBound));
    const std::uint32_t E = static_cast<std::uint32_t>(idBound);

    std::vector<std::pair<NodeIndex, NodeIndex>> endsById(E);
    std::vector<char> live(E, 0);
    for (std::size_t x = 0; x < n; ++x)
        for (const _WeightNodeEdge& e : g.Edges[x])
            if (e.id != kTombstone && e.node > x) {
                endsById[e.id] = {static_cast<NodeIndex>(x), e.node};
                live[e.id] = 1;
            }

    // The links, each once (from its smaller position), bucketed by weight,
    // heaviest first, in node order inside a bucket whatever the thread
    // count. Blocks of nodes are counted, then scattered, on the threads. A
    // weight below 2 is never reached by a query.
    const int threads = par::threadsFor(n, 4096);
    const std::size_t blocks = threads > 1 ? 16 * static_cast<std::size_t>(threads) : 1;
    auto forEachLink = [&g, n, blocks](std::size_t block, auto&& take) {
        const std::size_t end = std::min(n * (block + 1) / blocks, g.Forest.size());
        for (std::size_t x = n * block / blocks; x < end; ++x) {
            const auto& row = g.Edges[x];
            const auto& F = g.Forest[x];
            const std::size_t lists = std::min(F.size(), row.size());
            for (std::size_t p = 0; p < lists; ++p) {
                const std::uint32_t a = row[p].id;
                if (a == kTombstone) continue;
                for (const _WeightEdge& en : F[p]) {
                    if (en.v <= p || en.v >= row.size() || en.weight < 2) continue;
                    const std::uint32_t b = row[en.v].id;
                    if (b != kTombstone) take(a, b, en.weight);
                }
            }
        }
    };
    auto onBlocks = [threads, blocks](auto&& body) {
        if (threads == 1) {
            body(std::size_t{0});
            return;
        }
        par::FirstError error;
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
        for (std::size_t b = 0; b < blocks; ++b) error.guard([&] { body(b); });
        error.rethrow();
    };
    std::vector<std::vector<std::uint64_t>> at(blocks);  // by block and weight: count, then next slot
    onBlocks([&](std::size_t b) {
        std::vector<std::uint64_t>& count = at[b];
        forEachLink(b, [&count](std::uint32_t, std::uint32_t, int w) {
            if (count.size() <= static_cast<std::size_t>(w)) count.resize(static_cast<std::size_t>(w) + 1, 0);
            ++count[static_cast<std::size_t>(w)];
        });
    });
    std::size_t weights = 0;
    for (const auto& count : at) weights = std::max(weights, count.size());
    std::vector<std::uint64_t> bucket(weights), bucketEnd(weights);  // first link of each weight, one past its last
    std::uint64_t links = 0;
    for (std::size_t w = weights; w-- > 0;) {
        bucket[w] = links;
        for (auto& count : at) {
            const std::uint64_t c = w < count.size() ? count[w] : 0;
            if (w < count.size()) count[w] = links;
            links += c;
        }
        bucketEnd[w] = links;
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> link(links);
    onBlocks([&](std::size_t b) {
        std::vector<std::uint64_t>& next = at[b];
        forEachLink(b, [&next, &link](std::uint32_t x, std::uint32_t y, int w) {
            link[next[static_cast<std::size_t>(w)]++] = {x, y};
        });
    });
    std::vector<std::vector<std::uint64_t>>().swap(at);

    // Kruskal over the edges. top[r]: the tree vertex of the component of
    // root r. Tree vertices: leaf = edge id, inner vertex i = E + i. Each
    // vertex knows only its parent (up); an inner vertex folded into another
    // of its weight forwards to it, and its children follow the forward when
    // the tree is laid out, so a fold costs one write.
    std::vector<std::uint32_t> uf(E), top(E);
    std::vector<std::uint8_t> rank(E, 0);
    std::iota(uf.begin(), uf.end(), 0u);
    std::iota(top.begin(), top.end(), 0u);
    std::vector<int> weight;
    std::vector<std::uint32_t> forward;
    std::vector<std::uint32_t> up(E, kNone);
    auto find = [&uf](std::uint32_t a) {
        while (uf[a] != a) {
            uf[a] = uf[uf[a]];
            a = uf[a];
        }
        return a;
    };
    constexpr std::uint64_t kAhead = 16;  // links whose ends are fetched ahead: the finds jump at random
    for (std::size_t w = bucket.size(); w-- > 0;) {
        const int wt = static_cast<int>(w);
        for (std::uint64_t i = bucket[w]; i < bucketEnd[w]; ++i) {
            if (i + kAhead < links) {
                __builtin_prefetch(&uf[link[i + kAhead].first]);
                __builtin_prefetch(&uf[link[i + kAhead].second]);
            }
            const std::uint32_t ra = find(link[i].first), rb = find(link[i].second);
            if (ra == rb) continue;
            const std::uint32_t A = top[ra], B = top[rb];
            const bool foldA = A >= E && weight[A - E] == wt, foldB = B >= E && weight[B - E] == wt;
            std::uint32_t merged;
            if (foldA && foldB) {  // two vertices of this weight become one
                forward[B - E] = A;
                merged = A;
            } else if (foldA) {
                up[B] = A;
                merged = A;
            } else if (foldB) {
                up[A] = B;
                merged = B;
            } else {
                merged = E + static_cast<std::uint32_t>(weight.size());
                weight.push_back(wt);
                forward.push_back(kNone);
                up.push_back(kNone);
                up[A] = merged;
                up[B] = merged;
            }
            std::uint32_t root = ra;
            if (rank[ra] < rank[rb]) {
                uf[ra] = rb;
                root = rb;
            } else {
                if (rank[ra] == rank[rb]) ++rank[ra];
                uf[rb] = ra;
            }
            top[root] = merged;
        }
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>>().swap(link);
    std::vector<std::uint8_t>().swap(rank);
    std::vector<std::uint32_t>().swap(uf);
    std::vector<std::uint32_t>().swap(top);

    // The parent of a vertex once the folds are followed (an inner vertex,
    // E + i, or kNone).
    auto resolve = [&forward, E](std::uint32_t p) {
        if (p == kNone) return p;
        std::uint32_t r = p;
        while (forward[r - E] != kNone) r = forward[r - E];
        while (forward[p - E] != kNone) {  // shorten the chain for the next one
            const std::uint32_t nx = forward[p - E];
            forward[p - E] = r;
            p = nx;
        }
        return r;
    };
    // Layout: a vertex's leaves form one run, its own leaf children first,
    // then the runs of its inner children; roots one after the other, the
    // single edges last. Inner vertices are laid out lightest first, so a
    // parent before its children (weights fall from child to parent), and
    // numbered in that order.
    const std::uint32_t made = static_cast<std::uint32_t>(weight.size());
    std::vector<std::uint32_t> byWeight;
    for (std::uint32_t i = 0; i < made; ++i)
        if (forward[i] == kNone) byWeight.push_back(i);
    std::stable_sort(byWeight.begin(), byWeight.end(),
                     [&weight](std::uint32_t a, std::uint32_t b) { return weight[a] < weight[b]; });
    std::vector<std::uint32_t> number(made, kNone), parentOf(made, kNone);
    std::vector<std::uint64_t> leaves(made, 0), size(made, 0);  // own leaf children, whole run
    for (std::uint32_t r = 0; r < byWeight.size(); ++r) number[byWeight[r]] = r;
    for (std::uint32_t i : byWeight) parentOf[i] = resolve(up[E + i]);
    for (std::uint32_t id = 0; id < E; ++id) {
        if (!live[id]) continue;
        up[id] = resolve(up[id]);
        if (up[id] != kNone) ++leaves[up[id] - E];
    }
    for (std::size_t r = byWeight.size(); r-- > 0;) {  // children first
        const std::uint32_t i = byWeight[r];
        size[i] += leaves[i];
        if (parentOf[i] != kNone) size[parentOf[i] - E] += size[i];
    }
    inner_.resize(byWeight.size());
    std::vector<std::uint64_t> leafNext(made), innerNext(made);  // where the next child of each goes
    std::uint64_t rootNext = 0;
    for (std::uint32_t i : byWeight) {
        std::uint64_t lo;
        if (parentOf[i] == kNone) {
            lo = rootNext;
            rootNext += size[i];
        } else {
            lo = innerNext[parentOf[i] - E];
            innerNext[parentOf[i] - E] += size[i];
        }
        leafNext[i] = lo;
        innerNext[i] = lo + leaves[i];
        inner_[number[i]] = Inner{parentOf[i] == kNone ? kNone : number[parentOf[i] - E], weight[i],
                                  static_cast<std::uint32_t>(lo), static_cast<std::uint32_t>(lo + size[i])};
    }
    leafParent_.assign(E, kNone);
    leafAt_.assign(E, kNone);
    std::uint64_t liveCount = 0;
    for (char c : live) liveCount += c ? 1 : 0;
    ends_.resize(liveCount);
    order_.resize(liveCount);
    for (std::uint32_t id = 0; id < E; ++id) {
        if (!live[id]) continue;
        const std::uint32_t p = up[id];
        const std::uint64_t at = p == kNone ? rootNext++ : leafNext[p - E]++;
        order_[at] = id;
        ends_[at] = endsById[id];
        leafAt_[id] = static_cast<std::uint32_t>(at);
        leafParent_[id] = p == kNone ? kNone : number[p - E];
    }
    inner_.shrink_to_fit();
}

std::size_t TrussSummary::bytes() const {
    return inner_.capacity() * sizeof(Inner) + (leafParent_.capacity() + leafAt_.capacity() + order_.capacity()) * 4 +
           ends_.capacity() * sizeof(ends_[0]);
}

void TrussSummary::query(NodeIndex q, int k, Scratch& sc, Answer& a) const {
    a.clear();
    if (q >= g_.Edges.size()) return;
    const std::size_t words = (inner_.size() + 63) / 64;
    if (sc.mark.size() < words) sc.mark.resize(words, 0);
    std::uint64_t* M = sc.mark.data();
    auto marked = [M](std::uint32_t v) -> bool { return (M[v >> 6] >> (v & 63)) & 1u; };
    const Inner* I = inner_.data();
    auto emit = [&](std::uint32_t lo, std::uint32_t hi) {
        a.ends.insert(a.ends.end(), ends_.begin() + lo, ends_.begin() + hi);
        if (a.withIds) a.ids.insert(a.ids.end(), order_.begin() + lo, order_.begin() + hi);
    };
    for (const _WeightNodeEdge& seed : g_.Edges[q]) {
        if (seed.id == kTombstone || seed.truss < k || seed.id >= leafAt_.size()) continue;
        const std::uint32_t at = leafAt_[seed.id];
        std::uint32_t v = leafParent_[seed.id];
        std::uint32_t lo = at, hi = at + 1;
        if (v != kNone && I[v].weight >= k) {
            // Climb to the highest vertex of weight >= k, unless a vertex on
            // the way was passed by an earlier seed: then the community is
            // already answered.
            bool answered = false;
            sc.path.clear();
            for (;;) {
                if (marked(v)) {
                    answered = true;
                    break;
                }
                sc.path.push_back(v);
                const std::uint32_t up = I[v].parent;
                if (up == kNone || I[up].weight < k) break;
                v = up;
            }
            for (std::uint32_t p : sc.path) {
                std::uint64_t& word = M[p >> 6];
                if (word == 0) sc.dirty.push_back(p >> 6);
                word |= std::uint64_t{1} << (p & 63);
            }
            if (answered) continue;
            lo = I[v].lo;
            hi = I[v].hi;
        }
        emit(at, at + 1);
        emit(lo, at);
        emit(at + 1, hi);
        a.cut.push_back(a.ends.size());
    }
    for (std::uint32_t word : sc.dirty) M[word] = 0;
    sc.dirty.clear();
}

}  // namespace kelo
