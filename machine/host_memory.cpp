#include "machine/host_memory.h"

#include <new>
#include <sys/mman.h>
#include <unistd.h>

#if defined(KIRIMON_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

namespace machine {

void populate(void* start, size_t bytes)
{
#if defined(MADV_POPULATE_WRITE)
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t first = reinterpret_cast<uintptr_t>(start) / page * page;
    const uintptr_t end = (reinterpret_cast<uintptr_t>(start) + bytes + page - 1) / page * page;
    if (bytes > 0)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
    (void)start;
    (void)bytes;
#endif
}

namespace {

// The host's large pages: one fault and one entry in the page tables for
// 2 MB instead of 512 of each, which is most of what fresh memory costs.
constexpr size_t LARGE_PAGE = size_t{2} << 20;

// Fresh zeroed host memory of `bytes`; blocks of a large page or more start
// on a large page boundary (the slack before and after is given back), so
// that all of them can be held in large pages.
uint8_t* map_fresh(size_t bytes, bool large_pages)
{
    const bool large = large_pages && bytes >= LARGE_PAGE;
    const size_t asked = large ? bytes + LARGE_PAGE : bytes;
    void* mapped = mmap(nullptr, asked, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    uint8_t* start = static_cast<uint8_t*>(mapped);
    if (large) {
        const uintptr_t at = reinterpret_cast<uintptr_t>(start);
        const size_t before = (LARGE_PAGE - at % LARGE_PAGE) % LARGE_PAGE;
        const size_t after = asked - before - bytes;
        if (before > 0)
            munmap(start, before);
        if (after > 0)
            munmap(start + before + bytes, after);
        start += before;
#if defined(MADV_HUGEPAGE)
        madvise(start, bytes, MADV_HUGEPAGE);
#endif
    }
    return start;
}

} // namespace

ZeroedMemory::ZeroedMemory(size_t bytes, bool large_pages)
{
    if (bytes == 0)
        return;
    data_ = map_fresh(bytes, large_pages);
    size_ = capacity_ = bytes;
}

void ZeroedMemory::release()
{
    if (!data_)
        return;
#if defined(KIRIMON_ADDRESS_SANITIZER)
    // Parts that the owner poisoned must not stay poisoned for whatever the
    // host maps here next.
    ASAN_UNPOISON_MEMORY_REGION(data_, capacity_);
#endif
    munmap(data_, capacity_);
    data_ = nullptr;
    size_ = capacity_ = 0;
}

} // namespace machine
