#include "machine/host_memory.h"

#include <new>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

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

ZeroedMemory::ZeroedMemory(size_t bytes)
{
    if (bytes == 0)
        return;
    void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    data_ = static_cast<uint8_t*>(mapped);
    size_ = bytes;
}

ZeroedMemory::~ZeroedMemory()
{
    release();
}

ZeroedMemory::ZeroedMemory(ZeroedMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0))
{
}

ZeroedMemory& ZeroedMemory::operator=(ZeroedMemory&& other) noexcept
{
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void ZeroedMemory::release()
{
    if (!data_)
        return;
#if defined(KIRIMON_ADDRESS_SANITIZER)
    // Parts that the owner poisoned must not stay poisoned for whatever the
    // host maps here next.
    ASAN_UNPOISON_MEMORY_REGION(data_, size_);
#endif
    munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

} // namespace machine
