// Loading small graphs into the trussdecomp globals for in-process tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "graph_gen.h"
#include "graph_store.h"
#include "process.h"

namespace td_test {

// Writes the edges to dir + "/graph.txt" and loads them after a reset of the
// globals; bound > node bound of edges adds the isolated ids below it.
inline void loadGraph(const std::string& dir, const truss_test::EdgeList& edges, int bound = 0) {
    reset_graph_store();
    std::string text;
    for (const auto& e : edges) text += std::to_string(e.first) + " " + std::to_string(e.second) + "\n";
    if (bound > truss_test::nodeBound(edges)) text += std::to_string(bound - 1) + " " + std::to_string(bound - 1) + "\n";
    std::string path = dir + "/graph.txt";
    truss_test::writeFile(path, text);
    Readin_Graph(&path[0]);
}

// Per-edge array of the globals copied out, index-aligned with the edge ids.
inline std::vector<int> edgeArray(const int* a) { return std::vector<int>(a, a + m / 2); }

// Each test runs in a fresh temporary working folder, removed afterwards.
class InTempDir : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = truss_test::makeTempDir();
        char buf[4096];
        old_ = getcwd(buf, sizeof buf) ? buf : "/";
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override {
        if (chdir(old_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << old_;
        std::filesystem::remove_all(dir_);
        reset_graph_store();
    }
    std::string dir_;
    std::string old_;
};

}  // namespace td_test

namespace td_test {
// The pairs of an edge-list file, self-loops and repeats dropped.
inline truss_test::EdgeList readEdgeList(const std::string& path) {
    truss_test::EdgeList raw;
    const std::string text = truss_test::readFile(path);
    const char* p = text.c_str();
    char* end = nullptr;
    for (;;) {
        long a = std::strtol(p, &end, 10);
        if (end == p) break;
        p = end;
        long b = std::strtol(p, &end, 10);
        if (end == p) break;
        p = end;
        raw.emplace_back(static_cast<int>(a), static_cast<int>(b));
    }
    return truss_test::simplify(raw);
}
}  // namespace td_test

namespace td_test {
// Replaces, on every line, the number that follows the last occurrence of
// marker by "T", so that texts with timings compare byte for byte. A line
// whose tail is not a number is kept as it is.
inline std::string maskTimes(const std::string& text, const std::string& marker) {
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        const std::size_t at = line.rfind(marker);
        if (at != std::string::npos) {
            const std::string tail = line.substr(at + marker.size());
            char* stop = nullptr;
            std::strtod(tail.c_str(), &stop);
            if (!tail.empty() && stop && *stop == '\0') line = line.substr(0, at + marker.size()) + "T";
        }
        out += line;
        if (end < text.size()) out += '\n';
        start = end + 1;
    }
    return out;
}
}  // namespace td_test
