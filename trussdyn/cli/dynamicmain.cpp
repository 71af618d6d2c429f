// Command-line driver of trussdyn: the mode table, argument handling and the
// mode functions. Algorithms live in the graph's member functions.
#include "cli/dynamicmain.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "cli/DataSet.h"
#include "cli/TCPQueryMode.h"
#include "cli/TcpUpdateModes.h"
#include "cli/UpdateList.h"
#include "graph/DynamicGraph.h"
#include "io/Console.h"
#include "io/Error.h"
#include "par/Threads.h"

namespace {

// ------------------------------------------------------------ fixed texts
const char kLoadingNewEdges[] = "loading new edges";
const char kInserting[] = "inserting...";
const char kDeletionInputEnd[] = "deletion INPUT end";

const char kIncList[] = "graph.inc";
const char kDelList[] = "graph.del";
const char kTrussIndex[] = "graph-before.truss";
const char kIncOut[] = "graph_inc.truss";
const char kDelOut[] = "graph_del.truss";

const char kSelfTestFolder[] = "../data/";
const char kSelfTestTruss[] = "graph.truss";
const char kSelfTestList[] = "graph.inc";
// Reference answers of the self-test, in the Check format (header n m l,
// then "u v truss-2" lines).
const char kSelfTestReference[] = "graph.check";

std::string who(const std::string& mode) { return "trussdyn " + mode; }

// Mode word of an update function, for messages.
std::string insertModeWord(bool updatetcp, bool dy) { return !updatetcp ? "-i" : (dy ? "update_tcp_dy" : "update_tcp"); }
std::string deleteModeWord(bool updatetcp, bool dy) { return !updatetcp ? "-d" : (dy ? "delete_tcp_dy" : "delete_tcp"); }

void requireTrussIndex(const std::string& mode, const std::string& path) {
    kelo::dataset::require(who(mode), "truss index", path);
}

// Flushes after each line, so the progress text is out before the long step that follows it starts
// and is not held back if that step ends the run.
void outLine(const std::string& line) {
    kelo::console::out(line + "\n");
    kelo::console::flush();
}

// Counts in whole nanoseconds and divides by a floating-point million, which keeps the fraction:
// 1500000 ns give 1.5. steady_clock never runs backwards, so the result cannot be negative when
// the system time is set during a run.
double elapsedMs(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count() /
           1000000.0;
}

}  // namespace

// ------------------------------------------------------------ mode functions

void truss_update(std::string P, int offset, int, bool updatetcp, bool dy_updatetcp) {
    // The TCP case leaves here with offset still unchecked, since tcp_update takes it as an
    // argument. Everything below serves the plain mode, so the mode word from here on is "-i".
    if (updatetcp) return kelo::tcp_update(P, offset, true, dy_updatetcp);
    const std::string mode = insertModeWord(updatetcp, dy_updatetcp);
    if (offset != 0) kelo::util::stop(who(mode) + ": offset must be 0, got " + std::to_string(offset));

    kelo::DynamicGraph g;
    kelo::console::err(std::string(kLoadingNewEdges) + "\n");
    // The list is read in full before the graph is loaded: the loader below takes both the reserve
    // and the coming pairs from it, and a malformed list stops the run before the costly load.
    const kelo::UpdateList list = kelo::readUpdateList(who(mode), P + kIncList);

    const std::string index = P + kTrussIndex;
    requireTrussIndex(mode, index);
    // Slots beyond the listed pairs would never be used.
    const int reserve = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(list.announced), list.pairs.size()));
    kelo::DynamicGraph::NodePairs coming;
    coming.reserve(list.pairs.size());
    for (const kelo::UpdatePair& p : list.pairs) coming.emplace_back(p.u, p.v);
    g.loadFromkTrussIndexInc(index.c_str(), reserve, &coming);

    // Has to come before the screen, which stops the run at any node id at or above g.n.
    kelo::admitNewNodes(who(mode), list, g);
    std::size_t skipped = 0;
    std::vector<std::pair<unsigned, unsigned>> batch = kelo::screenUpdateList(who(mode), list, g, true, skipped);

    outLine(kInserting);
    // Only the screened batch may be applied: the screen has dropped self-loops, repeated pairs
    // and edges that are already live. The output is written to its own file, so
    // graph-before.truss stays as it was and the same command can be repeated.
    g.TrussUpdate(batch, "", 0);
    g.dumpTrussIntoTXT((P + kIncOut).c_str(), 0);
    kelo::reportSkipped(who(mode), skipped, list.pairs.size());
}

