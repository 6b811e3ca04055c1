// Counts the program's heap use: every operator new and delete of the benchmark binary goes
// through the replacements in AllocationCounter.cpp, and the peer's allocator is pointed here too.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kolvo::bench {

struct AllocationCounts {
    std::uint64_t allocations = 0; // calls, ever
    std::int64_t liveBytes = 0;    // requested bytes not yet freed
};

AllocationCounts allocationCounts();

// malloc/free that keep the same counts, for C libraries that take an allocator (blocks zeroed).
void* countedMalloc(std::size_t size, void* user);
void countedFree(void* pointer, void* user);

} // namespace kolvo::bench
