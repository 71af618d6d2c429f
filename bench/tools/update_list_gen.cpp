// Makes edge update lists for a graph given as an edge list ("u v" lines):
//   update_list_gen EDGES COUNT SEED OUT_PREFIX
// writes OUT_PREFIX + "graph.inc" (COUNT absent pairs, half of them closing a
// triangle, no repeats) and OUT_PREFIX + "graph.del" (COUNT distinct live
// edges), each headed by its count. Node ids stay below the graph's bound.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

// Advances the state s by a fixed step and returns a mix of the new value. Because s is taken by
// reference, the draws in main form one stream: adding, dropping or moving a draw changes every
// later pick for the same SEED.
std::uint64_t splitmix(std::uint64_t& s) {
    std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Puts the smaller id in the high half, so (5, 2) and (2, 5) both give 2 << 32 | 5. Sorting keys
// therefore sorts edges by smaller, then larger endpoint.
std::uint64_t key(std::uint32_t a, std::uint32_t b) {
    if (a > b) std::swap(a, b);
    return (static_cast<std::uint64_t>(a) << 32) | b;
}

[[noreturn]] void die(const std::string& m) {
    std::fprintf(stderr, "update_list_gen: %s\n", m.c_str());
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) die("usage: update_list_gen EDGES COUNT SEED OUT_PREFIX");
    const std::string in = argv[1], out = argv[4];
    const long count = std::atol(argv[2]);
    std::uint64_t seed = std::strtoull(argv[3], nullptr, 10);

    std::FILE* f = std::fopen(in.c_str(), "rb");
    if (!f) die("cannot open " + in);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    std::vector<std::uint64_t> keys;
    {
        std::vector<char> buf(1 << 22);
        // cur and inNum live outside the read loop, so a number cut by the end of one buffer
        // continues in the next.
        std::uint64_t cur = 0;
        bool inNum = false;
        std::vector<std::uint32_t> nums;
        std::size_t got;
        while ((got = std::fread(buf.data(), 1, buf.size(), f)) > 0) {
            for (std::size_t i = 0; i < got; ++i) {
                const char c = buf[i];
                if (c >= '0' && c <= '9') {
                    cur = cur * 10 + static_cast<std::uint64_t>(c - '0');
                    inNum = true;
                } else if (inNum) {
                    nums.push_back(static_cast<std::uint32_t>(cur));
                    cur = 0;
                    inNum = false;
                }
            }
        }
        // Keeps the last number when the file ends on a digit, with no separator after it.
        if (inNum) nums.push_back(static_cast<std::uint32_t>(cur));
        // Numbers pair up by position, whatever the line breaks; an odd one left at the end is
        // dropped.
        for (std::size_t i = 0; i + 1 < nums.size(); i += 2) {
            if (nums[i] == nums[i + 1]) continue;
            keys.push_back(key(nums[i], nums[i + 1]));
        }
    }
    std::fclose(f);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::uint32_t n = 0;
    for (std::uint64_t k : keys) {
        edges.emplace_back(static_cast<std::uint32_t>(k >> 32), static_cast<std::uint32_t>(k));
        // The low half is the larger endpoint, so it alone fixes the bound: edge (2, 5) makes n at
        // least 6.
        n = std::max(n, static_cast<std::uint32_t>(k) + 1);
    }
    if (edges.empty()) die(in + " holds no edge");
    // A negative COUNT turns into a huge unsigned value here and is refused too. The deletion
    // shuffle relies on this bound.
    if (static_cast<std::size_t>(count) > edges.size()) die("COUNT exceeds the number of edges");

    // CSR adjacency for the triangle-closing picks.
    std::vector<std::uint64_t> off(static_cast<std::size_t>(n) + 1, 0);
    for (const auto& e : edges) {
        ++off[e.first + 1];
        ++off[e.second + 1];
    }
    // Degrees were counted one slot up, so the running sum leaves the neighbours of x in off[x] to
    // off[x + 1]. Edges (0,1) and (0,2) turn 0,2,1,1 into 0,2,3,4.
    for (std::size_t i = 1; i < off.size(); ++i) off[i] += off[i - 1];
    std::vector<std::uint32_t> adj(off.back());
    {
        std::vector<std::uint64_t> fill(off.begin(), off.end() - 1);
        for (const auto& e : edges) {
            adj[fill[e.first]++] = e.second;
            adj[fill[e.second]++] = e.first;
        }
    }
    auto live = [&](std::uint64_t k) { return std::binary_search(keys.begin(), keys.end(), k); };

    std::vector<std::uint64_t> chosen;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> inc;
    // Scans only the newest picks, fewer than 256 of them; older ones sit in chosenSorted for
    // binary search.
    auto taken = [&](std::uint64_t k) { return std::find(chosen.begin(), chosen.end(), k) != chosen.end(); };
    std::vector<std::uint64_t> chosenSorted;
    while (static_cast<long>(inc.size()) < count) {
        std::uint32_t u, v;
        // Parity follows accepted pairs, not attempts, so a rejected draw is retried with the same
        // kind. COUNT 5 gives three triangle-closing pairs, at positions 0, 2 and 4.
        if (inc.size() % 2 == 0) {
            // Closes a triangle: u - w - v with u-v absent.
            const auto& e = edges[splitmix(seed) % edges.size()];
            u = e.first;
            const std::uint32_t w = e.second;
            // At least 1, since w is an endpoint of e. The neighbour drawn may be u itself, which
            // the u == v test rejects.
            const std::uint64_t d = off[w + 1] - off[w];
            v = adj[off[w] + splitmix(seed) % d];
        } else {
            u = static_cast<std::uint32_t>(splitmix(seed) % n);
            v = static_cast<std::uint32_t>(splitmix(seed) % n);
        }
        if (u == v) continue;
        const std::uint64_t k = key(u, v);
        if (live(k) || std::binary_search(chosenSorted.begin(), chosenSorted.end(), k) || taken(k)) continue;
        chosen.push_back(k);
        if (chosen.size() >= 256) {
            chosenSorted.insert(chosenSorted.end(), chosen.begin(), chosen.end());
            std::sort(chosenSorted.begin(), chosenSorted.end());
            chosen.clear();
        }
        inc.emplace_back(u, v);
    }

    // Deletions: a partial Fisher-Yates shuffle of the edge list.
    std::vector<std::uint32_t> idx(edges.size());
    for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<std::uint32_t>(i);
    for (long i = 0; i < count; ++i) {
        // j never falls below i, so settled slots stay put and the first COUNT entries are
        // distinct. With 10 edges and i = 3, j lies in 3..9.
        const std::size_t j = static_cast<std::size_t>(i) + splitmix(seed) % (idx.size() - static_cast<std::size_t>(i));
        std::swap(idx[static_cast<std::size_t>(i)], idx[j]);
    }

    auto write = [&](const std::string& path, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs) {
        std::FILE* o = std::fopen(path.c_str(), "w");
        if (!o) die("cannot write " + path);
        std::fprintf(o, "%zu\n", pairs.size());
        for (const auto& p : pairs) std::fprintf(o, "%u %u\n", p.first, p.second);
        // Buffered output may fail only when flushed, so the close is checked as well.
        if (std::fclose(o) != 0) die("cannot write " + path);
    };
    write(out + "graph.inc", inc);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> del;
    for (long i = 0; i < count; ++i) {
        auto e = edges[idx[static_cast<std::size_t>(i)]];
        // Edges are stored smaller id first; a random bit flips some, so the list holds both
        // orientations.
        if (splitmix(seed) & 1) std::swap(e.first, e.second);
        del.push_back(e);
    }
    write(out + "graph.del", del);
    return 0;
}
