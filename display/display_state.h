// The board's state: set up once by the first display setup and kept for
// the whole run, outside the program-wide block.
#pragma once
#include <cstdint>

struct DisplayGeometry {
    int16_t screen_width;  // 640 or 800
    int16_t screen_height; // 400, 480 or 600
    int16_t virtual_width; // line pitch in pixels
    int16_t vram_lines;    // whole virtual-screen lines in video memory
    int16_t shown_width;   // pixels of each picture line written
    int16_t shown_height;  // picture lines kept for viewing
    int16_t x_origin;      // column at which every picture line starts
    int16_t scale_x;       // reduction in 1/128 for modes 5 and 6
    int16_t scale_y;
};

struct VideoWindow {
    int16_t pitch; // virtual-screen width in pixels
};

// Ports of the board as the detected port scheme places them.
struct BoardPorts {
    int16_t detected;    // non-zero once detect_board found a board
    int16_t slot;        // slot offset i
    int16_t board_type;  // 3 scheme A, 0 or 1 scheme B, 2 scheme C
    int16_t vendor_code; // 0xFA or 0xB2, 0 until found
    int16_t memory_mb;   // 1, 2 or 4
    uint16_t control;
    uint16_t setup;
    uint16_t attribute;      // index/data write
    uint16_t attribute_read; // data read
    uint16_t misc_write;
    uint16_t video_enable;
    uint16_t sequencer_index;
    uint16_t sequencer_data;
    uint16_t dac_mask;
    uint16_t misc_read;
    uint16_t graphics_index;
    uint16_t graphics_data;
    uint16_t crtc_index;
    uint16_t crtc_data;
    uint16_t input_status; // read; feature control on write
    uint16_t adapter_enable;
};

// EMS line store of one file.
struct EmsStore {
    uint16_t handle; // 0 = no store
    uint16_t frame_segment;
    uint16_t pages;
    int16_t lines_held;
    // Slots the store is laid out for: the lines that drawing the picture
    // pushes out of video memory.
    int16_t slots;
    // Lines pushed out of video memory so far (the highest slot handed to
    // ems_store_line, plus one), with or without a store: the first line
    // that video memory still holds whole.
    int16_t lines_pushed;
};

struct DisplayState {
    DisplayGeometry geometry;
    VideoWindow window;
    BoardPorts ports;
    EmsStore ems;
    int16_t set_up_once;        // the first setup_display call has run
    int16_t programmed_monitor; // monitor type programmed, -1 none
    int16_t mode_programmed;    // program_mode has run at least once
    int16_t restoring;          // restore_screen is running
};

extern DisplayState g_display;

// Puts the board's state back to that of a machine never touched.
void reset_display_state();
