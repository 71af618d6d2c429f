// Order-based truss maintenance; see OrderTruss.h for the model.
//
// Insertion, one level k at a time (top level first). Seeds are the edges of
// truss k whose s+ the new triangles pushed past k - 2. The sweep visits O_k
// forward, from a heap keyed by order position, only at seeds and at edges
// that share a triangle with a candidate. During the sweep every edge of
// truss k is a candidate (C), final (R: visited and rejected, or before the
// current position) or unvisited (U: after the current position); edges
// above k always count as present. For a U edge y the counter holds s*(y),
// the triangles of y whose other two edges are present, at least one of them
// a candidate, none of them before y; s+(y) + s*(y) is then exactly the
// support y could have among the edges that may still rise. For a candidate
// the counter holds that support among C, U and the higher levels.
//   - A visited edge with s+ + s* > k - 2 becomes a candidate; every triangle
//     it completes gives s* + 1 to its earliest U edge.
//   - Otherwise it is final: all that can come after it in the new order are
//     C, U and higher edges, so its new s+ is s+ + s*. The candidates of its
//     triangles lose a support; one that falls to k - 2 leaves C (cascade),
//     takes its support as s+ and goes right after the last final edge.
//   - An unvisited edge with s* = 0 has no triangle with a candidate, so
//     passing it changes nothing.
// Survivors have k - 1 triangles among survivors and higher edges, so they
// rise to k + 1; they go to the front of O_{k+1} in candidacy order, where
// their s+ is recounted (at most their old s+, so at most k - 1).
//
// Deletion runs the usual demotion cascade level by level from 3 upward and
// keeps the order alongside: a demoted edge goes to the end of O_{k-1}, its
// s+ becomes its triangles with both other edges still at k or above (below
// k - 2 by the cascade), and the earliest of those two others, when it came
// before the demoted edge in O_k, loses the triangle from its s+.
#include "truss/OrderTruss.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>

#include "io/Error.h"

