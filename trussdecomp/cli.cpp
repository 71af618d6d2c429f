// Command-line dispatch of trussdecomp: options select a job, the default job
// is the truss index of one graph. No algorithm lives here.
#include "cli.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "errors.h"
#include "graph_store.h"
#include "modes.h"
#include "truss.h"

namespace {

const char* const kInputSuffix = "graph.txt";
const char* const kOutputSuffix = "graph-before.truss";
constexpr int kMaxThreads = 4096;

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Phase notes on stderr: timings when TRUSSDECOMP_TIMING is set, progress
// only when stderr is a terminal.
struct PhaseLog {
    bool timing = false;
    bool progress = false;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last = start;
    std::string line;

    PhaseLog() {
        const char* t = std::getenv("TRUSSDECOMP_TIMING");
        timing = t && *t && std::strcmp(t, "0") != 0;
        progress = isatty(2);
    }
    void begin(const char* what) {
        if (progress) std::fprintf(stderr, "trussdecomp: %s ...\n", what);
    }
    void end(const char* name) {
        double s = seconds_since(last);
        last = std::chrono::steady_clock::now();
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s%s=%.3f", line.empty() ? "" : " ", name, s);
        line += buf;
    }
    void finish() {
        if (!timing) return;
        std::fprintf(stderr, "trussdecomp timing: %s total=%.3f\n", line.c_str(), seconds_since(start));
    }
};

int run_truss_index(const std::string& prefix) {
    // The main job never probes eset.
    store_settings.edge_set = false;
    PhaseLog log;
    std::string input = prefix + kInputSuffix;
    std::vector<char> path(input.begin(), input.end());
    path.push_back('\0');
    log.begin("loading");
    Readin_Graph(path.data());
    log.end("load");
    log.begin("decomposing");
    truss_decompostion();
    log.end("decompose");
    log.begin("writing");
    Write_Truss_Index(prefix + kOutputSuffix);
    log.end("write");
    log.finish();
    return 0;
}

int usage() {
    // One usage text for the whole command line, shared with the option modes.
    std::fputs(kTrussdecompUsage, stderr);
    return 2;
}

// TRUSS_THREADS: a positive thread count; unset or empty means every
// hardware thread the process may run on.
bool read_thread_count(int& threads) {
    const char* t = std::getenv("TRUSS_THREADS");
    threads = available_threads();
    if (!t || !*t) return true;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(t, &end, 10);
    if (errno != 0 || end == t || *end != '\0' || v < 1 || v > kMaxThreads) {
        std::fprintf(stderr, "trussdecomp: TRUSS_THREADS must be a whole number from 1 to %d, not '%s'\n", kMaxThreads, t);
        return false;
    }
    threads = static_cast<int>(v);
    return true;
}

int dispatch(int argc, char** argv) {
    int status = 0;
    int threads = 1;
    if (!read_thread_count(threads)) return 2;
    store_settings.threads = threads;
    // Nothing the command line runs reads the peel order (inde), so the
    // decompositions may peel in parallel.
    store_settings.peel_order = false;
    if (run_option_mode(argc, argv, status)) return status;  // --core-index, --help, ...
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            // Options are added here, each selecting its own job.
            std::fprintf(stderr, "trussdecomp: unknown option %s\n", printable(a).c_str());
            return usage();
        }
        positional.push_back(a);
    }
    if (positional.empty()) return usage();
    // Only the first argument is used, as before; later ones are ignored.
    return run_truss_index(positional[0]);
}

}  // namespace

int trussdecomp_main(int argc, char** argv) {
    // Under a file-size limit a write past it then fails with EFBIG, which
    // the writer reports and undoes, instead of the signal killing the run
    // half way through an append.
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        return dispatch(argc, argv);
    } catch (const std::bad_alloc&) {
        fatal(1, "out of memory (node ids are used as array indices, so very large ids need much memory)");
    }
}
