/*
 * Scales an RGB frame into a grid of two-pixel character cells, then turns that grid into escape
 * sequences for a terminal. fit_picture keeps no state, but records in the grid where its cells
 * lie in video memory. CellPainter::paint compares those positions with the grid kept from the
 * call before to see whether the picture scrolled. That kept grid must mirror the terminal, so the
 * returned strings have to reach it complete and in order.
 */
#include "frontends/terminal_cells.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace frontends {

namespace {

// A cell the terminal's contents are not known for: it matches no colour.
constexpr uint32_t unknown = 0xFF000000u;

// The cube's six levels per channel.
constexpr int cube_levels[6] = {0, 95, 135, 175, 215, 255};

// Ties keep the lower level because the comparison is strict: 115 lies 20 from both 95 and 135 and
// gives index 1.
int nearest_level(int v)
{
    int best = 0;
    for (int i = 1; i < 6; ++i)
        if (std::abs(cube_levels[i] - v) < std::abs(cube_levels[best] - v))
            best = i;
    return best;
}

// A squared difference weighted by channel, good only for ranking candidates. The top byte of both
// colours must be clear, since red is not masked.
int distance(uint32_t a, uint32_t b)
{
    int dr = static_cast<int>(a >> 16) - static_cast<int>(b >> 16);
    int dg = static_cast<int>((a >> 8) & 0xFF) - static_cast<int>((b >> 8) & 0xFF);
    int db = static_cast<int>(a & 0xFF) - static_cast<int>(b & 0xFF);
    return 2 * dr * dr + 4 * dg * dg + 3 * db * db;
}

// The mix depends on order, so width and height are not interchangeable. Equal inputs always give
// equal keys.
uint64_t layout_of(int w, int h, int out_w, int out_h, int columns, int rows)
{
    uint64_t key = 1469598103934665603ull;
    for (int v : {w, h, out_w, out_h, columns, rows})
        key = (key ^ static_cast<uint32_t>(v)) * 1099511628211ull;
    return key;
}

} // namespace

// Takes the better of the nearest cube entry and the nearest ramp entry, and the cube on a tie.
// For 0x808080 the cube offers 102 (135 per channel) and the ramp 244 (exactly 128), so 244 wins.
// A colour made by palette_colour maps back to an index of the same colour, which paint relies on
// after quantize.
int palette_index(uint32_t rgb)
{
    int r = nearest_level(static_cast<int>(rgb >> 16));
    int g = nearest_level(static_cast<int>((rgb >> 8) & 0xFF));
    int b = nearest_level(static_cast<int>(rgb & 0xFF));
    int cube = 16 + 36 * r + 6 * g + b;
    // The grey ramp (232-255: 8, 18, ... 238) is finer for the greys.
    int mean = static_cast<int>(((rgb >> 16) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF)) / 3);
    // Adding 5 rounds to the nearest step of ten; the clamp catches means outside the ramp, such
    // as 255, which would give step 25.
    int step = std::clamp((mean - 8 + 5) / 10, 0, 23);
    int grey = 232 + step;
    return distance(palette_colour(grey), rgb) < distance(palette_colour(cube), rgb) ? grey : cube;
}

uint32_t palette_colour(int index)
{
    if (index >= 232) {
        uint32_t v = static_cast<uint32_t>(8 + 10 * (index - 232));
        return v << 16 | v << 8 | v;
    }
    // Indices below 16 are treated as 16, black. Index 102 leaves 86, whose base-six digits 2, 2,
    // 2 give 135 per channel.
    int i = std::max(index, 16) - 16;
    return static_cast<uint32_t>(cube_levels[i / 36]) << 16 |
           static_cast<uint32_t>(cube_levels[(i / 6) % 6]) << 8 | static_cast<uint32_t>(cube_levels[i % 6]);
}

