// The board's video memory: the host memory behind it, which chunks of it
// may hold something other than zero, and which host pages are provided.
// The board computes banks and addresses; this unit owns the bytes.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "machine/host_memory.h"

namespace machine {

class VideoMemory {
  public:
    // Video memory is tracked in chunks of this many bytes: a chunk that was
    // never written since it was last cleared whole holds zeros only.
    static constexpr uint32_t CHUNK = 4096;

    // The host memory and flags that a machine reset hands from one video
    // memory to the next instead of asking the host for them again.
    struct Blocks {
        ZeroedMemory memory;
        std::vector<uint8_t> dirty;    // all clear
        std::vector<uint8_t> provided; // as provided_
    };

    VideoMemory() = default;
    // `bytes` (a power of two, or 0 for a machine without the board) of
    // memory that reads as zero, from `blocks` where they hold enough.
    VideoMemory(size_t bytes, Blocks blocks);
    VideoMemory(const VideoMemory&) = delete;
    VideoMemory& operator=(const VideoMemory&) = delete;

    // Every written chunk zero again, and the blocks handed back; this
    // memory is left empty.
    Blocks take_blocks();

    const ZeroedMemory& memory() const { return memory_; }
    uint8_t* data() const { return memory_.data(); }
    size_t size() const { return memory_.size(); }
    bool empty() const { return memory_.empty(); }
    // Addresses wrap at the end of memory.
    uint32_t mask() const { return mask_; }
    bool contains(const uint8_t* at) const { return at >= data() && at < data() + size(); }
    uint8_t& operator[](uint32_t address) { return memory_[address & mask_]; }
    uint8_t operator[](uint32_t address) const { return memory_[address & mask_]; }

    // The memory for a writer the chunks do not follow (a test): all of it
    // counts as written.
    ZeroedMemory& writable();
    // Marks the chunks of [start, start + bytes) as written (the range may
    // wrap at the end of memory).
    void mark_written(uint32_t start, uint32_t bytes) const;
    void mark_byte(uint32_t address) const { dirty_[(address & mask_) / CHUNK] = 1; }
    // The four chunks of a 16 KB half window at `half`, which lies within
    // memory and starts on a chunk: four flags in one store.
    void mark_four(const uint8_t* half) const;
    // A BitBLT's zero fill of [start, start + bytes), within memory:
    // chunks still clean are left as they are.
    void clear_run(uint32_t start, uint32_t bytes);

    // Has the host provide the pages of the `count` bytes at each of
    // `halves` (those within memory), writable, before the program first
    // touches them (see provided_).
    void provide(const uint8_t* const* halves, int halves_count, uint32_t count) const;
    // How far ahead of the program provide_ahead goes.
    enum class Reach {
        // One core providing: a few chunks past the furthest the program
        // reached, once it went some way in.
        near,
        // Several cores at once for a scan large enough to be shared among
        // them: from the start on, and as far past the reach as the
        // program went.
        far,
        // The picture is known to fill all of the memory (it is taller
        // than the memory holds): to the end.
        whole,
    };
    // Idle work for a core that waits: provides a few chunks ahead of the
    // program; false when there is nothing to do. Safe on several cores at
    // a time, each taking chunks of its own.
    bool provide_ahead(Reach reach = Reach::near);

  private:
    // Taken from the host as it is first written: a picture that covers a
    // little of it costs a little.
    ZeroedMemory memory_;
    uint32_t mask_ = 0;
    // One flag per CHUNK of the memory's capacity: set when the chunk may
    // hold something other than zero. Marked from the board's const
    // publish_window().
    mutable std::vector<uint8_t> dirty_;
    // One flag per CHUNK of the capacity: the host has provided the chunk's
    // page. The program reads a pixel's fourth byte before it writes the
    // pixel, so its first touch of a page is a read: the host would map its
    // zero page there, copy it at the write and, with the second core
    // running, have every processor of the process forget the old mapping.
    mutable std::vector<uint8_t> provided_;
    mutable size_t unprovided_ = 0; // chunks not provided yet
    // What provide_ahead shares between the cores: the chunks it provided
    // (which provide then leaves alone) and how far from the start the
    // program has provided them itself without a gap.
    struct Ahead {
        std::mutex lock;   // one core at a time takes chunks to provide
        uint32_t next = 0; // the first chunk not taken (under the lock)
        uint32_t chunks = 0;
        std::atomic<uint32_t> reached{0}; // provided_ holds chunks 0 to reached - 1
        std::unique_ptr<std::atomic<uint8_t>[]> provided;
    };
    mutable Ahead ahead_;
};

} // namespace machine
