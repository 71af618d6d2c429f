// Process-wide graph store of trussdecomp: every algorithm of the tool reads
// and writes these globals directly.
#pragma once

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
// and which one". A flat open-addressing table (linear probing) keyed by the
// packed pair (min, max); each edge is stored once, so both orientations hit
// the same slot.
class EdgeSet {
public:
    // Id of the edge {a, b}, or -1 when there is none.
    int find(int a, int b) const {
        if (mask_ == 0) return -1;
        std::uint64_t key = pack(a, b);
        for (std::size_t i = slot_of(key);; i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (s.key == key) return s.id;
            if (s.key == kEmpty) return -1;
        }
    }
    bool contains(int a, int b) const { return find(a, b) >= 0; }
    // Inserts {a, b} (a != b) with the given id unless present; returns the
    // stored id.
    int insert(int a, int b, int id);
    std::size_t size() const { return 2 * count_; }  // keys, two per edge
    void clear();
    // Makes room for this many edges without rehashing.
    void reserve(std::size_t edges);
    // Rehashes into a smaller table when the reserve was far too generous.
    void shrink_to_fit();

private:
    static constexpr std::uint64_t kEmpty = ~std::uint64_t(0);
    // Packed into 12 bytes so that a probe touches one cache line.
    struct __attribute__((packed)) Slot {
        std::uint64_t key;
        std::int32_t id;
    };
    static std::uint64_t pack(int a, int b) {
        std::uint32_t x = static_cast<std::uint32_t>(a), y = static_cast<std::uint32_t>(b);
        if (x > y) std::swap(x, y);
        return (std::uint64_t(x) << 32) | y;
    }
    std::size_t slot_of(std::uint64_t key) const {
        key ^= key >> 31;
        key *= 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(key >> shift_) & mask_;
    }
    void rehash(std::size_t capacity);

    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    int shift_ = 64;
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

// Loads the edge list at path into the globals above. Stops the program with
// a message naming the file and line on unreadable or malformed input.
void Readin_Graph(char* path);

// Releases every array above and returns all globals to their start values,
// so that one process (a test) can load several graphs in turn.
void reset_graph_store();
