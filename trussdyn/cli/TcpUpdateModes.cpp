// Modes update_tcp, update_tcp_dy, delete_tcp, delete_tcp_dy: a data set's
// update list applied to its truss numbers and TCP index by the library
// drivers, the result written as the data set N_inc (N_del).
#include "cli/TcpUpdateModes.h"

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "cli/DataSet.h"
#include "graph/Compact.h"
#include "graph/TrussFileFormat.h"
#include "io/Console.h"
#include "io/Error.h"
#include "io/FolderSwap.h"
#include "par/Threads.h"
#include "tcp/RepairOrRebuild.h"

namespace kelo {

namespace {

const char kTrussSuffix[] = "_truss.bin";
const char kIndexSuffix[] = "_tcp_dy2.bin";
const char kAuxSuffix[] = "_tcp.bin_aux";
const char kIncList[] = "graph.inc";
const char kDelList[] = "graph.del";

std::string num(unsigned long long v) { return std::to_string(v); }

std::string lineAt(const std::string& who, const UpdateList& list, const UpdatePair& p) {
    return who + ": " + list.path + ": line " + num(p.line) + ": ";
}

double secondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::string seconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f s", s);
    return buf;
}

// List ids name node id + offset.
void shiftIds(const std::string& who, UpdateList& list, int offset) {
    if (offset == 0) return;
    const unsigned off = static_cast<unsigned>(offset);
    for (UpdatePair& p : list.pairs) {
        if (p.u < off || p.v < off)
            throw Error(lineAt(who, list, p) + "node id " + num(p.u < off ? p.u : p.v) + " is below the offset " +
                        num(off));
        p.u -= off;
        p.v -= off;
    }
}

// The pair naming the largest node id (its first occurrence), or null.
const UpdatePair* largestId(const UpdateList& list) {
    const UpdatePair* best = nullptr;
    for (const UpdatePair& p : list.pairs)
        if (!best || std::max(p.u, p.v) > std::max(best->u, best->v)) best = &p;
    return best;
}

// Past a file size limit the write fails and is reported instead of the
// kernel ending the process by signal with the new folder half written.
struct FileSizeSignalGuard {
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ~FileSizeSignalGuard() { std::signal(SIGXFSZ, previous); }
};

// Whether screening an insertion list against g (before its new nodes are
// admitted) would skip a pair, and so print a warning: a self-loop, a pair
// repeated, or an edge already in the graph.
bool screenWouldSkip(const UpdateList& list, const DynamicGraph& g) {
    std::vector<unsigned long long> keys;
    keys.reserve(list.pairs.size());
    for (const UpdatePair& p : list.pairs) {
        if (p.u == p.v || g.positionOf(p.u, p.v) != kNoPosition) return true;
        keys.push_back((static_cast<unsigned long long>(std::min(p.u, p.v)) << 32) | std::max(p.u, p.v));
    }
    std::sort(keys.begin(), keys.end());
    return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
}

// The stored index of a batch run is read and checked beside the serial
// truss updates when there is a thread to spare; the driver waits for it
// before its forests and before its first line on standard output, and holds
// its lines on standard error till then, so that a refused index shows what
// it showed when checked first. An insertion list is screened after the
// check, so a list whose screen prints warnings keeps the check in front.
void checkBesideTruss(TCPGraph& g, IndexCheckBeside& check, bool insertion) {
    tcp::DriverHooks& hooks = insertion ? g.insertRepair.hooks : g.deleteRepair.hooks;
    hooks.trussStarts = [&check] { check.run(); };
    hooks.trussEnds = [&g, &check] { check.finish(g); };
    hooks.holdErr = true;
}

void runDriver(TCPGraph& g, std::vector<std::pair<unsigned, unsigned>>& batch, bool insertion, bool oneByOne) {
    if (insertion && oneByOne)
        g.TCPUpdateofMultiInsertMain(batch, "", 0);
    else if (insertion)
        g.UpdateTCPofInsert(batch, "", 0);
    else if (oneByOne)
        g.TCPUpdateofMultiDeleteMain(batch, "", 0);
    else
        g.UpdateTCPofDelete(batch, "", 0);
}

}  // namespace

