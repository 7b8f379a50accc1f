// The accelerator's picture as a text terminal shows it in character cells:
// scaled into cells of two pixels each, drawn as upper half blocks, and the
// bytes that bring a terminal from what it shows to a new grid of cells,
// moving what it already shows where the picture scrolled by whole cells.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "frontends/frontend.h"

namespace frontends {

// The cells of the picture, scaled to the terminal: each cell is two
// pixels, the upper one in the foreground colour of '▀', the lower in the
// background colour. Pixels stay square on cells twice as tall as wide.
//
// The cells are aligned to video memory rather than to the screen: a cell
// always covers the same pixels of the rows of the pitch (frame origin),
// so a picture scrolled by whole cells is the same cells moved. The first
// cell row and column are the first whole ones on the screen; a row or
// column at the far edge that the screen shows only in part is averaged
// over what it shows.
struct CellGrid {
    int columns = 0;
    int rows = 0;
    std::vector<uint32_t> upper; // 0xRRGGBB
    std::vector<uint32_t> lower;
    // The cells the picture covers (the rest is black border) ...
    int left = 0;
    int top = 0;
    int picture_columns = 0;
    int picture_rows = 0;
    // ... and where they lie among all the cells of video memory at this
    // scale; `layout` tells scales apart (grids of different layouts are
    // never moved into one another).
    int64_t cell_column = 0;
    int64_t cell_row = 0;
    uint64_t layout = 0;
};
CellGrid fit_picture(const MonitorFrame& frame, int columns, int rows);

// Colours as the terminal takes them: 24-bit, or the 256-colour palette's
// 6 x 6 x 6 cube and grey ramp.
enum class CellColours { Direct, Palette256 };
// The nearest colour of the 256-colour palette (an index 16-255).
int palette_index(uint32_t rgb);
uint32_t palette_colour(int index);

// Writes grids of cells to a terminal that keeps what it was sent: only
// the cells that changed, after moving the cells the terminal shows where
// the new grid is the old one scrolled (a scroll region and scroll up or
// down for rows, delete or insert characters for columns).
class CellPainter {
  public:
    explicit CellPainter(CellColours colours = CellColours::Direct) : colours_(colours) {}
    // The terminal was cleared: every cell is sent again.
    void forget() { shown_ = CellGrid{}; }
    // The bytes that make the terminal show `grid` (empty when it does).
    std::string paint(CellGrid grid);

  private:
    void quantize(CellGrid& grid) const;
    CellColours colours_;
    CellGrid shown_; // what the terminal shows; unknown cells never match
};

} // namespace frontends
