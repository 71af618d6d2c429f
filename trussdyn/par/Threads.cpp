/*
 * Keeps the process-wide thread settings and works out thread counts from them. A setting string
 * is turned into a number by threadsFromSetting, the result takes effect through setThreads, and
 * threadsFor then scales it down for small inputs. The atomics are relaxed because each value
 * stands alone and orders no other data.
 */
#include "par/Threads.h"

#include <sched.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "io/Error.h"

namespace kelo {
namespace par {

namespace {
std::atomic<int> gThreads{1};
std::atomic<bool> gEvenSmall{false};
std::atomic<bool> gSmallWindows{false};
constexpr int kMaxThreads = 1024;
}  // namespace

int threads() { return gThreads.load(std::memory_order_relaxed); }

void setThreads(int n) { gThreads.store(n < 1 ? 1 : n, std::memory_order_relaxed); }

int threadsFor(unsigned long long work, unsigned long long minShare) {
    const int t = threads();
    if (t <= 1 || gEvenSmall.load(std::memory_order_relaxed) || minShare == 0) return t;
    // With 8 threads and a minShare of 300, work of 1000 gives 3 threads and work of 100 gives 1.
    const unsigned long long fit = work / minShare;
    return fit < 1 ? 1 : (fit < static_cast<unsigned long long>(t) ? static_cast<int>(fit) : t);
}

void setEvenForSmallInputs(bool on) { gEvenSmall.store(on, std::memory_order_relaxed); }

std::size_t windowShare(std::size_t normal) {
    return gSmallWindows.load(std::memory_order_relaxed) ? 37 : normal;
}

void setSmallWindows(bool on) { gSmallWindows.store(on, std::memory_order_relaxed); }

int availableThreads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int n = CPU_COUNT(&set);
    return n < 1 ? 1 : n;
}

int threadsFromSetting(const char* value) {
    if (!value || !*value) return availableThreads();
    long v = 0;
    bool ok = true;
    for (const char* p = value; *p; ++p) {
        // Checking v before it grows keeps it below 10250, so a long string of digits cannot
        // overflow.
        if (*p < '0' || *p > '9' || v > kMaxThreads) {
            ok = false;
            break;
        }
        v = v * 10 + (*p - '0');
    }
    if (!ok || v < 1 || v > kMaxThreads)
        util::stop("trussdyn: TRUSS_THREADS must be a whole number from 1 to " + std::to_string(kMaxThreads) +
                       ", got \"" + std::string(value) + "\"",
                   2);
    return static_cast<int>(v);
}

}  // namespace par
}  // namespace kelo