// Mirrors truss_update with one difference in order: the graph is loaded before the list is read.
// A deletion can only name edges that exist, so the loader needs nothing from the list and no
// nodes are added.
void truss_update_delete(std::string P, int offset, int, bool updatetcp, bool dy_updatetcp) {
    if (updatetcp) return kelo::tcp_update(P, offset, false, dy_updatetcp);
    const std::string mode = deleteModeWord(updatetcp, dy_updatetcp);
    if (offset != 0) kelo::util::stop(who(mode) + ": offset must be 0, got " + std::to_string(offset));

    kelo::DeleteGraph g;
    const std::string index = P + kTrussIndex;
    requireTrussIndex(mode, index);
    g.loadFromkTrussIndex(index.c_str());
    // A file that exists but yields no nodes is refused here. Otherwise an empty result would be
    // written, or the screen would blame the first pair's node id instead of the index file.
    if (g.Edges.empty()) kelo::util::stop(who(mode) + ": no graph loaded from " + index);

    const std::string delPath = P + kDelList;
    kelo::dataset::require(who(mode), "deletion list", delPath);
    const kelo::UpdateList list = kelo::readUpdateList(who(mode), delPath);
    std::size_t skipped = 0;
    // The false argument selects the deletion rule: a pair stays only if its edge is live in g.
    // The graph therefore has to be loaded by now.
    std::vector<std::pair<unsigned, unsigned>> batch = kelo::screenUpdateList(who(mode), list, g, false, skipped);
    outLine(kDeletionInputEnd);

    g.TrussUpdateDelete(batch, "", 0);
    g.dumpTrussIntoTXT((P + kDelOut).c_str(), 0);
    kelo::reportSkipped(who(mode), skipped, list.pairs.size());
}

namespace {
void convertDataSet(const char* mode, const std::string& N, const std::string& suffix, int offset) {
    // The suffix joins the data set name, so it appears in both the folder and the file: N = "web"
    // with "_inc" reads <root>web_inc/web_inc_truss.bin.
    const std::string path = kelo::dataset::file(N + suffix, "_truss.bin");
    kelo::console::err(std::string(mode) + " " + path + "\n");
    // The conversion alone would write nothing and succeed on a missing file.
    kelo::dataset::require(who(mode), "binary truss file", path);
    kelo::DynamicGraph g;
    g.convertTrussBin2Txt(path.c_str(), offset);
}
}  // namespace

void crc_inc(std::string N, int offset, std::string) { convertDataSet("crc_inc", N, "_inc", offset); }
void crc_del(std::string N, int offset, std::string) { convertDataSet("crc_del", N, "_del", offset); }

