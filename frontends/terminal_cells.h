// The accelerator's picture as a text terminal shows it: scaled into
// character cells of two pixels each, drawn as upper half blocks.
#pragma once
#include <cstdint>
#include <vector>

#include "frontends/frontend.h"

namespace frontends {

// The cells of the picture, scaled to the terminal: each cell is two
// pixels, the upper one in the foreground colour of '▀', the lower in the
// background colour. Pixels stay square on cells twice as tall as wide.
struct CellGrid {
    int columns = 0;
    int rows = 0;
    std::vector<uint32_t> upper; // 0xRRGGBB
    std::vector<uint32_t> lower;
};
CellGrid fit_picture(const MonitorFrame& frame, int columns, int rows);

} // namespace frontends
