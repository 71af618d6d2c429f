// Community evaluation kit.
#include "evaluation.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <queue>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "errors.h"
#include "buffered_writer.h"
#include "input_ints.h"
#include "report.h"

namespace {

// Looks up with find because G is const and operator[] would insert. A node without an entry gets
// the shared static empty list, so the returned reference is valid either way.
const std::vector<endpoint>& list_of(const CommunityGraph& G, int v) {
    static const std::vector<endpoint> kNone;
    const auto it = G.find(v);
    return it == G.end() ? kNone : it->second;
}

// Coefficient of one node from twice its triangle count; nodes with fewer
// than two neighbours have none.
double coefficient(std::uint64_t twice_t, std::size_t d) {
    // Without this, d = 1 would divide by zero, and d = 0 would wrap around in the unsigned d - 1.
    if (d < 2) return 0.0;
    // The triangle count is taken doubled so that d * (d - 1) needs no halving: 3 neighbours with
    // 1 linked pair give 2 / 6, a third.
    return static_cast<double>(twice_t) / static_cast<double>(static_cast<std::uint64_t>(d) * (d - 1));
}

// One community as the reader builds it.
struct Community {
    CommunityGraph G;
    std::vector<int> nodes;
    CommunityEdges E;
    std::unordered_set<int> seen;
    int edges = 0;

    // Expects a != b, which the reader ensures. Edge numbers run from 0 in order of first
    // appearance.
    void add(int a, int b) {
        // Both orientations are stored below, so this one lookup also catches a repeat given the
        // other way round.
        if (E.count({a, b}) != 0) return;
        const int k = edges++;
        E[{a, b}] = k;
        E[{b, a}] = k;
        if (seen.insert(a).second) nodes.push_back(a);
        if (seen.insert(b).second) nodes.push_back(b);
        G[a].push_back({b, k});
        G[b].push_back({a, k});
    }
};

// Running sums over communities; the reader divides them by count at the end, so each community
// weighs the same whatever its size.
struct Totals {
    CommunityMeasures sum;
    int count = 0;
    void add(const Community& c) {
        const CommunityMeasures one = measure_community(c.G, c.nodes, c.E);
        sum.nodes += one.nodes;
        sum.edges += one.edges;
        sum.density += one.density;
        sum.diameter += one.diameter;
        sum.cc += one.cc;
        ++count;
    }
};

}  // namespace

int approximateDiameter(int samples, const CommunityGraph& G, const std::vector<int>& nodes) {
    report_console(evaluation_text::kDiameter);
    // Seeding by the clock means the first start, and so the bound on graphs with cycles, can
    // differ between runs.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    std::int64_t k = samples;
    // Compared as unsigned, so a negative samples becomes huge and k falls back to the node count.
    // With no nodes k is 0 and the result is 0.
    if (static_cast<std::uint64_t>(nodes.size()) < static_cast<std::uint64_t>(static_cast<std::int64_t>(samples)))
        k = static_cast<std::int64_t>(nodes.size());
    int best = 0;
    int last = 0;
    for (std::int64_t i = 0; i < k; i++) {
        const int start = i == 0 ? nodes[static_cast<std::size_t>(std::rand()) % nodes.size()] : last;
        std::unordered_map<int, int> dist;
        std::queue<int> frontier;
        dist[start] = 0;
        frontier.push(start);
        last = start;
        while (!frontier.empty()) {
            const int h = frontier.front();
            frontier.pop();
            // The queue hands out nodes in order of non-decreasing distance, so the last one taken
            // out is a farthest one. On the path 1-2-3, a start at 2 ends at 3 with distance 1,
            // and the next sweep from 3 finds 2.
            last = h;
            const int dh = dist[h];
            for (const endpoint& ep : list_of(G, h)) {
                if (dist.count(ep.node) != 0) continue;
                dist[ep.node] = dh + 1;
                frontier.push(ep.node);
            }
        }
        const int ecc = dist[last];
        if (ecc > best) best = ecc;
        report_console(std::to_string(ecc) + "\n");
    }
    return best;
}

