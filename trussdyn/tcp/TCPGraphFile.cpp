// The TCP index file: one serialised 2-D vector of _WeightEdge records per
// node (record count, records, row-start count, 64-bit row starts), rows being
// the lists Forest[x][a]. No header; the node count comes from the graph.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "graph/DynamicGraph.h"
#include "io/BlockIO.h"
#include "io/Console.h"
#include "io/Error.h"

namespace kelo {

namespace {

const char* const kLoadingLine = "< Loading TCP Graph>";
const char* const kBuildingLine = "BuildTCPGraphInside";
const char* const kDumpingLine = "Dumping TCP";
const char* const kCannotOpen = "Cannot Open File: ";

constexpr std::size_t kIoBuffer = 1 << 22;

[[noreturn]] void refused(const char* path, const std::string& why) {
    util::stop(std::string("TCP index file ") + path + " does not fit the loaded graph: " + why);
}

std::string num(unsigned long long v) { return std::to_string(v); }

// Sequential reader that knows how many bytes are left, so that a count can
// be checked against the file before anything is allocated for it.
class BlockReader {
public:
    BlockReader(FileHandler& fh, unsigned long long size) : fh_(fh), left_(size) {}
    unsigned long long left() const { return left_; }
    bool read(void* dst, unsigned long long bytes) {
        if (bytes > left_) return false;
        if (bytes == 0) return true;
        unsigned long got = IO::ReadBlock(fh_, dst, static_cast<unsigned long>(bytes));
        left_ -= got;
        return got == bytes;
    }

private:
    FileHandler& fh_;
    unsigned long long left_;
};

}  // namespace

void DynamicGraph::readTCPIndexFile(const char* path) {
    FileHandler fh;
    if (!path || !fh.tryOpen(path, "rb")) util::stop(std::string(kCannotOpen) + (path ? path : ""));
    struct stat st;
    if (fstat(fileno(fh.fd_), &st) != 0 || !S_ISREG(st.st_mode))
        util::stop(std::string("TCP index file ") + path + " is not a readable regular file");
    std::setvbuf(fh.fd_, nullptr, _IOFBF, kIoBuffer);
    BlockReader in(fh, static_cast<unsigned long long>(st.st_size));

    const std::size_t nodes = Edges.size();
    std::vector<std::vector<std::vector<_WeightEdge>>> loaded(nodes);
    std::vector<_WeightEdge> records;
    std::vector<std::uint64_t> offsets;
    for (std::size_t x = 0; x < nodes; ++x) {
        const std::string at = " (node " + num(x) + ")";
        if (in.left() == 0)
            refused(path, "it holds per-node blocks for " + num(x) + " nodes, the graph has " + num(nodes));
        std::int32_t r = 0, p = 0;
        if (!in.read(&r, sizeof r)) refused(path, "file cut short inside a record count" + at);
        if (r < 0) refused(path, "negative record count " + std::to_string(r) + at);
        if (static_cast<unsigned long long>(r) * sizeof(_WeightEdge) > in.left())
            refused(path, "file cut short: " + num(r) + " records announced" + at);
        records.resize(static_cast<std::size_t>(r));
        if (!in.read(records.data(), static_cast<unsigned long long>(r) * sizeof(_WeightEdge)))
            refused(path, "read error inside the records" + at);
        if (!in.read(&p, sizeof p)) refused(path, "file cut short inside a row-start count" + at);
        // A forest has one list per position of Edges[x] at most; a node
        // without neighbours keeps one empty list.
        const std::size_t deg = Edges[x].size();
        const std::size_t maxLists = deg > 1 ? deg : 1;
        if (p < 1 || static_cast<std::size_t>(p - 1) > maxLists)
            refused(path, "row-start count " + std::to_string(p) + " out of range 1.." + num(maxLists + 1) + at);
        if (static_cast<unsigned long long>(p) * sizeof(std::uint64_t) > in.left())
            refused(path, "file cut short: " + num(p) + " row starts announced" + at);
        offsets.resize(static_cast<std::size_t>(p));
        if (!in.read(offsets.data(), static_cast<unsigned long long>(p) * sizeof(std::uint64_t)))
            refused(path, "read error inside the row starts" + at);
        if (offsets[0] != 0) refused(path, "row starts do not begin at 0" + at);
        for (std::size_t i = 1; i < offsets.size(); ++i)
            if (offsets[i] < offsets[i - 1] || offsets[i] > static_cast<std::uint64_t>(r))
                refused(path, "row start " + num(offsets[i]) + " of row " + num(i) + " out of range" + at);
        if (offsets.back() != static_cast<std::uint64_t>(r))
            refused(path, "row starts end at " + num(offsets.back()) + ", not at the record count " + num(r) + at);
        const std::size_t lists = static_cast<std::size_t>(p - 1);
        auto& F = loaded[x];
        F.resize(lists);
        for (std::size_t a = 0; a < lists; ++a) {
            const _WeightEdge* b = records.data() + offsets[a];
            const _WeightEdge* e = records.data() + offsets[a + 1];
            for (const _WeightEdge* q = b; q != e; ++q)
                if (q->u != a)
                    refused(path, "forest edge " + num(q->u) + "-" + num(q->v) + " stored in list " + num(a) + at);
                else if (q->v >= lists || q->v >= deg)
                    refused(path, "forest edge " + num(q->u) + "-" + num(q->v) +
                                             " names a position beyond the node's list" + at);
            F[a].assign(b, e);
        }
    }
    if (in.left() != 0) refused(path, num(in.left()) + " trailing bytes after the last node's block");
    if (std::fgetc(fh.fd_) != EOF) refused(path, "the file grew while it was read");
    Forest.swap(loaded);
}

void DynamicGraph::writeTCPIndexFile(const char* path) const {
    const std::string target = path ? path : "";
    std::string tmp = target + ".tmp.XXXXXX";
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) util::stop(std::string(kCannotOpen) + target);
    tmp = name.data();
    // mkstemp creates the file private; give it the mode a plain create would.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    FileHandler fh;
    fh.fd_ = fdopen(fd, "wb");
    if (!fh.fd_) {
        ::close(fd);
        unlink(tmp.c_str());
        util::stop(std::string(kCannotOpen) + target);
    }
    std::setvbuf(fh.fd_, nullptr, _IOFBF, kIoBuffer);
    // Past a file size limit the kernel would end the process by signal and
    // leave the temporary behind; ignored, the write fails and is reported.
    struct SignalGuard {
        void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
        ~SignalGuard() { std::signal(SIGXFSZ, previous); }
    } guard;
    auto fail = [&](const std::string& why) {
        int err = errno;
        fh.close();
        unlink(tmp.c_str());
        util::stop("Cannot write TCP index file " + target + ": " + why + (err ? std::string(": ") + std::strerror(err) : ""));
    };

