#include "output/output_fit.h"

#include <algorithm>
#include <cstring>

#include "core/program_state.h"
#include "display/display_state.h"
#include "output/output_full.h"

namespace {

constexpr int16_t MAX_COLUMNS = 800;

// The horizontally reduced source row and the completed output row.
uint8_t g_reduced[(MAX_COLUMNS + 1) * 3];
uint8_t g_output[MAX_COLUMNS * 3];

int16_t kept_columns()
{
    return std::clamp<int16_t>(g_display.geometry.shown_width, 0, MAX_COLUMNS);
}

// Area-averages the W pixels of one source row into output columns 0 to
// `columns` - 1 (`columns` at most MAX_COLUMNS). Columns that no pixel of the
// row reaches, as with a narrower later picture of the same file, are 0.
// Returns how many columns the row reaches.
int16_t reduce_row(const uint8_t* p, int16_t width, int16_t s, int16_t columns)
{
    int16_t a = 0;
    int16_t sum[3] = {0, 0, 0};
    int16_t k = 0;
    for (int16_t j = 0; j < width && k < columns; ++j, p += 3) {
        a = static_cast<int16_t>(a + s);
        if (a >= 128) {
            const int16_t rest = static_cast<int16_t>(a - 128);
            const int16_t w = static_cast<int16_t>(s - rest);
            for (int c = 0; c < 3; ++c) {
                g_reduced[3 * k + c] = static_cast<uint8_t>((sum[c] + p[c] * w) >> 7);
                sum[c] = static_cast<int16_t>(p[c] * rest);
            }
            a = rest;
            ++k;
        } else {
            for (int c = 0; c < 3; ++c)
                sum[c] = static_cast<int16_t>(sum[c] + p[c] * s);
        }
    }
    // The last, partly covered pixel keeps its weight: darker by a / 128.
    if (k < columns) {
        for (int c = 0; c < 3; ++c)
            g_reduced[3 * k + c] = static_cast<uint8_t>(sum[c] >> 7);
        ++k;
    }
    std::fill(g_reduced + 3 * k, g_reduced + 3 * columns, uint8_t{0});
    return k;
}

// Adds the reduced row, of which the first `reached` columns can be other
// than 0, into the pending output row with weight s, and writes that row
// once the source rows cover it wholly. Columns where both the row and the
// sums are 0 stay 0 and give 0: only the others are worked out, so that a
// narrow later picture of a file costs its own width, not the screen's.
void vertical_step(int16_t s, int16_t columns, int16_t reached)
{
    FitAccumulators& fit = g_state.fit;
    const int16_t live = std::clamp<int16_t>(std::max(reached, fit.live_columns), 0, columns);
    fit.phase_y = static_cast<int16_t>(fit.phase_y + s);
    if (fit.phase_y < 128) {
        fit.live_columns = live;
        for (int16_t j = 0; j < live; ++j)
            for (int c = 0; c < 3; ++c)
                fit.column_sums[j][c] =
                    static_cast<int16_t>(fit.column_sums[j][c] + g_reduced[3 * j + c] * s);
        return;
    }
    const int16_t rest = static_cast<int16_t>(fit.phase_y - 128);
    const int16_t w = static_cast<int16_t>(s - rest);
    fit.phase_y = rest;
    const int16_t y = fit.next_row;
    fit.next_row = static_cast<int16_t>(fit.next_row + 1);
    // What is carried into the next output row is the row's own share.
    fit.live_columns = std::clamp<int16_t>(reached, 0, columns);
    for (int16_t j = 0; j < live; ++j) {
        for (int c = 0; c < 3; ++c) {
            const int h = g_reduced[3 * j + c];
            g_output[3 * j + c] = static_cast<uint8_t>((fit.column_sums[j][c] + h * w) >> 7);
            fit.column_sums[j][c] = static_cast<int16_t>(h * rest);
        }
    }
    std::fill(g_output + 3 * live, g_output + 3 * columns, uint8_t{0});
    put_output_row(y, g_output, columns);
}

} // namespace

void reset_fit_rows()
{
    std::memset(g_reduced, 0, sizeof(g_reduced));
    std::memset(g_output, 0, sizeof(g_output));
}

void output_rows_fit(int16_t first_row)
{
    const FrameHeader& f = g_state.frame;
    const int16_t s = g_display.geometry.scale_x;
    const int16_t columns = kept_columns();
    // The horizontal pass reads W pixels from column 0: never past the row.
    const int16_t width =
        static_cast<int16_t>(std::min<int32_t>(std::max<int16_t>(f.width, 0), line_pixels()));
    int16_t n = static_cast<int16_t>(8 * f.max_v);
    if (first_row + n > f.height)
        n = static_cast<int16_t>(f.height - first_row);
    n = std::min<int16_t>(n, static_cast<int16_t>(g_state.lines.row_count));
    for (int16_t i = 0; i < n; ++i) {
        vertical_step(s, columns, reduce_row(g_state.lines.rows[i], width, s, columns));
    }
}

void finish_fit()
{
    const FitAccumulators& fit = g_state.fit;
    if (fit.phase_y <= 0)
        return;
    const int16_t columns = kept_columns();
    // Not rescaled: the row is darker in proportion to its coverage.
    for (int16_t j = 0; j < columns; ++j)
        for (int c = 0; c < 3; ++c)
            g_output[3 * j + c] = static_cast<uint8_t>(fit.column_sums[j][c] >> 7);
    put_output_row(fit.next_row, g_output, columns);
}
