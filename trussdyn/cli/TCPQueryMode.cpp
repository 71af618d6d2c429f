// The "tcp_query" run mode: loads a data set with its TCP index as "crc" does,
// then answers a file of (q, k) community queries from the index.
#include "cli/TCPQueryMode.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "cli/DataSet.h"
#include "graph/DynamicGraph.h"
#include "graph/TrussFileFormat.h"
#include "io/BufferedWriter.h"
#include "io/Console.h"
#include "io/Error.h"
#include "io/TextReader.h"
#include "tcp/TCPQuery.h"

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

// One "u v" line per edge (ends as the query gave them, smaller first), "-1"
// after each community.
void putCommunities(util::BufferedWriter& out, const std::vector<std::vector<unsigned>>& communities,
                    const std::vector<std::pair<NodeIndex, NodeIndex>>& ends) {
    std::size_t i = 0;
    for (const auto& community : communities) {
        for (std::size_t c = 0; c < community.size(); ++c, ++i) {
            out.putUInt(ends[i].first);
            out.put(' ');
            out.putUInt(ends[i].second);
            out.put('\n');
        }
        out.put("-1\n");
    }
}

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
    // The walks run over a flat copy of the forests, laid out for them.
    TCPQueryIndex index(g);

    FolderLock folderLock(folder);
    std::vector<std::vector<unsigned>> communities;

    for (const Query& qu : queries) {
        // Processor time, as the triangle-listing search of trussdecomp reports it.
        const std::clock_t t0 = std::clock();
        index.query(static_cast<NodeIndex>(qu.q), qu.k, communities);
        const std::string ms = dataset::formatMs(processorSecondsSince(t0) * 1000.0);
        std::size_t edges = 0;
        for (const auto& c : communities) edges += c.size();

        {
            // The community block and the CSV line land together or not at
            // all: a writer not closed cuts its file back when it goes.
            Held held(folderLock);
            util::BufferedWriter com;
            com.open((comDir + std::to_string(qu.q) + ".txt").c_str(), "ab");
            putCommunities(com, communities, index.ends());
            com.flush();
            util::BufferedWriter csv;
            csv.open(csvPath.c_str(), "ab");
            csv.putInt(qu.q);
            csv.put(',');
            csv.putInt(qu.k);
            csv.put(',');
            csv.putUInt(communities.size());
            csv.put(',');
            csv.put(ms);
            csv.put('\n');
            csv.flush();
            com.close();
            csv.close();
        }

        console::out(kSummaryHead + std::to_string(qu.q) + ", k=" + std::to_string(qu.k) + ", communities=" +
                     std::to_string(communities.size()) + ", edges=" + std::to_string(edges) + ", time(ms)=" + ms +
                     "\n");
        console::flush();
    }
}