namespace kelo {

namespace {

constexpr std::uint64_t kBase = std::uint64_t(1) << 61;
constexpr std::uint64_t kMaxLabel = std::numeric_limits<std::uint64_t>::max();

// visit(pe, qe) for every triangle on {u, v}: pe is the walked endpoint's
// entry for the third node w, qe the other endpoint's entry for w. The shorter
// list is walked (u's on equal lengths); walked entries below minTruss are
// skipped before the lookup, the partner's truss is the caller's to check.
template <typename Visit>
void forTriangles(const AdjGraph& g, NodeIndex u, NodeIndex v, int minTruss, Visit visit) {
    NodeIndex p = u, q = v;
    if (g.Edges[v].size() < g.Edges[u].size()) std::swap(p, q);
    const std::vector<_WeightNodeEdge>& ep = g.Edges[p];
    const std::vector<_WeightNodeEdge>& eq = g.Edges[q];
    for (const _WeightNodeEdge& ent : ep) {
        if (!isLive(ent) || ent.truss < minTruss) continue;
        const unsigned at = g.positionOf(q, ent.node);
        if (at == kNoPosition) continue;
        visit(ent, eq[at]);
    }
}

template <typename Visit>
void forEdgeTriangles(const AdjGraph& g, unsigned e, int minTruss, Visit visit) {
    const auto& p = g.EdgePos[e];
    forTriangles(g, p.first, g.Edges[p.first][p.second].node, minTruss, visit);
}

std::string edgeName(const AdjGraph& g, unsigned e) {
    const auto& p = g.EdgePos[e];
    return std::to_string(p.first) + "-" + std::to_string(g.Edges[p.first][p.second].node);
}

}  // namespace

void OrderTruss::setTruss(AdjGraph& g, unsigned e, int t) {
    const auto& p = g.EdgePos[e];
    _WeightNodeEdge& ent = g.Edges[p.first][p.second];
    ent.truss = t;
    g.Edges[ent.node][g.RevPos[p.first][p.second]].truss = t;
}

void OrderTruss::growEdges(std::size_t m) {
    if (label_.size() >= m) return;
    label_.resize(m, 0);
    prev_.resize(m, kNone);
    next_.resize(m, kNone);
    splus_.resize(m, 0);
    aux_.resize(m, 0);
}

void OrderTruss::ensureLevel(int k) {
    const std::size_t need = static_cast<std::size_t>(k) + 1;
    if (head_.size() >= need) return;
    head_.resize(need, kNone);
    tail_.resize(need, kNone);
    size_.resize(need, 0);
}

void OrderTruss::checkDegree(const AdjGraph& g, NodeIndex v) const {
    // Supports are counted in 29 bits; a support never exceeds a list length.
    if (g.Edges[v].size() + 1 > kCountMask)
        throw Error("order-based truss maintenance: node " + std::to_string(v) + " has too many neighbours");
}

void OrderTruss::requireBuilt() const {
    if (!built_) throw Error("order-based truss maintenance: the order was not built for this graph");
}

void OrderTruss::clearScratch() {
    for (unsigned e : touched_) aux_[e] = 0;
    touched_.clear();
}

// ---------------------------------------------------------------------------
// Per-level lists with labels.

void OrderTruss::relabelLevel(int k) {
    const std::size_t n = size_[static_cast<std::size_t>(k)];
    const std::uint64_t step = std::min<std::uint64_t>(gap_, (std::uint64_t(1) << 62) / (n + 1));
    std::uint64_t l = kBase;
    for (unsigned e = head_[static_cast<std::size_t>(k)]; e != kNone; e = next_[e]) {
        label_[e] = l;
        l += step;
    }
}

void OrderTruss::pushBack(int k, unsigned e) {
    const std::size_t lk = static_cast<std::size_t>(k);
    const unsigned t = tail_[lk];
    prev_[e] = t;
    next_[e] = kNone;
    ++size_[lk];
    if (t == kNone) {
        head_[lk] = tail_[lk] = e;
        label_[e] = kBase;
        return;
    }
    if (label_[t] > kMaxLabel - gap_) relabelLevel(k);
    label_[e] = label_[t] + gap_;
    next_[t] = e;
    tail_[lk] = e;
}

void OrderTruss::pushFront(int k, unsigned e) {
    const std::size_t lk = static_cast<std::size_t>(k);
    const unsigned h = head_[lk];
    prev_[e] = kNone;
    next_[e] = h;
    ++size_[lk];
    if (h == kNone) {
        head_[lk] = tail_[lk] = e;
        label_[e] = kBase;
        return;
    }
    if (label_[h] <= gap_) relabelLevel(k);
    label_[e] = label_[h] - gap_;
    prev_[h] = e;
    head_[lk] = e;
}

void OrderTruss::insertAfter(int k, unsigned x, unsigned e) {
    const unsigned nx = next_[x];
    if (nx == kNone) {
        pushBack(k, e);
        return;
    }
    if (label_[nx] - label_[x] < 2) {
        // Spread the n entries after x over a span wide enough for them and
        // the new one: the smallest run whose span exceeds 2 (n + 2)^2, which
        // keeps relabelling cheap on average. x keeps its label.
        std::uint64_t n = 0;
        unsigned y = nx;
        std::uint64_t span = 0;
        for (;;) {
            span = (y == kNone ? kMaxLabel : label_[y]) - label_[x];
            const std::uint64_t need = 2 * (n + 2) * (n + 2);
            if (span > need) break;
            if (y == kNone) {
                relabelLevel(k);
                insertAfter(k, x, e);
                return;
            }
            y = next_[y];
            ++n;
        }
        const std::uint64_t step = span / (n + 2);
        std::uint64_t l = label_[x] + step;
        for (unsigned z = nx; z != y; z = next_[z]) {
            l += step;
            label_[z] = l;
        }
    }
    label_[e] = label_[x] + (label_[nx] - label_[x]) / 2;
    prev_[e] = x;
    next_[e] = nx;
    next_[x] = e;
    prev_[nx] = e;
    ++size_[static_cast<std::size_t>(k)];
}

void OrderTruss::unlink(int k, unsigned e) {
    const std::size_t lk = static_cast<std::size_t>(k);
    const unsigned p = prev_[e], n = next_[e];
    if (p != kNone) next_[p] = n; else head_[lk] = n;
    if (n != kNone) prev_[n] = p; else tail_[lk] = p;
    --size_[lk];
    prev_[e] = next_[e] = kNone;
}

std::vector<unsigned> OrderTruss::levelOrder(int k) const {
    std::vector<unsigned> out;
    if (k < 0 || static_cast<std::size_t>(k) >= head_.size()) return out;
    for (unsigned e = head_[static_cast<std::size_t>(k)]; e != kNone; e = next_[e]) out.push_back(e);
    return out;
}

std::size_t OrderTruss::bytes() const {
    return label_.capacity() * sizeof(std::uint64_t) + prev_.capacity() * sizeof(unsigned) +
           next_.capacity() * sizeof(unsigned) + splus_.capacity() * sizeof(int) +
           aux_.capacity() * sizeof(std::uint32_t) + head_.capacity() * sizeof(unsigned) +
           tail_.capacity() * sizeof(unsigned) + size_.capacity() * sizeof(std::size_t);
}

// ---------------------------------------------------------------------------
// Build: one peeling per level, restricted to the k-truss.

OrderTruss::BuildStats OrderTruss::build(const AdjGraph& g) {
    const auto t0 = std::chrono::steady_clock::now();
    built_ = false;
    const std::size_t m = g.EdgePos.size();
    label_.assign(m, 0);
    prev_.assign(m, kNone);
    next_.assign(m, kNone);
    splus_.assign(m, 0);
    aux_.assign(m, 0);
    head_.clear();
    tail_.clear();
    size_.clear();
    touched_.clear();
    for (NodeIndex v = 0; v < g.Edges.size(); ++v) checkDegree(g, v);

    BuildStats st;
    std::vector<unsigned> byLevel;  // live ids grouped by truss, then by id
    {
        std::vector<std::size_t> start;
        auto liveTruss = [&](unsigned e) -> int {
            const auto& p = g.EdgePos[e];
            const _WeightNodeEdge& ent = g.Edges[p.first][p.second];
            return ent.id == e ? ent.truss : -1;
        };
        for (unsigned e = 0; e < m; ++e) {
            const auto& p = g.EdgePos[e];
            if (g.Edges[p.first][p.second].id != e) continue;
            const int t = liveTruss(e);
            if (t < 2)
                throw Error("edge " + edgeName(g, e) + " has truss number " + std::to_string(t) + ", below 2");
            ++st.liveEdges;
            st.maxTruss = std::max(st.maxTruss, t);
        }
        start.assign(static_cast<std::size_t>(st.maxTruss) + 2, 0);
        for (unsigned e = 0; e < m; ++e) {
            const int t = liveTruss(e);
            if (t >= 2) ++start[static_cast<std::size_t>(t) + 1];
        }
        for (std::size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
        byLevel.resize(st.liveEdges);
        for (unsigned e = 0; e < m; ++e) {
            const int t = liveTruss(e);
            if (t >= 2) byLevel[start[static_cast<std::size_t>(t)]++] = e;
        }
    }
    ensureLevel(st.maxTruss + 1);

    // Support of every edge inside the k-truss of its own level k.
    for (unsigned e : byLevel) {
        const int t = trussOf(g, e);
        int c = 0;
        forEdgeTriangles(g, e, t, [&](const _WeightNodeEdge&, const _WeightNodeEdge& qe) { c += qe.truss >= t; });
        splus_[e] = c;
    }

    // Level by level: peel the edges of truss k off the k-truss; each takes
    // its remaining support as s+. aux_ marks the placed edges.
    std::vector<unsigned>& queue = queue_;
    std::size_t at = 0;
    while (at < byLevel.size()) {
        const int k = trussOf(g, byLevel[at]);
        std::size_t end = at;
        while (end < byLevel.size() && trussOf(g, byLevel[end]) == k) ++end;
        queue.clear();
        for (std::size_t i = at; i < end; ++i)
            if (splus_[byLevel[i]] <= k - 2) queue.push_back(byLevel[i]);
        for (std::size_t qi = 0; qi < queue.size(); ++qi) {
            const unsigned e = queue[qi];
            aux_[e] = kFlagB;
            pushBack(k, e);
            forEdgeTriangles(g, e, k, [&](const _WeightNodeEdge& pe, const _WeightNodeEdge& qe) {
                if (qe.truss < k) return;
                if ((pe.truss == k && aux_[pe.id]) || (qe.truss == k && aux_[qe.id])) return;
                if (pe.truss == k && --splus_[pe.id] == k - 2) queue.push_back(pe.id);
                if (qe.truss == k && --splus_[qe.id] == k - 2) queue.push_back(qe.id);
            });
        }
        if (queue.size() != end - at) {
            for (std::size_t i = at; i < end; ++i) {
                if (!aux_[byLevel[i]])
                    throw Error("truss numbers do not fit the graph: edge " + edgeName(g, byLevel[i]) +
                                " of truss " + std::to_string(k) + " lies in the " + std::to_string(k + 1) +
                                "-truss");
            }
        }
        at = end;
    }
    std::fill(aux_.begin(), aux_.end(), 0u);
    queue.clear();
    built_ = true;
    st.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return st;
}

// ---------------------------------------------------------------------------
// Insertion.

void OrderTruss::insert(AdjGraph& g, NodeIndex a, NodeIndex b, std::vector<unsigned>& changed) {
    changed.clear();
    if (a == b || a >= g.Edges.size() || b >= g.Edges.size() || g.positionOf(a, b) != kNoPosition) return;
    requireBuilt();
    checkDegree(g, a);
    checkDegree(g, b);

    // The triangles the edge will close, and the bounds of its truss number:
    // lower = largest l with l - 2 of them inside the current l-truss, upper =
    // largest l with l - 2 of them inside the current (l - 1)-truss.
    tris_.clear();
    forTriangles(g, a, b, 0, [&](const _WeightNodeEdge& pe, const _WeightNodeEdge& qe) {
        tris_.emplace_back(pe.id, qe.id);
    });
    const int cap = static_cast<int>(tris_.size()) + 3;
    std::vector<int> cnt(static_cast<std::size_t>(cap) + 2, 0);
    for (const auto& t : tris_) {
        const int m = std::min(std::min(trussOf(g, t.first), trussOf(g, t.second)), cap);
        if (m >= 2) ++cnt[static_cast<std::size_t>(m)];
    }
    for (int j = cap - 1; j >= 0; --j) cnt[static_cast<std::size_t>(j)] += cnt[static_cast<std::size_t>(j) + 1];
    int lower = 2, upper = 2;
    for (int l = cap; l >= 2; --l)
        if (cnt[static_cast<std::size_t>(l)] >= l - 2) { lower = l; break; }
    for (int l = cap; l >= 2; --l)
        if (cnt[static_cast<std::size_t>(l) - 1] >= l - 2) { upper = l; break; }

    const unsigned id0 = g.insertEdge(a, b, lower);
    growEdges(g.EdgePos.size());
    ensureLevel(lower + 1);
    // Last in its level, the new edge is the earliest of a triangle only when
    // both other edges lie above its level: fewer than lower - 1 of them.
    pushBack(lower, id0);
    splus_[id0] = 0;
    if (lower == upper) changed.push_back(id0);

    // Each new triangle adds to the s+ of its earliest edge.
    seeds_.clear();
    for (const auto& t : tris_) {
        const int tf = trussOf(g, t.first), tg = trussOf(g, t.second);
        if (tf > lower && tg > lower) {
            ++splus_[id0];
            continue;
        }
        const unsigned x = earlier(g, t.first, t.second) ? t.first : t.second;
        const int k = std::min(tf, tg);
        if (++splus_[x] > k - 2) seeds_.emplace_back(k, x);
    }
    std::sort(seeds_.begin(), seeds_.end(),
              [](const std::pair<int, unsigned>& p, const std::pair<int, unsigned>& q) { return p.first > q.first; });
    for (std::size_t i = 0; i < seeds_.size();) {
        const int k = seeds_[i].first;
        levelSeeds_.clear();
        while (i < seeds_.size() && seeds_[i].first == k) levelSeeds_.push_back(seeds_[i++].second);
        sweepLevel(g, k, levelSeeds_, changed);
    }
}

void OrderTruss::sweepLevel(AdjGraph& g, int k, std::vector<unsigned>& seeds, std::vector<unsigned>& changed) {
    constexpr std::uint32_t kCand = kFlagA, kFinal = kFlagB, kQueued = kFlagC;
    const auto later = [this](unsigned x, unsigned y) { return label_[x] > label_[y]; };
    heap_.clear();
    cands_.clear();
    for (unsigned s : seeds) {
        setFlag(s, kQueued);
        heap_.push_back(s);
    }
    std::make_heap(heap_.begin(), heap_.end(), later);

    unsigned ptr = kNone;
    // Present: above k, a candidate, or unvisited (after the current edge).
    const auto present = [&](const _WeightNodeEdge& h) {
        if (h.truss != k) return h.truss > k;
        const std::uint32_t f = aux_[h.id];
        if (f & kCand) return true;
        return !(f & kFinal) && label_[h.id] > label_[ptr];
    };
    const auto unvisited = [&](const _WeightNodeEdge& h) { return h.truss == k && !(aux_[h.id] & kCand); };
    // The earliest unvisited edge of a present triangle, or kNone.
    const auto earliestU = [&](const _WeightNodeEdge& pe, const _WeightNodeEdge& qe) {
        const bool up = unvisited(pe), uq = unvisited(qe);
        if (up && uq) return label_[pe.id] < label_[qe.id] ? pe.id : qe.id;
        return up ? pe.id : (uq ? qe.id : kNone);
    };
    const auto loseSupport = [&](const _WeightNodeEdge& h) {
        if (h.truss != k || !(aux_[h.id] & kCand)) return;
        const std::uint32_t c = count(h.id) - 1;
        setCount(h.id, c);
        if (c == static_cast<std::uint32_t>(k - 2)) queue_.push_back(h.id);
    };

    while (!heap_.empty()) {
        std::pop_heap(heap_.begin(), heap_.end(), later);
        const unsigned x = heap_.back();
        heap_.pop_back();
        aux_[x] &= ~kQueued;
        ptr = x;
        const int sstar = static_cast<int>(count(x));
        if (sstar == 0 && splus_[x] <= k - 2) continue;  // no candidate near: passing it changes nothing
        const int total = splus_[x] + sstar;
        if (total > k - 2) {
            setFlag(x, kCand);
            setCount(x, static_cast<std::uint32_t>(total));
            cands_.push_back(x);
            forEdgeTriangles(g, x, k, [&](const _WeightNodeEdge& pe, const _WeightNodeEdge& qe) {
                if (!present(pe) || !present(qe)) return;
                const unsigned y = earliestU(pe, qe);
                if (y == kNone) return;
                setCount(y, count(y) + 1);
                if (!(aux_[y] & kQueued)) {
                    aux_[y] |= kQueued;
                    heap_.push_back(y);
                    std::push_heap(heap_.begin(), heap_.end(), later);
                }
            });
            continue;
        }
        // x stays at level k, right where it is.
        splus_[x] = total;
        setFlag(x, kFinal);
        setCount(x, 0);
        queue_.clear();
        forEdgeTriangles(g, x, k, [&](const _WeightNodeEdge& pe, const _WeightNodeEdge& qe) {
            if (!present(pe) || !present(qe)) return;
            loseSupport(pe);
            loseSupport(qe);
        });
        unsigned last = x;
        for (std::size_t qi = 0; qi < queue_.size(); ++qi) {
            const unsigned c = queue_[qi];
            splus_[c] = static_cast<int>(count(c));
            aux_[c] = kFinal;
            unlink(k, c);
            insertAfter(k, last, c);
            last = c;
            forEdgeTriangles(g, c, k, [&](const _WeightNodeEdge& pe, const _WeightNodeEdge& qe) {
                if (!present(pe) || !present(qe)) return;
                const unsigned y = earliestU(pe, qe);
                if (y != kNone) setCount(y, count(y) - 1);
                loseSupport(pe);
                loseSupport(qe);
            });
        }
    }

    std::size_t w = 0;
    for (unsigned c : cands_)
        if (aux_[c] & kCand) cands_[w++] = c;
    cands_.resize(w);
    clearScratch();
    if (cands_.empty()) return;

    ensureLevel(k + 2);
    for (unsigned c : cands_) unlink(k, c);
    for (std::size_t i = cands_.size(); i-- > 0;) pushFront(k + 1, cands_[i]);
    for (unsigned c : cands_) setTruss(g, c, k + 1);
    for (unsigned c : cands_) {
        int s = 0;
        forEdgeTriangles(g, c, k + 1, [&](const _WeightNodeEdge& pe, const _WeightNodeEdge& qe) {
            if (qe.truss <= k) return;
            s += earlier(g, c, pe.id) && earlier(g, c, qe.id);
        });
        splus_[c] = s;
        changed.push_back(c);
    }
}

// ---------------------------------------------------------------------------
// Deletion.

void OrderTruss::remove(AdjGraph& g, NodeIndex x, NodeIndex y, std::vector<unsigned>& changed) {
    changed.clear();
    if (x >= g.Edges.size() || y >= g.Edges.size()) return;
    const unsigned pos = g.positionOf(x, y);
    if (pos == kNoPosition) return;
    requireBuilt();
    const unsigned d = g.Edges[x][pos].id;
    const int t = g.Edges[x][pos].truss;
    changed.push_back(d);

    constexpr std::uint32_t kStamped = kFlagA, kCounted = kFlagB;
    if (levels_.size() < static_cast<std::size_t>(std::max(t, 0)) + 1) levels_.resize(static_cast<std::size_t>(t) + 1);
    for (int i = 0; i <= t; ++i) levels_[static_cast<std::size_t>(i)].clear();

    // The triangles of d disappear: each leaves the s+ of its earliest edge.
    // Their edges of least truss are the candidates of their levels.
    const auto seed = [&](unsigned e, int lv) {
        if (aux_[e] & kStamped) return;
        setFlag(e, kStamped);
        levels_[static_cast<std::size_t>(lv)].push_back(e);
    };
    forTriangles(g, x, y, 0, [&](const _WeightNodeEdge& pe, const _WeightNodeEdge& qe) {
        const unsigned m = earlier(g, pe.id, qe.id) ? pe.id : qe.id;
        if (earlier(g, m, d)) --splus_[m];
        const int lv = std::min(pe.truss, qe.truss);
        if (lv > t) return;
        if (pe.truss == lv) seed(pe.id, lv);
        if (qe.truss == lv) seed(qe.id, lv);
    });
    unlink(t, d);
    g.deleteEdge(x, y);

    for (int i = 3; i <= t; ++i) {
        std::vector<unsigned>& cur = levels_[static_cast<std::size_t>(i)];
        queue_.clear();
        std::size_t taken = 0;
        // A broken triangle's truss-i edge loses one support if it was
        // already counted, and becomes a candidate if it is not one yet.
        const auto broken = [&](unsigned f) {
            if (aux_[f] & kCounted) {
                const std::uint32_t c = count(f) - 1;
                setCount(f, c);
                if (static_cast<int>(c) == i - 3) queue_.push_back(f);
            }
            if (!(aux_[f] & kStamped)) {
                setFlag(f, kStamped);
                cur.push_back(f);
            }
        };
        for (std::size_t ci = 0; ci < cur.size(); ++ci) {
            const unsigned e = cur[ci];
            std::uint32_t s = 0;
            forEdgeTriangles(g, e, i, [&](const _WeightNodeEdge&, const _WeightNodeEdge& qe) { s += qe.truss >= i; });
            setCount(e, s);
            if (static_cast<int>(s) < i - 2) queue_.push_back(e);
            setFlag(e, kCounted);

            while (taken < queue_.size()) {
                const unsigned h = queue_[taken++];
                setTruss(g, h, i - 1);
                changed.push_back(h);
                aux_[h] &= ~kCounted;
                int after = 0;
                forEdgeTriangles(g, h, i, [&](const _WeightNodeEdge& pe, const _WeightNodeEdge& qe) {
                    if (qe.truss < i) return;
                    ++after;
                    // The earlier of the two others, when it is in O_i before
                    // h, stops having h after it.
                    unsigned mm = kNone;
                    if (pe.truss == i && qe.truss == i) mm = label_[pe.id] < label_[qe.id] ? pe.id : qe.id;
                    else if (pe.truss == i) mm = pe.id;
                    else if (qe.truss == i) mm = qe.id;
                    if (mm != kNone && label_[mm] < label_[h]) --splus_[mm];
                    if (pe.truss == i) broken(pe.id);
                    if (qe.truss == i) broken(qe.id);
                });
                splus_[h] = after;
                unlink(i, h);
                pushBack(i - 1, h);
            }
        }
    }
    clearScratch();
}

}  // namespace kelo
