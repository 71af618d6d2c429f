// How many threads the parallel paths of trussdyn use. The command line sets
// it once from TRUSS_THREADS; the library default, 1, runs the serial code
// paths, so the library alone never starts a thread.
#pragma once

#include <cstddef>
#include <exception>
#include <mutex>
#include <string>

namespace kelo {
namespace par {

// Threads for the next parallel step (at least 1).
int threads();
// n below 1 counts as 1.
void setThreads(int n);
// Threads for a step of work units: threads(), but no more than give every
// thread minShare units, and at least 1. Waking threads costs more than a
// small input takes alone.
int threadsFor(unsigned long long work, unsigned long long minShare);
// For tests: with true, threadsFor gives threads() whatever the work.
void setEvenForSmallInputs(bool on);
// Bytes per thread of the windows a parallel reader takes of a file: normal,
// or, for tests (setSmallWindows(true)), a few dozen, so that small files
// span many windows.
std::size_t windowShare(std::size_t normal);
void setSmallWindows(bool on);
// Hardware threads this process may run on (its CPU affinity set), at least 1.
int availableThreads();
// The thread count a TRUSS_THREADS value asks for: unset or empty gives
// availableThreads(); otherwise a decimal integer from 1 to 1024. Throws
// Error (status 2) naming the variable and the value on anything else.
int threadsFromSetting(const char* value);

// Keeps the first exception raised inside a parallel region (none may leave
// it) so that the caller can throw it once the threads have joined. Which
// one is kept when several threads fail is left to the callers, who make
// errors they report independent of the thread count.
class FirstError {
public:
    template <typename F>
    void guard(F&& body) noexcept {
        try {
            body();
        } catch (...) {
            std::lock_guard<std::mutex> lock(mu_);
            if (!error_) error_ = std::current_exception();
        }
    }
    bool failed() {
        std::lock_guard<std::mutex> lock(mu_);
        return static_cast<bool>(error_);
    }
    void rethrow() {
        if (error_) std::rethrow_exception(error_);
    }

private:
    std::mutex mu_;
    std::exception_ptr error_;
};

}  // namespace par
}  // namespace kelo
