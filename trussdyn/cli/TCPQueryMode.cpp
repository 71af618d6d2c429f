// The "tcp_query" run mode: loads a data set with its TCP index as "crc" does,
// then answers a file of (q, k) community queries from the index.
#include "cli/TCPQueryMode.h"

#include <fcntl.h>
#include <omp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>
#include <vector>

#include "cli/DataSet.h"
#include "graph/DynamicGraph.h"
#include "graph/TrussFileFormat.h"
#include "io/BufferedWriter.h"
#include "io/Console.h"
#include "io/Error.h"
#include "io/TextReader.h"
#include "par/Threads.h"
#include "tcp/TrussSummary.h"

namespace kelo {

namespace {

// File names inside the data-set folder, and the console summary of one query:
// "tcp_query: id= <q>, k=<k>, communities=<count>, edges=<edges>, time(ms)=<t>".
const char kModeWord[] = "trussdyn tcp_query";
const char kTrussSuffix[] = "_truss.bin";  // truss index text file or binary truss file
const char kIndexSuffix[] = "_tcp_dy2.bin";
const char kQueryCsvSuffix[] = "_tcp_query.csv";
const char kCommunityFolder[] = "tcpcom/";
const char kSummaryHead[] = "tcp_query: id= ";

struct Query {
    int q;
    int k;
    unsigned long long line;  // line of q in the query file
};

std::string lineProblem(const std::string& path, unsigned long long line, const std::string& problem) {
    return path + ": line " + std::to_string(line) + ": " + problem;
}

// Reads every (q, k) pair, refusing the file at its first bad token, a k below
// 2 or a negative q. Node ids are checked against the graph once it is loaded.
std::vector<Query> readQueries(const std::string& path) {
    util::TextReader in;
    if (!in.open(path.c_str())) util::stop(path + ": cannot open the query file");
    std::vector<Query> queries;
    int q = 0;
    while (in.optionalInt(q, "node id")) {
        unsigned long long line = in.line();
        int k = 0;
        util::TextReader::Status st = in.nextInt(k);
        if (st == util::TextReader::End)
            util::stop(lineProblem(path, line, "file ends before k of node id " + std::to_string(q)));
        if (st == util::TextReader::NotInteger) in.fail("k is not an integer: \"" + in.badToken() + "\"");
        if (st == util::TextReader::OutOfRange)
            in.fail("k is out of the 32-bit integer range: \"" + in.badToken() + "\"");
        if (q < 0) util::stop(lineProblem(path, line, "node id " + std::to_string(q) + " is negative"));
        if (k < 2) util::stop(lineProblem(path, in.line(), "k " + std::to_string(k) + " is below 2"));
        queries.push_back({q, k, line});
    }
    return queries;
}

// Decimal digits of v at p; returns the end.
char* putDecimal(char* p, unsigned long long v) {
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n > 0) *p++ = digits[--n];
    return p;
}

// The community block of one answer: one "u v" line per edge (smaller node
// first), "-1" after each community, at the start of text; returns its
// length. The buffer grows by blocks of lines, not to the bound of the whole
// answer at once, and is not shrunk (nor cleared) for the next answer.
std::size_t formatCommunities(const TrussSummary::Answer& a, std::vector<char>& text) {
    constexpr std::size_t kLine = 22;    // "u v\n" with 10-digit ids
    constexpr std::size_t kBlock = 4096;  // lines between two checks of room
    std::size_t used = 0;
    std::size_t i = 0;
    for (std::size_t c = 0; c < a.count(); ++c) {
        while (i < a.end(c)) {
            const std::size_t stop = std::min(a.end(c), i + kBlock);
            if (text.size() < used + (stop - i) * kLine + 3)
                text.resize(std::max(2 * text.size(), used + (stop - i) * kLine + 3));
            char* p = text.data() + used;
            for (; i < stop; ++i) {
                p = putDecimal(p, a.ends[i].first);
                *p++ = ' ';
                p = putDecimal(p, a.ends[i].second);
                *p++ = '\n';
            }
            used = static_cast<std::size_t>(p - text.data());
        }
        if (text.size() < used + 3) text.resize(std::max(2 * text.size(), used + 3));
        std::memcpy(text.data() + used, "-1\n", 3);
        used += 3;
    }
    return used;
}

// Processor seconds of the calling thread: a query's time means the same
// whichever thread answered it and however many ran beside it.
double threadSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One answered query waiting for its turn to be written.
struct Answered {
    TrussSummary::Answer answer;
    std::vector<char> text;  // its community block: the first `length` bytes
    std::size_t length = 0;
    std::string ms;
    std::size_t communities = 0, edges = 0;
    std::exception_ptr error;
};

// Each thread keeps its buffers from query to query (memory: one answer per
// thread): a buffer given back would be faulted in again by the next large
// answer, inside the timed search.

// Several runs may answer queries on one data set at once. Each query's
// community block and CSV line are written while holding an exclusive
// advisory lock (flock) on the data-set folder, so blocks never interleave
// and a failed write can be cut back without cutting another run's lines.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder) : folder_(folder) {
        fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) util::stop(folder + ": cannot open the data-set folder: " + std::strerror(errno));
    }
    ~FolderLock() { ::close(fd_); }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    void lock() {
        while (::flock(fd_, LOCK_EX) != 0)
            if (errno != EINTR) util::stop(folder_ + ": cannot lock the data-set folder: " + std::strerror(errno));
    }
    void unlock() { ::flock(fd_, LOCK_UN); }