double localCC(const CommunityGraph& G, const std::vector<int>& nodes, const CommunityEdges& E) {
    report_console(evaluation_text::kLocalCC);
    if (nodes.empty()) return 0.0;
    double sum = 0.0;
    for (int v : nodes) {
        const std::vector<endpoint>& A = list_of(G, v);
        std::uint64_t t = 0;
        // Visits each unordered pair of neighbours once, hence the doubled t passed on below.
        for (std::size_t j = 0; j < A.size(); j++)
            for (std::size_t l = j + 1; l < A.size(); l++)
                if (E.count({A[j].node, A[l].node}) != 0) ++t;
        sum += coefficient(t + t, A.size());
    }
    return sum / static_cast<double>(nodes.size());
}

double localCC_TL(const CommunityGraph& G, const std::vector<int>& nodes, const CommunityEdges& E) {
    report_console(evaluation_text::kLocalCC);
    if (nodes.empty()) return 0.0;
    double sum = 0.0;
    for (int v : nodes) {
        const std::vector<endpoint>& Gv = list_of(G, v);
        std::uint64_t count = 0;
        for (const endpoint& ep : Gv) {
            const int w = ep.node;
            const std::vector<endpoint>& Gw = list_of(G, w);
            // A common neighbour of v and w is in both lists, so walking the shorter one and
            // testing each entry against the other end finds them all.
            const bool walk_w = Gw.size() < Gv.size();
            const std::vector<endpoint>& walked = walk_w ? Gw : Gv;
            const int other = walk_w ? v : w;
            for (const endpoint& r : walked)
                if (E.count({r.node, other}) != 0) ++count;
        }
        // Each triangle at v is met twice, once through each of its other corners, so count is
        // already doubled.
        sum += coefficient(count, Gv.size());
    }
    return sum / static_cast<double>(nodes.size());
}

CommunityMeasures measure_community(const CommunityGraph& G, const std::vector<int>& nodes,
                                    const CommunityEdges& E) {
    CommunityMeasures r;
    r.nodes = static_cast<double>(nodes.size());
    // E holds two keys per edge.
    r.edges = static_cast<double>(E.size() / 2);
    // A single node would make the divisor 0; density then stays 0. For example, 4 nodes with 5
    // edges give 5 / 6.
    if (nodes.size() > 1) r.density = r.edges / (r.nodes * (r.nodes - 1) / 2);
    r.diameter = approximateDiameter(evaluation_text::kDiameterSamples, G, nodes);
    r.cc = localCC_TL(G, nodes, E);
    return r;
}

void Read_Commnunities(const char* path, int id) {
    TextScanner in;
    open_input(in, path);
    Totals totals;
    Community current;
    int a = 0, b = 0;
    while (next_int(in, a)) {
        // Must come before the negative check. Only the first number of a pair can be the closing
        // -1; as a partner it is refused.
        if (a == -1) {
            report_console(std::string(evaluation_text::kCommunity) + format_double(current.edges) + "\n");
            if (current.edges > 0) totals.add(current);
            current = Community();
            continue;
        }
        // Kept before the partner is read, since the scanner may move to a later line.
        const long long line = in.line();
        if (a < 0) fatal(1, "%s:%lld: negative node id %d", path, line, a);
        if (!next_int(in, b)) fatal(1, "%s:%lld: node id %d without its partner", path, line, a);
        if (b < 0) fatal(1, "%s:%lld: negative node id %d", path, in.line(), b);
        if (b < a) std::swap(a, b);
        // Self-loops are dropped, so a node seen only in one is not counted.
        if (a == b) continue;
        current.add(a, b);
    }
    // Takes a last community that has no closing -1; after a closing one current is empty and is
    // not counted again.
    if (current.edges > 0) totals.add(current);

    // Opened only now that the whole input was read and checked: a refused
    // file leaves no evaluation file behind.
    OutputFile eval;
    open_output(eval, evaluation_text::kEvalFile);
    if (totals.count == 0) {
        std::fprintf(stderr, "trussdecomp: %s: no community to evaluate\n", printable(path, std::strlen(path)).c_str());
        std::fflush(stderr);
        eval.close();
        return;
    }
    // At least 1 here, so the averages below never divide by zero.
    const double c = totals.count;
    eval.put_int(id);
    for (double v : {totals.sum.nodes, totals.sum.edges, totals.sum.density, totals.sum.diameter, totals.sum.cc}) {
        eval.put(',');
        put_double(eval, v / c);
    }
    eval.put('\n');
    eval.close();
}

void CommunityEvaluation() { Read_Commnunities(evaluation_text::kDefaultFile, evaluation_text::kDefaultId); }