// Deletes the listed edges and inserts the same edges again, which must bring every truss number
// back to its starting value; Check then compares the graph with the reference file. D is used as
// a plain prefix, so a folder has to end in "/".
void runSelfTest(const std::string& D) {
    const std::string mode = "selftest";
    const std::string trussPath = D + kSelfTestTruss;
    const std::string listPath = D + kSelfTestList;
    outLine("ktruss file: " + trussPath);
    outLine("inc file: " + listPath);

    kelo::DynamicGraph g;
    requireTrussIndex(mode, trussPath);
    g.loadFromkTrussIndex(trussPath.c_str());
    if (g.Edges.empty()) kelo::util::stop(who(mode) + ": no graph loaded from " + trussPath);

    // The list is optional. Without it both updates are left out and the graph is checked just as
    // it was loaded.
    if (kelo::dataset::readable(listPath)) {
        outLine("loading new edges from " + listPath);
        const kelo::UpdateList list = kelo::readUpdateList(who(mode), listPath);
        outLine(std::to_string(list.announced));
        outLine("# of inc edges: " + std::to_string(list.announced));
        // Stricter than -i and -d, which do not compare the two numbers: here a list that
        // announces 4 edges and holds 3 pairs ends the test.
        if (static_cast<std::size_t>(list.announced) != list.pairs.size())
            kelo::util::stop(who(mode) + ": " + listPath + ": announces " + std::to_string(list.announced) +
                             " edges but holds " + std::to_string(list.pairs.size()) + " pairs");
        std::size_t skipped = 0;
        // Screened once, as a deletion, and used for both steps. Each pair kept is a distinct live
        // edge, so after the removal none of them is live and the whole batch can be inserted
        // without a second screening.
        std::vector<std::pair<unsigned, unsigned>> batch = kelo::screenUpdateList(who(mode), list, g, false, skipped);

        auto t0 = std::chrono::steady_clock::now();
        g.TrussUpdateDelete(batch, "", 0);
        outLine("removal takes " + kelo::dataset::formatMs(elapsedMs(t0)) + " ms");

        // The clock is started anew, so the insertion time includes neither the removal nor the
        // printing of its result.
        t0 = std::chrono::steady_clock::now();
        g.TrussUpdate(batch, "", 0);
        outLine("insertion takes " + kelo::dataset::formatMs(elapsedMs(t0)) + " ms");
        kelo::reportSkipped(who(mode), skipped, list.pairs.size());
    }

    outLine("testing.");
    const std::string ref = D + kSelfTestReference;
    kelo::dataset::require(who(mode), "reference answer file", ref);
    g.Check(ref.c_str());
    outLine("test passed.");
}

void run() { runSelfTest(kSelfTestFolder); }

// ------------------------------------------------------------ dispatch

