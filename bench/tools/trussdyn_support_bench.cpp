// Bench driver: deletions through level supports against the search-based
// deletion.
//
//   trussdyn_support_bench PREFIX [both|supports|search]
//     PREFIX  folder (ending in "/") or stem with graph-before.truss and
//             graph.del, as trussdyn -d reads them
//     MODE    both (default): one graph per engine, the same deletions on
//             each, change lists (as sets) and final truss numbers compared;
//             supports / search: that engine alone (its memory peak)
//
// Prints the supports' build time (threads from TRUSS_THREADS, as trussdyn)
// and per-deletion averages (wall clock and this thread's processor time).
// Lines start with "#"; the exit status is 1 when the engines disagree.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cli/UpdateList.h"
#include "graph/DynamicGraph.h"
#include "io/Error.h"
#include "par/Threads.h"
#include "truss/SupportTruss.h"

namespace {

using Clock = std::chrono::steady_clock;

// Applies one deletion list through the search-based update, the support-based engine or both,
// each on its own copy of the graph loaded from the same index. Every deletion is timed separately
// for each engine and, when both run, their change lists are compared at once. After the last one
// the truss numbers of the live edges are compared by edge id. All mismatches feed one counter,
// which decides the exit status.
double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Only differences between two readings matter. The clock covers the calling thread alone, so work
// done on other threads would not show up. A reading of 2 s and 500000000 ns gives 2500 ms.
double cpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// This is the high-water mark of the whole process and never falls, so a run with both engines
// includes both graphs. Measuring one engine's memory takes a run in its own mode. Linux reports
// the value in kilobytes.
long peakKb() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

int run(const std::string& prefix, const std::string& mode) {
    // Each engine is switched off only by the other one's mode name, so "both" leaves the two of
    // them on.
    const bool useSearch = mode != "supports", useSupports = mode != "search";
    const std::string who = "trussdyn_support_bench";
    const kelo::UpdateList del = kelo::readUpdateList(who, prefix + "graph.del");
    const std::string index = prefix + "graph-before.truss";
    kelo::DynamicGraph search, mine;
    if (useSearch) search.loadFromkTrussIndex(index.c_str());
    if (useSupports) mine.loadFromkTrussIndex(index.c_str());
    const kelo::DynamicGraph& any = useSupports ? mine : search;
    if (any.Edges.empty()) throw kelo::Error(who + ": no graph loaded from " + index);
    std::size_t skipped = 0;
    // The list is screened once, against a graph that has had no deletions yet, and both engines
    // then get the same pairs in the same order.
    const auto dels = kelo::screenUpdateList(who, del, any, false, skipped);
    std::size_t m = 0;
    for (const auto& l : any.Edges)
        for (const auto& e : l) m += kelo::isLive(e);
    // An edge has an entry in the list of each end, so the live entries count it twice. The figure
    // is taken before the deletions, and the per-edge memory figures below use it too.
    m /= 2;

    kelo::SupportTruss engine;
    if (useSupports) {
        const kelo::SupportTruss::BuildStats st = engine.build(mine);
        std::printf("# supports build: %.3f s on %d threads, %.1f bytes/edge, %s\n", st.seconds, kelo::par::threads(),
                    static_cast<double>(engine.bytes()) / static_cast<double>(m), st.exact ? "exact" : "NOT EXACT");
        // Supports that are not exact end the run before a single deletion is timed.
        if (!st.exact) return 1;
    }
    std::vector<unsigned> a, b;
    // In all three arrays slot 0 belongs to the search and slot 1 to the supports.
    double wall[2] = {0, 0}, cpu[2] = {0, 0};
    unsigned long long listed[2] = {0, 0};
    std::size_t disagreements = 0;
    for (std::size_t i = 0; i < dels.size(); ++i) {
        a.clear();
        b.clear();
        if (useSearch) {
            const auto t0 = Clock::now();
            const double c0 = cpuMs();
            search.UpdateTrussofDelete2(dels[i].first, dels[i].second, a);
            // The processor clock starts after the wall clock and is read before it, so its
            // interval lies inside the wall interval.
            cpu[0] += cpuMs() - c0;
            wall[0] += msSince(t0);
            listed[0] += a.size();
        }
        if (useSupports) {
            const auto t0 = Clock::now();
            const double c0 = cpuMs();
            engine.remove(mine, dels[i].first, dels[i].second, b);
            cpu[1] += cpuMs() - c0;
            wall[1] += msSince(t0);
            listed[1] += b.size();
        }
        // Comparing sets ignores order and repeats, so the lists 3, 5, 5 and 5, 3 agree. The
        // counter is raised only once a mismatch is found; the first five are printed and later
        // ones are still counted.
        if (useSearch && useSupports && std::set<unsigned>(a.begin(), a.end()) != std::set<unsigned>(b.begin(), b.end()) &&
            disagreements++ < 5)
            std::printf("# DISAGREE deletion %zu: search lists %zu edges, supports %zu\n", i, a.size(), b.size());
    }
    if (useSearch && useSupports) {
        for (unsigned id = 0; id < mine.EdgePos.size(); ++id) {
            const auto p = mine.EdgePos[id];
            const auto q = search.EdgePos[id];
            const kelo::_WeightNodeEdge& x = mine.Edges[p.first][p.second];
            // The comparison needs an id to mean the same edge in both graphs, which were loaded
            // from the same file. The limit of five printed lines is shared with the deletions
            // above.
            if (kelo::isLive(x) && x.truss != search.Edges[q.first][q.second].truss && disagreements++ < 5)
                std::printf("# DISAGREE truss of edge id %u\n", id);
        }
    }
    // An empty list divides by 1, so the averages print as 0 instead of dividing by zero.
    const double n = static_cast<double>(dels.empty() ? 1 : dels.size());
    std::printf("# %zu deletions on %zu live edges\n", dels.size(), m);
    if (useSearch)
        std::printf("# search: delete avg %.4f ms (cpu %.4f), %llu listed\n", wall[0] / n, cpu[0] / n, listed[0]);
    if (useSupports)
        std::printf("# supports: delete avg %.4f ms (cpu %.4f), %llu listed\n", wall[1] / n, cpu[1] / n, listed[1]);
    // Kilobytes become bytes per edge: 1000000 kB over 10000000 edges gives 102.4.
    std::printf("# peak RSS %ld kB (%.1f B/edge)\n", peakKb(), 1024.0 * static_cast<double>(peakKb()) / static_cast<double>(m));
    if (useSearch && useSupports) std::printf("# %s\n", disagreements ? "DISAGREEMENTS FOUND" : "engines agree");
    return disagreements ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: trussdyn_support_bench PREFIX [both|supports|search]\n");
        return 2;
    }
    const std::string mode = argc == 3 ? argv[2] : "both";
    if (mode != "both" && mode != "supports" && mode != "search") {
        std::fprintf(stderr, "trussdyn_support_bench: unknown mode %s\n", mode.c_str());
        return 2;
    }
    try {
        // Set before run, because the supports are built in there and the build line reports this
        // thread count.
        kelo::par::setThreads(kelo::par::threadsFromSetting(std::getenv("TRUSS_THREADS")));
        return run(argv[1], mode);
    } catch (const kelo::Error& e) {
        // A kelo::Error brings its own exit status, while the handler below ends with 1.
        std::fprintf(stderr, "%s\n", e.what());
        return e.status();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "trussdyn_support_bench: %s\n", e.what());
        return 1;
    }
}