CellGrid fit_picture(const MonitorFrame& frame, int columns, int rows)
{
    CellGrid grid;
    grid.columns = std::max(columns, 0);
    grid.rows = std::max(rows, 0);
    size_t cells = static_cast<size_t>(grid.columns) * grid.rows;
    grid.upper.assign(cells, 0);
    grid.lower.assign(cells, 0);
    int w = frame.width, h = frame.height;
    int canvas_w = grid.columns, canvas_h = 2 * grid.rows;
    // An empty frame, an empty terminal or too few bytes of pixels gives an all-black grid with no
    // picture area; the loops below index the pixels without further checks.
    if (w <= 0 || h <= 0 || cells == 0 || frame.rgb.size() < static_cast<size_t>(w) * h * 3)
        return grid;
    // A 640 x 400 frame on 80 x 30 cells has an 80 x 60 canvas and scale 0.125, so 80 x 50 pixels
    // are shown. The offset 5 is rounded down to 4, leaving two border rows above and three below.
    double scale = std::min(static_cast<double>(canvas_w) / w, static_cast<double>(canvas_h) / h);
    int out_w = std::clamp(static_cast<int>(w * scale), 1, canvas_w);
    int out_h = std::clamp(static_cast<int>(h * scale), 1, canvas_h);
    // The picture starts on a cell boundary, so that its cell rows are the
    // terminal's rows.
    int x0 = (canvas_w - out_w) / 2, y0 = ((canvas_h - out_h) / 2) & ~1;

    // Shown pixel i of video memory's canvas covers the pixels
    // [i w / out_w, (i + 1) w / out_w) of the rows of the pitch; the first
    // shown is the first that starts on the screen (for rows: the first
    // whole cell).
    int64_t ox = std::max(frame.origin_x, 0), oy = std::max(frame.origin_y, 0);
    // Division rounded up: with 640 pixels shown as 80 and an origin of 4, i0 is 1, which starts
    // at plane pixel 8, or screen pixel 4.
    int64_t i0 = (ox * out_w + w - 1) / w;
    int64_t j0 = (oy * out_h + h - 1) / h;
    // An even start keeps the same two pixel rows paired in a cell; otherwise scrolling by one
    // shown row would swap the halves and no cells could be reused.
    j0 += j0 & 1;
    auto plane_x = [&](int64_t i) { return i * w / out_w; };
    auto plane_y = [&](int64_t j) { return j * h / out_h; };
    std::vector<int> xa(out_w), xb(out_w);
    for (int k = 0; k < out_w; ++k) {
        // When the picture is enlarged, neighbouring bounds can be equal, so each range is widened
        // to at least one pixel. Clamping to the width then empties the ranges that lie past the
        // screen.
        int64_t a = plane_x(i0 + k) - ox, b = std::max(plane_x(i0 + k + 1) - ox, a + 1);
        xa[k] = static_cast<int>(std::min<int64_t>(a, w));
        xb[k] = static_cast<int>(std::min<int64_t>(b, w));
    }
    grid.left = x0;
    grid.top = y0 / 2;
    grid.picture_columns = out_w;
    grid.picture_rows = (out_h + 1) / 2;
    grid.cell_column = i0;
    grid.cell_row = j0 / 2;
    grid.layout = layout_of(w, h, out_w, out_h, columns, rows);

    // Each shown pixel is the mean of the picture pixels it covers.
    std::vector<uint32_t> sums(static_cast<size_t>(out_w) * 4);
    for (int oy_line = 0; oy_line < out_h; ++oy_line) {
        int64_t a = plane_y(j0 + oy_line) - oy, b = std::max(plane_y(j0 + oy_line + 1) - oy, a + 1);
        int ya = static_cast<int>(std::min<int64_t>(a, h)), yb = static_cast<int>(std::min<int64_t>(b, h));
        std::fill(sums.begin(), sums.end(), 0);
        for (int y = ya; y < yb; ++y) {
            const uint8_t* row = &frame.rgb[static_cast<size_t>(y) * w * 3];
            for (int ox_pixel = 0; ox_pixel < out_w; ++ox_pixel) {
                uint32_t* s = &sums[static_cast<size_t>(ox_pixel) * 4];
                for (int x = xa[ox_pixel]; x < xb[ox_pixel]; ++x) {
                    s[0] += row[x * 3];
                    s[1] += row[x * 3 + 1];
                    s[2] += row[x * 3 + 2];
                    ++s[3];
                }
            }
        }
        int canvas_y = y0 + oy_line;
        auto& half = (canvas_y & 1) ? grid.lower : grid.upper;
        uint32_t* line = &half[static_cast<size_t>(canvas_y / 2) * grid.columns];
        for (int k = 0; k < out_w; ++k) {
            const uint32_t* s = &sums[static_cast<size_t>(k) * 4];
            uint32_t n = s[3];
            if (n == 0)
                continue; // beyond the screen: black
            // Adding half the count rounds the mean to nearest instead of down.
            line[x0 + k] = ((s[0] + n / 2) / n) << 16 | ((s[1] + n / 2) / n) << 8 | ((s[2] + n / 2) / n);
        }
    }
    return grid;
}