namespace kelo {

void usageError(const std::string& problem) {
    // The command line prints the message and a line end: the usage text
    // goes in without its last line end.
    std::string text = "trussdyn: " + problem + "\n" + usageText();
    text.pop_back();
    util::stop(text, 2);
}

// Only an absent argument gets dflt; one given as "" is an error. As strtol skips leading blanks
// and takes a sign, " 7" and "+7" are read as 7, while "7x" and "7 " fail because text is left
// after the number.
int intArg(const ModeArgs& m, std::size_t i, int dflt, const char* what) {
    if (!m.has(i)) return dflt;
    const std::string& s = m.args[i];
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    // The empty string needs its own test, since end then points at the terminator just as after a
    // full parse. The INT limits matter where long has 64 bits: 2147483648 parses there without
    // ERANGE but does not fit an int.
    if (s.empty() || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        usageError(m.word + ": " + what + " is not an integer: \"" + s + "\"");
    return static_cast<int>(v);
}

}  // namespace kelo

namespace {

using kelo::intArg;
using kelo::ModeArgs;

// An argument given as "" counts as present and stays empty. For the plain modes that is a useful
// prefix: P = "" reads graph.inc from the working directory.
std::string strArg(const ModeArgs& m, std::size_t i, const char* dflt) { return m.has(i) ? m.args[i] : dflt; }

// Seeds rand() from the clock in seconds, so anything drawn from it can differ from run to run.
void seedUpdateModes() { std::srand(static_cast<unsigned>(std::time(nullptr))); }

// The six update modes share one shape: P, offset, an ignored int.
template <bool Insert, bool Tcp, bool Dy>
void updateMode(const ModeArgs& m, const char* defName, int defOffset, int defIgnored) {
    const std::string P = strArg(m, 0, defName);
    const int offset = intArg(m, 1, defOffset, "offset");
    // The value has no effect, yet it is still parsed: a third argument such as "x" is a usage
    // error.
    const int ignored = intArg(m, 2, defIgnored, "third argument");
    seedUpdateModes();
    if (Insert)
        truss_update(P, offset, ignored, Tcp, Dy);
    else
        truss_update_delete(P, offset, ignored, Tcp, Dy);
}

// Without arguments P is "sample2", and as P is a bare prefix the files are sample2graph.inc and
// sample2graph-before.truss.
void modeInsert(const ModeArgs& m) { updateMode<true, false, false>(m, "sample2", 0, 0); }
void modeDelete(const ModeArgs& m) { updateMode<false, false, false>(m, "sampleUT", 0, 10); }

// The TCP update modes: data set N (required), offset (0), an ignored int.
template <bool Insert, bool OneByOne>
void tcpUpdateMode(const ModeArgs& m) {
    // Argument 0 is read below without a has() test. That holds because the table rows of these
    // modes set minArgs to 1 and runMode checks the count before calling the handler.
    const int offset = intArg(m, 1, 0, "offset");
    const int ignored = intArg(m, 2, 0, "third argument");
    seedUpdateModes();
    if (Insert)
        truss_update(m.args[0], offset, ignored, true, OneByOne);
    else
        truss_update_delete(m.args[0], offset, ignored, true, OneByOne);
}

// Modes of the shape F(N, int, ""): a required name and a required integer.
template <void (*F)(std::string, int, std::string)>
void nameIntMode(const ModeArgs& m) {
    // Both arguments are certain to be there, as the rows using this shape set minArgs to 2, so
    // the default 0 is not reached. For crc the integer is ignored but still has to parse.
    F(m.args[0], intArg(m, 1, 0, "second argument"), std::string());
}

void modeTcpQuery(const ModeArgs& m) { tcp_query(m.args[0], m.args[1]); }
void modeSelfTest(const ModeArgs& m) { runSelfTest(m.has(0) ? m.args[0] : std::string(kSelfTestFolder)); }

// One row drives the lookup, the argument check and the usage text. minArgs is also a promise to
// the handler, which may index args below it freely; lowering it in a row means adding a has()
// test or a default in that handler.
struct Mode {
    const char* word;
    std::size_t minArgs, maxArgs;  // counted after the mode word
    const char* synopsis;          // arguments, for the usage text
    const char* what;              // one line for the usage text
    void (*handler)(const ModeArgs&);
};

// One row per mode word: a new mode is one more row.
const Mode kModes[] = {
    {"-i", 0, 3, "[P [offset [n]]]", "insert Pgraph.inc into Pgraph-before.truss, write Pgraph_inc.truss (sample2 0)",
     modeInsert},
    {"-d", 0, 3, "[P [offset [n]]]", "delete Pgraph.del from Pgraph-before.truss, write Pgraph_del.truss (sampleUT 0)",
     modeDelete},
    {"update_tcp", 1, 3, "N [offset [n]]",
     "insert <root>N/graph.inc (list ids = node id + offset, default 0) into data set N, truss numbers\n"
     "      and TCP index repaired in one batch (UpdateTCPofInsert); writes the data set <root>N_inc/",
     tcpUpdateMode<true, false>},
    {"update_tcp_dy", 1, 3, "N [offset [n]]", "as update_tcp, one insertion at a time (TCPUpdateofMultiInsertMain)",
     tcpUpdateMode<true, true>},
    {"delete_tcp", 1, 3, "N [offset [n]]",
     "delete <root>N/graph.del from data set N (UpdateTCPofDelete); writes the data set <root>N_del/",
     tcpUpdateMode<false, false>},
    {"delete_tcp_dy", 1, 3, "N [offset [n]]", "as delete_tcp, one deletion at a time (TCPUpdateofMultiDeleteMain)",
     tcpUpdateMode<false, true>},
    {"crc_inc", 2, 2, "N offset", "binary truss file <root>N_inc/N_inc_truss.bin to text (+ _txt)", nameIntMode<crc_inc>},
    {"crc_del", 2, 2, "N offset", "the same with _del", nameIntMode<crc_del>},
    {"crc", 2, 2, "N n",
     "TCP index <root>N/N_tcp_dy2.bin: loaded when present, else built from <root>N/N_truss.bin and written",
     nameIntMode<crc>},
    {"tcp_query", 2, 2, "N QUERYFILE",
     "k-truss communities of the (q, k) pairs of QUERYFILE from the TCP index of N (loaded as crc):\n"
     "      <root>N/N_tcp_query.csv, <root>N/tcpcom/q.txt",
     modeTcpQuery},
    {"selftest", 0, 1, "[D]", "delete and re-insert Dgraph.inc on Dgraph.truss, compare with Dgraph.check (../data/)",
     modeSelfTest},
};

// Exact, case-sensitive match. The pointer refers to the static table and stays valid for the
// whole run; null means the word is unknown. The help words are not in the table, as runMode
// answers them earlier.
const Mode* findMode(const std::string& word) {
    for (const Mode& mode : kModes)
        if (word == mode.word) return &mode;
    return nullptr;
}

}  // namespace

namespace kelo {
std::string usageText() {
    std::string text = "usage: trussdyn MODE [ARGS]\n";
    for (const Mode& mode : kModes)
        text += std::string("  ") + mode.word + " " + mode.synopsis + "\n      " + mode.what + "\n";
    text += "  --help\n      this text\n"
            "P is a path prefix (file names are appended verbatim); <root> is $TRUSSDYN_DATA_ROOT or\n"
            "D:/data/ovaro/datasets/Graph/data/.\n"
            "$TRUSS_THREADS: threads of the TCP build, the truss index load and the TCP index reload\n"
            "(default: the hardware threads this process may use; 1: serial). Outputs do not depend on it.\n";
    // The text has to end with a line end, because usageError removes exactly one character from
    // its end.
    return text;
}
}  // namespace kelo

namespace {
int runMode(int argc, char** argv) {
    if (argc < 2) kelo::usageError("no mode given");
    ModeArgs m;
    m.word = argv[1];
    for (int i = 2; i < argc; ++i) m.args.emplace_back(argv[i]);

    // Answered before the thread setting is read, so the help text appears whatever TRUSS_THREADS
    // holds.
    if (m.word == "--help" || m.word == "-h") {
        kelo::console::out(kelo::usageText());
        kelo::console::flush();
        return 0;
    }
    // Set once before any handler runs, so that every load and build of the mode works with the
    // same thread count.
    kelo::par::setThreads(kelo::par::threadsFromSetting(std::getenv("TRUSS_THREADS")));
    const Mode* mode = findMode(m.word);
    // usageError does not return, which is what makes the use of mode below valid.
    if (!mode) kelo::usageError("unknown mode \"" + m.word + "\"");
    const std::string synopsis = std::string("trussdyn ") + mode->word + " " + mode->synopsis;
    if (m.args.size() < mode->minArgs) kelo::usageError(m.word + ": missing arguments; usage: " + synopsis);
    if (m.args.size() > mode->maxArgs) kelo::usageError(m.word + ": too many arguments; usage: " + synopsis);
    mode->handler(m);
    return 0;
}
}  // namespace

namespace {
// Messages quote bad input (tokens, paths); its control bytes are shown as
// \xNN instead of reaching the terminal. Line ends of the usage text stay.
std::string printable(const std::string& text) {
    const char* const hex = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    // Read as unsigned char so that bytes from 0x80 up do not turn negative: they would pass the <
    // 0x20 test and index hex out of range. They are copied unchanged, which keeps UTF-8 text
    // readable.
    for (unsigned char c : text) {
        if ((c < 0x20 && c != '\n') || c == 0x7f) {
            out += "\\x";
            // High half first: the escape byte 0x1b has halves 1 and 11 and becomes \x1b.
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}
}  // namespace

// The one place where an Error becomes an exit status. Functions below it stop by throwing, so
// their destructors run on the way out.
int trussdyn_main(int argc, char** argv) {
    try {
        return runMode(argc, argv);
    } catch (const kelo::Error& e) {
        kelo::console::err(printable(e.what()) + "\n");
        return e.status();
    }
}
