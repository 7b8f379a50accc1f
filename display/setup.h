// Display setup: mode choice, the layout of the virtual screen in video
// memory, and the decision to park lines in EMS.
#pragma once
#include <cstdint>

// Widest line pitch the board can program: CR13 with CR1B bit 4 hold 511
// units of 4 pixels in 32-bit mode.
inline constexpr int16_t WIDEST_PITCH = 2044;

struct RequestedScreen {
    int16_t width;
    int16_t height;
};
struct OutputSize {
    int16_t mode;   // output mode; 5 and 6 become 0 when the picture fits
    int16_t width;  // W
    int16_t height; // H
    int16_t scale;  // s in 1/128 for modes 5 and 6, else 0
};

// Display setup runs in two steps, so that the driver takes the keys over
// between them on the first call: the board (found, checked, programmed,
// sized) and the width limit, then the layout of the virtual screen.
struct DisplaySetup {
    bool first_call;
    OutputSize out;
};
DisplaySetup begin_display_setup();
void finish_display_setup(const DisplaySetup& setup);

// The layout steps of display setup, apart from the board.
RequestedScreen requested_screen(int16_t monitor_type);
OutputSize output_size(int16_t mode, int16_t frame_width, int16_t frame_height, RequestedScreen screen);
// The width limit rounded up to the alignment unit, at most the widest
// multiple of the unit that the pitch registers hold.
int16_t aligned_width_limit(int16_t limit, int16_t unit);
// The aligned picture width, capped at the limit, never below the screen.
int16_t virtual_width_for(int16_t width, int16_t unit, int16_t limit, int16_t screen_width);
int16_t vram_lines_for(int16_t memory_mb, int16_t virtual_width);