private:
    std::string folder_;
    int fd_ = -1;
};

struct Held {
    FolderLock& lock;
    explicit Held(FolderLock& l) : lock(l) { lock.lock(); }
    ~Held() { lock.unlock(); }
};

}  // namespace

}  // namespace kelo

void tcp_query(std::string N, std::string queryFile) {
    using namespace kelo;
    std::vector<Query> queries = readQueries(queryFile);

    const std::string folder = dataset::folder(N);
    const std::string input = dataset::file(N, kTrussSuffix);
    // As "crc": a missing truss index stops before any index file is written.
    dataset::require(kModeWord, "truss index", input);
    DynamicGraph g;
    loadTrussFile(g, input.c_str(), 0);
    // Node ids are checked before the index is built or loaded, the expensive step.
    for (const Query& qu : queries)
        if (static_cast<unsigned>(qu.q) >= g.Edges.size())
            util::stop(lineProblem(queryFile, qu.line,
                                   "node id " + std::to_string(qu.q) + " is not below the node count " +
                                       std::to_string(g.Edges.size())));

    // The output folder is made before the index is built or read.
    const std::string comDir = folder + kCommunityFolder;
    if (::mkdir(comDir.c_str(), 0777) != 0 && errno != EEXIST)
        util::stop(comDir + ": cannot create folder: " + std::strerror(errno));

    const std::string csvPath = dataset::file(N, kQueryCsvSuffix);
    // An answer that could not be written would be lost after the expensive
    // part; appending is only probed (another run may be appending now).
    const bool csvExists = ::access(csvPath.c_str(), F_OK) == 0;
    if (::access(csvExists ? csvPath.c_str() : folder.c_str(), W_OK) != 0)
        util::stop("Cannot Open File: " + csvPath + ": " + std::strerror(errno));

    g.BuildTCPGraph(dataset::file(N, kIndexSuffix).c_str());
    // Queries are answered from the summary of the forests, made in memory
    // from the index just checked or built.
    const TrussSummary summary(g);

    FolderLock folderLock(folder);
    // The threads answer queries into a ring of slots; the first thread
    // writes them in file order (and answers too while the next one to write
    // is not ready), so the files are those of one thread, every write is
    // made by one thread, and no more than two answers per thread wait in
    // memory.
    const int threads = par::threadsFor(queries.size(), 2);
    const std::size_t ring = threads > 1 ? 2 * static_cast<std::size_t>(threads) : 1;
    std::vector<Answered> slot(ring);
    std::vector<TrussSummary::Scratch> scratch(static_cast<std::size_t>(threads));
    std::atomic<bool> failed{false};
    std::exception_ptr firstError;  // of the first query in file order that failed

    auto answer = [&](std::size_t i, Answered& s, TrussSummary::Scratch& sc) {
        s.error = nullptr;
        try {
            const Query& qu = queries[i];
            const double t0 = threadSeconds();
            summary.query(static_cast<NodeIndex>(qu.q), qu.k, sc, s.answer);
            s.ms = dataset::formatMs((threadSeconds() - t0) * 1000.0);
            s.length = formatCommunities(s.answer, s.text);
            s.communities = s.answer.count();
            s.edges = s.answer.ends.size();
        } catch (...) {
            s.error = std::current_exception();
        }
    };
    auto write = [&](std::size_t i, Answered& s) {
        if (failed.load()) return;
        try {
            if (s.error) std::rethrow_exception(s.error);
            const Query& qu = queries[i];
            {
                // The community block and the CSV line land together or not at
                // all: a writer not closed cuts its file back when it goes.
                Held held(folderLock);
                util::BufferedWriter com;
                com.open((comDir + std::to_string(qu.q) + ".txt").c_str(), "ab");
                if (s.length > 0) com.write(s.text.data(), s.length);
                com.flush();
                util::BufferedWriter csv;
                csv.open(csvPath.c_str(), "ab");
                csv.putInt(qu.q);
                csv.put(',');
                csv.putInt(qu.k);
                csv.put(',');
                csv.putUInt(s.communities);
                csv.put(',');
                csv.put(s.ms);
                csv.put('\n');
                csv.flush();
                com.close();
                csv.close();
            }
            console::out(kSummaryHead + std::to_string(qu.q) + ", k=" + std::to_string(qu.k) + ", communities=" +
                         std::to_string(s.communities) + ", edges=" + std::to_string(s.edges) +
                         ", time(ms)=" + s.ms + "\n");
            console::flush();
        } catch (...) {
            firstError = std::current_exception();
            failed.store(true);
        }
    };

    if (threads == 1) {
        for (std::size_t i = 0; i < queries.size() && !failed.load(); ++i) {
            answer(i, slot[0], scratch[0]);
            write(i, slot[0]);
        }
    } else {
        // Query i goes to slot i % ring, free once query i - ring is written.
        std::mutex mu;
        std::condition_variable changed;
        std::size_t nextClaim = 0, nextWrite = 0;
        std::vector<char> ready(ring, 0);
        const std::size_t n = queries.size();
        auto claimable = [&] { return nextClaim < n && nextClaim < nextWrite + ring; };
        auto answerClaimed = [&](std::unique_lock<std::mutex>& lock, std::size_t t) {
            const std::size_t i = nextClaim++;
            lock.unlock();
            answer(i, slot[i % ring], scratch[t]);
            lock.lock();
            ready[i % ring] = 1;
            changed.notify_all();
        };
#pragma omp parallel num_threads(threads)
        {
            const std::size_t t = static_cast<std::size_t>(omp_get_thread_num());
            std::unique_lock<std::mutex> lock(mu);
            if (t == 0) {
                while (nextWrite < n && !failed.load()) {
                    const std::size_t at = nextWrite % ring;
                    if (ready[at]) {
                        lock.unlock();
                        write(nextWrite, slot[at]);
                        lock.lock();
                        ready[at] = 0;
                        ++nextWrite;
                        changed.notify_all();
                    } else if (claimable()) {
                        answerClaimed(lock, t);
                    } else {
                        changed.wait(lock);
                    }
                }
                nextClaim = n;  // after a failure the others stop too
                changed.notify_all();
            } else {
                for (;;) {
                    changed.wait(lock, [&] { return claimable() || nextClaim >= n; });
                    if (nextClaim >= n) break;
                    answerClaimed(lock, t);
                }
            }
        }
    }
    if (firstError) std::rethrow_exception(firstError);
}
