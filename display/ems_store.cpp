/*
 * Holds in EMS the picture lines that drawing pushes out of video memory and exchanges them with
 * lines on the virtual screen. ems_setup needs the display geometry in place; it drops any earlier
 * store, then sizes and allocates a new one and records it in g_display.ems. After that
 * ems_store_line copies a line from the window into its slot, and ems_fetch_lines swaps a slot's
 * line with one in video memory. Both reach a slot through map_slot, which maps its bytes into
 * physical pages 0 and 1 of the page frame. With no handle they move no pixels, though
 * ems_store_line still counts the lines pushed out.
 */
#include "display/ems_store.h"

#include <cstring>

#include "core/console.h"
#include "core/messages.h"
#include "core/program_state.h"
#include "decoder/kernels.h"
#include "display/display_state.h"
#include "display/hardware.h"
#include "display/setup.h"
#include "display/window.h"
#include "platform/dos.h"
#include "platform/ems.h"
#include "platform/far_memory.h"

namespace {

constexpr uint16_t PAGE_BYTES = 16384;

// A line whose slot runs over into physical page 1 is gathered here first.
uint8_t split_line[3 * WIDEST_PITCH];
// The line that a fetch takes out of video memory, held until its slot is
// free to receive it.
uint8_t fetched_line[3 * WIDEST_PITCH];

// The status comes back in ah, zero for success.
ems::Registers call(uint8_t function, uint8_t al = 0, uint16_t bx = 0, uint16_t dx = 0)
{
    ems::Registers r{function, al, bx, dx};
    ems::int67(r);
    return r;
}

// The device header of an EMS driver carries its name at offset 10.
bool driver_present()
{
    static constexpr char NAME[] = "EMMXXXX0";
    // Only the vector's segment matters, because the driver's header starts at offset 0 of it. The
    // check reads plain memory, so it can run before the first int 67h, which needs a driver to
    // answer it.
    dos::FarAddress vector = dos::get_vector(0x67);
    for (uint16_t i = 0; i < 8; ++i) {
        uint8_t byte = *far_memory::pointer(vector.segment, static_cast<uint16_t>(10 + i));
        if (byte != static_cast<uint8_t>(NAME[i]))
            return false;
    }
    return true;
}

void map_page(uint8_t physical, uint16_t logical)
{
    ems::Registers r = call(ems::MAP_PAGE, physical, logical, g_display.ems.handle);
    if (r.ah != 0)
        fatal(msg::ems_map_failed);
}

// The bytes of one slot in the page frame: a run in physical page 0 and
// the rest at the start of physical page 1.
struct SlotBytes {
    uint8_t* first;
    uint16_t first_length;
    uint8_t* second;
};

// The pointers hold only until the next map_slot, which remaps the same two physical pages. With
// 640 pixels shown a slot is 1920 bytes, so slot 8 starts at 15360: 1024 bytes lie in page 0 and
// the other 896 at the start of page 1.
SlotBytes map_slot(int16_t slot)
{
    const EmsStore& store = g_display.ems;
    uint16_t n = static_cast<uint16_t>(3 * g_display.geometry.shown_width);
    SlotPlace place = slot_place(slot, n, store.pages);
    map_page(0, place.page);
    if (place.second_page_mapped)
        map_page(1, place.next_page);
    SlotBytes bytes;
    bytes.first = far_memory::pointer(store.frame_segment, place.offset);
    uint16_t room = static_cast<uint16_t>(PAGE_BYTES - place.offset);
    bytes.first_length = n < room ? n : room;
    // Set even when page 1 was not mapped for this slot; first_length is then the whole slot, and
    // nothing is reached through it.
    bytes.second = far_memory::pointer(store.frame_segment, PAGE_BYTES);
    return bytes;
}

// Slot byte i, through the two physical pages.
inline uint8_t& slot_byte(const SlotBytes& bytes, uint16_t i)
{
    return i < bytes.first_length ? bytes.first[i] : bytes.second[i - bytes.first_length];
}

// Colour bytes 0-2 of `count` pixels from the window into `line`.
void read_pixels(uint16_t offset, uint8_t* line, int16_t count)
{
    if (count <= 0)
        return;
    // A null span means the row cannot be reached as host memory, and the loops below then go
    // through the window byte by byte, passing over each pixel's fourth byte.
    if (const uint8_t* video = window_span(offset, static_cast<uint16_t>(4 * count))) {
        g_kernels.pack_from_video(line, video, count);
        return;
    }
    int16_t k = 0;
    for (; k + 8 <= count; k += 8) {
        for (int p = 0; p < 8; ++p) {
            uint16_t at = static_cast<uint16_t>(offset + 4 * (k + p));
            line[3 * (k + p)] = window_read8(at);
            line[3 * (k + p) + 1] = window_read8(static_cast<uint16_t>(at + 1));
            line[3 * (k + p) + 2] = window_read8(static_cast<uint16_t>(at + 2));
        }
    }
    for (; k < count; ++k) {
        uint16_t at = static_cast<uint16_t>(offset + 4 * k);
        line[3 * k] = window_read8(at);
        line[3 * k + 1] = window_read8(static_cast<uint16_t>(at + 1));
        line[3 * k + 2] = window_read8(static_cast<uint16_t>(at + 2));
    }
}

// The handle must be tested as well as the range, since ems_release leaves the old slot count
// standing.
bool slot_in_store(int16_t slot)
{
    return g_display.ems.handle != 0 && slot >= 0 && slot < g_display.ems.slots;
}

} // namespace

