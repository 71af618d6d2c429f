/*
 * Computes truss numbers, core numbers and triangle-connected communities straight from their
 * definitions. The graph is held in a Simple, and positions in the given edge list serve as edge
 * ids throughout. The two peeling functions take the least item, raise a running level and lower
 * the items that depended on it. trussCommunities groups the labels of trussComponents, which
 * joins edges by union-find; both need truss numbers aligned with the edge list.
 */
#include "truss_oracle.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <set>
#include <unordered_map>

namespace truss_test {
namespace {

// Adjacency lists plus a lookup from node pair to edge index. The edge list must hold no
// self-loops or repeats: a repeated pair would stand twice in adj while id keeps only its last
// index.
struct Simple {
    std::vector<std::vector<int>> adj;
    std::unordered_map<unsigned long long, int> id;

    Simple(int n, const EdgeList& edges) {
        adj.resize(std::max(n, nodeBound(edges)));
        id.reserve(edges.size() * 2);
        for (int e = 0; e < static_cast<int>(edges.size()); ++e) {
            int u = edges[e].first, v = edges[e].second;
            adj[u].push_back(v);
            adj[v].push_back(u);
            id[key(u, v)] = e;
        }
    }
    // Both orientations give one key, with the lower node in the upper 32 bits: key(3, 1) and
    // key(1, 3) are both 2^32 + 3.
    static unsigned long long key(int a, int b) {
        if (a > b) std::swap(a, b);
        return (static_cast<unsigned long long>(a) << 32) | static_cast<unsigned>(b);
    }
    int edge(int a, int b) const {
        auto it = id.find(key(a, b));
        return it == id.end() ? -1 : it->second;
    }
    // Calls f(e1, e2) for the two other edges of every triangle on {u, v}.
    template <typename F>
    void triangles(int u, int v, F f) const {
        int a = adj[u].size() <= adj[v].size() ? u : v;
        int b = a == u ? v : u;
        for (int w : adj[a]) {
            if (w == b) continue;
            int e1 = edge(a, w), e2 = edge(b, w);
            if (e1 >= 0 && e2 >= 0) f(e1, e2);
        }
    }
};

// Path halving: each visited node is linked to its grandparent before the walk moves there, which
// shortens later walks.
int findRoot(std::vector<int>& p, int x) {
    while (p[x] != x) x = p[x] = p[p[x]];
    return x;
}

}  // namespace

// Buckets of items keyed by a value that only decreases, with O(1) moves.
class BucketQueue {
public:
    BucketQueue(const std::vector<int>& keys) : key_(keys), prev_(keys.size()), next_(keys.size()) {
        int top = 0;
        for (int k : keys) top = std::max(top, k);
        head_.assign(top + 1, -1);
        for (int i = 0; i < static_cast<int>(keys.size()); ++i) link(i);
    }
    bool empty() const { return size_ == 0; }
    // Removes and returns an item of least key.
    int popMin() {
        while (head_[low_] < 0) ++low_;
        // The queue must not be empty, or the scan above would run past the end of head_.
        int i = head_[low_];
        unlink(i);
        return i;
    }
    int key(int i) const { return key_[i]; }
    void decrement(int i) {
        unlink(i);
        --key_[i];
        if (key_[i] < low_) low_ = key_[i];
        link(i);
    }

private:
    void link(int i) {
        prev_[i] = -1;
        next_[i] = head_[key_[i]];
        if (next_[i] >= 0) prev_[next_[i]] = i;
        head_[key_[i]] = i;
        ++size_;
    }
    void unlink(int i) {
        if (prev_[i] >= 0) next_[prev_[i]] = next_[i]; else head_[key_[i]] = next_[i];
        if (next_[i] >= 0) prev_[next_[i]] = prev_[i];
        --size_;
    }
    std::vector<int> key_, prev_, next_, head_;
    // No queued item has a key below low_: popMin moves it up past empty buckets, and decrement
    // pulls it back down.
    int low_ = 0;
    size_t size_ = 0;
};

std::vector<int> trussOracle(int n, const EdgeList& edges) {
    Simple s(n, edges);
    int m = edges.size();
    std::vector<int> sup(m, 0), truss(m, 0);
    std::vector<char> alive(m, 1);
    for (int e = 0; e < m; ++e) s.triangles(edges[e].first, edges[e].second, [&](int, int) { ++sup[e]; });
    BucketQueue queue(sup);
    int level = 0;
    while (!queue.empty()) {
        int e = queue.popMin();
        // The key stays readable after the pop and can be below the level: in a lone triangle the
        // first edge is popped at key 1, the others fall to 0, and the running maximum still gives
        // all three truss 3.
        level = std::max(level, queue.key(e));
        truss[e] = level + 2;
        alive[e] = 0;
        s.triangles(edges[e].first, edges[e].second, [&](int e1, int e2) {
            // A triangle counts only while all its edges are present, so it is taken off once,
            // when its first edge is peeled.
            if (!alive[e1] || !alive[e2]) return;
            queue.decrement(e1);
            queue.decrement(e2);
        });
    }
    return truss;
}

std::vector<int> coreOracle(int n, const EdgeList& edges) {
    Simple s(n, edges);
    int nodes = s.adj.size();
    std::vector<int> deg(nodes), core(nodes, 0);
    std::vector<char> alive(nodes, 1);
    std::set<std::pair<int, int>> queue;
    for (int x = 0; x < nodes; ++x) {
        deg[x] = s.adj[x].size();
        queue.insert({deg[x], x});
    }
    int level = 0;
    while (!queue.empty()) {
        auto [d, x] = *queue.begin();
        queue.erase(queue.begin());
        level = std::max(level, d);
        core[x] = level;
        alive[x] = 0;
        for (int w : s.adj[x]) {
            if (!alive[w]) continue;
            // The set is ordered by degree, so the pair must be erased under the old degree before
            // deg changes.
            queue.erase({deg[w], w});
            --deg[w];
            queue.insert({deg[w], w});
        }
    }
    return core;
}

std::vector<int> trussComponents(int n, const EdgeList& edges, const std::vector<int>& truss, int k) {
    Simple s(n, edges);
    int m = edges.size();
    std::vector<int> parent(m);
    std::iota(parent.begin(), parent.end(), 0);
    for (int e = 0; e < m; ++e) {
        if (truss[e] < k) continue;
        s.triangles(edges[e].first, edges[e].second, [&](int e1, int e2) {
            if (truss[e1] < k || truss[e2] < k) return;
            for (int f : {e1, e2}) {
                int a = findRoot(parent, e), b = findRoot(parent, f);
                if (a != b) parent[a] = b;
            }
        });
    }
    std::vector<int> label(m, -1);
    // The label is the index of one member edge; which one depends on the order of the joins.
    for (int e = 0; e < m; ++e)
        if (truss[e] >= k) label[e] = findRoot(parent, e);
    return label;
}

std::vector<std::vector<int>> trussCommunities(int n, const EdgeList& edges, const std::vector<int>& truss, int q,
                                               int k) {
    std::vector<int> label = trussComponents(n, edges, truss, k);
    std::set<int> wanted;
    for (int e = 0; e < static_cast<int>(edges.size()); ++e)
        if (label[e] >= 0 && (edges[e].first == q || edges[e].second == q)) wanted.insert(label[e]);
    std::map<int, std::vector<int>> groups;
    for (int e = 0; e < static_cast<int>(edges.size()); ++e)
        if (label[e] >= 0 && wanted.count(label[e])) groups[label[e]].push_back(e);
    std::vector<std::vector<int>> out;
    for (auto& [l, es] : groups) out.push_back(es);
    // Indices within a group are already ascending; sorting the groups removes the dependence on
    // which edge became the root.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace truss_test
