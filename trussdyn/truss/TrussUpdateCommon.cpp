// The batch timing line and progress of both truss updates.
#include "truss/TrussUpdateCommon.h"

#include <sstream>

namespace kelo {
namespace trussupd {

namespace {
const char* const kTimingTotal = "Total Time: ";
const char* const kTimingAvg = "ms, Avg Time: ";
const char* const kTimingMs = "ms, ";
const char* const kTimingTail = " edges have updated the trussness.";
}  // namespace

std::string formatTimingLine(double totalMs, double avgMs, unsigned long long count) {
    std::ostringstream os;
    os << kTimingTotal << totalMs << kTimingAvg << avgMs << kTimingMs << count << kTimingTail;
    return os.str();
}

double averageMs(double totalMs, std::size_t pairs) {
    // An empty batch reports an average of 0 rather than a division by zero.
    return pairs == 0 ? 0.0 : totalMs / static_cast<double>(pairs);
}

}  // namespace trussupd
}  // namespace kelo
