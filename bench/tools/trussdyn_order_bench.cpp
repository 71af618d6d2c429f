// Bench driver: order-based truss maintenance against the search-based updates.
//
//   trussdyn_order_bench PREFIX [MODE]
//     PREFIX  folder (ending in "/") or stem with graph-before.truss, graph.inc
//             and graph.del, as the trussdyn update modes read them
//     MODE    both   (default): one graph per engine, the same updates on each,
//                    change lists (as sets) and final truss numbers compared
//             order  : the order-based engine alone (its memory peak)
//             search : the search-based updates alone (their memory peak)
//
// The insertion list is applied first, then the deletion list, each pair
// timed on its own with a monotonic clock. Lines start with "#" so that the
// scripts can pick fields; the exit status is 1 when the engines disagree.
// TRUSS_THREADS sets the threads of the load and of the order's build (the
// updates are serial), as for trussdyn.
#include <sys/resource.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cli/UpdateList.h"
#include "graph/DynamicGraph.h"
#include "io/Error.h"
#include "par/Threads.h"
#include "truss/OrderTruss.h"

namespace {

using Clock = std::chrono::steady_clock;
using Pairs = std::vector<std::pair<unsigned, unsigned>>;

double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Processor time of this thread, in ms: steadier than the wall clock on a
// loaded machine.
double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

long peakKb() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

std::size_t liveEdges(const kelo::DynamicGraph& g) {
    std::size_t n = 0;
    for (const auto& l : g.Edges)
        for (const auto& e : l) n += kelo::isLive(e);
    return n / 2;
}

int run(const std::string& prefix, const std::string& mode) {
    const bool useSearch = mode != "order", useOrder = mode != "search";
    const std::string who = "trussdyn_order_bench";
    kelo::par::setThreads(kelo::par::threadsFromSetting(std::getenv("TRUSS_THREADS")));
    const kelo::UpdateList inc = kelo::readUpdateList(who, prefix + "graph.inc");
    const kelo::UpdateList del = kelo::readUpdateList(who, prefix + "graph.del");
    const std::string index = prefix + "graph-before.truss";
    const int reserve = static_cast<int>(inc.pairs.size());

    kelo::DynamicGraph search, mine;
    auto t0 = Clock::now();
    if (useSearch) search.loadFromkTrussIndexInc(index.c_str(), reserve);
    if (useOrder) mine.loadFromkTrussIndexInc(index.c_str(), useSearch ? 0 : reserve);
    const double loadMs = msSince(t0);
    const kelo::DynamicGraph& any = useOrder ? mine : search;
    if (any.Edges.empty()) throw kelo::Error(who + ": no graph loaded from " + index);
    std::size_t skipped = 0;
    const Pairs ins = kelo::screenUpdateList(who, inc, any, true, skipped);
    const Pairs dels = kelo::screenUpdateList(who, del, any, false, skipped);
    const std::size_t m = liveEdges(any);
    std::printf("# graph %s: %zu live edges, load %.1f ms (%s)\n", index.c_str(), m, loadMs, mode.c_str());

    kelo::OrderTruss order;
    if (useOrder) {
        const kelo::OrderTruss::BuildStats st = order.build(mine, ins.size());
        std::printf("# order build: %.3f s on %d threads, max truss %d, %.1f bytes/edge\n", st.seconds,
                    kelo::par::threads(), st.maxTruss,
                    static_cast<double>(order.bytes()) / static_cast<double>(m));
    }

    std::vector<unsigned> a, b;
    double searchIns = 0, orderIns = 0, searchDel = 0, orderDel = 0;
    double cpu[4] = {0, 0, 0, 0};  // search ins, order ins, search del, order del
    double c0 = 0;
    unsigned long long searchCount = 0, orderCount = 0;
    std::size_t disagreements = 0;
    auto compare = [&](const char* what, std::size_t i) {
        if (!useSearch || !useOrder) return;
        if (std::set<unsigned>(a.begin(), a.end()) == std::set<unsigned>(b.begin(), b.end())) return;
        if (disagreements++ < 5)
            std::printf("# DISAGREE %s %zu: search lists %zu edges, order %zu\n", what, i, a.size(), b.size());
    };
    for (std::size_t i = 0; i < ins.size(); ++i) {
        a.clear();
        b.clear();
        if (useSearch) {
            t0 = Clock::now();
            c0 = cpuMs();
            search.UpdateTrussofInsert2(ins[i].first, ins[i].second, a);
            cpu[0] += cpuMs() - c0;
            searchIns += msSince(t0);
            searchCount += a.size();
        }
        if (useOrder) {
            t0 = Clock::now();
            c0 = cpuMs();
            order.insert(mine, ins[i].first, ins[i].second, b);
            cpu[1] += cpuMs() - c0;
            orderIns += msSince(t0);
            orderCount += b.size();
        }
        compare("insertion", i);
    }
    for (std::size_t i = 0; i < dels.size(); ++i) {
        a.clear();
        b.clear();
        if (useSearch) {
            t0 = Clock::now();
            c0 = cpuMs();
            search.UpdateTrussofDelete2(dels[i].first, dels[i].second, a);
            cpu[2] += cpuMs() - c0;
            searchDel += msSince(t0);
            searchCount += a.size();
        }
        if (useOrder) {
            t0 = Clock::now();
            c0 = cpuMs();
            order.remove(mine, dels[i].first, dels[i].second, b);
            cpu[3] += cpuMs() - c0;
            orderDel += msSince(t0);
            orderCount += b.size();
        }
        compare("deletion", i);
    }
    if (useSearch && useOrder) {
        for (unsigned id = 0; id < mine.EdgePos.size(); ++id) {
            const auto p = mine.EdgePos[id];
            const auto q = search.EdgePos[id];
            const kelo::_WeightNodeEdge& x = mine.Edges[p.first][p.second];
            const kelo::_WeightNodeEdge& y = search.Edges[q.first][q.second];
            if (kelo::isLive(x) && x.truss != y.truss && disagreements++ < 5)
                std::printf("# DISAGREE truss of edge id %u: search %d, order %d\n", id, y.truss, x.truss);
        }
    }
    const double ni = static_cast<double>(ins.size() ? ins.size() : 1);
    const double nd = static_cast<double>(dels.size() ? dels.size() : 1);
    std::printf("# updates: %zu insertions, %zu deletions\n", ins.size(), dels.size());
    if (useSearch)
        std::printf("# search: insert avg %.4f ms (cpu %.4f), delete avg %.4f ms (cpu %.4f), %llu listed\n",
                    searchIns / ni, cpu[0] / ni, searchDel / nd, cpu[2] / nd, searchCount);
    if (useOrder)
        std::printf("# order: insert avg %.4f ms (cpu %.4f), delete avg %.4f ms (cpu %.4f), %llu listed, %.1f bytes/edge\n",
                    orderIns / ni, cpu[1] / ni, orderDel / nd, cpu[3] / nd, orderCount,
                    static_cast<double>(order.bytes()) / static_cast<double>(liveEdges(mine)));
    std::printf("# peak RSS %ld kB (%.1f B/edge)\n", peakKb(), 1024.0 * static_cast<double>(peakKb()) / static_cast<double>(m));
    if (useSearch && useOrder) std::printf("# %s\n", disagreements ? "DISAGREEMENTS FOUND" : "engines agree");
    return disagreements ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: trussdyn_order_bench PREFIX [both|order|search]\n");
        return 2;
    }
    const std::string mode = argc == 3 ? argv[2] : "both";
    if (mode != "both" && mode != "order" && mode != "search") {
        std::fprintf(stderr, "trussdyn_order_bench: unknown mode %s\n", mode.c_str());
        return 2;
    }
    try {
        return run(argv[1], mode);
    } catch (const kelo::Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return e.status();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "trussdyn_order_bench: %s\n", e.what());
        return 1;
    }
}
