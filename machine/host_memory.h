// Host memory for the machine's large devices. Fresh host memory costs a
// page fault per 4 KB page when first touched, which for the megabytes of
// video memory and EMS pages costs more than drawing into them; asking the
// host for a whole run of pages at once costs about half of that, and the
// host's 2 MB pages (where it has them) far less.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

// AddressSanitizer builds (GCC names them, Clang tells through __has_feature).
#if defined(__SANITIZE_ADDRESS__)
#define KIRIMON_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIRIMON_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(KIRIMON_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

namespace machine {

// Has the host provide the pages of [start, start + bytes) now, in one
// call, rather than one fault at a time when they are first written. Only
// a hint: contents stay as they are, and a host that cannot do it leaves
// the pages to their faults.
void populate(void* start, size_t bytes);

// A block that reads as zero until written and takes host memory only as it
// is first touched: the host's fresh pages are zero already, so nothing is
// written (or copied) to make them so. A block of 2 MB or more starts on a
// 2 MB boundary and asks for the host's large pages, unless `large_pages` is
// false: a large page is zeroed whole when it is first touched, which is
// cheaper in all but takes milliseconds at once.
class ZeroedMemory {
  public:
    ZeroedMemory() = default;
    // Throws std::bad_alloc when the host has no room.
    explicit ZeroedMemory(size_t bytes, bool large_pages = true);
    ~ZeroedMemory() { release(); }
    ZeroedMemory(ZeroedMemory&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0))
    {
    }
    ZeroedMemory& operator=(ZeroedMemory&& other) noexcept
    {
        if (this != &other) {
            release();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
            capacity_ = std::exchange(other.capacity_, 0);
        }
        return *this;
    }
    ZeroedMemory(const ZeroedMemory&) = delete;
    ZeroedMemory& operator=(const ZeroedMemory&) = delete;

    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    // What the block can hold: its size when made; resize() moves the size
    // within it without asking the host again.
    size_t capacity() const { return capacity_; }
    // Sets the size to `bytes` (at most the capacity). The bytes past it
    // keep their contents; under AddressSanitizer the first 64 KB of them
    // are poisoned, so that a run past the new end is reported.
    void resize(size_t bytes)
    {
        if (bytes > capacity_)
            throw std::bad_alloc();
        if (capacity_ == 0)
            return;
#if defined(KIRIMON_ADDRESS_SANITIZER)
        ASAN_UNPOISON_MEMORY_REGION(data_ + size_, std::min(RED_ZONE, capacity_ - size_));
        ASAN_POISON_MEMORY_REGION(data_ + bytes, std::min(RED_ZONE, capacity_ - bytes));
#endif
        size_ = bytes;
    }
    bool empty() const
    {
        return size_ == 0;
    }
    uint8_t& operator[](size_t at)
    {
        return data_[at];
    }
    const uint8_t& operator[](size_t at) const
    {
        return data_[at];
    }
    uint8_t* begin()
    {
        return data_;
    }
    uint8_t* end()
    {
        return data_ + size_;
    }
    const uint8_t* begin() const
    {
        return data_;
    }
    const uint8_t* end() const
    {
        return data_ + size_;
    }

  private:
    // What resize() poisons past the end: enough for any run off the end of
    // the memory that a 16 KB window or a page shows, without writing the
    // shadow of megabytes at every resize.
    static constexpr size_t RED_ZONE = 64 * 1024;

    // Gives the memory back to the host (host_memory.cpp, or its
    // WebAssembly form) and leaves the block empty.
    void release();

    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

} // namespace machine
