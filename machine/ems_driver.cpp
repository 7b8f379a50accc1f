// The EMS driver's functions over handles of lazily backed logical pages,
// the page frame as views of the mapped pages, and the injected faults.
// machine/platform_seam forwards INT 67h and far_memory::pointer here.
#include "machine/ems_driver.h"

#include <algorithm>
#include <cstring>

#include "machine/machine.h"

#if defined(KIRIMON_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

namespace machine {

namespace {

// Status codes.
constexpr uint8_t OK = 0x00;
constexpr uint8_t SOFTWARE_ERROR = 0x80; // also every injected fault
constexpr uint8_t BAD_HANDLE = 0x83;
constexpr uint8_t BAD_FUNCTION = 0x84;
constexpr uint8_t NO_HANDLES = 0x85;
constexpr uint8_t TOO_MANY_PAGES = 0x87;
constexpr uint8_t TOO_FEW_FREE = 0x88;
constexpr uint8_t ZERO_PAGES = 0x89;
constexpr uint8_t BAD_LOGICAL_PAGE = 0x8A;
constexpr uint8_t BAD_PHYSICAL_PAGE = 0x8B;

constexpr uint16_t UNMAP_PAGE = 0xFFFF;
constexpr size_t MAX_HANDLES = 255; // handle numbers 1-254

// Host bytes from one logical page to the next. Under AddressSanitizer a
// poisoned gap follows each page, so that a run past the end of a page is
// reported rather than landing in the next one.
#if defined(KIRIMON_ADDRESS_SANITIZER)
constexpr size_t PAGE_STRIDE = 2 * EmsDriver::PAGE_SIZE;
#else
constexpr size_t PAGE_STRIDE = EmsDriver::PAGE_SIZE;
#endif

// Logical pages of one arena, whose host memory is provided together (2 MB,
// a large page of the host).
constexpr size_t ARENA_PAGES = 128;
// On two cores the host memory of logical pages is provided ahead instead:
// the pages provided at one call of populate_ahead (a wait of some tens of
// microseconds), and how far past the last page mapped.
constexpr size_t AHEAD_STEP = 4;
constexpr size_t AHEAD_PAGES = 1024;

constexpr uint32_t FRAME_START = EmsDriver::FRAME_SEGMENT * 16u;
constexpr uint32_t FRAME_END = FRAME_START + EmsDriver::PHYSICAL_PAGES * EmsDriver::PAGE_SIZE;

} // namespace

EmsDriver::EmsDriver(const MachineConfig& config) : EmsDriver(config, Blocks{}) {}

EmsDriver::EmsDriver(const MachineConfig& config, Blocks blocks)
    : config_(config), header_(std::move(blocks.header)), unmapped_(std::move(blocks.unmapped)),
      scratch_(std::move(blocks.scratch)), slots_(std::move(blocks.slots)),
      ahead_(config.cores >= 2 && PAGE_STRIDE == PAGE_SIZE)
{
    // The views as at start-up: host memory that reads as zero until
    // written, made when first needed; those handed on may have been
    // written.
    if (header_.empty())
        header_ = ZeroedMemory(0x10000, false);
    else
        std::memset(header_.data(), 0, header_.size());
    if (scratch_.empty())
        scratch_ = ZeroedMemory(PAGE_SIZE, false);
    else
        std::memset(scratch_.data(), 0, scratch_.size());
    if (!unmapped_.empty())
        unmapped_.assign(PAGE_SIZE, 0xFF);
    present_ = config.ems_present;
    total_ = free_ = present_ ? std::max(config.ems_pages, 0) : 0;
    handles_.resize(1);
    if (present_) {
        // A character device header: no next driver, attribute 8000h, the
        // strategy and interrupt entries, then the name.
        static const uint8_t header[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x80, 0x12, 0x00, 0x1D, 0x00};
        std::memcpy(header_.data(), header, sizeof header);
        std::memcpy(header_.data() + 10, "EMMXXXX0", 8);
    }
}

EmsDriver::~EmsDriver() = default;

EmsDriver::Blocks EmsDriver::take_blocks()
{
    for (Handle& h : handles_) {
        if (h.open)
            give_back(h.slots);
        h = Handle{};
    }
    frame_.fill(Mapping{});
    return Blocks{std::move(slots_), std::move(header_), std::move(scratch_), std::move(unmapped_)};
}

uint8_t* EmsDriver::Slots::page(uint32_t slot) const
{
    return arenas[slot / ARENA_PAGES].data() + (slot % ARENA_PAGES) * PAGE_STRIDE;
}

std::vector<uint32_t> EmsDriver::take_slots(size_t pages)
{
    while (slots_.free.size() < pages) {
        const uint32_t first = static_cast<uint32_t>(slots_.arenas.size() * ARENA_PAGES);
        // In the host's large pages, also where they are provided ahead a
        // little at a time (the first step into an arena then zeroes all of
        // it): far fewer faults, and the end of a run unmaps an arena at
        // once rather than 512 small pages (12 MP in mode 0 on two cores
        // about 5 % faster; peak memory at most the last arena's more).
        slots_.arenas.emplace_back(ARENA_PAGES * PAGE_STRIDE, true);
        slots_.populated.push_back(0);
        slots_.written.resize(first + ARENA_PAGES, 0);
        slots_.poisoned.resize(first + ARENA_PAGES, 0);
#if defined(KIRIMON_ADDRESS_SANITIZER)
        for (size_t page = 0; page < ARENA_PAGES; ++page)
            ASAN_POISON_MEMORY_REGION(slots_.arenas.back().data() + page * PAGE_STRIDE + PAGE_SIZE,
                                      PAGE_STRIDE - PAGE_SIZE);
#endif
        // Taken from the back: the lowest slot first.
        std::vector<uint32_t> added(ARENA_PAGES);
        for (size_t k = 0; k < ARENA_PAGES; ++k)
            added[k] = first + static_cast<uint32_t>(ARENA_PAGES - 1 - k);
        slots_.free.insert(slots_.free.begin(), added.begin(), added.end());
    }
    std::vector<uint32_t> taken(slots_.free.end() - static_cast<std::ptrdiff_t>(pages), slots_.free.end());
    std::reverse(taken.begin(), taken.end());
    slots_.free.resize(slots_.free.size() - pages);
    for (uint32_t slot : taken) {
        if (slots_.poisoned[slot]) {
#if defined(KIRIMON_ADDRESS_SANITIZER)
            ASAN_UNPOISON_MEMORY_REGION(slots_.page(slot), PAGE_SIZE);
#endif
            slots_.poisoned[slot] = 0;
        }
        // Cleared as it is taken again rather than as it was given back, so
        // that pages given back at the end of a run are never cleared.
        if (slots_.written[slot]) {
            std::memset(slots_.page(slot), 0, PAGE_SIZE);
            slots_.written[slot] = 0;
        }
    }
    return taken;
}

void EmsDriver::give_back(std::vector<uint32_t>& slots)
{
    for (auto it = slots.rbegin(); it != slots.rend(); ++it) {
        const uint32_t slot = *it;
#if defined(KIRIMON_ADDRESS_SANITIZER)
        if (slots_.written[slot] && !slots_.poisoned[slot]) {
            // A page used and given back is no longer the program's.
            ASAN_POISON_MEMORY_REGION(slots_.page(slot), PAGE_SIZE);
            slots_.poisoned[slot] = 1;
        }
#endif
        slots_.free.push_back(slot);
    }
    slots.clear();
}

std::optional<uint16_t> EmsDriver::driver_segment() const
{
    if (!present_)
        return std::nullopt;
    return HEADER_SEGMENT;
}

int EmsDriver::handles_open() const
{
    return static_cast<int>(
        std::count_if(handles_.begin() + 1, handles_.end(), [](const Handle& h) { return h.open; }));
}

EmsDriver::Handle* EmsDriver::handle(uint16_t number)
{
    if (number == 0 || number >= handles_.size() || !handles_[number].open)
        return nullptr;
    return &handles_[number];
}

void EmsDriver::int67(ems::Registers& r)
{
    // Without a driver the vector leads to a bare return: AH comes back
    // unchanged, which no caller takes for success.
    if (!present_)
        return;
    const EmsFault fault = config_.ems_fault;
    switch (r.ah) {
    case ems::GET_STATUS:
        r.ah = OK;
        return;
    case ems::GET_PAGE_FRAME:
        if (fault == EmsFault::Frame) {
            r.ah = SOFTWARE_ERROR;
            return;
        }
        r.bx = FRAME_SEGMENT;
        r.ah = OK;
        return;
    case ems::GET_PAGE_COUNTS:
        if (fault == EmsFault::Counts) {
            r.ah = SOFTWARE_ERROR;
            return;
        }
        r.bx = static_cast<uint16_t>(std::min(free_, 0xFFFF));
        r.dx = static_cast<uint16_t>(std::min(total_, 0xFFFF));
        r.ah = OK;
        return;
    case ems::ALLOCATE:
        allocate(r);
        return;
    case ems::MAP_PAGE:
        map(r);
        return;
    case ems::DEALLOCATE:
        deallocate(r);
        return;
    case ems::GET_VERSION:
        r.al = config_.ems_version;
        r.ah = OK;
        return;
    case ems::GET_HANDLE_COUNT:
        r.bx = static_cast<uint16_t>(handles_open() + 1); // with the system's handle 0
        r.ah = OK;
        return;
    case ems::GET_HANDLE_PAGES: {
        Handle* h = handle(r.dx);
        if (!h) {
            r.ah = BAD_HANDLE;
            return;
        }
        r.bx = static_cast<uint16_t>(h->slots.size());
        r.ah = OK;
        return;
    }
    default:
        r.ah = BAD_FUNCTION;
        return;
    }
}

void EmsDriver::allocate(ems::Registers& r)
{
    if (config_.ems_fault == EmsFault::Alloc) {
        r.ah = SOFTWARE_ERROR;
        return;
    }
    const int pages = r.bx;
    if (pages == 0) {
        r.ah = ZERO_PAGES;
        return;
    }
    if (pages > total_) {
        r.ah = TOO_MANY_PAGES;
        return;
    }
    if (pages > free_) {
        r.ah = TOO_FEW_FREE;
        return;
    }
    size_t number = 1;
    while (number < handles_.size() && handles_[number].open)
        ++number;
    if (number >= MAX_HANDLES) {
        r.ah = NO_HANDLES;
        return;
    }
    std::lock_guard<std::mutex> hold(population_lock_);
    if (number == handles_.size())
        handles_.emplace_back();
    Handle& h = handles_[number];
    h.open = true;
    h.slots = take_slots(static_cast<size_t>(pages));
    allocated_last_ = static_cast<int>(number);
    free_ -= pages;
    allocated_ += pages;
    pages_peak_ = std::max(pages_peak_, allocated_);
    r.dx = static_cast<uint16_t>(number);
    r.ah = OK;
}

void EmsDriver::map(ems::Registers& r)
{
    ++map_calls_;
    const MachineConfig& config = config_;
    if (config.ems_fault == EmsFault::Map && map_calls_ >= config.ems_fault_map_call) {
        r.ah = SOFTWARE_ERROR;
        return;
    }
    Handle* h = handle(r.dx);
    if (!h) {
        r.ah = BAD_HANDLE;
        return;
    }
    if (r.al >= PHYSICAL_PAGES) {
        r.ah = BAD_PHYSICAL_PAGE;
        return;
    }
    if (r.bx == UNMAP_PAGE) {
        frame_[r.al] = Mapping{};
        r.ah = OK;
        return;
    }
    if (r.bx >= h->slots.size()) {
        r.ah = BAD_LOGICAL_PAGE;
        return;
    }
    frame_[r.al] = Mapping{r.dx, r.bx};
    if (ahead_) {
        std::lock_guard<std::mutex> hold(population_lock_);
        if (populating_.handle != r.dx)
            populating_ = Ahead{r.dx, r.bx, 0};
        populating_.mapped_end = std::max(populating_.mapped_end, size_t{r.bx} + 1);
    }
    r.ah = OK;
}

void EmsDriver::deallocate(ems::Registers& r)
{
    Handle* h = handle(r.dx);
    if (!h) {
        r.ah = BAD_HANDLE;
        return;
    }
    std::lock_guard<std::mutex> hold(population_lock_);
    if (populating_.handle == r.dx)
        populating_ = Ahead{};
    if (allocated_last_ == r.dx)
        allocated_last_ = -1;
    const int pages = static_cast<int>(h->slots.size());
    free_ += pages;
    allocated_ -= pages;
    h->open = false;
    give_back(h->slots);
    for (Mapping& m : frame_)
        if (m.handle == r.dx)
            m = Mapping{};
    r.ah = OK;
}

// Host memory of a physical page: a view of the logical page mapped there,
// so that two physical pages showing one logical page alias.
uint8_t* EmsDriver::frame_page(int physical)
{
    const Mapping m = frame_[physical];
    if (m.handle < 0) {
        // Made when first shown: most runs never look at an unmapped page.
        if (unmapped_.empty())
            unmapped_.assign(PAGE_SIZE, 0xFF);
        return unmapped_.data();
    }
    const uint32_t slot = handles_[m.handle].slots[static_cast<size_t>(m.page)];
    // A program that maps a page is about to fill it, and most likely the
    // pages after it: their host memory is taken an arena at a time (not
    // under AddressSanitizer, where it would take the gaps too).
    const size_t arena = slot / ARENA_PAGES;
    if (PAGE_STRIDE == PAGE_SIZE && !ahead_ && !slots_.populated[arena]) {
        slots_.populated[arena] = 1;
        populate(slots_.arenas[arena].data(), ARENA_PAGES * PAGE_STRIDE);
    }
    slots_.written[slot] = 1;
    return slots_.page(slot);
}

bool EmsDriver::populate_ahead(bool from_allocation)
{
    uint8_t* start[AHEAD_STEP] = {};
    size_t count = 0;
    {
        std::lock_guard<std::mutex> hold(population_lock_);
        const int allocated = allocated_last_.load(std::memory_order_relaxed);
        if (ahead_ && populating_.handle < 0 && from_allocation && allocated >= 0)
            populating_ = Ahead{allocated, 0, 0};
        if (!ahead_ || populating_.handle < 0)
            return false;
        const Handle& h = handles_[static_cast<size_t>(populating_.handle)];
        const size_t limit = std::min(h.slots.size(), populating_.mapped_end + AHEAD_PAGES);
        if (!h.open || populating_.next >= limit)
            return false;
        count = std::min(AHEAD_STEP, limit - populating_.next);
        for (size_t k = 0; k < count; ++k)
            start[k] = slots_.page(h.slots[populating_.next + k]);
        populating_.next += count;
    }
    // Outside the lock: the program's thread need not wait for the host. The
    // arenas stay until the driver goes, so a handle freed meanwhile only
    // leaves the call without effect. Slots next to each other in an arena
    // are provided in one call.
    for (size_t k = 0; k < count;) {
        size_t run = 1;
        while (k + run < count && start[k + run] == start[k] + run * PAGE_STRIDE)
            ++run;
        populate(start[k], run * PAGE_STRIDE);
        k += run;
    }
    return true;
}

uint8_t* EmsDriver::pointer(uint16_t segment, uint16_t offset)
{
    const uint32_t linear = segment * 16u + offset;
    if (present_ && segment == HEADER_SEGMENT)
        return header_.data() + offset; // the segment starts on a 16 KB boundary
    if (present_ && linear >= FRAME_START && linear < FRAME_END) {
        const uint32_t from_frame = linear - FRAME_START;
        return frame_page(static_cast<int>(from_frame / PAGE_SIZE)) + from_frame % PAGE_SIZE;
    }
    return scratch_.data() + linear % PAGE_SIZE;
}

} // namespace machine
