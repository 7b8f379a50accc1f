// In-process runs of the output routines on the emulated board, and a byte
// model of video memory to compare with.
#pragma once
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace output_test {

// Runs `body` inside an emulated machine with `vram_mb` of video memory,
// after the board has been found and put in the 640 x 400 mode, with the
// program-wide records cleared; with `ems`, an EMS 4.0 driver is present.
void on_board(const std::function<void()>& body, int vram_mb = 1, bool ems = false);

// What video memory should hold: the same bytes as the board after
// fill_sentinel(), with the writes the test expects applied.
struct VideoModel {
    std::vector<uint8_t> bytes;
    int pitch = 0;

    VideoModel(int vram_mb, int pitch);
    uint32_t address(int x, int y) const;
    void pixel(int x, int y, const uint8_t rgb[3]);
    void zero_row(int y);
    const uint8_t* at(int x, int y) const { return &bytes[address(x, y)]; }
};

// A value for each byte of video memory, so that a stray write shows.
uint8_t sentinel(uint32_t address);
void fill_sentinel();
std::vector<uint8_t> read_video_memory();
// Empty when equal, else the first differences as "x,y byte b: got, want".
std::string compare(const VideoModel& model, int max_reports = 8);

// Display start in pixels as the CRT controller holds it.
uint32_t display_start();

// Picture layout for the row modes: frame, pitch, geometry and line buffers.
struct Layout {
    int16_t width = 0;  // W
    int16_t height = 0; // H
    uint16_t max_h = 1;
    uint16_t max_v = 1;
    int16_t pitch = 640;     // P
    int16_t x_origin = 0;    // x0
    int16_t left_offset = 0; // o
    int16_t row_offset = 0;  // T
    int16_t shown_width = 0; // Wd; 0 = min(W, P)
    int16_t scale = 0;       // s for the fit modes
};

// Storage of the line buffers that g_state.lines points at.
struct LineStore {
    std::vector<std::vector<uint8_t>> rows;
};

// Sets g_state and g_display from `layout` (vram_lines from the memory
// size), programs the pitch and allocates the line buffers.
void apply(const Layout& layout, LineStore& store, int vram_mb = 1);
// Fills every block of the MCU with samples mostly inside the range of real
// pictures, some far outside it so that both ends of the clamp are reached.
void fill_mcu(std::mt19937& random);

} // namespace output_test
