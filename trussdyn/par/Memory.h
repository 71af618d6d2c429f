// Handing freed heap memory back to the system.
#pragma once

namespace kelo {
namespace par {

// Returns the free pages of every allocator arena to the system where the C
// library can (glibc); elsewhere does nothing. The lists of a graph are
// small blocks spread over the arenas of the threads that made them: once
// a step frees many of them, their pages stay resident until this is called.
void releaseFreeMemory();

}  // namespace par
}  // namespace kelo