// Pages are taken modulo the store's size, so a store too small for its slots works as a ring in
// which later slots overwrite earlier ones. With 2 pages and 1920-byte slots, slot 18 starts at
// byte 34560, page 2, which wraps to page 0 at offset 1792.
SlotPlace slot_place(int16_t slot, uint16_t slot_bytes, uint16_t pages)
{
    // The product needs 32 bits: slot 40 of 1920 bytes already starts at 76800.
    uint32_t b = static_cast<uint32_t>(slot) * slot_bytes;
    uint32_t p = b / PAGE_BYTES;
    SlotPlace place;
    place.offset = static_cast<uint16_t>(b % PAGE_BYTES);
    place.page = static_cast<uint16_t>(pages ? p % pages : 0);
    place.next_page = static_cast<uint16_t>(pages ? (p + 1) % pages : 0);
    // The driver's page boundary is taken 10 bytes early.
    place.second_page_mapped = place.offset + slot_bytes >= 0x3FF6;
    return place;
}

int16_t pushed_out_slots(int16_t output_height, int16_t vram_lines)
{
    int16_t slots = static_cast<int16_t>(output_height - vram_lines);
    // The half-size mode draws an odd picture's last pair of rows, one row
    // past the output height, so that row pushes one more line out.
    const FrameHeader& frame = g_state.frame;
    if (g_state.settings.output_mode == 2 && (frame.height & 1) != 0)
        ++slots;
    // The clamp comes after the extra row, so a picture with one line to spare (-1) takes that row
    // in the spare line and still needs no slot.
    return slots > 0 ? slots : 0;
}

// Returns 0 with a store allocated and -1 without one; on -1 the handle stays 0.
int16_t ems_setup()
{
    EmsStore& store = g_display.ems;
    const DisplayGeometry& geometry = g_display.geometry;
    // Releasing first keeps the old pages from being lost when the handle is replaced.
    ems_release();

    if (!driver_present())
        return -1;
    if (call(ems::GET_STATUS).ah != 0)
        return -1;
    ems::Registers version = call(ems::GET_VERSION);
    // The version is in BCD, so 0x40 asks for EMS 4.0 or later.
    if (version.ah != 0 || version.al < 0x40)
        return -1;
    ems::Registers frame = call(ems::GET_PAGE_FRAME);
    if (frame.ah != 0) {
        print(msg::ems_call_failed_1);
        return -1;
    }
    store.frame_segment = frame.bx;
    ems::Registers counts = call(ems::GET_PAGE_COUNTS);
    if (counts.ah != 0) {
        print(msg::ems_call_failed_2);
        return -1;
    }
    uint16_t free_pages = counts.bx;
    if (free_pages == 0) {
        print(msg::ems_all_in_use);
        return -1;
    }

    int32_t line_bytes = 3 * static_cast<int32_t>(geometry.shown_width);
    if (line_bytes <= 0)
        return -1;
    int16_t slots = pushed_out_slots(geometry.shown_height, geometry.vram_lines);
    // Rounded up to whole pages: 88 slots of 1920 bytes are 168960 bytes, which take 11 pages.
    int32_t needed = (slots * line_bytes + PAGE_BYTES - 1) / PAGE_BYTES;
    if (needed > free_pages) {
        // The ring then holds the newest lines only; the extra row of an odd
        // half-size picture takes one of its slots from the shown lines.
        int32_t capacity = static_cast<int32_t>(free_pages) * PAGE_BYTES / line_bytes;
        store.pages = free_pages;
        // The ring's lines plus those that stay in video memory. For 600 lines with 88 slots and 5
        // free pages, the ring holds 42 and video memory 512, giving 554.
        store.lines_held = static_cast<int16_t>(capacity + geometry.shown_height - slots);
        print(msg::ems_short, store.lines_held);
    } else {
        store.pages = static_cast<uint16_t>(needed);
        store.lines_held = geometry.shown_height;
    }

    ems::Registers allocation = call(ems::ALLOCATE, 0, store.pages);
    if (allocation.ah != 0) {
        print(msg::ems_call_failed_3);
        store.pages = 0;
        store.lines_held = 0;
        return -1;
    }
    store.handle = allocation.dx;
    // The full count even when the pages are short, so that slots past the capacity are still
    // accepted and wrap round the ring.
    store.slots = slots;
    return 0;
}

