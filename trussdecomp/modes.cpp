// Dispatch of the option modes to the library's entry points.
#include "modes.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "community.h"
#include "core.h"
#include "errors.h"
#include "evaluation.h"
#include "report.h"

// A const at namespace scope is normally private to its file; the extern declaration in modes.h,
// included above, gives this one external linkage. The text repeats argument counts and exit codes
// enforced below, so a change to either belongs in both places.
const char* const kTrussdecompUsage =
    "usage: trussdecomp PREFIX\n"
    "       trussdecomp --core-index PREFIX\n"
    "       trussdecomp --core-search PREFIX\n"
    "       trussdecomp --truss-search PREFIX\n"
    "       trussdecomp --evaluate [FILE [ID]]\n"
    "       trussdecomp --help\n"
    "\n"
    "PREFIX (P below) is pasted in front of the file names verbatim: \"dir/\" or \"dir/stem\".\n"
    "  P                 truss numbers of P+\"graph.txt\" appended to P+\"graph-before.truss\"\n"
    "  --core-index P    core numbers of P+\"graph.txt\" appended to P+\"core_index.txt\"\n"
    "  --core-search P   k-core queries \"id k\" of P+\"core_querynodes.txt\", answered from\n"
    "                    P+\"core_index.txt\": communities into P+\"corecom/\", log P+\"core_query_index.csv\"\n"
    "  --truss-search P  k-truss queries \"id k\" of P+\"truss_querynodes.txt\" on the truss\n"
    "                    decomposition of P+\"graph.txt\": communities into P+\"trusscom/\",\n"
    "                    log P+\"truss_query.csv\"\n"
    "  --evaluate        evaluates every community of FILE (default \"lj_trusscom/1.txt\") and\n"
    "                    appends \"ID,nodes,edges,density,diameter,cc\" (ID default 1) to\n"
    "                    \"lj_core_com_eval.csv\": per community node count, edge count, edge\n"
    "                    density, approximate diameter (4 sweeps) and average local clustering\n"
    "                    coefficient, each averaged over the non-empty communities of FILE\n"
    "Environment: TRUSS_THREADS=N loads, decomposes and answers query batches on N threads\n"
    "(default: every hardware thread the process may run on; 1 runs the serial code); the\n"
    "results are the same at any N.\n"
    "Exit status: 0 done; 1 bad input or an output that could not be written; 2 wrong command line.\n";

namespace {

// Hands the exit status back instead of exiting, so a branch can store it and still return true.
int usage_error() {
    std::fputs(kTrussdecompUsage, stderr);
    return 2;
}

// Takes the whole string or nothing: "12x" stops at x and "" has no digits, so both fail, and v is
// written only on success. errno is cleared first because strtol sets it on overflow but never
// resets it. The INT limits matter where long has 64 bits: 3000000000 fits a long, yet is refused.
bool parse_int(const char* s, int& v) {
    errno = 0;
    char* end = nullptr;
    const long x = std::strtol(s, &end, 10);
    if (errno != 0 || end == s || *end != '\0' || x < INT_MIN || x > INT_MAX) return false;
    v = static_cast<int>(x);
    return true;
}

}  // namespace

// True means the arguments were dealt with here, even if wrong, and status is set; on false status
// is untouched. The two leading dashes alone decide, so a PREFIX beginning with them is taken as
// an option.
bool run_option_mode(int argc, char** argv, int& status) {
    if (argc < 2 || std::strncmp(argv[1], "--", 2) != 0) return false;
    const std::string mode = argv[1];
    if (mode == "--help") {
        status = argc == 2 ? (std::fputs(kTrussdecompUsage, stdout), 0) : usage_error();
        return true;
    }
    if (mode == "--core-index" || mode == "--core-search" || mode == "--truss-search") {
        if (argc != 3) {
            status = usage_error();
            return true;
        }
        // The entry points take the shape of a main: argv[1] is the prefix.
        char* args[] = {argv[0], argv[2], nullptr};
        if (mode == "--core-index")
            buildcoreIndex(2, args);
        else if (mode == "--core-search")
            indexinputSearch(2, args);
        else
            trussinputSearch(2, args);
        // Reached once the entry point has returned; no result of it is looked at.
        status = 0;
        return true;
    }
    if (mode == "--evaluate") {
        int id = evaluation_text::kDefaultId;
        // The count is tested first, so argv[3] is parsed only when argc is 4. "--evaluate f.txt
        // 7" sets id to 7; without the 7 it keeps its default.
        if (argc > 4 || (argc == 4 && !parse_int(argv[3], id))) {
            status = usage_error();
            return true;
        }
        if (argc == 2)
            CommunityEvaluation();
        else
            Read_Commnunities(argv[2], id);
        status = 0;
        return true;
    }
    std::fprintf(stderr, "trussdecomp: unknown option %s\n", printable(mode).c_str());
    status = usage_error();
    return true;
}
