// OpenMP regions and loops of trussdyn, with the ordering of their fork,
// barriers and join made visible to ThreadSanitizer: GCC's OpenMP runtime
// (libgomp) is not instrumented, so without these notes every value one
// thread hands to another through it would be reported as a race. In other
// builds the notes are empty and each helper is its bare pragma.
#pragma once

#include <omp.h>

#include <cstddef>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace kelo {
namespace par {

namespace detail {
#if defined(__SANITIZE_THREAD__)
inline char syncToken;
inline void release() { __tsan_release(&syncToken); }
inline void acquire() { __tsan_acquire(&syncToken); }
#else
inline void release() {}
inline void acquire() {}
#endif
}  // namespace detail

// A barrier of the current team.
inline void teamBarrier() {
    detail::release();
#pragma omp barrier
    detail::acquire();
}

// Runs body() once on each thread of a team of (at most) `threads`; the team
// may be smaller than asked for, so work is split with the loops below or
// by omp_get_thread_num() and omp_get_num_threads(), never by `threads`.
template <class Body>
void teamRegion(int threads, Body&& body) {
    detail::release();
#pragma omp parallel num_threads(threads)
    {
        detail::acquire();
        body();
        detail::release();
    }
    detail::acquire();
}

// Inside a region: f(i) for i in [begin, end), handed out `chunk` at a time
// in turn (static) or to whichever thread asks first (dynamic); no barrier
// after.
template <class Index, class F>
void forStaticNowait(Index begin, Index end, int chunk, F&& f) {
    if (chunk <= 0) {
#pragma omp for schedule(static) nowait
        for (Index i = begin; i < end; ++i) f(i);
    } else {
#pragma omp for schedule(static, chunk) nowait
        for (Index i = begin; i < end; ++i) f(i);
    }
}
template <class Index, class F>
void forDynamicNowait(Index begin, Index end, int chunk, F&& f) {
#pragma omp for schedule(dynamic, chunk) nowait
    for (Index i = begin; i < end; ++i) f(i);
}

// f(i) for i in [begin, end) on a team of `threads`: equal blocks (chunk 0)
// or `chunk` indexes at a time in turn.
template <class Index, class F>
void forStatic(int threads, Index begin, Index end, int chunk, F&& f) {
    teamRegion(threads, [&] { forStaticNowait(begin, end, chunk, f); });
}
// The same, `chunk` indexes at a time to whichever thread is free.
template <class Index, class F>
void forDynamic(int threads, Index begin, Index end, int chunk, F&& f) {
    teamRegion(threads, [&] { forDynamicNowait(begin, end, chunk, f); });
}

}  // namespace par
}  // namespace kelo
