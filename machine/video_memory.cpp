#include "machine/video_memory.h"

#include <algorithm>
#include <cstring>

namespace machine {

namespace {

// The flags of a half window's chunks, set or compared in one go.
constexpr uint8_t FOUR_SET[4] = {1, 1, 1, 1};
// provide_ahead: once the program has gone AHEAD_AFTER chunks into video
// memory (a picture of more than a few lines), up to AHEAD_CHUNKS past
// the furthest it reached, AHEAD_STEP at a call (some microseconds).
constexpr uint32_t AHEAD_AFTER = 64;
constexpr uint32_t AHEAD_CHUNKS = 32;
constexpr uint32_t AHEAD_STEP = 4;
// Reach::far: with several cores providing, the first core draws faster
// than one core could provide a step at a time, and a row of MCU blocks
// drawn straight into video memory spans more than AHEAD_CHUNKS: as far
// past the furthest reached as the program has gone so far (a picture that
// went that far in most likely goes as far again), from AHEAD_AFTER at the
// start (a scan large enough for many cores fills that much even at half
// size) up to AHEAD_WIDE_CHUNKS (2 MB).
constexpr uint32_t AHEAD_WIDE_CHUNKS = 512;

} // namespace

VideoMemory::VideoMemory(size_t bytes, Blocks blocks)
    : memory_(std::move(blocks.memory)), dirty_(std::move(blocks.dirty)),
      provided_(std::move(blocks.provided))
{
    if (memory_.capacity() < bytes) {
        // In small pages: a large one costs its whole zeroing at the first
        // write, which for the host's 2 MB takes milliseconds.
        memory_ = ZeroedMemory(bytes, false);
        dirty_.assign(bytes / CHUNK, 0);
        provided_.assign(bytes / CHUNK, 0);
    }
    memory_.resize(bytes);
    unprovided_ = static_cast<size_t>(std::count(provided_.begin(), provided_.end(), uint8_t{0}));
    ahead_.chunks = static_cast<uint32_t>(bytes / CHUNK);
    ahead_.provided = std::make_unique<std::atomic<uint8_t>[]>(ahead_.chunks);
    if (bytes > 0)
        mask_ = static_cast<uint32_t>(bytes) - 1;
}

VideoMemory::Blocks VideoMemory::take_blocks()
{
    memory_.resize(memory_.capacity());
    for (size_t chunk = 0; chunk < dirty_.size(); ++chunk) {
        if (dirty_[chunk]) {
            std::memset(memory_.data() + chunk * CHUNK, 0, CHUNK);
            dirty_[chunk] = 0;
        }
    }
    Blocks blocks{std::move(memory_), std::move(dirty_), std::move(provided_)};
    memory_ = ZeroedMemory();
    mask_ = 0;
    unprovided_ = 0;
    return blocks;
}

ZeroedMemory& VideoMemory::writable()
{
    std::fill_n(dirty_.begin(), memory_.size() / CHUNK, uint8_t{1});
    return memory_;
}

void VideoMemory::mark_written(uint32_t start, uint32_t bytes) const
{
    const size_t chunks = memory_.size() / CHUNK;
    if (chunks == 0 || bytes == 0)
        return;
    const size_t first = (start & mask_) / CHUNK;
    const size_t span = ((start & mask_) % CHUNK + static_cast<size_t>(bytes) + CHUNK - 1) / CHUNK;
    if (span >= chunks) {
        std::fill_n(dirty_.begin(), chunks, uint8_t{1});
        return;
    }
    for (size_t k = 0, at = first; k < span; ++k, at = at + 1 == chunks ? 0 : at + 1)
        dirty_[at] = 1;
}

void VideoMemory::mark_four(const uint8_t* half) const
{
    std::memcpy(&dirty_[static_cast<size_t>(half - memory_.data()) / CHUNK], FOUR_SET, 4);
}

void VideoMemory::clear_run(uint32_t start, uint32_t bytes)
{
    const uint32_t end = start + bytes;
    for (uint32_t chunk = start / CHUNK; chunk * CHUNK < end; ++chunk) {
        if (!dirty_[chunk])
            continue;
        const uint32_t from = std::max(start, chunk * CHUNK);
        const uint32_t to = std::min(end, (chunk + 1) * CHUNK);
        std::memset(memory_.data() + from, 0, to - from);
        if (to - from == CHUNK)
            dirty_[chunk] = 0;
    }
}

void VideoMemory::provide(const uint8_t* const* halves, int halves_count, uint32_t count) const
{
    if (unprovided_ == 0)
        return;
    const uint8_t* first = memory_.data();
    const size_t per_half = count / CHUNK;
    for (int h = 0; h < halves_count; ++h) {
        const uint8_t* half = halves[h];
        if (!half || !contains(half))
            continue;
        const size_t chunk = static_cast<size_t>(half - first) / CHUNK;
        const size_t end = std::min(provided_.size(), chunk + per_half);
        // Most halves were provided whole before: their four flags at once.
        if (per_half == 4 && end == chunk + 4 && std::memcmp(&provided_[chunk], FOUR_SET, 4) == 0)
            continue;
        for (size_t k = chunk; k < end; ++k) {
            if (provided_[k])
                continue;
            // A run of chunks that neither this core nor provide_ahead
            // provided yet.
            size_t run = k;
            while (run < end && !provided_[run] && !ahead_.provided[run].load(std::memory_order_acquire)) {
                provided_[run++] = 1;
                --unprovided_;
            }
            if (run > k)
                populate(const_cast<uint8_t*>(first) + k * CHUNK, (run - k) * CHUNK);
            else {
                provided_[run++] = 1; // provided ahead
                --unprovided_;
            }
            k = run - 1;
        }
    }
    // How far from the start the chunks are provided without a gap: a
    // picture fills memory from its start, and the probes of its size
    // far out do not count.
    uint32_t reached = ahead_.reached.load(std::memory_order_relaxed);
    while (reached < provided_.size() && provided_[reached])
        ++reached;
    ahead_.reached.store(reached, std::memory_order_relaxed);
}

bool VideoMemory::provide_ahead(Reach reach)
{
    const uint32_t reached = ahead_.reached.load(std::memory_order_relaxed);
    if (reached < AHEAD_AFTER && reach == Reach::near)
        return false;
    const uint32_t window = reach == Reach::whole ? ahead_.chunks
                            : reach == Reach::far ? std::clamp(reached, AHEAD_AFTER, AHEAD_WIDE_CHUNKS)
                                                  : AHEAD_CHUNKS;
    uint32_t next = 0;
    uint32_t count = 0;
    {
        // Held only to take a step's chunks: the host provides them with
        // the lock free, so that several cores provide at once, each its
        // own chunks.
        std::unique_lock<std::mutex> hold(ahead_.lock, std::try_to_lock);
        if (!hold.owns_lock())
            return false;
        next = std::max(ahead_.next, reached);
        const uint32_t limit = std::min(ahead_.chunks, reached + window);
        if (next >= limit)
            return false;
        count = std::min(AHEAD_STEP, limit - next);
        ahead_.next = next + count;
    }
    populate(memory_.data() + static_cast<size_t>(next) * CHUNK, static_cast<size_t>(count) * CHUNK);
    for (uint32_t k = next; k < next + count; ++k)
        ahead_.provided[k].store(1, std::memory_order_release);
    return true;
}

} // namespace machine