    std::vector<_WeightEdge> records;
    std::vector<std::uint64_t> offsets;
    for (std::size_t x = 0; x < Forest.size(); ++x) {
        const auto& F = Forest[x];
        records.clear();
        offsets.assign(1, 0);
        for (const auto& list : F) {
            records.insert(records.end(), list.begin(), list.end());
            offsets.push_back(records.size());
        }
        if (records.size() > 2147483647u || offsets.size() > 2147483647u) {
            errno = 0;
            fail("node " + num(x) + " has more forest entries than a count can hold");
        }
        std::int32_t r = static_cast<std::int32_t>(records.size());
        std::int32_t p = static_cast<std::int32_t>(offsets.size());
        errno = 0;
        bool ok = IO::WriteBlock(fh, &r, sizeof r) == sizeof r;
        if (ok && r) ok = IO::WriteBlockN(fh, records.data(), sizeof(_WeightEdge), records.size()) ==
                          records.size() * sizeof(_WeightEdge);
        if (ok) ok = IO::WriteBlock(fh, &p, sizeof p) == sizeof p;
        if (ok) ok = IO::WriteBlockN(fh, offsets.data(), sizeof(std::uint64_t), offsets.size()) ==
                     offsets.size() * sizeof(std::uint64_t);
        if (!ok) fail("write failed at node " + num(x));
    }
    errno = 0;
    if (std::fflush(fh.fd_) != 0) fail("write failed");
    if (fsync(fileno(fh.fd_)) != 0 && errno != EINVAL && errno != EROFS) fail("sync failed");
    std::FILE* f = fh.fd_;
    fh.fd_ = nullptr;
    if (std::fclose(f) != 0) {
        const int err = errno;
        unlink(tmp.c_str());
        util::stop("Cannot write TCP index file " + target + ": close failed: " + std::strerror(err));
    }
    if (std::rename(tmp.c_str(), target.c_str()) != 0) {
        int err = errno;
        unlink(tmp.c_str());
        util::stop("Cannot write TCP index file " + target + ": rename failed: " + std::strerror(err));
    }
}

void DynamicGraph::BuildTCPGraph(const char* path) {
    Forest.resize(Edges.size());
    FileHandler probe;
    if (path && probe.tryOpen(path, "rb")) {
        probe.close();
        console::err(std::string(kLoadingLine) + "\n");
        readTCPIndexFile(path);
        return;
    }
    console::err(std::string(kBuildingLine) + "\n");
    BuildTCPGraphInside();
    if (!path) return;
    console::out(std::string(kDumpingLine) + "\n");
    console::flush();
    writeTCPIndexFile(path);
}

}  // namespace kelo
