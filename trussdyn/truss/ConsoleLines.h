// Console lines shared by the truss and TCP drivers: the TCP timing line
// "<label> Ellapsed Time: <seconds>\n" (processor seconds, four decimals) on
// standard output, and the progress of long loops on standard error (the
// callers show it only when that is a terminal).
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <ctime>

#include "io/Console.h"

namespace kelo {
namespace lines {

inline void printElapsed(const char* label, std::clock_t start) {
    char line[256];
    std::snprintf(line, sizeof line, "%s Ellapsed Time: %.4lf\n", label, processorSecondsSince(start));
    console::out(line);
    console::flush();
}

// "\r<what> <done> / <total>", no line end.
inline void showProgress(const char* what, std::size_t done, std::size_t total) {
    char line[128];
    std::snprintf(line, sizeof line, "\r%s %zu / %zu", what, done, total);
    console::err(line);
}

// Blanks the progress line and returns to its start.
inline void clearProgress() {
    char line[48];
    std::snprintf(line, sizeof line, "\r%40s\r", "");
    console::err(line);
}

// Progress of a long loop on standard error, only when that is a terminal:
// "<what> i / N", redrawn at most once a second (checked every 16 items) and
// cleared when the loop's scope ends, before the caller's timing lines.
class Progress {
public:
    Progress(const char* what, std::size_t total)
        : what_(what), total_(total), on_(isatty(STDERR_FILENO) != 0), shown_(std::chrono::steady_clock::now()) {}
    ~Progress() {
        if (drawn_) clearProgress();
    }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // After item i (0-based) is done.
    void step(std::size_t i) {
        if (!on_ || (i & 15) != 15) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - shown_ < std::chrono::seconds(1)) return;
        showProgress(what_, i + 1, total_);
        shown_ = now;
        drawn_ = true;
    }

private:
    const char* what_;
    std::size_t total_;
    bool on_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point shown_;
};

}  // namespace lines
}  // namespace kelo
