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
// rise to k + 1; they go to the front of O_{k+1} in candidacy order. There
// their s+ counts the triangles, recorded when they became candidates, whose
// level-k partners were unvisited then and rose too, plus those with both
// partners above k: at most their old s+, so at most k - 1.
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
#include <memory>
#include <new>
#include <string>

#include <omp.h>

#include "io/Error.h"
#include "par/Region.h"
#include "par/Threads.h"

namespace kelo {

namespace {

// Labels are 32 bits; a relabelled level spreads over the middle half.
constexpr std::uint64_t kBase = std::uint64_t(1) << 30;
constexpr std::uint64_t kMaxLabel = std::numeric_limits<std::uint32_t>::max();

std::string edgeName(const AdjGraph& g, unsigned e) {
    const auto& p = g.EdgePos[e];
    return std::to_string(p.first) + "-" + std::to_string(g.Edges[p.first][p.second].node);
}

}  // namespace

// ---------------------------------------------------------------------------
// Triangle walks.

OrderTruss::Range OrderTruss::filtered(const AdjGraph& g, NodeIndex v, int level) {
    // A list built a little below the level still serves (a superset).
    if (listGen_[v] != filterGen_ || lists_[v].level > level || level > lists_[v].level + kFilterReuse) {
        const std::size_t off = pool_f_.size();
        const std::vector<_WeightNodeEdge>& ev = g.Edges[v];
        pool_f_.resize(off + ev.size());
        unsigned* out = pool_f_.data() + off;
        unsigned c = 0;
        for (std::size_t j = 0; j < ev.size(); ++j) {
            out[c] = static_cast<unsigned>(j);
            c += isLive(ev[j]) && ev[j].truss >= level;
        }
        pool_f_.resize(off + c);
        lists_[v] = Range{off, c, level};
        listGen_[v] = filterGen_;
    }
    return lists_[v];
}

void OrderTruss::startFilter(const AdjGraph& g, int level) {
    filterLevel_ = level;
    pool_f_.clear();
    if (listGen_.size() < g.Edges.size()) {
        listGen_.resize(g.Edges.size(), 0);
        lists_.resize(g.Edges.size());
    }
    if (++filterGen_ == 0) {  // wrapped: no old list may match again
        std::fill(listGen_.begin(), listGen_.end(), 0u);
        filterGen_ = 1;
    }
}

template <typename Visit>
void OrderTruss::forTriangles(const AdjGraph& g, NodeIndex u, NodeIndex v, int minTruss, Visit visit) {
    NodeIndex p = u, q = v;
    if (g.Edges[v].size() < g.Edges[u].size()) std::swap(p, q);
    const std::vector<_WeightNodeEdge>& ep = g.Edges[p];
    const std::vector<_WeightNodeEdge>& eq = g.Edges[q];
    // Inside a level's work each list is filtered once to its entries of
    // truss >= the level (in list order, so walks meet triangles in the same
    // order); truss numbers only fall there, and callers check them.
    const bool useFilter = filterLevel_ >= 0 && minTruss >= filterLevel_ && minTruss > 2;
    Range rp{0, 0, 0}, rq{0, 0, 0};
    if (useFilter) {
        if (pool_f_.size() + ep.size() + eq.size() > filterLimit_) startFilter(g, filterLevel_);
        rp = filtered(g, p, minTruss);
        rq = filtered(g, q, minTruss);
    }
    const std::size_t walkLen = useFilter ? rp.len : ep.size();
    const std::size_t lookLen = useFilter ? rq.len : eq.size();
    // A dense mark of q's neighbours pays once the walks against q (the last
    // two nodes looked up are remembered) add up to an eighth of its list;
    // until then, binary search.
    if (!(q == stamped_ && minTruss >= stampLevel_)) {
        std::size_t acc = walkLen;
        int slot = recentQ_[0] == q ? 0 : (recentQ_[1] == q ? 1 : -1);
        if (slot < 0) {
            slot = recentNext_;
            recentNext_ ^= 1;
            recentQ_[slot] = q;
            recentWalk_[slot] = 0;
        }
        acc += recentWalk_[slot];
        recentWalk_[slot] = acc;
        if (lookLen <= kStampRatio * acc) {
            if (useFilter) stampFiltered(g, q, rq); else stamp(g, q, minTruss);
        }
    }
    const bool stamped = q == stamped_ && minTruss >= stampLevel_;
    const std::uint64_t cur = static_cast<std::uint64_t>(stampGen_) << 32;
    auto one = [&](const _WeightNodeEdge& ent) {
        if (!isLive(ent) || ent.truss < minTruss) return;
        if (stamped) {
            const std::uint64_t mk = mark_[ent.node];
            if ((mk & ~std::uint64_t(0xFFFFFFFFu)) != cur) return;
            const _WeightNodeEdge& other = eq[static_cast<std::uint32_t>(mk)];
            if (isLive(other)) visit(ent, other);
            return;
        }
        const unsigned at = g.positionOf(q, ent.node);
        if (at != kNoPosition) visit(ent, eq[at]);
    };
    if (useFilter) {
        const unsigned* pos = pool_f_.data() + rp.off;
        for (unsigned i = 0; i < rp.len; ++i) one(ep[pos[i]]);
    } else {
        for (const _WeightNodeEdge& ent : ep) one(ent);
    }
}

template <typename Visit>
void OrderTruss::forEdgeTriangles(const AdjGraph& g, unsigned e, int minTruss, Visit visit) {
    const auto& p = g.EdgePos[e];
    forTriangles(g, p.first, g.Edges[p.first][p.second].node, minTruss, visit);
}

std::uint64_t OrderTruss::nextStampGen(const AdjGraph& g) {
    if (mark_.size() < g.Edges.size()) mark_.resize(g.Edges.size(), 0);
    if (++stampGen_ == 0) {  // wrapped: no old mark may match again
        std::fill(mark_.begin(), mark_.end(), 0);
        stampGen_ = 1;
    }
    return static_cast<std::uint64_t>(stampGen_) << 32;
}

void OrderTruss::stamp(const AdjGraph& g, NodeIndex q, int minTruss) {
    const std::uint64_t cur = nextStampGen(g);
    const std::vector<_WeightNodeEdge>& eq = g.Edges[q];
    for (std::size_t j = 0; j < eq.size(); ++j)
        if (isLive(eq[j]) && eq[j].truss >= minTruss) mark_[eq[j].node] = cur | j;
    stamped_ = q;
    stampLevel_ = minTruss;
}

void OrderTruss::stampFiltered(const AdjGraph& g, NodeIndex q, Range rq) {
    const std::uint64_t cur = nextStampGen(g);
    const std::vector<_WeightNodeEdge>& eq = g.Edges[q];
    const unsigned* pos = pool_f_.data() + rq.off;
    for (unsigned i = 0; i < rq.len; ++i) mark_[eq[pos[i]].node] = cur | pos[i];
    stamped_ = q;
    stampLevel_ = rq.level;
}

// ---------------------------------------------------------------------------
// Entry lists sorted by truss.

OrderTruss::Walker::Mark OrderTruss::Walker::nextGen(std::size_t nodes) {
    if (mark.size() < nodes) mark.resize(nodes, 0);
    if (++gen == kGenEnd) {  // wrapped: no old mark may match again
        std::fill(mark.begin(), mark.end(), 0);
        gen = 1;
    }
    return gen << kGenShift;
}

std::uint32_t OrderTruss::Walker::nextNear(std::size_t nodes, std::size_t len, unsigned minPos, std::uint32_t cap) {
    if (near.size() < nodes) near.resize(nodes, 0);
    if (len > (std::size_t(1) << nearPos)) {
        // Twice the room the list needs, so that it may grow a while.
        unsigned bits = minPos;
        while ((std::size_t(1) << bits) < 2 * len) ++bits;
        nearPos = std::min(bits, kNearMaxPos);
        std::fill(near.begin(), near.end(), 0u);
        nearGen = 0;
    }
    std::uint32_t end = std::uint32_t(1) << (31 - nearPos);
    if (cap) end = std::min(end, cap + 1);
    if (++nearGen == end) {  // wrapped: no old mark may match again
        std::fill(near.begin(), near.end(), 0u);
        nearGen = 1;
    }
    return nearGen << (nearPos + 1);
}

unsigned OrderTruss::prefixLen(NodeIndex v, int minTruss) const {
    const std::size_t len = sortedLen(v);
    if (minTruss <= 2 || len == 0) return static_cast<unsigned>(len);
    const unsigned i = blockIndex(v, minTruss - 1);
    return i ? blocks_[blockList_[v].off + i - 1].end : 0;
}

unsigned OrderTruss::prefixOf(NodeIndex v, int minTruss) const {
    if (minTruss <= 2) return sortedLen(v);
    return prefixLen(v, minTruss);
}

std::vector<OrderTruss::DeadEnd> OrderTruss::deadEnds(const AdjGraph& g, const std::vector<unsigned>& deleted) {
    std::vector<DeadEnd> dead;
    dead.reserve(2 * deleted.size());
    for (const unsigned e : deleted) {
        const auto& p = g.EdgePos[e];
        dead.push_back(DeadEnd{p.first, p.second, e});
        dead.push_back(DeadEnd{g.Edges[p.first][p.second].node, g.RevPos[p.first][p.second], e});
    }
    std::sort(dead.begin(), dead.end(), [](const DeadEnd& x, const DeadEnd& y) { return x.v < y.v || (x.v == y.v && x.pos < y.pos); });
    return dead;
}

unsigned OrderTruss::deadId(const std::vector<DeadEnd>& dead, NodeIndex v, std::uint32_t pos) {
    const auto it = std::lower_bound(dead.begin(), dead.end(), DeadEnd{v, pos, 0}, [](const DeadEnd& x, const DeadEnd& y) {
        return x.v < y.v || (x.v == y.v && x.pos < y.pos);
    });
    if (it == dead.end() || it->v != v || it->pos != pos)
        throw Error("order-based truss maintenance: node " + std::to_string(v) + " lists a deleted edge of no id");
    return it->id;
}

void OrderTruss::buildSorted(const AdjGraph& g, int threads) {
    const std::size_t n = g.Edges.size();
    sorted_.assign(n, SortedList{0, 0, 0});
    std::vector<BlockList>().swap(blockList_);
    std::vector<Block>().swap(blocks_);
    std::vector<std::vector<Sorted>>().swap(spill_);
    std::uint64_t total = 0;
    for (std::size_t v = 0; v < n; ++v) {
        // Room for insertions in proportion to the degree, as they land.
        const std::size_t d = g.Edges[v].size(), cap = d + 2 + d / 32;
        sorted_[v] = SortedList{total, static_cast<std::uint32_t>(d), static_cast<std::uint32_t>(cap)};
        total += cap;
    }
    std::vector<Sorted>().swap(flat_);
    flat_.resize(total);
    par::FirstError error;
    par::forDynamic(threads, std::size_t(0), n, 256, [&](std::size_t v) {
        error.guard([&] {
            Sorted* s = flat_.data() + sorted_[v].off;
            const std::vector<_WeightNodeEdge>& ev = g.Edges[v];
            for (std::size_t i = 0; i < ev.size(); ++i)
                s[i] = Sorted{isLive(ev[i]) ? ev[i].node : static_cast<NodeIndex>(v), static_cast<std::uint32_t>(i)};
            // By position inside a block (stably): sorting by id here took a
            // third longer, and the ids mostly follow the positions.
            std::stable_sort(s, s + ev.size(), [&ev](const Sorted& x, const Sorted& y) { return ev[x.id].truss > ev[y.id].truss; });
        });
    });
    error.rethrow();
}

void OrderTruss::finishSorted(const AdjGraph& g, int threads, const std::vector<DeadEnd>& dead) {
    const std::size_t n = sorted_.size();
    blockList_.assign(n, BlockList{0, 0, 0});
    const auto blocksOf = [&](NodeIndex v, Block* out) {
        const Sorted* s = entries(v);
        const _WeightNodeEdge* ev = g.Edges[v].data();
        const unsigned len = sortedLen(v);
        std::uint32_t c = 0;
        for (unsigned i = 0; i < len; ++i) {
            const int t = ev[s[i].id].truss;
            if (i + 1 < len && ev[s[i + 1].id].truss == t) continue;
            if (out) out[c] = Block{static_cast<std::uint32_t>(t), i + 1};
            ++c;
        }
        return c;
    };
    par::forDynamic(threads, std::size_t(0), n, 256, [&](std::size_t v) {
        blockList_[v].len = blocksOf(static_cast<NodeIndex>(v), nullptr);
    });
    std::uint64_t total = 0;
    for (BlockList& l : blockList_) {
        // Room for a level or two that the insertions open.
        l.off = total;
        l.cap = l.len + 2;
        total += l.cap;
    }
    blocks_.reserve(total + total / 16);
    blocks_.resize(total);
    // Then the positions become ids, in id order inside each block.
    par::FirstError error;
    par::forDynamic(threads, std::size_t(0), n, 256, [&](std::size_t vi) {
        error.guard([&] {
            const NodeIndex v = static_cast<NodeIndex>(vi);
            Block* const b = blocks_.data() + blockList_[v].off;
            blocksOf(v, b);
            Sorted* s = entries(v);
            const _WeightNodeEdge* ev = g.Edges[v].data();
            for (unsigned bi = 0, from = 0; bi < blockList_[v].len; from = b[bi++].end) {
                const unsigned to = b[bi].end;
                bool ascending = true;
                for (unsigned i = from; i < to; ++i) {
                    const std::uint32_t at = s[i].id;
                    s[i].id = isLive(ev[at]) ? ev[at].id : deadId(dead, v, at);
                    ascending = ascending && (i == from || s[i - 1].id < s[i].id);
                }
                if (!ascending)
                    std::sort(s + from, s + to, [](const Sorted& x, const Sorted& y) { return x.id < y.id; });
            }
        });
    });
    error.rethrow();
}

void OrderTruss::insertBlock(NodeIndex v, unsigned i, int t, std::uint32_t end) {
    BlockList& l = blockList_[v];
    if (l.len == l.cap) {
        // Full: the node's blocks move to the end of the array.
        const std::uint32_t cap = l.len + l.len / 2 + 2;
        const std::size_t off = blocks_.size();
        if (off + cap > blocks_.capacity()) blocks_.reserve(off + cap + off / 16);
        blocks_.resize(off + cap);
        std::copy(blocks_.begin() + static_cast<std::ptrdiff_t>(l.off),
                  blocks_.begin() + static_cast<std::ptrdiff_t>(l.off + l.len), blocks_.begin() + static_cast<std::ptrdiff_t>(off));
        l.off = off;
        l.cap = cap;
    }
    Block* b = blocks_.data() + l.off;
    std::copy_backward(b + i, b + l.len, b + l.len + 1);
    b[i] = Block{static_cast<std::uint32_t>(t), end};
    ++l.len;
}

void OrderTruss::eraseBlock(NodeIndex v, unsigned i) {
    BlockList& l = blockList_[v];
    Block* b = blocks_.data() + l.off;
    std::copy(b + i + 1, b + l.len, b + i);
    --l.len;
}

unsigned OrderTruss::findInBlock(NodeIndex v, unsigned i, unsigned id) const {
    const Block* b = blocks_.data() + blockList_[v].off;
    const Sorted* s = entries(v);
    unsigned lo = i ? b[i - 1].end : 0, hi = b[i].end;
    while (lo < hi) {
        const unsigned mid = (lo + hi) / 2;
        if (s[mid].id < id) lo = mid + 1; else hi = mid;
    }
    return lo;
}

// v's entry of edge id has truss `from` and is about to get to = from +- 1
// (the caller sets it in the graph after both ends): it moves from its block
// to the neighbouring one, at its place by id there; the entries between
// shift by one, and the blocks' counts follow.
void OrderTruss::stepSorted(NodeIndex v, unsigned id, int from, int to) {
    Sorted* s = entries(v);
    unsigned i = blockIndex(v, from);
    const std::uint32_t lo = i ? blocks_[blockList_[v].off + i - 1].end : 0, hi = blocks_[blockList_[v].off + i].end;
    const unsigned at = findInBlock(v, i, id);
    const Sorted moved = s[at];
    if (to > from) {
        const bool has = i > 0 && static_cast<int>(blocks_[blockList_[v].off + i - 1].truss) == to;
        const unsigned dest = has ? findInBlock(v, i - 1, id) : lo;
        std::copy_backward(s + dest, s + at, s + at + 1);
        s[dest] = moved;
        if (has) {
            ++blocks_[blockList_[v].off + i - 1].end;
        } else {
            insertBlock(v, i, to, lo + 1);
            ++i;
        }
        const Block* b = blocks_.data() + blockList_[v].off;
        if (b[i].end == b[i - 1].end) eraseBlock(v, i);
    } else {
        const bool has = i + 1 < blockList_[v].len && static_cast<int>(blocks_[blockList_[v].off + i + 1].truss) == to;
        const unsigned dest = has ? findInBlock(v, i + 1, id) : hi;
        std::copy(s + at + 1, s + dest, s + at);
        s[dest - 1] = moved;
        --blocks_[blockList_[v].off + i].end;
        if (!has) insertBlock(v, i + 1, to, hi);
        const Block* b = blocks_.data() + blockList_[v].off;
        if (b[i].end == (i ? b[i - 1].end : 0)) eraseBlock(v, i);
    }
}

// A new edge's entries were appended to both lists; its id is the largest:
// each goes last in its block.
void OrderTruss::addSorted(const AdjGraph& g, unsigned id) {
    const auto& p = g.EdgePos[id];
    const NodeIndex x = p.first, y = g.Edges[x][p.second].node;
    const unsigned at[2] = {p.second, g.RevPos[x][p.second]};
    const NodeIndex ends[2] = {x, y};
    for (int side = 0; side < 2; ++side) {
        const NodeIndex v = ends[side];
        if (v >= sorted_.size()) sorted_.resize(static_cast<std::size_t>(v) + 1, SortedList{0, 0, 0});
        SortedList& l = sorted_[v];
        if (l.len == l.cap) {
            // Full: the list moves to (or grows in) a vector of its own.
            const std::uint32_t cap = l.len + l.len / 8 + 4;
            if (l.off & kSpilled) {
                spill_[l.off & ~kSpilled].resize(cap);
            } else {
                const Sorted* from = flat_.data() + l.off;
                std::vector<Sorted> own(cap);
                std::copy(from, from + l.len, own.begin());
                l.off = kSpilled | spill_.size();
                spill_.push_back(std::move(own));
            }
            l.cap = cap;
        }
        const int t = g.Edges[v][at[side]].truss;
        if (v >= blockList_.size()) blockList_.resize(static_cast<std::size_t>(v) + 1, BlockList{0, 0, 0});
        const unsigned j = blockIndex(v, t);
        const BlockList& bl = blockList_[v];
        const bool has = j < bl.len && static_cast<int>(blocks_[bl.off + j].truss) == t;
        const std::uint32_t lo = has ? blocks_[bl.off + j].end : (j ? blocks_[bl.off + j - 1].end : 0);
        Sorted* s = entries(v);
        std::copy_backward(s + lo, s + l.len, s + l.len + 1);
        s[lo] = Sorted{ends[1 - side], id};
        ++l.len;
        // Its block and every block below hold one more.
        for (unsigned r = j; r < bl.len; ++r) ++blocks_[bl.off + r].end;
        if (!has) insertBlock(v, j, t, lo + 1);
    }
}

// The edge is being deleted: its entries stay in their blocks, named after
// their own node, so that no mark of a live edge to the same neighbour is
// ever overwritten by them (the walks skip them as tombstones).
void OrderTruss::dropSorted(const AdjGraph& g, unsigned id) {
    const auto& p = g.EdgePos[id];
    const NodeIndex x = p.first;
    const _WeightNodeEdge& ent = g.Edges[x][p.second];
    const NodeIndex y = ent.node;
    entries(x)[findInBlock(x, blockIndex(x, ent.truss), id)].node = x;
    entries(y)[findInBlock(y, blockIndex(y, ent.truss), id)].node = y;
}

void OrderTruss::stampSorted(const AdjGraph& g, Walker& w, NodeIndex q, unsigned len, int minTruss) const {
    // A deleted edge's entry marks q itself, which no walk against q reads
    // as a live triangle (its entry is a tombstone).
    const std::uint32_t cur = w.nextNear(g.Edges.size(), g.Edges[q].size(), nearMinPos_, nearGenCap_);
    const Sorted* s = entries(q);
    std::uint32_t* mark = w.near.data();
    // The list is read from the shared cache more often than not, and is
    // too short for the hardware to run ahead far enough: its lines are
    // asked for first (a hub's long list streams well on its own, and all
    // of it would not stay in the cache until read).
    const unsigned ahead = std::min(len, kFetchAhead);
    for (unsigned i = 0; i < ahead; i += 8) __builtin_prefetch(s + i);
    // The blocks above the level first.
    const std::uint32_t above = cur | (std::uint32_t(1) << w.nearPos);
    const unsigned na = std::min(prefixLen(q, minTruss + 1), len);
    for (unsigned i = 0; i < na; ++i) mark[s[i].node] = above | i;
    for (unsigned i = na; i < len; ++i) mark[s[i].node] = cur | i;
    w.stamped = q;
    w.level = minTruss;
}

template <bool Gather, typename Visit>
void OrderTruss::sortedTriangles(const AdjGraph& g, Walker& w, NodeIndex u, NodeIndex v, int minTruss,
                                 Visit visit) const {
    NodeIndex p = u, q = v;
    unsigned lp = prefixOf(u, minTruss), lq = prefixOf(v, minTruss);
    if (lq < lp) {
        std::swap(p, q);
        std::swap(lp, lq);
    }
    w.walked = p;
    w.partner = q;
    const Sorted* sp = entries(p);
    // p's prefix is read in full below, after q's mark is made: its lines
    // come in meanwhile.
    if (Gather)
        for (unsigned i = 0; i < std::min(lp, kFetchAhead); i += 8) __builtin_prefetch(sp + i);
    // A dense mark of q's entries pays once the walks against q add up to a
    // 256th of them; until then, binary search.
    // A sweep's walk reads the marks' level flags: only a mark of its own
    // level serves it.
    const auto stamped = [&] { return q == w.stamped && (Gather ? minTruss == w.level : minTruss >= w.level); };
    if (!stamped()) {
        int slot = w.recentQ[0] == q ? 0 : (w.recentQ[1] == q ? 1 : -1);
        if (slot < 0) {
            slot = w.recentNext;
            w.recentNext ^= 1;
            w.recentQ[slot] = q;
            w.recentWalk[slot] = 0;
        }
        w.recentWalk[slot] += lp;
        if (lq <= kInsertStampRatio * w.recentWalk[slot] && nearMarkable(g, q)) stampSorted(g, w, q, lq, minTruss);
    }
    // p's truss numbers come from its blocks, followed along the walk.
    const Block* bp = blocks_.data() + blockList_[p].off;
    if (Gather && w.hits.size() < lp) w.hits.resize(lp);
    if (stamped()) {
        const Sorted* sq = entries(q);
        const std::uint32_t* mark = w.near.data();
        const unsigned genShift = w.nearPos + 1;
        const std::uint32_t gen = w.nearGen, aboveBit = std::uint32_t(1) << w.nearPos, posMask = aboveBit - 1;
        if (Gather) {
            // The triangles first, with p's ids and truss numbers from p's
            // blocks and q's marks, then q's ids at the walk's level (most
            // partners lie above it) from q's entries, which its stamp just
            // read, and the slots of the edges at the level, then the
            // visits: a sweep's visit is too long for the processor to run
            // ahead into the next triangle, so the cache misses would come
            // one by one.
            // Written field by field in place: a hit built on the stack and
            // copied in reads back narrow stores with wide loads, which the
            // store buffer cannot forward (a stall per triangle).
            std::vector<Walker::Hit>& hits = w.hits;
            Walker::Hit* out = hits.data();
            std::size_t high = 0;
            // Every entry is written and kept or overwritten by the next:
            // whether a neighbour is shared is a coin toss the branch
            // predictor loses.
            for (unsigned i = 0, j = 0; i < lp; ++i) {
                while (i >= bp[j].end) ++j;
                const NodeIndex x = sp[i].node;
                const std::uint32_t mk = mark[x];
                // p: a deleted edge of p; q: the walked edge itself (q's own
                // entries are deleted ones).
                const bool hit = ((mk >> genShift) == gen) & (x != p) & (x != q);
                // Above the level: any truss above serves the visits.
                const int tq = minTruss + ((mk & aboveBit) != 0);
                const int tp = static_cast<int>(bp[j].truss);
                out->pe.node = x;
                out->pe.id = sp[i].id;
                out->pe.truss = tp;
                out->qe.node = x;
                out->qe.id = mk & posMask;  // q's place for now
                out->qe.truss = tq;
                const bool above = (tp != minTruss) & (tq != minTruss);
                high += hit & above;
                out += hit & !above;
            }
            w.high = high;
            Walker::Hit* const end = out;
            const Slot* slot = slot_.data();
            for (Walker::Hit* h = hits.data(); h != end; ++h) {
                if (h->pe.truss == minTruss) __builtin_prefetch(slot + h->pe.id);
                if (h->qe.truss == minTruss) {
                    h->qe.id = sq[h->qe.id].id;
                    __builtin_prefetch(slot + h->qe.id);
                } else {
                    h->qe.id = kNone;
                }
            }
            w.gathered = static_cast<std::size_t>(end - hits.data());
            for (const Walker::Hit* h = hits.data(); h != end; ++h) visit(h->pe, h->qe);
            return;
        }
        for (unsigned i = 0, j = 0; i < lp; ++i) {
            while (i >= bp[j].end) ++j;
            const NodeIndex x = sp[i].node;
            const std::uint32_t mk = mark[x];
            // p: a deleted edge of p; q: one of q's deleted edges.
            if ((mk >> genShift) != gen || x == p || x == q) continue;
            const std::uint32_t iq = mk & posMask;
            visit(_WeightNodeEdge{x, sp[i].id, static_cast<int>(bp[j].truss)}, _WeightNodeEdge{x, sq[iq].id, trussAt(q, iq)});
        }
        return;
    }
    const _WeightNodeEdge* eq = g.Edges[q].data();
    if (Gather) {
        Walker::Hit* out = w.hits.data();
        w.high = 0;
        for (unsigned i = 0, j = 0; i < lp; ++i) {
            while (i >= bp[j].end) ++j;
            const NodeIndex x = sp[i].node;
            if (x == p) continue;  // a deleted edge
            const unsigned at = g.positionOf(q, x);
            if (at == kNoPosition) continue;
            const int tp = static_cast<int>(bp[j].truss);
            if (tp > minTruss && eq[at].truss > minTruss) {
                ++w.high;
                continue;
            }
            out->pe = _WeightNodeEdge{x, sp[i].id, tp};
            out->qe = eq[at];
            ++out;
        }
        w.gathered = static_cast<std::size_t>(out - w.hits.data());
        for (const Walker::Hit* h = w.hits.data(); h != out; ++h) visit(h->pe, h->qe);
        return;
    }
    for (unsigned i = 0, j = 0; i < lp; ++i) {
        while (i >= bp[j].end) ++j;
        const NodeIndex x = sp[i].node;
        if (x == p) continue;  // a deleted edge
        const unsigned at = g.positionOf(q, x);
        if (at != kNoPosition) visit(_WeightNodeEdge{x, sp[i].id, static_cast<int>(bp[j].truss)}, eq[at]);
    }
}

std::size_t OrderTruss::gatherTriangles(const AdjGraph& g, Walker& w, NodeIndex u, NodeIndex v, int minTruss) const {
    sortedTriangles<true>(g, w, u, v, minTruss, [](const _WeightNodeEdge&, const _WeightNodeEdge&) {});
    return w.gathered;
}

template <bool Gather, typename Visit>
void OrderTruss::sortedEdgeTriangles(const AdjGraph& g, Walker& w, unsigned e, int minTruss, Visit visit) const {
    const auto& p = g.EdgePos[e];
    sortedTriangles<Gather>(g, w, p.first, g.Edges[p.first][p.second].node, minTruss, visit);
}

void OrderTruss::setTruss(AdjGraph& g, unsigned e, int t) {
    const auto& p = g.EdgePos[e];
    _WeightNodeEdge& ent = g.Edges[p.first][p.second];
    const std::uint32_t twinPos = g.RevPos[p.first][p.second];
    _WeightNodeEdge& twin = g.Edges[ent.node][twinPos];
    // One level at a time, so that both sorted lists stay sorted.
    while (ent.truss != t) {
        const int from = ent.truss, to = from < t ? from + 1 : from - 1;
        stepSorted(p.first, e, from, to);
        stepSorted(ent.node, e, from, to);
        ent.truss = twin.truss = to;
    }
}

void OrderTruss::growEdges(std::size_t m) {
    if (slot_.size() >= m) return;
    if (slot_.capacity() < m) {
        // Grow by a sixteenth rather than doubling: the arrays are a quarter
        // of the memory of a large graph.
        const std::size_t cap = m + m / 16 + 1024;
        slot_.reserve(cap);
        prev_.reserve(cap);
        next_.reserve(cap);
    }
    slot_.resize(m, Slot{0, 0, 0});
    prev_.resize(m, kNone);
    next_.resize(m, kNone);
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
    for (unsigned e : touched_) slot_[e].aux = 0;
    touched_.clear();
}

// ---------------------------------------------------------------------------
// Per-level lists with labels.

void OrderTruss::relabelLevel(int k) {
    ++relabels_;
    const std::size_t n = size_[static_cast<std::size_t>(k)];
    if (n >= (std::size_t(1) << 30))
        throw Error("order-based truss maintenance: level " + std::to_string(k) + " holds too many edges");
    const std::uint64_t step = std::min<std::uint64_t>(gap_, (std::uint64_t(1) << 31) / (n + 1));
    std::uint64_t l = kBase;
    for (unsigned e = head_[static_cast<std::size_t>(k)]; e != kNone; e = next_[e]) {
        slot_[e].label = static_cast<std::uint32_t>(l);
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
        slot_[e].label = static_cast<std::uint32_t>(kBase);
        return;
    }
    if (slot_[t].label + gap_ > kMaxLabel) relabelLevel(k);
    slot_[e].label = static_cast<std::uint32_t>(slot_[t].label + gap_);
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
        slot_[e].label = static_cast<std::uint32_t>(kBase);
        return;
    }
    if (slot_[h].label <= gap_) relabelLevel(k);
    slot_[e].label = static_cast<std::uint32_t>(slot_[h].label - gap_);
    prev_[h] = e;
    head_[lk] = e;
}

