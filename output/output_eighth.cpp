#include "output/output_eighth.h"

#include <algorithm>

#include "core/program_state.h"
#include "display/display_state.h"
#include "output/output_full.h"

void output_rows_eighth(int16_t first_row)
{
    const FrameHeader& f = g_state.frame;
    const DisplayGeometry& g = g_display.geometry;
    // Bounded by the screen width; put_output_span also keeps it within the
    // pitch when the virtual screen is the narrower.
    const int16_t count = std::min(static_cast<int16_t>((f.width + 7) / 8), g.screen_width);
    int16_t n = static_cast<int16_t>(f.max_v);
    if ((f.height + 7) / 8 < first_row / 8 + f.max_v)
        n = static_cast<int16_t>((f.height - first_row + 7) / 8);
    n = std::min<int16_t>(n, static_cast<int16_t>(g_state.lines.row_count));

    // Output pixel k shows reduced column o / 8 + k; the converter fills one
    // reduced column per block column of the MCU-aligned row, and only those
    // columns are written.
    const int32_t from = g_state.settings.left_offset / 8;
    const int32_t first = std::max<int32_t>(0, -from);
    const int32_t last = std::min<int32_t>(count, line_pixels() / 8 - from);
    const int16_t written = static_cast<int16_t>(std::max<int32_t>(last - first, 0));

    const int16_t top =
        static_cast<int16_t>(static_cast<int16_t>(first_row + g_state.picture_row_offset) / 8);
    for (int16_t i = 0; i < n; ++i) {
        const uint8_t* source = written > 0 ? g_state.lines.rows[i] + 3 * (from + first) : nullptr;
        put_output_span(static_cast<int16_t>(top + i), static_cast<int16_t>(first), source, written);
    }
}
