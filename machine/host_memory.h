// Host memory for the machine's large devices. Fresh host memory costs a
// page fault per 4 KB page when first touched, which for the megabytes of
// video memory and EMS pages costs more than drawing into them; asking the
// host for a whole run of pages at once costs about half of that.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// AddressSanitizer builds (GCC names them, Clang tells through __has_feature).
#if defined(__SANITIZE_ADDRESS__)
#define KIRIMON_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIRIMON_ADDRESS_SANITIZER 1
#endif
#endif

namespace machine {

// Has the host provide the pages of [start, start + bytes) now, in one
// call, rather than one fault at a time when they are first written. Only
// a hint: contents stay as they are, and a host that cannot do it leaves
// the pages to their faults.
void populate(void* start, size_t bytes);

// A block that reads as zero until written and takes host memory only as it
// is first touched: the host's fresh pages are zero already, so nothing is
// written (or copied) to make them so.
class ZeroedMemory {
  public:
    ZeroedMemory() = default;
    // Throws std::bad_alloc when the host has no room.
    explicit ZeroedMemory(size_t bytes);
    ~ZeroedMemory();
    ZeroedMemory(ZeroedMemory&& other) noexcept;
    ZeroedMemory& operator=(ZeroedMemory&& other) noexcept;
    ZeroedMemory(const ZeroedMemory&) = delete;
    ZeroedMemory& operator=(const ZeroedMemory&) = delete;

    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

  private:
    void release();

    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// Host memory for a large block, started on a large page boundary and held
// in the host's large pages where it allows (one fault for 2 MB instead of
// 512); small blocks come from the ordinary heap. Throws std::bad_alloc.
void* allocate_large(size_t bytes);
void free_large(void* start, size_t bytes);

// The allocator of the devices' large vectors.
template <class T> struct LargePageAllocator {
    using value_type = T;
    LargePageAllocator() = default;
    template <class U> LargePageAllocator(const LargePageAllocator<U>&) noexcept {}
    T* allocate(size_t count) { return static_cast<T*>(allocate_large(count * sizeof(T))); }
    void deallocate(T* start, size_t count) noexcept { free_large(start, count * sizeof(T)); }
    template <class U> bool operator==(const LargePageAllocator<U>&) const noexcept { return true; }
};

// Video memory and the like.
using LargeBytes = std::vector<uint8_t, LargePageAllocator<uint8_t>>;

} // namespace machine