void OrderTruss::insertAfter(int k, unsigned x, unsigned e) {
    const unsigned nx = next_[x];
    if (nx == kNone) {
        pushBack(k, e);
        return;
    }
    if (slot_[nx].label - slot_[x].label < 2) {
        // Spread the n entries after x over a span wide enough for them and
        // the new one: the smallest run whose span exceeds 2 (n + 2)^2, which
        // keeps relabelling cheap on average. x keeps its label.
        std::uint64_t n = 0;
        unsigned y = nx;
        std::uint64_t span = 0;
        for (;;) {
            span = (y == kNone ? kMaxLabel : slot_[y].label) - slot_[x].label;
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
        ++relabels_;
        const std::uint64_t step = span / (n + 2);
        std::uint64_t l = slot_[x].label + step;
        for (unsigned z = nx; z != y; z = next_[z]) {
            l += step;
            slot_[z].label = static_cast<std::uint32_t>(l);
        }
    }
    slot_[e].label = slot_[x].label + (slot_[nx].label - slot_[x].label) / 2;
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

std::string OrderTruss::listsViolation(const AdjGraph& g) const {
    for (NodeIndex v = 0; v < g.Edges.size(); ++v) {
        const std::string at = "node " + std::to_string(v) + ": ";
        const std::size_t d = g.Edges[v].size();
        if (v >= sorted_.size() || sortedLen(v) != d) return at + "list length differs from the degree";
        const Sorted* s = entries(v);
        const _WeightNodeEdge* ev = g.Edges[v].data();
        std::vector<char> seen(d, 0);
        std::vector<Block> want;
        // Each entry's adjacency position, from its id's place in the graph.
        std::vector<std::uint32_t> pos(d);
        for (std::size_t i = 0; i < d; ++i) {
            const std::string place = " at place " + std::to_string(i);
            if (s[i].id >= g.EdgePos.size()) return at + "unknown id" + place;
            const auto& ep = g.EdgePos[s[i].id];
            if (ep.first >= g.Edges.size() || ep.second >= g.Edges[ep.first].size()) return at + "unknown id" + place;
            pos[i] = ep.first == v ? ep.second : g.RevPos[ep.first][ep.second];
            if (pos[i] >= d || seen[pos[i]]) return at + "position missing or listed twice";
            seen[pos[i]] = 1;
            const _WeightNodeEdge& e = ev[pos[i]];
            if (isLive(e) ? e.id != s[i].id : g.Edges[ep.first][ep.second].id != kTombstone) return at + "wrong id" + place;
            if (s[i].node != (isLive(e) ? e.node : v)) return at + "wrong neighbour" + place;
            if (i > 0) {
                const int tp = ev[pos[i - 1]].truss;
                if (tp < e.truss || (tp == e.truss && s[i - 1].id > s[i].id)) return at + "out of order" + place;
            }
        }
        for (std::size_t i = 0; i < d; ++i)
            if (i + 1 == d || ev[pos[i + 1]].truss != ev[pos[i]].truss)
                want.push_back(Block{static_cast<std::uint32_t>(ev[pos[i]].truss), static_cast<std::uint32_t>(i + 1)});
        const std::uint32_t nb = v < blockList_.size() ? blockList_[v].len : 0;
        if (nb != want.size()) return at + "block count " + std::to_string(nb) + ", recount " + std::to_string(want.size());
        const Block* b = blocks_.data() + blockList_[v].off;
        for (std::size_t i = 0; i < want.size(); ++i)
            if (b[i].truss != want[i].truss || b[i].end != want[i].end) return at + "block " + std::to_string(i) + " differs";
    }
    return "";
}

std::size_t OrderTruss::bytes() const {
    std::size_t sorted = sorted_.capacity() * sizeof(SortedList) + flat_.capacity() * sizeof(Sorted) +
                         spill_.capacity() * sizeof(std::vector<Sorted>);
    for (const std::vector<Sorted>& s : spill_) sorted += s.capacity() * sizeof(Sorted);
    sorted += blockList_.capacity() * sizeof(BlockList) + blocks_.capacity() * sizeof(Block);
    return slot_.capacity() * sizeof(Slot) + prev_.capacity() * sizeof(unsigned) +
           next_.capacity() * sizeof(unsigned) + head_.capacity() * sizeof(unsigned) +
           tail_.capacity() * sizeof(unsigned) + size_.capacity() * sizeof(std::size_t) +
           sorted;
}

// ---------------------------------------------------------------------------
// Build: the support of every edge inside its own level's truss, then one
// peeling per level. Both split over TRUSS_THREADS threads (nodes for the
// supports, levels for the peelings) and build the same order at any thread
// count: a support is a count, and a level's peeling reads and writes only
// its own edges' state.

namespace {
// Edges per thread below which the build stays on fewer threads.
constexpr unsigned long long kBuildShare = 1 << 15;
}  // namespace

namespace {
// The first of s[lo, hi) whose entry has truss below t (the list falls).
template <typename S>
unsigned firstBelow(const S* s, const _WeightNodeEdge* ev, unsigned lo, unsigned hi, int t) {
    if (lo == hi || ev[s[hi - 1].id].truss >= t) return hi;
    --hi;
    while (lo < hi) {
        const unsigned mid = (lo + hi) / 2;
        if (ev[s[mid].id].truss >= t) lo = mid + 1; else hi = mid;
    }
    return lo;
}
constexpr unsigned kLensBits = 24;
constexpr std::uint64_t kLensMask = (std::uint64_t(1) << kLensBits) - 1;
}  // namespace

OrderTruss::LevelLens OrderTruss::levelLens(const AdjGraph& g, std::uint64_t* cache, NodeIndex v, int k) const {
    const std::uint64_t c = cache[v];
    if (static_cast<int>(c >> (2 * kLensBits)) == k) return LevelLens{static_cast<unsigned>(c & kLensMask), static_cast<unsigned>((c >> kLensBits) & kLensMask)};
    const Sorted* s = entries(v);
    const _WeightNodeEdge* ev = g.Edges[v].data();
    const unsigned n = sortedLen(v);
    // The cached level bounds the prefix at k: below k it lies within the
    // part above that level (often all of it, levels taken upwards), above
    // k it holds the prefix there.
    const int ck = static_cast<int>(c >> (2 * kLensBits));
    const unsigned cLen = static_cast<unsigned>(c & kLensMask), cAbove = static_cast<unsigned>((c >> kLensBits) & kLensMask);
    const unsigned len = k <= 2 ? n : ck >= 2 && ck < k ? firstBelow(s, ev, 0, cAbove, k) : firstBelow(s, ev, ck > k ? cLen : 0, n, k);
    // The block at k ends the prefix: read back over it, in list order (the
    // reads of all levels together take each entry once).
    unsigned above = len;
    while (above > 0 && ev[s[above - 1].id].truss <= k) --above;
    const LevelLens r{len, above};
    // Lists and levels too long to pack are searched every time.
    if (n <= kLensMask && k < (1 << (64 - 2 * kLensBits)))
        cache[v] = (static_cast<std::uint64_t>(k) << (2 * kLensBits)) | (std::uint64_t(r.above) << kLensBits) | r.len;
    return r;
}

void OrderTruss::stampLevel(const AdjGraph& g, Walker& w, NodeIndex q, LevelLens lq, int k) const {
    const Walker::Mark cur = w.nextGen(g.Edges.size());
    const Sorted* s = entries(q);
    Walker::Mark* mark = w.mark.data();
    const unsigned above = lq.above, len = lq.len;
    const _WeightNodeEdge* eq = g.Edges[q].data();
    for (unsigned i = 0; i < above; ++i) mark[s[i].node] = cur | Walker::kAbove;
    for (unsigned i = above; i < len; ++i) mark[s[i].node] = cur | (eq[s[i].id].id & Walker::kPosMask);
    w.stamped = q;
    w.level = k;
}

template <typename Visit>
void OrderTruss::searchedLevelTriangles(const AdjGraph& g, NodeIndex p, NodeIndex q, const Sorted* sp, unsigned lp,
                                        unsigned above, int k, Visit visit) {
    const _WeightNodeEdge* eq = g.Edges[q].data();
    for (unsigned j = 0; j < lp; ++j) {
        const NodeIndex x = sp[j].node;
        if (x == p) continue;  // a deleted edge
        const unsigned at = g.positionOf(q, x);
        if (at == kNoPosition || eq[at].truss < k) continue;
        visit(j < above ? kNone : sp[j].id, eq[at].truss == k ? eq[at].id : kNone);
    }
}

std::size_t OrderTruss::peelLevel(const AdjGraph& g, Walker& w, PeelScratch& scratch, int k, unsigned* queue, std::size_t n) {
    std::uint64_t* const lens = scratch.lens.data();
    std::vector<std::pair<unsigned, unsigned>>& hits = scratch.hits;
    // The level's ids become its queue in place: each edge enters the queue
    // at most once (its s+ reaches k - 2 once), so the queue never outgrows
    // them, and the ids not queued at first are not needed again.
    std::size_t tail = 0, placed = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (slot_[queue[i]].splus <= k - 2) queue[tail++] = queue[i];
    Slot* const slot = slot_.data();
    // Every queued edge may go next (supports only fall), so the queue is
    // taken in rounds of at most kRound edges, each sorted by the endpoint
    // the walks look up: one mark of that endpoint serves the whole group.
    // Each edge takes its remaining support as s+; placed edges have a label.
    const auto fall = [&](unsigned f) {
        if (--slot[f].splus == k - 2 && tail < n) queue[tail++] = f;
    };
    // A triangle of a placed edge with partners f and h (kNone: above the
    // level, never placed here): the first placed edge of a triangle takes
    // it from the others' supports.
    const auto visit = [&](unsigned f, unsigned h) {
        if ((f != kNone && slot[f].label) || (h != kNone && slot[h].label)) return;
        if (f != kNone) fall(f);
        if (h != kNone) fall(h);
    };
    // A placed edge is marked by a nonzero label until the level's list is
    // made (placeLevel), in the order of placement kept in the queue's
    // consumed part.
    const auto place = [&](const RoundItem& it) {
        const NodeIndex q = it.q, p = it.p;
        const unsigned e = it.e;
        slot[e].label = 1;
        queue[placed++] = e;
        // The walk runs over the other end's prefix at k in list order;
        // the entries above k (its first `above`, and those the mark flags)
        // are read for neither id nor truss. The triangles first (adjacency
        // positions of the partners at k), then those partners' ids, then
        // the visits, each step fetching what the next one reads: a visit's
        // slot reads would otherwise miss one by one.
        const LevelLens pl = levelLens(g, lens, p, k);
        const unsigned lp = pl.len, above = pl.above;
        const Sorted* sp = entries(p);
        const _WeightNodeEdge* ep = g.Edges[p].data();
        hits.clear();
        if (w.stamped == q && w.level == k) {
            const Walker::Mark* mark = w.mark.data();
            const Walker::Mark gen = w.gen;
            for (unsigned j = 0; j < lp; ++j) {
                const NodeIndex x = sp[j].node;
                const Walker::Mark mk = mark[x];
                // p: a deleted edge of p; q: the placed edge itself (q's
                // own entries are deleted ones).
                if ((mk >> Walker::kGenShift) != gen || x == p || x == q) continue;
                const bool hAbove = (mk & Walker::kAbove) != 0;
                if (j < above && hAbove) continue;
                const unsigned pf = j < above ? kNone : sp[j].id;
                const unsigned h = hAbove ? kNone : static_cast<unsigned>(mk & Walker::kPosMask);
                if (pf != kNone) __builtin_prefetch(ep + pf);
                if (h != kNone) __builtin_prefetch(slot + h);
                hits.emplace_back(pf, h);
            }
        } else {
            searchedLevelTriangles(g, p, q, sp, lp, above, k,
                                   [&](unsigned pf, unsigned h) { hits.emplace_back(pf, h); });
        }
        for (auto& h : hits) {
            if (h.first != kNone) {
                h.first = ep[h.first].id;
                __builtin_prefetch(slot + h.first);
            }
        }
        for (const auto& h : hits) visit(h.first, h.second);
    };
    // Each queued edge with the endpoint its walk looks up (q, the one with
    // the longer prefix at k, the second on a tie) and the walked one.
    std::vector<RoundItem>& round = scratch.round;
    std::size_t done = 0;
    while (done < tail) {
        round.clear();
        const std::size_t end = std::min(tail, done + kRound);
        for (std::size_t i = done; i < end; ++i) {
            const unsigned e = queue[i];
            const auto& pos = g.EdgePos[e];
            const NodeIndex u = pos.first, v = g.Edges[u][pos.second].node;
            const unsigned lu = levelLens(g, lens, u, k).len, lv = levelLens(g, lens, v, k).len;
            round.push_back(lv < lu ? RoundItem{u, e, v, lv} : RoundItem{v, e, u, lu});
        }
        done = end;
        std::sort(round.begin(), round.end(), [](const RoundItem& x, const RoundItem& y) {
            return x.q < y.q || (x.q == y.q && x.e < y.e);
        });
        for (std::size_t i = 0; i < round.size(); ++i) {
            const NodeIndex q = round[i].q;
            if (i == 0 || round[i - 1].q != q) {
                // Mark q when the group's walks add up to a 64th of it.
                std::size_t walk = 0;
                for (std::size_t j = i; j < round.size() && round[j].q == q; ++j) walk += round[j].lp;
                const LevelLens lq = levelLens(g, lens, q, k);
                if (!(w.stamped == q && w.level == k) && lq.len <= kSortedStampRatio * walk && markable(g, q) && idsMarkable())
                    stampLevel(g, w, q, lq, k);
            }
            place(round[i]);
        }
    }
    return placed;
}

bool OrderTruss::gatherLevel(const AdjGraph& g, Walker& w, PeelScratch& scratch, int k, const unsigned* ids,
                             std::size_t n, bool count) {
    // The items lie in the room lent by next_, the starts and the kept
    // triangles after them in prev_'s (see build); ids take the word but its
    // top bit.
    if (n > scratch.itemRoom || (!count && n + 1 > scratch.areaWords)) return false;
    bool keep = n + 1 <= scratch.areaWords && slot_.size() <= kPairWord;
    if (!count) {
        // The supports are known: a triangle keeps two words at most, and a
        // gathering that may not fit is not begun (the walks would repeat it).
        std::size_t most = n + 1;
        for (std::size_t i = 0; i < n; ++i) most += 2 * static_cast<std::size_t>(slot_[ids[i]].splus);
        if (!keep || most > scratch.areaWords) return false;
    }
    std::uint64_t* const lens = scratch.lens.data();
    Slot* const slot = slot_.data();
    // The edges by the endpoint the peeling's walks look up (the longer
    // prefix at k, the second on a tie), as its rounds sort them.
    RoundItem* const byQ = scratch.items;
    for (std::size_t i = 0; i < n; ++i) {
        // The places of the edges a few on, their entries, then their ends'
        // prefix caches, fetched ahead (the ids lie far apart in the graph).
        if (i + 2 * kAhead < n) __builtin_prefetch(&g.EdgePos[ids[i + 2 * kAhead]]);
        if (i + kAhead < n) {
            const auto& ahead = g.EdgePos[ids[i + kAhead]];
            __builtin_prefetch(g.Edges[ahead.first].data() + ahead.second);
        }
        if (i + kAhead / 2 < n) {
            const auto& ahead = g.EdgePos[ids[i + kAhead / 2]];
            __builtin_prefetch(lens + ahead.first);
            __builtin_prefetch(lens + g.Edges[ahead.first][ahead.second].node);
        }
        const unsigned e = ids[i];
        const auto& pos = g.EdgePos[e];
        const NodeIndex u = pos.first, v = g.Edges[u][pos.second].node;
        const unsigned lu = levelLens(g, lens, u, k).len, lv = levelLens(g, lens, v, k).len;
        new (byQ + i) RoundItem(lv < lu ? RoundItem{u, e, v, lv} : RoundItem{v, e, u, lu});
    }
    std::sort(byQ, byQ + n, [](const RoundItem& x, const RoundItem& y) {
        return x.q < y.q || (x.q == y.q && x.e < y.e);
    });
    std::uint32_t* const start = scratch.area;
    std::uint32_t* const words = scratch.area + n + 1;
    const std::size_t wordLimit = keep ? scratch.areaWords - (n + 1) : 0;
    std::size_t nw = 0;
    for (std::size_t r = 0; r < n; ++r) {
        if (!keep && !count) return false;
        const NodeIndex q = byQ[r].q, p = byQ[r].p;
        const unsigned e = byQ[r].e;
        if (r == 0 || byQ[r - 1].q != q) {
            // Mark q when the level's walks from it add up to a 64th of it.
            std::size_t walk = 0;
            for (std::size_t j = r; j < n && byQ[j].q == q; ++j) walk += byQ[j].lp;
            const LevelLens lq = levelLens(g, lens, q, k);
            if (lq.len <= kSortedStampRatio * walk && markable(g, q) && idsMarkable()) stampLevel(g, w, q, lq, k);
        }
        const LevelLens pl = levelLens(g, lens, p, k);
        const unsigned lp = pl.len, above = pl.above;
        const Sorted* sp = entries(p);
        const _WeightNodeEdge* ep = g.Edges[p].data();
        if (keep) start[r] = static_cast<std::uint32_t>(nw);
        // The triangles with a partner at k: first the partners' adjacency
        // positions in walk order (p's side first), fetching the entries,
        // then their ids, as the walks of peelLevel visit them.
        std::vector<std::pair<unsigned, unsigned>>& hits = scratch.hits;
        if (hits.size() < lp) hits.resize(std::max<std::size_t>(lp, 2 * hits.size()));
        std::pair<unsigned, unsigned>* const hit = hits.data();
        unsigned c = 0, nh = 0;
        if (w.stamped == q && w.level == k) {
            // Without branches: about half the entries close a triangle.
            const Walker::Mark* mark = w.mark.data();
            const Walker::Mark gen = w.gen;
            const unsigned wanted = keep ? 1 : 0;
            for (unsigned j = 0; j < above; ++j) {
                const NodeIndex x = sp[j].node;
                const Walker::Mark mk = mark[x];
                // p: a deleted edge of p; q: one of q's deleted edges.
                const unsigned in = ((mk >> Walker::kGenShift) == gen) & (x != p) & (x != q);
                c += in;
                hit[nh] = {kNone, static_cast<unsigned>(mk & Walker::kPosMask)};
                nh += in & wanted & ((mk & Walker::kAbove) == 0);
            }
            for (unsigned j = above; j < lp; ++j) {
                const NodeIndex x = sp[j].node;
                const Walker::Mark mk = mark[x];
                const unsigned in = ((mk >> Walker::kGenShift) == gen) & (x != p) & (x != q);
                c += in;
                hit[nh] = {sp[j].id, (mk & Walker::kAbove) ? kNone : static_cast<unsigned>(mk & Walker::kPosMask)};
                nh += in & wanted;
            }
        } else {
            searchedLevelTriangles(g, p, q, sp, lp, above, k, [&](unsigned pf, unsigned h) {
                ++c;
                if (keep && (pf != kNone || h != kNone)) hit[nh++] = {pf, h};
            });
        }
        // p's entries of the partners, fetched before their ids are read.
        for (unsigned i = 0; i < nh; ++i)
            if (hit[i].first != kNone) __builtin_prefetch(ep + hit[i].first);
        if (keep && nw + 2 * std::size_t(nh) > wordLimit) keep = false;
        if (keep) {
            for (unsigned i = 0; i < nh; ++i) {
                const auto& h = hit[i];
                if (h.first == kNone) {
                    words[nw++] = h.second;
                } else if (h.second == kNone) {
                    words[nw++] = ep[h.first].id;
                } else {
                    words[nw++] = ep[h.first].id | kPairWord;
                    words[nw++] = h.second;
                }
            }
        }
        if (count) slot[e].splus = static_cast<int>(c);
    }
    if (!keep) return false;
    start[n] = static_cast<std::uint32_t>(nw);
    for (std::size_t r = 0; r < n; ++r) slot[byQ[r].e].aux = static_cast<std::uint32_t>(r);
    return true;
}

std::size_t OrderTruss::peelGathered(PeelScratch& scratch, int k, unsigned* queue, std::size_t n) {
    Slot* const slot = slot_.data();
    const std::uint32_t* const start = scratch.area;
    const std::uint32_t* const words = scratch.area + n + 1;
    std::size_t tail = 0, placed = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (slot[queue[i]].splus <= k - 2) queue[tail++] = queue[i];
    const auto fall = [&](unsigned f) {
        if (--slot[f].splus == k - 2 && tail < n) queue[tail++] = f;
    };
    // The rounds of peelLevel, each in (looked-up endpoint, id) order,
    // which is the order of the ranks.
    std::vector<std::uint32_t>& ranks = scratch.local;
    std::size_t done = 0;
    while (done < tail) {
        ranks.clear();
        const std::size_t end = std::min(tail, done + kRound);
        for (std::size_t i = done; i < end; ++i) ranks.push_back(slot[queue[i]].aux);
        done = end;
        std::sort(ranks.begin(), ranks.end());
        for (const std::uint32_t r : ranks) {
            const unsigned e = scratch.items[r].e;
            slot[e].label = 1;
            queue[placed++] = e;
            const std::uint32_t to = start[r + 1];
            for (std::uint32_t i = start[r]; i < to; ++i) {
                const std::uint32_t f = words[i];
                if (f & kPairWord) {
                    const unsigned a = f & ~kPairWord, b = words[++i];
                    if (slot[a].label || slot[b].label) continue;
                    fall(a);
                    fall(b);
                } else if (!slot[f].label) {
                    fall(f);
                }
            }
        }
    }
    for (std::size_t r = 0; r < n; ++r) slot[scratch.items[r].e].aux = 0;
    return placed;
}

void OrderTruss::placeLevel(int k, const unsigned* order, std::size_t n) {
    const std::size_t lk = static_cast<std::size_t>(k);
    if (n == 0) return;
    // The labels of n appends through pushBack: its tail label, followed
    // without walking the list, tells where it last relabelled the level
    // (r, the edges before it then spaced by s); after that it appends at
    // gap_ steps.
    std::uint64_t tailLabel = kBase, s = gap_;
    std::size_t r = 0;
    for (std::size_t i = 1; i < n; ++i) {
        if (tailLabel + gap_ > kMaxLabel) {
            if (i + 1 >= (std::size_t(1) << 30))
                throw Error("order-based truss maintenance: level " + std::to_string(k) + " holds too many edges");
            s = std::min<std::uint64_t>(gap_, (std::uint64_t(1) << 31) / (i + 2));
            r = i;
            tailLabel = kBase + (i - 1) * s;
        }
        tailLabel += gap_;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned e = order[i];
        const std::uint64_t l = r == 0 ? kBase + i * gap_ : i < r ? kBase + i * s : kBase + (r - 1) * s + (i - r + 1) * gap_;
        slot_[e].label = static_cast<std::uint32_t>(l);
        prev_[e] = i ? order[i - 1] : kNone;
        next_[e] = i + 1 < n ? order[i + 1] : kNone;
    }
    head_[lk] = order[0];
    tail_[lk] = order[n - 1];
    size_[lk] = n;
}

OrderTruss::BuildStats OrderTruss::build(const AdjGraph& g, std::size_t extraIds) {
    const auto t0 = std::chrono::steady_clock::now();
    built_ = false;
    const std::size_t m = g.EdgePos.size();
    for (auto* v : {&prev_, &next_}) {
        v->clear();
        v->shrink_to_fit();
        v->reserve(m + extraIds);
    }
    slot_.clear();
    slot_.shrink_to_fit();
    slot_.reserve(m + extraIds);
    slot_.assign(m, Slot{0, 0, 0});
    prev_.assign(m, kNone);
    next_.assign(m, kNone);
    head_.clear();
    tail_.clear();
    size_.clear();
    touched_.clear();
    forgetStamp();
    for (NodeIndex v = 0; v < g.Edges.size(); ++v) checkDegree(g, v);

    BuildStats st;
    std::vector<unsigned> deleted;
    for (unsigned e = 0; e < m; ++e) {
        const auto& p = g.EdgePos[e];
        const _WeightNodeEdge& ent = g.Edges[p.first][p.second];
        if (ent.id != e) {
            if (!isLive(ent)) deleted.push_back(e);
            continue;
        }
        if (ent.truss < 2)
            throw Error("edge " + edgeName(g, e) + " has truss number " + std::to_string(ent.truss) + ", below 2");
        // A truss number t needs t - 2 common neighbours.
        const std::size_t shorter = std::min(g.Edges[p.first].size(), g.Edges[ent.node].size());
        if (static_cast<std::size_t>(ent.truss) > shorter + 1)
            throw Error("edge " + edgeName(g, e) + " has truss number " + std::to_string(ent.truss) +
                        ", more than its endpoints' lists allow");
        ++st.liveEdges;
        st.maxTruss = std::max(st.maxTruss, ent.truss);
        // Parked in its s+ slot (0 stays there for the ids of no live
        // edge) for the level lists below, which then read the slots in
        // order instead of the graph at random; the prefix pass overwrites it.
        slot_[e].splus = ent.truss;
    }
    const int threads = par::threadsFor(st.liveEdges, kBuildShare);
    // The ends of the deleted edges, whose entries name no id.
    const std::vector<DeadEnd> dead = deadEnds(g, deleted);
    std::vector<unsigned>().swap(deleted);
    buildSorted(g, threads);
    ensureLevel(st.maxTruss + 1);

    // Live ids by level, ascending inside a level.
    std::vector<std::size_t> start(static_cast<std::size_t>(st.maxTruss) + 2, 0);
    std::vector<unsigned> byLevel(st.liveEdges);
    for (unsigned e = 0; e < m; ++e)
        if (slot_[e].splus) ++start[static_cast<std::size_t>(slot_[e].splus) + 1];
    for (std::size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
    {
        std::vector<std::size_t> fill(start.begin(), start.end() - 1);
        for (unsigned e = 0; e < m; ++e)
            if (slot_[e].splus) byLevel[fill[static_cast<std::size_t>(slot_[e].splus)]++] = e;
    }

    // Supports: an edge of truss k counts its triangles whose other two
    // edges have truss >= k, walking the prefix at k of the endpoint with the
    // shorter list against a mark of the other one's whole list, marked once
    // for all the edges it looks up.
    std::vector<Walker> walkers(static_cast<std::size_t>(threads));
    par::FirstError error;
    const std::size_t n = g.Edges.size();
    // Until the levels are placed their lists' room is free: each thread
    // gathers in its share of prev_ (starts and kept triangles) and of next_
    // (the level's items), within the limit.
    const std::size_t share = std::min(gatherLimit_, m) / static_cast<std::size_t>(threads);
    std::vector<PeelScratch> scratch(walkers.size());
    for (std::size_t t = 0; t < scratch.size(); ++t) {
        scratch[t].area = prev_.data() + t * share;
        scratch[t].areaWords = share;
        scratch[t].items = reinterpret_cast<RoundItem*>(next_.data() + t * share);
        scratch[t].itemRoom = share * sizeof(unsigned) / sizeof(RoundItem);
    }
    // On one thread each level's gathering counts its supports on the way
    // when every level's items fit; on more the count runs over nodes, which
    // balances where one level holds most of the work.
    std::size_t largest = 0;
    for (std::size_t k = 0; k + 1 < start.size(); ++k) largest = std::max(largest, start[k + 1] - start[k]);
    const bool countInLevels = threads == 1 && largest <= scratch[0].itemRoom;
    if (!countInLevels) {
    // First the walked prefix of every edge, parked in its s+ slot: one pass
    // over each sorted list finds the end of every block, where a search per
    // edge would read the list log(degree) times.
    par::forDynamic(threads, std::size_t(0), n, 256, [&](std::size_t pi) {
        const NodeIndex p = static_cast<NodeIndex>(pi);
        const Sorted* sp = entries(p);
        const _WeightNodeEdge* ep = g.Edges[p].data();
        const unsigned dp = sortedLen(p);
        for (unsigned i = 0; i < dp;) {
            const int t = ep[sp[i].id].truss;
            unsigned end = i + 1;
            while (end < dp && ep[sp[end].id].truss == t) ++end;
            for (unsigned j = i; j < end; ++j) {
                const _WeightNodeEdge& ent = ep[sp[j].id];
                if (!isLive(ent)) continue;
                // The walking end, as below: the shorter list, the smaller node on a tie.
                const unsigned dq = sortedLen(ent.node);
                if (dp < dq || (dp == dq && p < ent.node)) slot_[ent.id].splus = static_cast<int>(end);
            }
            i = end;
        }
    });
    par::forDynamic(threads, std::size_t(0), n, 64, [&](std::size_t qi) {
        Walker& w = walkers[static_cast<std::size_t>(omp_get_thread_num())];
        error.guard([&] {
            const NodeIndex q = static_cast<NodeIndex>(qi);
            const std::vector<_WeightNodeEdge>& eq = g.Edges[q];
            Walker::Mark cur = 0;
            bool marked = false;
            const bool mark = markable(g, q);
            const unsigned len = sortedLen(q);
            for (const _WeightNodeEdge& ent : eq) {
                if (!isLive(ent)) continue;
                const NodeIndex p = ent.node;
                const int k = ent.truss;
                // The end with the shorter list walks its prefix at k, the
                // other looks it up: one prefix search per edge.
                const unsigned dp = sortedLen(p);
                if (dp > len || (dp == len && p > q)) continue;
                const unsigned lp = static_cast<unsigned>(slot_[ent.id].splus);
                const Sorted* sp = entries(p);
                int c = 0;
                if (!mark) {
                    for (unsigned i = 0; i < lp; ++i) {
                        if (sp[i].node == p) continue;  // a deleted edge
                        const unsigned at = g.positionOf(q, sp[i].node);
                        c += at != kNoPosition && eq[at].truss >= k;
                    }
                    slot_[ent.id].splus = c;
                    continue;
                }
                if (!marked) {
                    // Each mark holds the truss of q's edge to the marked
                    // node, so that a walk reads no adjacency entry of q.
                    cur = w.nextGen(n);
                    for (std::size_t j = 0; j < eq.size(); ++j)
                        if (isLive(eq[j])) w.mark[eq[j].node] = cur | static_cast<Walker::Mark>(eq[j].truss);
                    marked = true;
                }
                const Walker::Mark* mark = w.mark.data();
                const Walker::Mark least = cur | static_cast<Walker::Mark>(k);
                for (unsigned i = 0; i < lp; ++i) {
                    // Of this generation and truss >= k; (p in its own list:
                    // a deleted edge's entry).
                    c += mark[sp[i].node] >= least && sp[i].node != p;
                }
                slot_[ent.id].splus = c;
            }
        });
    });
    error.rethrow();
    }

    // Peelings, the largest levels first to balance the threads.
    std::vector<int> levels;
    for (int k = 2; k <= st.maxTruss; ++k)
        if (start[static_cast<std::size_t>(k) + 1] > start[static_cast<std::size_t>(k)]) levels.push_back(k);
    const auto levelSize = [&](int k) { return start[static_cast<std::size_t>(k) + 1] - start[static_cast<std::size_t>(k)]; };
    // (One thread takes them upwards: levelLens then follows from the last level.)
    if (threads > 1)
        std::stable_sort(levels.begin(), levels.end(), [&](int x, int y) { return levelSize(x) > levelSize(y); });
    std::vector<std::size_t> placed(static_cast<std::size_t>(st.maxTruss) + 1, 0);
    const int levelThreads = std::max(1, std::min<int>(threads, static_cast<int>(levels.size())));
    par::forDynamic(levelThreads, std::size_t(0), levels.size(), 1, [&](std::size_t li) {
        const std::size_t t = static_cast<std::size_t>(omp_get_thread_num());
        error.guard([&] {
            const int k = levels[li];
            const std::size_t from = start[static_cast<std::size_t>(k)];
            if (scratch[t].lens.empty()) scratch[t].lens.assign(g.Edges.size(), 0);
            unsigned* const ids = byLevel.data() + from;
            const bool kept = gatherLevel(g, walkers[t], scratch[t], k, ids, levelSize(k), countInLevels);
            placed[static_cast<std::size_t>(k)] = kept ? peelGathered(scratch[t], k, ids, levelSize(k))
                                                       : peelLevel(g, walkers[t], scratch[t], k, ids, levelSize(k));
        });
    });
    error.rethrow();
    // The lists' room back (it held the gatherings' items), then each
    // level's list in its order of placement.
    std::uninitialized_fill(prev_.begin(), prev_.end(), kNone);
    std::uninitialized_fill(next_.begin(), next_.end(), kNone);
    par::forDynamic(levelThreads, std::size_t(0), levels.size(), 1, [&](std::size_t li) {
        const int k = levels[li];
        error.guard([&] { placeLevel(k, byLevel.data() + start[static_cast<std::size_t>(k)], placed[static_cast<std::size_t>(k)]); });
    });
    error.rethrow();
    for (int k = 2; k <= st.maxTruss; ++k) {
        if (placed[static_cast<std::size_t>(k)] == levelSize(k)) continue;
        // Name the edge the serial walk by looked-up endpoint meets first.
        for (NodeIndex q = 0; q < g.Edges.size(); ++q) {
            for (const _WeightNodeEdge& ent : g.Edges[q]) {
                if (!isLive(ent) || ent.truss != k || slot_[ent.id].label) continue;
                const auto& p = g.EdgePos[ent.id];
                const NodeIndex u = p.first, v = g.Edges[u][p.second].node;
                if ((g.Edges[v].size() < g.Edges[u].size() ? u : v) != q) continue;
                throw Error("truss numbers do not fit the graph: edge " + edgeName(g, ent.id) + " of truss " +
                            std::to_string(k) + " lies in the " + std::to_string(k + 1) + "-truss");
            }
        }
    }
    pool_f_.clear();
    pool_f_.shrink_to_fit();
    // The blocks take over from the level lists and the prefix caches.
    std::vector<unsigned>().swap(byLevel);
    std::vector<PeelScratch>().swap(scratch);
    finishSorted(g, threads, dead);
    // The insertions walk with the first thread's walker; its wide marks are
    // the build's alone (the insertions mark with their own), and they go
    // now, not at the first insertion, so that they never sit beside the
    // lists remade after the build.
    std::vector<Walker::Mark>().swap(walkers[0].mark);
    walk_ = std::move(walkers[0]);
    walk_.forget();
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
    // The build's wide marks are done with: the insertions mark with their own.
    if (!walk_.mark.empty()) std::vector<Walker::Mark>().swap(walk_.mark);
    forgetStamp();
    checkDegree(g, a);
    checkDegree(g, b);

    // The triangles the edge will close, and the bounds of its truss number:
    // lower = largest l with l - 2 of them inside the current l-truss, upper =
    // largest l with l - 2 of them inside the current (l - 1)-truss.
    tris_.clear();
    sortedTriangles<false>(g, walk_, a, b, 0, [&](const _WeightNodeEdge& pe, const _WeightNodeEdge& qe) {
        tris_.push_back(Tri{pe.id, qe.id, pe.truss, qe.truss, pe.node});
    });
    // f of each triangle joins the walked end to w, g the other end.
    const NodeIndex walked = walk_.walked, partner = walk_.partner;
    const int cap = static_cast<int>(tris_.size()) + 3;
    std::vector<int>& cnt = boundCounts_;
    cnt.assign(static_cast<std::size_t>(cap) + 2, 0);
    for (const auto& t : tris_) {
        const int m = std::min(std::min(t.tf, t.tg), cap);
        if (m >= 2) ++cnt[static_cast<std::size_t>(m)];
    }
    for (int j = cap - 1; j >= 0; --j) cnt[static_cast<std::size_t>(j)] += cnt[static_cast<std::size_t>(j) + 1];
    int lower = 2, upper = 2;
    for (int l = cap; l >= 2; --l)
        if (cnt[static_cast<std::size_t>(l)] >= l - 2) { lower = l; break; }
    for (int l = cap; l >= 2; --l)
        if (cnt[static_cast<std::size_t>(l) - 1] >= l - 2) { upper = l; break; }

    const unsigned id0 = g.insertEdge(a, b, lower);
    forgetStamp();
    growEdges(g.EdgePos.size());
    addSorted(g, id0);
    ensureLevel(lower + 1);
    // An edge of level k rises only into a (k + 1)-truss that holds the new
    // edge, so nothing of the new edge's level rises when its truss is
    // settled. It then goes first in its level, the earliest of every
    // triangle inside its level's truss: exactly lower - 2 of them (one more
    // would make the upper bound larger), so its s+ is in bounds and no edge
    // of its level gains any; that level needs no sweep. Otherwise it goes
    // last, the earliest of a triangle only when both other edges lie above
    // its level: fewer than lower - 1 of them.
    const bool settled = lower == upper;
    const int own = settled ? lower : lower + 1;  // triangles of the new edge's s+: both others at least own
    if (settled) {
        pushFront(lower, id0);
        changed.push_back(id0);
    } else {
        pushBack(lower, id0);
    }
    slot_[id0].splus = 0;

    // Each new triangle adds to the s+ of its earliest edge; the slots read
    // for that are fetched together first.
    for (const auto& t : tris_) {
        if (t.tf >= own && t.tg >= own) continue;
        prefetchSlot(t.f);
        prefetchSlot(t.g);
    }
    seeds_.clear();
    for (const auto& t : tris_) {
        const int tf = t.tf, tg = t.tg;
        if (tf >= own && tg >= own) {
            ++slot_[id0].splus;
            continue;
        }
        const unsigned x = tf < tg || (tf == tg && slot_[t.f].label < slot_[t.g].label) ? t.f : t.g;
        const int k = std::min(tf, tg);
        if (++slot_[x].splus > k - 2) {
            // Its walk reads which end comes first from its place in the graph.
            __builtin_prefetch(g.EdgePos.data() + x);
            seeds_.emplace_back(k, Queued{x, x == t.f ? walked : partner, t.w, slot_[x].label});
        }
    }
    std::sort(seeds_.begin(), seeds_.end(),
              [](const std::pair<int, Queued>& p, const std::pair<int, Queued>& q) { return p.first > q.first; });
    for (std::size_t i = 0; i < seeds_.size();) {
        const int k = seeds_[i].first;
        levelSeeds_.clear();
        while (i < seeds_.size() && seeds_[i].first == k) levelSeeds_.push_back(seeds_[i++].second);
        sweepLevel(g, k, levelSeeds_, changed);
    }
}

void OrderTruss::sweepLevel(AdjGraph& g, int k, const std::vector<Queued>& seeds, std::vector<unsigned>& changed) {
    constexpr std::uint32_t kCand = kFlagA, kFinal = kFlagB, kQueued = kFlagC;
    const auto later = [](const Queued& x, const Queued& y) { return x.label > y.label; };
    heap_.clear();
    cands_.clear();
    recorded_.clear();
    pool_.clear();
    for (const Queued& s : seeds) {
        setFlag(s.id, kQueued);
        heap_.push_back(s);
    }
    std::make_heap(heap_.begin(), heap_.end(), later);

    unsigned ptr = kNone;
    // ptr's label, read again whenever the level is relabelled.
    std::uint32_t ptrLabel = 0;
    // Present: above k, a candidate, or unvisited (after the current edge).
    const auto present = [&](const _WeightNodeEdge& h) {
        if (h.truss != k) return h.truss > k;
        const std::uint32_t f = slot_[h.id].aux;
        if (f & kCand) return true;
        return !(f & kFinal) && slot_[h.id].label > ptrLabel;
    };
    const auto unvisited = [&](const _WeightNodeEdge& h) { return h.truss == k && !(slot_[h.id].aux & kCand); };
    // The earliest unvisited edge of a present triangle, or kNone.
    const auto earliestU = [&](const _WeightNodeEdge& pe, const _WeightNodeEdge& qe) {
        const bool up = unvisited(pe), uq = unvisited(qe);
        if (up && uq) return slot_[pe.id].label < slot_[qe.id].label ? pe.id : qe.id;
        return up ? pe.id : (uq ? qe.id : kNone);
    };
    const auto loseSupportId = [&](unsigned h) {
        if (!(slot_[h].aux & kCand)) return;
        const std::uint32_t c = count(h) - 1;
        setCount(h, c);
        if (c == static_cast<std::uint32_t>(k - 2)) queue_.push_back(h);
    };
    const auto loseSupport = [&](const _WeightNodeEdge& h) {
        if (h.truss == k) loseSupportId(h.id);
    };
    // present() for an edge of truss k.
    const auto presentId = [&](unsigned h) {
        const std::uint32_t f = slot_[h].aux;
        return (f & kCand) || (!(f & kFinal) && slot_[h].label > ptrLabel);
    };

    while (!heap_.empty()) {
        std::pop_heap(heap_.begin(), heap_.end(), later);
        Queued top = heap_.back();
        heap_.pop_back();
        const unsigned x = top.id;
        if (!heap_.empty()) {
            // The next edge's walk most likely comes next: the heads of its
            // ends' lists and blocks are fetched while this one runs.
            const Queued& n = heap_.front();
            __builtin_prefetch(slot_.data() + n.id);
            __builtin_prefetch(blockList_.data() + n.u);
            __builtin_prefetch(blockList_.data() + n.v);
            __builtin_prefetch(sorted_.data() + n.u);
            __builtin_prefetch(sorted_.data() + n.v);
            __builtin_prefetch(g.Edges.data() + n.u);
            __builtin_prefetch(g.Edges.data() + n.v);
        }
        slot_[x].aux &= ~kQueued;
        ptr = x;
        ptrLabel = slot_[x].label;
        const int sstar = static_cast<int>(count(x));
        if (sstar == 0 && slot_[x].splus <= k - 2) continue;  // no candidate near: passing it changes nothing
        // The walk starts from the end the graph names first, as from the id.
        if (g.EdgePos[x].first != top.u) std::swap(top.u, top.v);
        const int total = slot_[x].splus + sstar;
        if (total > k - 2) {
            setFlag(x, kCand);
            setCount(x, static_cast<std::uint32_t>(total));
            // While x is a candidate its s+ slot holds its place in cands_.
            slot_[x].splus = static_cast<int>(cands_.size());
            cands_.push_back(x);
            Recorded rec{static_cast<std::uint32_t>(pool_.size()), 0, 0, 0};
            const bool keep = pool_.size() < poolLimit_;
            // Triangles with a candidate partner first (replayed if x leaves),
            // then those whose level-k partners were all unvisited (replayed
            // too, and counted for the s+ at k + 1 when those partners rise).
            // The walk's triangles are gathered first; the recorded pairs go
            // straight to their place, twice as many slots as triangles
            // reserved up front and cut back after.
            const std::size_t n = gatherTriangles(g, walk_, top.u, top.v, k);
            const Walker::Hit* hit = walk_.hits.data();
            rec.high = static_cast<std::uint32_t>(walk_.high);
            const std::size_t base = pool_.size();
            if (keep) {
                pool_.resize(base + 2 * n);
                if (later_.size() < 2 * n) later_.resize(2 * n);
            }
            unsigned* withCand = keep ? pool_.data() + base : nullptr;
            unsigned* allLater = keep ? later_.data() : nullptr;
            Slot* slot = slot_.data();
            // present(), keeping the flags and label it read (zero above k).
            const auto presentRead = [&](const _WeightNodeEdge& h, std::uint32_t& f, std::uint32_t& lb) {
                if (h.truss != k) return h.truss > k;
                f = slot[h.id].aux;
                lb = slot[h.id].label;
                return (f & kCand) || (!(f & kFinal) && lb > ptrLabel);
            };
            for (std::size_t i = 0; i < n; ++i) {
                const _WeightNodeEdge& pe = hit[i].pe;
                const _WeightNodeEdge& qe = hit[i].qe;
                // Each side's slot is read once (the pool's stores could
                // alias it, so the compiler would read it again).
                const bool pk = pe.truss == k, qk = qe.truss == k;
                std::uint32_t fp = 0, fq = 0, lbp = 0, lbq = 0;
                if (!presentRead(pe, fp, lbp) || !presentRead(qe, fq, lbq)) continue;
                if (!pk && !qk) {
                    ++rec.high;
                    continue;
                }
                const bool cp = fp & kCand, cq = fq & kCand;
                if (keep) {
                    unsigned*& to = (cp || cq) ? withCand : allLater;
                    to[0] = pk ? pe.id : kNone;
                    to[1] = qk ? qe.id : kNone;
                    to += 2;
                }
                const bool up = pk && !cp, uq = qk && !cq;
                const unsigned y = up && uq ? (lbp < lbq ? pe.id : qe.id) : (up ? pe.id : (uq ? qe.id : kNone));
                if (y == kNone) continue;
                setCount(y, count(y) + 1);
                if (!(slot[y].aux & kQueued)) {
                    slot[y].aux |= kQueued;
                    // Its walk, when it comes, reads which end comes first
                    // from its place in the graph; the ends are known here.
                    __builtin_prefetch(g.EdgePos.data() + y);
                    heap_.push_back(y == pe.id ? Queued{y, walk_.walked, pe.node, lbp} : Queued{y, walk_.partner, qe.node, lbq});
                    std::push_heap(heap_.begin(), heap_.end(), later);
                }
            }
            if (keep) {
                const std::size_t mid = static_cast<std::size_t>(withCand - pool_.data());
                const std::size_t nl = static_cast<std::size_t>(allLater - later_.data());
                std::copy(later_.data(), allLater, withCand);
                pool_.resize(mid + nl);
                rec.mid = static_cast<std::uint32_t>(mid);
                rec.end = static_cast<std::uint32_t>(mid + nl);
            } else {
                rec.begin = rec.mid = rec.end = kNone;
            }
            recorded_.push_back(rec);
            continue;
        }
        // x stays at level k, right where it is.
        slot_[x].splus = total;
        setFlag(x, kFinal);
        setCount(x, 0);
        queue_.clear();
        sortedTriangles<true>(g, walk_, top.u, top.v, k, [&](const _WeightNodeEdge& pe, const _WeightNodeEdge& qe) {
            if (!present(pe) || !present(qe)) return;
            loseSupport(pe);
            loseSupport(qe);
        });
        unsigned last = x;
        for (std::size_t qi = 0; qi < queue_.size(); ++qi) {
            const unsigned c = queue_[qi];
            const Recorded rec = recorded_[static_cast<std::size_t>(slot_[c].splus)];
            slot_[c].splus = static_cast<int>(count(c));
            slot_[c].aux = kFinal;
            const std::uint64_t relabels = relabels_;
            unlink(k, c);
            insertAfter(k, last, c);
            ptrLabel = slot_[ptr].label;
            if (relabels_ != relabels)
                for (Queued& h : heap_) h.label = slot_[h.id].label;
            last = c;
            if (rec.begin == kNone) {
                sortedEdgeTriangles<true>(g, walk_, c, k, [&](const _WeightNodeEdge& pe, const _WeightNodeEdge& qe) {
                    if (!present(pe) || !present(qe)) return;
                    const unsigned y = earliestU(pe, qe);
                    if (y != kNone) setCount(y, count(y) - 1);
                    loseSupport(pe);
                    loseSupport(qe);
                });
                continue;
            }
            // The triangles present now are among those present when c
            // became a candidate (nothing comes back once it left).
            for (std::uint32_t r = rec.begin; r < rec.end; r += 2) {
                if (r + kAhead + 1 < rec.end) {
                    prefetchSlot(pool_[r + kAhead]);
                    prefetchSlot(pool_[r + kAhead + 1]);
                }
                const unsigned f = pool_[r], h = pool_[r + 1];
                if ((f != kNone && !presentId(f)) || (h != kNone && !presentId(h))) continue;
                const bool uf = f != kNone && !(slot_[f].aux & kCand), uh = h != kNone && !(slot_[h].aux & kCand);
                const unsigned y = uf && uh ? (slot_[f].label < slot_[h].label ? f : h) : (uf ? f : (uh ? h : kNone));
                if (y != kNone) setCount(y, count(y) - 1);
                if (f != kNone) loseSupportId(f);
                if (h != kNone) loseSupportId(h);
            }
        }
    }

    // Survivors, in candidacy order, with their s+ at k + 1: triangles whose
    // level-k partners were unvisited when they became candidates and rose
    // too (they come later at k + 1), and those with both partners above k.
    std::size_t w = 0;
    for (unsigned c : cands_) {
        if (!(slot_[c].aux & kCand)) continue;
        const Recorded& rec = recorded_[static_cast<std::size_t>(slot_[c].splus)];
        if (rec.begin == kNone) {
            slot_[c].splus = -1;  // recounted below
        } else {
            int s = static_cast<int>(rec.high);
            for (std::uint32_t r = rec.mid; r < rec.end; r += 2) {
                if (r + kAhead + 1 < rec.end) {
                    prefetchSlot(pool_[r + kAhead]);
                    prefetchSlot(pool_[r + kAhead + 1]);
                }
                const unsigned f = pool_[r], h = pool_[r + 1];
                s += (f == kNone || (slot_[f].aux & kCand)) && (h == kNone || (slot_[h].aux & kCand));
            }
            slot_[c].splus = s;
        }
        cands_[w++] = c;
    }
    cands_.resize(w);
    clearScratch();
    pool_.clear();
    recorded_.clear();
    if (cands_.empty()) return;

    ensureLevel(k + 2);
    for (unsigned c : cands_) unlink(k, c);
    for (std::size_t i = cands_.size(); i-- > 0;) pushFront(k + 1, cands_[i]);
    // Each rise starts with a chain of reads at random (the edge's place,
    // its entry, the lists and blocks of both ends): the first links of the
    // next ones are fetched while this one runs.
    for (std::size_t i = 0; i < cands_.size(); ++i) {
        if (i + 8 < cands_.size()) __builtin_prefetch(g.EdgePos.data() + cands_[i + 8]);
        if (i + 4 < cands_.size()) {
            const auto& at = g.EdgePos[cands_[i + 4]];
            __builtin_prefetch(g.Edges[at.first].data() + at.second);
            __builtin_prefetch(g.RevPos[at.first].data() + at.second);
            __builtin_prefetch(blockList_.data() + at.first);
            __builtin_prefetch(sorted_.data() + at.first);
        }
        setTruss(g, cands_[i], k + 1);
    }
    forgetStamp();  // marks filtered by truss miss entries that just rose
    for (unsigned c : cands_) {
        if (slot_[c].splus < 0) {
            int s = 0;
            sortedEdgeTriangles<false>(g, walk_, c, k + 1, [&](const _WeightNodeEdge& pe, const _WeightNodeEdge& qe) {
                if (qe.truss <= k) return;
                s += earlier(g, c, pe.id) && earlier(g, c, qe.id);
            });
            slot_[c].splus = s;
        }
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
    forgetStamp();
    const unsigned d = g.Edges[x][pos].id;
    const int t = g.Edges[x][pos].truss;
    changed.push_back(d);

    constexpr std::uint32_t kStamped = kFlagA, kCounted = kFlagB;
    if (levels_.size() < static_cast<std::size_t>(std::max(t, 0)) + 1) levels_.resize(static_cast<std::size_t>(t) + 1);
    for (int i = 0; i <= t; ++i) levels_[static_cast<std::size_t>(i)].clear();

    // The triangles of d disappear: each leaves the s+ of its earliest edge.
    // Their edges of least truss are the candidates of their levels.
    const auto seed = [&](unsigned e, int lv) {
        if (slot_[e].aux & kStamped) return;
        setFlag(e, kStamped);
        levels_[static_cast<std::size_t>(lv)].push_back(e);
    };
    forTriangles(g, x, y, 0, [&](const _WeightNodeEdge& pe, const _WeightNodeEdge& qe) {
        // The truss numbers are at hand in the entries: no lookups.
        const bool pFirst =
            pe.truss < qe.truss || (pe.truss == qe.truss && slot_[pe.id].label < slot_[qe.id].label);
        const unsigned m = pFirst ? pe.id : qe.id;
        const int tm = pFirst ? pe.truss : qe.truss;
        if (tm < t || (tm == t && slot_[m].label < slot_[d].label)) --slot_[m].splus;
        const int lv = std::min(pe.truss, qe.truss);
        if (lv > t) return;
        if (pe.truss == lv) seed(pe.id, lv);
        if (qe.truss == lv) seed(qe.id, lv);
    });
    unlink(t, d);
    g.deleteEdge(x, y);
    dropSorted(g, d);
    forgetStamp();

    // Truss numbers only fall from here on: a list filtered at one level
    // serves the levels above it.
    if (t >= 3) startFilter(g, 3);
    for (int i = 3; i <= t; ++i) {
        std::vector<unsigned>& cur = levels_[static_cast<std::size_t>(i)];
        if (cur.empty()) continue;
        queue_.clear();
        std::size_t taken = 0;
        // A broken triangle's truss-i edge loses one support if it was
        // already counted, and becomes a candidate if it is not one yet.
        const auto broken = [&](unsigned f) {
            if (slot_[f].aux & kCounted) {
                const std::uint32_t c = count(f) - 1;
                setCount(f, c);
                if (static_cast<int>(c) == i - 3) queue_.push_back(f);
            }
            if (!(slot_[f].aux & kStamped)) {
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
                slot_[h].aux &= ~kCounted;
                int after = 0;
                forEdgeTriangles(g, h, i, [&](const _WeightNodeEdge& pe, const _WeightNodeEdge& qe) {
                    if (qe.truss < i) return;
                    ++after;
                    // The earlier of the two others, when it is in O_i before
                    // h, stops having h after it.
                    unsigned mm = kNone;
                    if (pe.truss == i && qe.truss == i) mm = slot_[pe.id].label < slot_[qe.id].label ? pe.id : qe.id;
                    else if (pe.truss == i) mm = pe.id;
                    else if (qe.truss == i) mm = qe.id;
                    if (mm != kNone && slot_[mm].label < slot_[h].label) --slot_[mm].splus;
                    if (pe.truss == i) broken(pe.id);
                    if (qe.truss == i) broken(qe.id);
                });
                slot_[h].splus = after;
                unlink(i, h);
                pushBack(i - 1, h);
            }
        }
    }
    stopFilter();
    clearScratch();
}

}  // namespace kelo
