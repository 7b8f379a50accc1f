// Lines that drawing overwrites, parked in expanded memory.
#pragma once
#include <cstdint>

int16_t ems_setup();
void ems_store_line(int16_t slot);
void ems_fetch_lines(int16_t slot, int16_t from_line, int16_t to_line);
void ems_release();

// Clears the store's line buffers.
void reset_ems_lines();

// Where slot `slot` of `slot_bytes` bytes lies in a ring of `pages` pages.
struct SlotPlace {
    uint16_t page;      // logical page mapped to physical page 0
    uint16_t offset;    // start within that page
    uint16_t next_page; // logical page mapped to physical page 1
    bool second_page_mapped;
};
SlotPlace slot_place(int16_t slot, uint16_t slot_bytes, uint16_t pages);

// Lines that drawing a picture of `output_height` rows pushes out of video
// memory holding `vram_lines` lines, in the current output mode.
int16_t pushed_out_slots(int16_t output_height, int16_t vram_lines);
