// A LIM EMS 4.0 driver behind INT 67h: a page frame of four 16 KB physical
// pages at D000h, logical pages allocated per handle, and the device header
// with "EMMXXXX0" that programs look for at the INT 67h vector's segment.
// Also answers far_memory::pointer for the frame, the header and the rest of
// memory (a scratch area).
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "machine/host_memory.h"
#include "platform/ems.h"

#if defined(__EMSCRIPTEN__)
// Emscripten's <limits.h> defines PAGE_SIZE as a macro, which would replace
// the member's name below: take it in first, then drop the macro.
#include <climits>
#undef PAGE_SIZE
#endif

namespace machine {

struct MachineConfig;

class EmsDriver {
  public:
    static constexpr uint16_t FRAME_SEGMENT = 0xD000;
    static constexpr uint16_t HEADER_SEGMENT = 0x0C00;
    static constexpr int PHYSICAL_PAGES = 4;
    static constexpr uint32_t PAGE_SIZE = 16384;

    // The driver's memory (logical pages, the header segment and the other
    // views), which a machine reset hands from one driver to the next.
    struct Blocks;

    explicit EmsDriver(const MachineConfig& config);
    // A driver as it is at start-up, made from what an earlier driver gave
    // back with take_blocks().
    EmsDriver(const MachineConfig& config, Blocks blocks);
    ~EmsDriver();
    EmsDriver(const EmsDriver&) = delete;
    EmsDriver& operator=(const EmsDriver&) = delete;

    void int67(ems::Registers& registers);
    uint8_t* pointer(uint16_t segment, uint16_t offset);

    // The segment of the driver's header (the INT 67h vector's segment), or
    // nullopt without a driver.
    std::optional<uint16_t> driver_segment() const;
    int handles_open() const;
    int pages_peak() const { return pages_peak_; }

    // Closes every handle and gives the memory back for the next driver,
    // every page zero again (only pages that were mapped are cleared). The
    // driver is of no further use after it.
    Blocks take_blocks();

    // On a machine with a second core, host memory for logical pages is not
    // taken a run at a time as they are mapped (a stall of the program's
    // thread) but here, a little at a time, while either thread of the
    // machine waits for the other: the pages just past the last one
    // mapped, which drawing a tall picture fills in order. Returns false
    // when there is nothing to do. Safe on any thread, several at once.
    // `from_allocation`: before the program maps any page, those of the
    // handle last allocated from its first on (what a picture will fill,
    // which it sized the handle for), while cores past the second wait for
    // the first and have time to spare long before it gets there.
    bool populate_ahead(bool from_allocation = false);
    // A handle is open that the program allocated (the last one, not given
    // back yet): a picture that stores the lines pushed out of video memory.
    bool storing() const { return allocated_last_.load(std::memory_order_relaxed) >= 0; }

  private:
    // Logical pages come from a pool of slots in arenas of ARENA_PAGES
    // (see PAGE_STRIDE), zero until written; host memory is taken an arena
    // at a time, as the first of its pages is mapped.
    struct Slots {
        std::vector<ZeroedMemory> arenas;
        std::vector<uint32_t> free;     // slots not in a handle, zero unless written
        std::vector<uint8_t> written;   // per slot: mapped since it was last cleared
        std::vector<uint8_t> poisoned;  // per slot: poisoned while free (AddressSanitizer)
        std::vector<uint8_t> populated; // per arena
        uint8_t* page(uint32_t slot) const;
    };
    struct Handle {
        bool open = false;
        std::vector<uint32_t> slots; // one per logical page
    };
    struct Mapping {
        int handle = -1; // -1: nothing mapped
        int page = 0;
    };

    void allocate(ems::Registers& r);
    void map(ems::Registers& r);
    void deallocate(ems::Registers& r);
    Handle* handle(uint16_t number);
    uint8_t* frame_page(int physical);
    // Takes `pages` free slots for a handle (adding arenas as needed), and
    // gives a handle's slots back cleared.
    std::vector<uint32_t> take_slots(size_t pages);
    void give_back(std::vector<uint32_t>& slots);

    const MachineConfig& config_; // the machine's, which outlives the driver
    bool present_ = false;
    int total_ = 0;
    int free_ = 0;
    int allocated_ = 0;
    int pages_peak_ = 0;
    int map_calls_ = 0;
    std::vector<Handle> handles_; // index = handle number; 0 is the system's
    std::array<Mapping, PHYSICAL_PAGES> frame_{};
    // Host memory that reads as zero until written, so that the parts never
    // touched cost nothing.
    ZeroedMemory header_;           // 64 KB: the driver's segment
    std::vector<uint8_t> unmapped_; // what an unmapped physical page shows
    ZeroedMemory scratch_;          // everything else
    Slots slots_;
    // What populate_ahead works on: the handle last mapped, the next of its
    // pages to provide and the end of those mapped so far. Guarded, with
    // handles_ and slots_ themselves, by population_lock_ (the program's
    // thread holds it where it changes them, the other to read them).
    struct Ahead {
        int handle = -1;
        size_t next = 0;
        size_t mapped_end = 0;
    };
    const bool ahead_;
    Ahead populating_;
    std::atomic<int> allocated_last_{-1}; // the handle last allocated while it is open
    std::mutex population_lock_;

  public:
    struct Blocks {
        Slots slots; // every slot free
        ZeroedMemory header, scratch;
        std::vector<uint8_t> unmapped;
    };
};

} // namespace machine