void tcp_update(const std::string& N, int offset, bool insertion, bool oneByOne) {
    const std::string mode = insertion ? (oneByOne ? "update_tcp_dy" : "update_tcp")
                                       : (oneByOne ? "delete_tcp_dy" : "delete_tcp");
    const std::string who = "trussdyn " + mode;
    if (offset < 0) throw Error(who + ": offset must not be negative, got " + std::to_string(offset));
    // The new data set is a folder beside N, replaced by a rename in the root.
    if (N.empty() || N.find('/') != std::string::npos)
        throw Error(who + ": a data-set name is one folder below the root, got \"" + N + "\"");
    const std::string root = dataset::dataRoot();
    const std::string trussPath = dataset::file(N, kTrussSuffix);
    const std::string indexPath = dataset::file(N, kIndexSuffix);
    const std::string auxPath = dataset::file(N, kAuxSuffix);
    const std::string listPath = dataset::folder(N) + (insertion ? kIncList : kDelList);
    const std::string outName = N + (insertion ? "_inc" : "_del");
    const auto t0 = std::chrono::steady_clock::now();

    // Everything that can be refused is checked before anything is written.
    dataset::require(who, "update list", listPath);
    UpdateList list = readUpdateList(who, listPath);
    shiftIds(who, list, offset);

    TCPGraph g;
    const bool fromAux = !insertion && dataset::readable(auxPath);
    if (fromAux) {
        g.loadFromTCPIndex(auxPath.c_str(), true);
        // Rows in any order: the index addresses positions of the sorted
        // layout a truss file load gives.
        relayOut(g);
    } else {
        dataset::require(who, "truss index", trussPath);
        const std::size_t reserve =
            insertion ? std::min<std::size_t>(static_cast<std::size_t>(list.announced), list.pairs.size()) : 0;
        loadTrussFile(g, trussPath.c_str(), static_cast<long long>(reserve));
    }
    const std::uint32_t nodesBefore = static_cast<std::uint32_t>(g.Edges.size());
    std::size_t skipped = 0;
    std::vector<std::pair<unsigned, unsigned>> batch;
    if (insertion) {
        checkNewNodes(who, list, g);
    } else {
        batch = screenUpdateList(who, list, g, false, skipped);
        console::out("deletion INPUT end\n");
        console::flush();
    }

    // The index reader refuses an index that does not fit the loaded graph
    // (positions, triangles, weights), so a stale one stops here (or, read
    // beside the truss updates, before the driver's forests and lines).
    // A batch driver that rebuilds every forest needs none of the stored
    // ones: they are checked now and made only when kept.
    IndexCheckBeside check;
    if (oneByOne)
        g.BuildTCPGraph(indexPath.c_str());
    else if (par::threads() > 1 && !(insertion && screenWouldSkip(list, g)) && check.open(g, indexPath.c_str()))
        checkBesideTruss(g, check, insertion);
    else
        loadTCPIndexForBatch(g, indexPath.c_str());
    if (insertion) {
        admitNewNodes(who, list, g);
        batch = screenUpdateList(who, list, g, true, skipped);
    }
    const double loadSeconds = secondsSince(t0);

    FolderSwap out(root, outName);
    const auto t1 = std::chrono::steady_clock::now();
    try {
        runDriver(g, batch, insertion, oneByOne);
    } catch (...) {
        // Stopped inside the truss updates: a refused index is what a check
        // in front would have said; else the lines held so far come first.
        tcp::DriverHooks& hooks = insertion ? g.insertRepair.hooks : g.deleteRepair.hooks;
        if (hooks.holdErr) {
            check.finish(g);
            hooks.trussEnds = nullptr;
            endTruss(hooks);
        }
        throw;
    }
    check.finish(g);  // nothing when the driver has waited for it
    const double updateSeconds = secondsSince(t1);

    const auto t2 = std::chrono::steady_clock::now();
    // The drivers sort the lists they touched; a source index written with
    // lists in another order (by an earlier release) gets sorted here, so the
    // written lists are heaviest first whatever was loaded.
    const tcp::DriverPhases& phases = insertion ? g.insertRepair.phases : g.deleteRepair.phases;
    if (!phases.rebuiltAll) {
        tcp::TouchedNodes all;
        for (std::size_t x = 0; x < g.Forest.size(); ++x) all.add(static_cast<unsigned>(x));
        sortForestLists(g, all);
    }
    const std::vector<_WeightEdge> records = compactRecords(g);
    remapForestToCompact(g);
    // Only the records and the forests are written: release the rest first.
    decltype(g.Edges)().swap(g.Edges);
    decltype(g.RevPos)().swap(g.RevPos);
    decltype(g.NbrPos)().swap(g.NbrPos);
    decltype(g.EdgePos)().swap(g.EdgePos);
    {
        FileSizeSignalGuard guard;
        const std::string trussOut = out.dir() + outName + kTrussSuffix;
        const std::string indexOut = out.dir() + outName + kIndexSuffix;
        try {
            writeBinaryTrussFile(trussOut, records);
            writeTCPIndexReleasing(g, indexOut.c_str());
        } catch (const Error& e) {
            throw Error(who + ": " + e.what());
        }
        out.commit();
    }
    const double writeSeconds = secondsSince(t2);

    reportSkipped(who, skipped, list.pairs.size());
    const char* timing = std::getenv("TRUSSDYN_TIMING");
    if (timing && std::string(timing) == "1") {
        const tcp::DriverPhases& p = phases;
        char buf[192];
        std::snprintf(buf, sizeof buf, "%s phases (wall s): load %.3f, order %.3f, truss %.3f, forests %.3f, write %.3f\n",
                      mode.c_str(), loadSeconds, p.order, p.truss, p.forests, writeSeconds);
        console::err(buf);
    }
    console::out(mode + ": " + root + outName + "/ written: " + num(batch.size()) + " of " + num(list.pairs.size()) +
                 " pairs applied, nodes " + num(nodesBefore) + " -> " + num(g.Forest.size()) + ", edges " +
                 num(records.size()) + "; load " + seconds(loadSeconds) + ", update " + seconds(updateSeconds) +
                 ", write " + seconds(writeSeconds) + "\n");
    console::flush();
}

void checkNewNodes(const std::string& who, const UpdateList& list, const DynamicGraph& g) {
    const UpdatePair* top = largestId(list);
    if (!top) return;
    const unsigned id = std::max(top->u, top->v);
    const std::string problem = nodeGrowthProblem(g, std::uint64_t{id} + 1);
    if (!problem.empty()) throw Error(lineAt(who, list, *top) + "node id " + num(id) + " cannot be held: " + problem);
}

void admitNewNodes(const std::string& who, const UpdateList& list, DynamicGraph& g) {
    checkNewNodes(who, list, g);
    const UpdatePair* top = largestId(list);
    if (top) growNodes(g, std::max(top->u, top->v) + 1);
}


}  // namespace kelo
