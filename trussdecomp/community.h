// Community searches from a query node and the batch query entry points.
// The searches append to comm; the printers of report.h write and clear it.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "report.h"

// The searches with their scratch (visited marks, queues, lists), so that
// several threads may search the same graph at once, each with its own
// searcher and its own result list. They read the graph, truss, coreness and
// the truss search index; they write only their scratch and out.
class CommunitySearcher {
public:
    // Once *stop is set, a search returns early with an incomplete result
    // (the batches set it when the process ends under running searches).
    explicit CommunitySearcher(const std::atomic<bool>* stop = nullptr);
    ~CommunitySearcher();
    CommunitySearcher(CommunitySearcher&&) noexcept;
    CommunitySearcher& operator=(CommunitySearcher&&) noexcept;

    // Appends what ktrussCommunitySearch / kcoreCommunitySearch append to comm.
    void ktruss(int q, int k, Communities& out);
    void kcore(int q, int k, Communities& out);
    // The traversal of maxKtrussCommunitySearch, numbering the nodes it
    // enqueues id in communitymapping.
    std::vector<int> numbered(int q, int id);

    struct Scratch;

private:
    std::unique_ptr<Scratch> s_;
};

// One community per k-truss community holding an edge of q: edges joined
// through triangles whose three edges have truss >= k.
void ktrussCommunitySearch(int q, int k);
// Snapshot of truss for ktrussCommunitySearch: every node's edges ordered by
// truss number, so that a search touches only the edges of truss >= k. The
// results are the same with or without it; drop it (or build it again)
// before truss or the graph changes.
void truss_search_index_build();
void truss_search_index_drop();
// One community (possibly empty): the edges reached from q through nodes of
// coreness >= k; q itself is not tested.
void kcoreCommunitySearch(int q, int k);
// Numbered community of the nodes with nodetruss > 5 reached from q, unless
// q already has a number; k has no effect.
void maxKtrussCommunitySearch(int q, int k);

// Entry point: k-core queries of argv[1] + "core_querynodes.txt" answered
// from argv[1] + "core_index.txt"; communities go to argv[1] + "corecom/".
void indexinputSearch(int argc, char** argv);
// Entry point, the k-truss counterpart: truss decomposition of
// argv[1] + "graph.txt", queries of argv[1] + "truss_querynodes.txt",
// communities to argv[1] + "trusscom/", log argv[1] + "truss_query.csv".
void trussinputSearch(int argc, char** argv);

// How the batches of indexinputSearch and trussinputSearch are cut when
// they run on several threads (store_settings.threads > 1): the queries of
// a chunk are searched at once and their answers held, formatted, until the
// chunk is written in query order (while the next chunk is searched). A
// chunk ends after queries_per_thread queries per thread, or once its
// answers hold bytes of text (every query started by then is finished
// first). 0 picks the default; tests force tiny chunks.
struct QueryBatchSettings {
    std::size_t queries_per_thread = 0;
    std::size_t bytes = 0;
};
extern QueryBatchSettings query_batch_settings;

namespace community_text {
constexpr const char* kCoreFolder = "corecom/";
constexpr const char* kTrussFolder = "trusscom/";
constexpr const char* kCoreQueries = "core_querynodes.txt";
constexpr const char* kTrussQueries = "truss_querynodes.txt";
constexpr const char* kCsvHeader = "node id,query k,community number,running time(ms)\n";
constexpr const char* kFolderCreated = "Output folder created!\n";
constexpr const char* kFolderFailed = "Failed to create output folder.\n";
constexpr const char* kCoreIndexLoading = "Core Index Loading...\n";
constexpr const char* kQueryLine = "community search: id= %d, k=%d\n";
}  // namespace community_text