// The slot number is also the line's number on the virtual screen, so the call must come before
// that line is drawn over.
void ems_store_line(int16_t slot)
{
    EmsStore& store = g_display.ems;
    if (slot >= 0 && slot >= store.lines_pushed)
        store.lines_pushed = static_cast<int16_t>(slot + 1);
    if (!slot_in_store(slot))
        return;
    const DisplayGeometry& geometry = g_display.geometry;
    SlotBytes bytes = map_slot(slot);
    uint16_t offset = map_window(geometry.x_origin, slot);
    if (bytes.first_length == 3 * geometry.shown_width) {
        read_pixels(offset, bytes.first, geometry.shown_width);
        return;
    }
    uint8_t* line = split_line;
    read_pixels(offset, line, geometry.shown_width);
    std::memcpy(bytes.first, line, bytes.first_length);
    std::memcpy(bytes.second, line + bytes.first_length, 3 * geometry.shown_width - bytes.first_length);
}

// The slot's line goes to to_line, and from_line takes its place in the slot.
void ems_fetch_lines(int16_t slot, int16_t from_line, int16_t to_line)
{
    if (!slot_in_store(slot))
        return;
    const DisplayGeometry& geometry = g_display.geometry;
    SlotBytes bytes = map_slot(slot);

    uint8_t* scratch = fetched_line;
    // Read before anything is written, since to_line may be the same line and the slot still holds
    // the pixels to be shown.
    read_pixels(map_window(geometry.x_origin, from_line), scratch, geometry.shown_width);

    // A picture narrower than the virtual screen does not cover the whole line, so the line is
    // cleared first to leave nothing of its former contents beside the picture.
    if (geometry.shown_width < geometry.virtual_width) {
        uint16_t offset = map_window(0, to_line);
        if (uint8_t* video = window_span(offset, static_cast<uint16_t>(4 * geometry.virtual_width)))
            std::memset(video, 0, 4 * static_cast<size_t>(geometry.virtual_width));
        else
            for (int16_t k = 0; k < geometry.virtual_width; ++k) {
                window_write16(static_cast<uint16_t>(offset + 4 * k), 0);
                window_write16(static_cast<uint16_t>(offset + 4 * k + 2), 0);
            }
    }

    uint16_t offset = map_window(geometry.x_origin, to_line);
    const uint16_t n = static_cast<uint16_t>(3 * geometry.shown_width);
    if (uint8_t* video = window_span(offset, static_cast<uint16_t>(4 * geometry.shown_width))) {
        // A slot split over the two physical pages is gathered first; the
        // two runs never share bytes, a line being far shorter than a page.
        const uint8_t* held = bytes.first;
        if (bytes.first_length < n) {
            std::memcpy(split_line, bytes.first, bytes.first_length);
            std::memcpy(split_line + bytes.first_length, bytes.second, n - bytes.first_length);
            held = split_line;
        }
        g_kernels.unpack_to_video(video, held, geometry.shown_width);
        const uint16_t first = bytes.first_length < n ? bytes.first_length : n;
        std::memcpy(bytes.first, scratch, first);
        std::memcpy(bytes.second, scratch + first, n - first);
        return;
    }
    uint16_t i = 0;
    for (int16_t k = 0; k < geometry.shown_width; ++k) {
        uint16_t at = static_cast<uint16_t>(offset + 4 * k);
        for (uint16_t c = 0; c < 3; ++c, ++i) {
            uint8_t& held = slot_byte(bytes, i);
            // The held byte must reach the window before the fetched one replaces it, as both use
            // the same slot byte.
            window_write8(static_cast<uint16_t>(at + c), held);
            held = scratch[i];
        }
    }
}

void reset_ems_lines()
{
    std::memset(split_line, 0, sizeof(split_line));
    std::memset(fetched_line, 0, sizeof(fetched_line));
}

// Can be called again without harm, because a zero handle skips the driver call.
void ems_release()
{
    EmsStore& store = g_display.ems;
    if (store.handle > 0)
        call(ems::DEALLOCATE, 0, 0, store.handle);
    store.handle = 0;
    store.pages = 0;
}
