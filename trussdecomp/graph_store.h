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
// and which one".
class EdgeSet {
public:
    // Id of the edge {a, b}, or -1 when there is none.
    int find(int a, int b) const;
    bool contains(int a, int b) const { return find(a, b) >= 0; }
    // Inserts {a, b} with the given id unless present; returns the stored id.
    int insert(int a, int b, int id);
    std::size_t size() const;  // number of keys (two per edge)
    void clear();
    void reserve(std::size_t edges);

private:
    std::vector<std::uint64_t> keys_;
    std::vector<int> ids_;
    std::size_t mask_ = 0;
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
