// Process-wide graph store of trussdecomp: every algorithm of the tool reads
// and writes these globals directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <queue>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Adjacency entry. In g, value is the edge id; in inde, the truss number.
struct endpoint {
    int node;
    int value;
};

// Endpoints of one edge, always u < v.
struct edge_record {
    int u;
    int v;
};

// Element of the result queue; see report.h for how it is drained.
struct Score {
    int id;
    int conp;
    // The queue's top is the element with the smallest conp.
    bool operator<(const Score& o) const { return conp > o.conp; }
};

// Edge lookup in both orientations: one probe answers "is {a, b} an edge,
// and which one". Every node owns a small open-addressing table (linear
// probing, power-of-two size, load at most 1/2 so that the many misses of
// triangle tests stay short) of (neighbour, edge id), laid out one after
// another in node order; an edge sits in the tables of both
// its endpoints. A probe from a fixed node into many neighbours, the inner
// loop of every triangle test, thus stays inside one compact table.
class EdgeSet {
public:
    // Id of the edge {a, b}, or -1 when there is none.
    int find(int a, int b) const {
        if (a < 0 || b < 0 || a >= nodes_ || b >= nodes_) return -1;
        return (off_[a + 1] - off_[a] <= off_[b + 1] - off_[b]) ? find_from(a, b) : find_from(b, a);
    }
    bool contains(int a, int b) const { return find(a, b) >= 0; }
    // Same answer as find, probing a's table; requires 0 <= a < table nodes.
    int find_from(int a, int b) const {
        const std::uint64_t base = off_[a], cap = off_[a + 1] - base;
        if (cap == 0) return -1;
        const std::uint64_t mask = cap - 1;
        for (std::uint64_t i = slot_of(b, cap);; i = (i + 1) & mask) {
            const Slot& s = slots_[base + i];
            if (s.node == b) return s.id;
            if (s.node < 0) return -1;
        }
    }
    // Drops all edges and sizes the table of every node x < nodes for at
    // most degree_bound[x] edges.
    void prepare(const std::vector<unsigned>& degree_bound, int nodes);
    // Inserts {a, b} (a != b, both below the prepared node count, within
    // their degree bounds) with the given id unless present; returns the
    // stored id.
    int insert(int a, int b, int id);
    // Stores every edge of g (the loaded adjacency) in a prepared table.
    void fill_from_adjacency(int threads);
    std::size_t size() const { return 2 * count_; }  // keys, two per edge
    void clear();
    // Replaces every stored id e by to[e] (a permutation of the ids).
    void renumber(const std::vector<int>& to);

private:
    struct Slot {
        std::int32_t node;  // -1: empty
        std::int32_t id;
    };
    static std::uint64_t slot_of(int key, std::uint64_t cap) {
        const unsigned bits = static_cast<unsigned>(__builtin_ctzll(cap));
        return bits == 0 ? 0 : (static_cast<std::uint64_t>(static_cast<std::uint32_t>(key)) * 0x9E3779B97F4A7C15ull) >> (64 - bits);
    }
    void put(int a, int b, int id);

    std::vector<std::uint64_t> off_;  // nodes_ + 1 table starts
    std::vector<Slot> slots_;
    int nodes_ = 0;
    std::size_t count_ = 0;
};

// Graph (filled by Readin_Graph).
extern int n;
extern int m;
extern int dmax;
extern std::vector<endpoint>* g;
extern EdgeSet eset;
extern edge_record* eg;
extern int* sup;
extern int* truss;

// State owned by the algorithms.
extern char* del;
extern std::vector<int>* L;
extern int maxsup;
extern int maxtruss;
extern int* nodetruss;
extern std::vector<endpoint>* inde;
extern int* coreness;
extern std::set<int> removedEdges;
extern int Tsize;
extern int K;
extern int test_num;
extern int total_comp;
extern std::vector<std::vector<int>> comm;
extern std::map<int, int> communitymapping;
extern int communityID;
extern std::vector<int> qnodes;
extern std::priority_queue<Score> result;
extern std::string graphname;

// How the loader and the truss decomposition work; the results do not depend
// on it. The defaults give the library's full contract on one thread; the
// command line sets the thread count and drops what its main job never reads.
struct StoreSettings {
    // Threads for loading and decomposing; 1 runs the serial code paths.
    int threads = 1;
    // Readin_Graph builds eset (the community searches and the bounded
    // decompositions probe it; the truss decomposition does not).
    bool edge_set = true;
    // truss_decompostion fills inde with the serial peel order, which only
    // the serial peeling produces; set, it peels serially at any thread count.
    bool peel_order = true;
    // Bytes per parse chunk of the loader; 0 picks the default. Tests force
    // tiny chunks to cross every boundary case.
    std::size_t parse_chunk = 0;
    // Input files of fewer bytes load on one thread whatever threads says;
    // 0 picks the default. Tests set 1 so that small files take the
    // threaded loader.
    std::size_t parallel_load = 0;
    // Peeling rounds with fewer edges (and level scans with fewer than 32
    // times as many, and graphs with fewer than 128 times as many edges) run
    // on the calling thread; 0 picks the default. Tests vary it so that
    // small graphs mix both kinds of round.
    std::size_t parallel_round = 0;
    // Lists of at least this many live entries count as hubs, whose edges
    // of a peeling round are grouped and looked up in marks; 0 picks the
    // default. Tests force small values so that small graphs take that path.
    std::uint32_t hub_len = 0;
};
extern StoreSettings store_settings;

// Hardware threads this process may run on (its CPU affinity), at least 1.
int available_threads();

// Loads the edge list at path into the globals above. Stops the program with
// a message naming the file and line on unreadable or malformed input.
void Readin_Graph(char* path);

// Refills every list of g from eg, in edge-id order (the loader's layout);
// the lists must have their loaded capacity.
void fill_adjacency_from_edges(int threads);

// Releases every array above and returns all globals to their start values,
// so that one process (a test) can load several graphs in turn;
// store_settings, being configuration, are left as they are.
void reset_graph_store();
