// Console lines shared by the truss and TCP drivers: the TCP timing line
// "<label> Ellapsed Time: <seconds>\n" (processor seconds, four decimals) on
// standard output, and the progress of long loops on standard error (the
// callers show it only when that is a terminal).
#pragma once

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

}  // namespace lines
}  // namespace kelo
