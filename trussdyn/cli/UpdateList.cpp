// Reading and screening of edge update lists.
#include "cli/UpdateList.h"

#include <algorithm>
#include <unordered_map>

#include "io/Console.h"
#include "io/Error.h"
#include "io/TextReader.h"

namespace kelo {

namespace {
const char kCannotOpen[] = "Cannot Open File: ";

std::string at(const std::string& who, const std::string& path, unsigned long long line) {
    return who + ": " + path + ": line " + std::to_string(line) + ": ";
}

std::string pairText(unsigned u, unsigned v) { return std::to_string(u) + " " + std::to_string(v); }

// Reads one number of the list or stops with the problem.
bool readNumber(util::TextReader& in, const std::string& who, const char* what, int& value) {
    const util::TextReader::Status st = in.nextInt(value);
    switch (st) {
        case util::TextReader::Ok:
            return true;
        // The end of the file is left to the caller, because it is an error before the count or a
        // second id but normal before a first id.
        case util::TextReader::End:
            return false;
        case util::TextReader::OutOfRange:
            util::stop(at(who, in.path(), in.line()) + what + " is out of range: \"" + in.badToken() + "\"");
        case util::TextReader::NotInteger:
        default:
            util::stop(at(who, in.path(), in.line()) + what + " is not an integer: \"" + in.badToken() + "\"");
    }
}
}  // namespace

// The announced count is only checked for its sign; the loop reads pairs until the file ends,
// whatever number was announced.
UpdateList readUpdateList(const std::string& who, const std::string& path) {
    UpdateList list;
    list.path = path;
    util::TextReader in;
    if (!in.open(path.c_str())) util::stop(std::string(kCannotOpen) + path);
    if (!readNumber(in, who, "announced edge count", list.announced))
        util::stop(who + ": " + path + ": empty file, the announced edge count is missing");
    if (list.announced < 0)
        util::stop(at(who, path, in.line()) + "announced edge count is negative: " + std::to_string(list.announced));
    for (;;) {
        int u = 0, v = 0;
        if (!readNumber(in, who, "node id", u)) break;
        // Taken before the partner is read, since that read may move on to a later line; the pair
        // is reported under the line of its first id.
        const unsigned long long line = in.line();
        if (u < 0) util::stop(at(who, path, line) + "node id is negative: " + std::to_string(u));
        if (!readNumber(in, who, "node id", v))
            util::stop(at(who, path, line) + "node id " + std::to_string(u) + " has no partner");
        if (v < 0) util::stop(at(who, path, in.line()) + "node id is negative: " + std::to_string(v));
        list.pairs.push_back({static_cast<unsigned>(u), static_cast<unsigned>(v), line});
    }
    return list;
}

std::vector<std::pair<unsigned, unsigned>> screenUpdateList(const std::string& who, const UpdateList& list,
                                                            const DynamicGraph& g, bool insertion,
                                                            std::size_t& skipped) {
    // Every id is checked before any warning, so a list that stops prints
    // nothing else.
    for (const UpdatePair& p : list.pairs) {
        // Checking the larger id covers both. For insertions tcp_update grows the graph first, so
        // ids of new nodes pass here.
        const unsigned bad = std::max(p.u, p.v);
        if (bad >= g.n || bad >= g.Edges.size())
            util::stop(at(who, list.path, p.line) + "node id " + std::to_string(bad) +
                       " is not below the node count " + std::to_string(g.n) + " of the truss index");
    }
    skipped = 0;
    std::vector<std::pair<unsigned, unsigned>> out;
    out.reserve(list.pairs.size());
    // The graph does not change during screening, so a repeat inside the list can only be noticed
    // through this map.
    std::unordered_map<unsigned long long, unsigned long long> seen;  // pair key -> first line
    seen.reserve(list.pairs.size() * 2);
    auto warn = [&](const UpdatePair& p, const std::string& why) {
        ++skipped;
        console::err(at(who, list.path, p.line) + "warning: " + why + ", skipped\n");
    };
    for (const UpdatePair& p : list.pairs) {
        if (p.u == p.v) {
            warn(p, "self-loop " + pairText(p.u, p.v));
            continue;
        }
        const unsigned lo = std::min(p.u, p.v), hi = std::max(p.u, p.v);
        // The smaller id fills the high 32 bits, so "7 3" and "3 7" share the key 3 * 2^32 + 7 =
        // 12884901895. The cast must come before the shift, as shifting a 32-bit value by 32 is
        // undefined.
        const unsigned long long key = (static_cast<unsigned long long>(lo) << 32) | hi;
        // emplace keeps an existing entry, so a third occurrence still names the first line. The
        // key is stored before the graph is asked, so a repeat of a pair already skipped is
        // reported as a repeat.
        auto ins = seen.emplace(key, p.line);
        if (!ins.second) {
            warn(p, "pair " + pairText(p.u, p.v) + " repeats line " + std::to_string(ins.first->second));
            continue;
        }
        // The same lookup serves both modes: an insertion needs the edge absent, a deletion needs
        // it present.
        const bool live = g.positionOf(p.u, p.v) != kNoPosition;
        if (insertion && live) {
            warn(p, "edge " + pairText(p.u, p.v) + " is already in the graph");
            continue;
        }
        if (!insertion && !live) {
            warn(p, "edge " + pairText(p.u, p.v) + " is not in the graph");
            continue;
        }
        // Pairs keep the list's order and the order of their two ids; only the key is normalised.
        out.emplace_back(p.u, p.v);
    }
    return out;
}

void reportSkipped(const std::string& who, std::size_t skipped, std::size_t total) {
    // A list with nothing skipped prints no line.
    if (skipped == 0) return;
    console::err(who + ": " + std::to_string(skipped) + " of " + std::to_string(total) + " pairs skipped\n");
}

}  // namespace kelo
