// Progress of a long loop on standard error, only when that is a terminal:
// "<label>: i / N", redrawn at most once a second and cleared at the end, as
// the update batches of -i and -d show it.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

namespace kelo {

class Progress {
public:
    Progress(const char* label, std::size_t total)
        : label_(label), total_(total), on_(isatty(STDERR_FILENO) != 0), start_(std::chrono::steady_clock::now()),
          shown_(start_) {}
    ~Progress() {
        if (drawn_) {
            std::fprintf(stderr, "\r%60s\r", "");
            std::fflush(stderr);
        }
    }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // After item i (0-based) is done.
    void step(std::size_t i) {
        if (!on_ || (i & 15) != 15) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - shown_ < std::chrono::seconds(1)) return;
        std::fprintf(stderr, "\r%s: %zu / %zu", label_, i + 1, total_);
        std::fflush(stderr);
        shown_ = now;
        drawn_ = true;
    }

private:
    const char* label_;
    std::size_t total_;
    bool on_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_, shown_;
};

}  // namespace kelo
