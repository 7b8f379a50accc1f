// The DOS far heap the program allocates from: whole paragraphs out of a
// limit the machine options set, each block filled with what an earlier
// program might have left (never zeros), and the peak kept for the report.
#pragma once
#include <cstdint>
#include <map>

namespace machine {

class FarHeap {
  public:
    explicit FarHeap(uint64_t limit_bytes) : limit_(limit_bytes) {}
    ~FarHeap();
    FarHeap(const FarHeap&) = delete;
    FarHeap& operator=(const FarHeap&) = delete;

    // A block of at least `bytes`, or null for 0 bytes or when the heap or
    // the host has no room.
    void* allocate(uint32_t bytes);
    // Gives back a block of allocate(); anything else is left alone.
    void release(void* block);
    uint64_t peak_bytes() const { return peak_; }
    uint64_t in_use() const { return in_use_; }

  private:
    uint64_t limit_;
    std::map<void*, uint32_t> blocks_; // block -> its cost in bytes
    uint64_t in_use_ = 0;
    uint64_t peak_ = 0;
};

} // namespace machine
