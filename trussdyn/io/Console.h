// The one console writer of trussdyn: every line a run prints goes through
// here, on C stdio, so standard output and standard error keep their order.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>

namespace kelo {
namespace console {

inline void out(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }
inline void err(const std::string& text) {
    std::fflush(stdout);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}
inline void flush() { std::fflush(stdout); }

}  // namespace console

// Processor seconds since start, the unit of every timing line.
inline double processorSecondsSince(std::clock_t start) {
    return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

}  // namespace kelo
