// The 98-side text screen as the front ends draw it, and the whole-number
// scale that fits the monitor's screen into the room a view has: what the
// window and the browser front ends share.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace machine {

// The 98-side text screen: 80 x 25 character cells of 8 x 16 pixels. A
// character that takes two bytes in code page 932 is full width (two cells),
// as the PC-98 shows it; ASCII and half-width katakana take one.
struct TextScreen {
    static constexpr int columns = 80;
    static constexpr int rows = 25;
    static constexpr int cell_width = 8;
    static constexpr int cell_height = 16;
    // Code point per cell; 0 for an empty cell and for the right half of a
    // full-width character.
    std::vector<uint32_t> cells = std::vector<uint32_t>(columns * rows, 0);
    uint32_t at(int column, int row) const { return cells[row * columns + column]; }
};

// Lays the console text out as the screen shows its end: lines wrap at 80
// columns, the screen shows the last 25 rows.
TextScreen layout_console(const std::string& utf8);
int cell_width_of(uint32_t code_point);

// The whole-number scale that fits a `width` x `height` screen into a
// `room_width` x `room_height` area (at least 1).
int fitting_scale(int width, int height, int room_width, int room_height);

} // namespace machine