// Runs before any comparison, so that colours sharing a palette entry count as unchanged and are
// not sent again.
void CellPainter::quantize(CellGrid& grid) const
{
    if (colours_ != CellColours::Palette256)
        return;
    for (auto* half : {&grid.upper, &grid.lower})
        for (uint32_t& c : *half)
            c = palette_colour(palette_index(c));
}

std::string CellPainter::paint(CellGrid grid)
{
    quantize(grid);
    std::string out;
    char buffer[96];
    const size_t cells = grid.upper.size();
    bool fresh = shown_.columns != grid.columns || shown_.rows != grid.rows || shown_.upper.size() != cells;
    if (fresh) {
        shown_ = grid;
        std::fill(shown_.upper.begin(), shown_.upper.end(), unknown);
        std::fill(shown_.lower.begin(), shown_.lower.end(), unknown);
    }
    auto matching = [&](const CellGrid& a) {
        size_t n = 0;
        for (size_t i = 0; i < cells; ++i)
            n += a.upper[i] == grid.upper[i] && a.lower[i] == grid.lower[i];
        return n;
    };

    // The picture scrolled by whole cells: move what the terminal shows.
    int64_t dy = grid.cell_row - shown_.cell_row, dx = grid.cell_column - shown_.cell_column;
    // A move is only meaningful at the same scale and the same place on the terminal; the shift
    // must also be smaller than the picture, or nothing would survive it.
    bool same_place = shown_.layout == grid.layout && shown_.left == grid.left && shown_.top == grid.top &&
                      shown_.picture_columns == grid.picture_columns &&
                      shown_.picture_rows == grid.picture_rows;
    if (!fresh && same_place && (dy != 0 || dx != 0) && std::llabs(dy) < grid.picture_rows &&
        std::llabs(dx) < grid.picture_columns) {
        // A model of the terminal after the moves in ops; shown_ stays untouched until the moves
        // prove worthwhile.
        CellGrid moved = shown_;
        std::string ops = "\x1b[0m";
        int top = grid.top, bottom = grid.top + grid.picture_rows; // rows [top, bottom)
        if (dy != 0 && grid.picture_rows > 1) {
            int n = static_cast<int>(std::llabs(dy));
            // Whole rows move, borders included, because the scroll region spans the full width.
            // With dy 2, row r takes row r + 2 and the last two rows become unknown, so they are
            // redrawn.
            for (int r = top; r < bottom; ++r) {
                int from = dy > 0 ? r + n : r - n;
                bool inside = dy > 0 ? from < bottom : from >= top;
                for (int c = 0; c < grid.columns; ++c) {
                    size_t i = static_cast<size_t>(r) * grid.columns + c;
                    size_t j = static_cast<size_t>(from) * grid.columns + c;
                    moved.upper[i] = inside ? shown_.upper[j] : unknown;
                    moved.lower[i] = inside ? shown_.lower[j] : unknown;
                }
            }
            // Scroll up (content rises) when the view moved down the picture.
            std::snprintf(buffer, sizeof buffer, "\x1b[%d;%dr\x1b[%d%c\x1b[r", top + 1, bottom, n,
                          dy > 0 ? 'S' : 'T');
            // The closing reset of the region keeps later output from being confined to the
            // picture's rows.
            ops += buffer;
        }
        if (dx != 0) {
            int n = static_cast<int>(std::llabs(dx));
            // Copied after the row move, so a diagonal scroll applies both shifts in the order the
            // terminal does.
            CellGrid before = moved;
            for (int r = top; r < bottom; ++r) {
                size_t row = static_cast<size_t>(r) * grid.columns;
                // Runs to the end of the line, past the picture's right edge, because deleting and
                // inserting characters shift the border there too.
                for (int c = grid.left; c < grid.columns; ++c) {
                    int from = dx > 0 ? c + n : c - n;
                    bool inside = dx > 0 ? from < grid.columns : from >= grid.left;
                    moved.upper[row + c] = inside ? before.upper[row + from] : unknown;
                    moved.lower[row + c] = inside ? before.lower[row + from] : unknown;
                }
                // Delete characters at the picture's left edge to move the
                // row left, insert blanks there to move it right.
                std::snprintf(buffer, sizeof buffer, "\x1b[%d;%dH\x1b[%d%c", r + 1, grid.left + 1, n,
                              dx > 0 ? 'P' : '@');
                ops += buffer;
            }
        }
        // The moves are sent only if they leave more cells correct than doing nothing; otherwise
        // ops is dropped.
        if (matching(moved) > matching(shown_)) {
            out += ops;
            shown_.upper = std::move(moved.upper);
            shown_.lower = std::move(moved.lower);
        }
    }

    // Minus one means not known, so the first changed cell sends its position and both colours.
    int cursor_row = -1, cursor_column = -1;
    int64_t fg = -1, bg = -1;
    bool any = !out.empty();
    auto colour = [&](char* at, size_t room, int kind, uint32_t c) {
        if (colours_ == CellColours::Palette256)
            return std::snprintf(at, room, "%d;5;%d", kind, palette_index(c));
        return std::snprintf(at, room, "%d;2;%u;%u;%u", kind, c >> 16, (c >> 8) & 0xFF, c & 0xFF);
    };
    for (int row = 0; row < grid.rows; ++row) {
        for (int column = 0; column < grid.columns; ++column) {
            size_t i = static_cast<size_t>(row) * grid.columns + column;
            uint32_t up = grid.upper[i], low = grid.lower[i];
            if (shown_.upper[i] == up && shown_.lower[i] == low)
                continue;
            if (row != cursor_row || column != cursor_column) {
                std::snprintf(buffer, sizeof buffer, "\x1b[%d;%dH", row + 1, column + 1);
                out += buffer;
            }
            if (up != fg || low != bg) {
                char* p = buffer;
                size_t room = sizeof buffer;
                int n = std::snprintf(p, room, "\x1b[");
                if (up != fg)
                    n += colour(p + n, room - n, 38, up);
                // The comma joins both calls into one statement under this condition; the
                // separator is needed only when a foreground colour precedes.
                if (low != bg)
                    n += std::snprintf(p + n, room - n, "%s", up != fg ? ";" : ""),
                        n += colour(p + n, room - n, 48, low);
                std::snprintf(p + n, room - n, "m");
                out += buffer;
            }
            fg = up;
            bg = low;
            out += "\xE2\x96\x80"; // ▀
            cursor_row = row;
            // Terminals may hold the cursor at the last column until the next character, so its
            // position there counts as unknown.
            cursor_column = column + 1 < grid.columns ? column + 1 : -1;
            any = true;
        }
    }
    if (any)
        out += "\x1b[0m";
    CellGrid keep = std::move(grid);
    // The whole grid is kept, not just its colours, since the next call needs its layout and cell
    // origin to detect a scroll.
    shown_ = std::move(keep);
    return out;
}

} // namespace frontends
