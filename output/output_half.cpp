#include "output/output_half.h"

#include <algorithm>

#include "core/program_state.h"
#include "display/display_state.h"
#include "output/output_full.h"

namespace {

// Rounded mean of a 2 x 2 square, one channel; at most 1022 before the shift.
[[gnu::always_inline]] inline uint8_t mean4(const uint8_t* a, const uint8_t* b)
{
    return static_cast<uint8_t>((a[0] + a[3] + b[0] + b[3] + 2) >> 2);
}

// Reduces `count` squares whose left columns start at `a` and `b` into
// `out`, which may be `a` itself: each output pixel lands no later than the
// first byte of its own square, after that square has been read.
void reduce_pair(uint8_t* out, const uint8_t* a, const uint8_t* b, int32_t count)
{
    int32_t k = 0;
    for (; k + 4 <= count; k += 4, a += 24, b += 24, out += 12) {
        for (int p = 0; p < 4; ++p) {
            const uint8_t r = mean4(a + 6 * p, b + 6 * p);
            const uint8_t g = mean4(a + 6 * p + 1, b + 6 * p + 1);
            const uint8_t bl = mean4(a + 6 * p + 2, b + 6 * p + 2);
            out[3 * p] = r;
            out[3 * p + 1] = g;
            out[3 * p + 2] = bl;
        }
    }
    for (; k < count; ++k, a += 6, b += 6, out += 3) {
        const uint8_t r = mean4(a, b);
        const uint8_t g = mean4(a + 1, b + 1);
        const uint8_t bl = mean4(a + 2, b + 2);
        out[0] = r;
        out[1] = g;
        out[2] = bl;
    }
}

int32_t floor_half(int32_t v)
{
    return v >= 0 ? v / 2 : -((1 - v) / 2);
}

} // namespace

void output_rows_half(int16_t first_row)
{
    const FrameHeader& f = g_state.frame;
    const int16_t count = std::min(static_cast<int16_t>(f.width / 2), g_display.geometry.virtual_width);
    int16_t n = static_cast<int16_t>(8 * f.max_v);
    if (first_row + n > f.height)
        n = static_cast<int16_t>(f.height - first_row);

    // Output pixel k is the square at picture columns o + 2k and o + 2k + 1;
    // only squares lying wholly in the line-buffer row are written.
    const int32_t o = g_state.settings.left_offset;
    const int32_t first = o < 0 ? (1 - o) / 2 : 0;
    const int32_t last = std::min<int32_t>(count, floor_half(line_pixels() - o));
    const int16_t written = static_cast<int16_t>(std::max<int32_t>(last - first, 0));

    for (int16_t i = 0; i + 1 < static_cast<int16_t>(g_state.lines.row_count) && i < n; i += 2) {
        const int16_t y =
            static_cast<int16_t>(static_cast<int16_t>(first_row + g_state.picture_row_offset + i) / 2);
        uint8_t* a = nullptr;
        if (written > 0) {
            a = g_state.lines.rows[i] + 3 * (o + 2 * first);
            reduce_pair(a, a, g_state.lines.rows[i + 1] + 3 * (o + 2 * first), written);
        }
        put_output_span(y, static_cast<int16_t>(first), a, written);
    }
}
