// Replaces the global operator new and delete with ones that count calls and live bytes. Each
// block carries its size in a header, so unsized deletes know what they free.
#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kolvo::bench {

namespace {

// Only ever goes up, so the difference between two readings is the number of allocations made
// between them.
std::atomic<std::uint64_t> g_allocations{0};
// Signed, and counts the sizes asked for, without headers or rounding.
std::atomic<std::int64_t> g_liveBytes{0};

// Enough for any fundamental alignment; over-aligned requests use their own alignment.
constexpr std::size_t kHeader = alignof(std::max_align_t);

// Puts the size and the header length in the two words just before the returned address, where
// release finds them. An alignment of 64 and a size of 100 give a 64-byte header and a block of
// (64 + 100 + 63) / 64 * 64 = 192 bytes, since aligned_alloc wants a multiple of the alignment.
// The header is as long as the alignment, so the address after it stays aligned.
void* allocate(std::size_t size, std::size_t alignment)
{
    const std::size_t header = alignment > kHeader ? alignment : kHeader;
    void* block = alignment > kHeader
                      ? std::aligned_alloc(alignment, (header + size + alignment - 1) / alignment * alignment)
                      : std::malloc(header + size);
    // A failed request leaves both counts untouched.
    if (block == nullptr) {
        return nullptr;
    }
    auto* bytes = static_cast<unsigned char*>(block) + header;
    reinterpret_cast<std::size_t*>(bytes)[-1] = size;
    reinterpret_cast<std::size_t*>(bytes)[-2] = header;
    // Relaxed order is enough: the counters guard no other data, and the additions are still
    // atomic.
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    g_liveBytes.fetch_add(static_cast<std::int64_t>(size), std::memory_order_relaxed);
    return bytes;
}

// Takes only pointers that came from allocate, because it reads the words before them. The stored
// header length leads back to the start of the block, which is what free needs.
void release(void* pointer)
{
    if (pointer == nullptr) {
        return;
    }
    auto* bytes = static_cast<unsigned char*>(pointer);
    const std::size_t size = reinterpret_cast<std::size_t*>(bytes)[-1];
    const std::size_t header = reinterpret_cast<std::size_t*>(bytes)[-2];
    g_liveBytes.fetch_sub(static_cast<std::int64_t>(size), std::memory_order_relaxed);
    std::free(bytes - header);
}

void* allocateOrThrow(std::size_t size, std::size_t alignment)
{
    if (void* p = allocate(size, alignment)) {
        return p;
    }
    throw std::bad_alloc();
}

} // namespace

// The two loads are separate, so while other threads allocate the pair may not belong to one
// moment.
AllocationCounts allocationCounts()
{
    return {g_allocations.load(std::memory_order_relaxed), g_liveBytes.load(std::memory_order_relaxed)};
}

// Returns null on failure instead of throwing, since its callers are C code. The second parameter
// is ignored.
void* countedMalloc(std::size_t size, void*)
{
    // The C library expects zeroed blocks, as its own allocator gives.
    void* p = allocate(size, kHeader);
    if (p != nullptr) {
        std::memset(p, 0, size);
    }
    return p;
}

void countedFree(void* pointer, void*)
{
    release(pointer);
}

} // namespace kolvo::bench

// A size of zero still yields a distinct, non-null pointer, because the header makes the block
// non-empty.
void* operator new(std::size_t size)
{
    return kolvo::bench::allocateOrThrow(size, kolvo::bench::kHeader);
}
void* operator new[](std::size_t size)
{
    return kolvo::bench::allocateOrThrow(size, kolvo::bench::kHeader);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return kolvo::bench::allocate(size, kolvo::bench::kHeader);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return kolvo::bench::allocate(size, kolvo::bench::kHeader);
}
// Alignments up to kHeader take the plain malloc path; larger ones go through aligned_alloc.
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return kolvo::bench::allocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return kolvo::bench::allocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* p) noexcept
{
    kolvo::bench::release(p);
}
void operator delete[](void* p) noexcept
{
    kolvo::bench::release(p);
}
// The size passed in is not used: the header's copy is subtracted, so sized and unsized deletes
// agree.
void operator delete(void* p, std::size_t) noexcept
{
    kolvo::bench::release(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    kolvo::bench::release(p);
}
// Needs no alignment, because free accepts blocks from malloc and aligned_alloc alike.
void operator delete(void* p, std::align_val_t) noexcept
{
    kolvo::bench::release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    kolvo::bench::release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    kolvo::bench::release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    kolvo::bench::release(p);
}
