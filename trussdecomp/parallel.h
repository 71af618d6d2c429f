// Loops over index ranges on OpenMP threads, with the ordering of their
// fork, barriers and join made visible to ThreadSanitizer: libgomp is not
// instrumented, so without these notes every value handed from one phase to
// the next would be reported as a race. In other builds the notes are empty.
#pragma once

#include <omp.h>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
namespace par_detail {
inline char sync_token;
}
inline void sync_release() { __tsan_release(&par_detail::sync_token); }
inline void sync_acquire() { __tsan_acquire(&par_detail::sync_token); }
#else
inline void sync_release() {}
inline void sync_acquire() {}
#endif

// A barrier of the current parallel region.
#define PAR_BARRIER()               \
    do {                            \
        sync_release();             \
        _Pragma("omp barrier")      \
        sync_acquire();             \
    } while (0)

// Runs body() on `threads` threads (one when `on` is false): every thread
// runs it once, with omp_get_thread_num() telling them apart.
template <class Body>
void par_region(int threads, bool on, Body&& body) {
    sync_release();
#pragma omp parallel num_threads(threads) if (on && threads > 1)
    {
        sync_acquire();
        body();
        sync_release();
    }
    sync_acquire();
}

// Inside a region: f(i) for i in [0, count), split among the threads in
// equal blocks (chunk 0) or handed out `chunk` at a time; no barrier after.
template <class F>
void par_for_nowait(long long count, int chunk, F&& f) {
    if (chunk <= 0) {
#pragma omp for schedule(static) nowait
        for (long long i = 0; i < count; ++i) f(i);
    } else {
#pragma omp for schedule(dynamic, chunk) nowait
        for (long long i = 0; i < count; ++i) f(i);
    }
}

// f(i) for i in [0, count) on `threads` threads.
template <class F>
void par_for(int threads, long long count, int chunk, F&& f) {
    par_region(threads, count > 1, [&] { par_for_nowait(count, chunk, f); });
}
