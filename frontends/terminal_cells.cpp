#include "frontends/terminal_cells.h"

#include <algorithm>

namespace frontends {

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
    if (w <= 0 || h <= 0 || cells == 0 || frame.rgb.size() < static_cast<size_t>(w) * h * 3)
        return grid;
    double scale = std::min(static_cast<double>(canvas_w) / w, static_cast<double>(canvas_h) / h);
    int out_w = std::clamp(static_cast<int>(w * scale), 1, canvas_w);
    int out_h = std::clamp(static_cast<int>(h * scale), 1, canvas_h);
    int x0 = (canvas_w - out_w) / 2, y0 = (canvas_h - out_h) / 2;

    // Each shown pixel is the mean of the picture pixels it covers.
    std::vector<int> from_x(out_w + 1), from_y(out_h + 1);
    for (int i = 0; i <= out_w; ++i)
        from_x[i] = static_cast<int>(static_cast<int64_t>(i) * w / out_w);
    for (int i = 0; i <= out_h; ++i)
        from_y[i] = static_cast<int>(static_cast<int64_t>(i) * h / out_h);
    std::vector<uint32_t> sums(static_cast<size_t>(out_w) * 4);
    for (int oy = 0; oy < out_h; ++oy) {
        int ya = from_y[oy], yb = std::max(from_y[oy + 1], ya + 1);
        std::fill(sums.begin(), sums.end(), 0);
        for (int y = ya; y < yb; ++y) {
            const uint8_t* row = &frame.rgb[static_cast<size_t>(y) * w * 3];
            for (int ox = 0; ox < out_w; ++ox) {
                int xa = from_x[ox], xb = std::max(from_x[ox + 1], xa + 1);
                uint32_t* s = &sums[static_cast<size_t>(ox) * 4];
                for (int x = xa; x < xb; ++x) {
                    s[0] += row[x * 3];
                    s[1] += row[x * 3 + 1];
                    s[2] += row[x * 3 + 2];
                    ++s[3];
                }
            }
        }
        int canvas_y = y0 + oy;
        auto& half = (canvas_y & 1) ? grid.lower : grid.upper;
        uint32_t* line = &half[static_cast<size_t>(canvas_y / 2) * grid.columns];
        for (int ox = 0; ox < out_w; ++ox) {
            const uint32_t* s = &sums[static_cast<size_t>(ox) * 4];
            uint32_t n = s[3];
            line[x0 + ox] = ((s[0] + n / 2) / n) << 16 | ((s[1] + n / 2) / n) << 8 | ((s[2] + n / 2) / n);
        }
    }
    return grid;
}

} // namespace frontends
