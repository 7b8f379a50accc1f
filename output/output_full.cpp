#include "output/output_full.h"

#include <algorithm>

#include "core/program_state.h"
#include "decoder/kernels.h"
#include "display/display_state.h"
#include "display/ems_store.h"
#include "display/hardware.h"
#include "display/window.h"

int32_t line_pixels()
{
    return std::max<int32_t>(g_state.lines.row_bytes, 0) / 3;
}

namespace {

// Three source bytes R G B become video bytes B G R; byte 3 is not written.
[[gnu::always_inline]] inline void copy_pixel(uint16_t off, const uint8_t* s)
{
    window_write16(off, static_cast<uint16_t>(s[1] << 8 | s[2]));
    window_write8(static_cast<uint16_t>(off + 2), s[0]);
}

} // namespace

void put_output_span(int16_t y, int16_t skip, const uint8_t* source, int16_t count)
{
    const DisplayGeometry& g = g_display.geometry;
    const int16_t pitch = g.virtual_width;
    const int16_t vram_lines = g.vram_lines;

    // Nothing is written past the end of the virtual-screen row.
    const int32_t start = int32_t{g.x_origin} + std::max<int16_t>(skip, 0);
    int32_t n = std::min<int32_t>(std::max<int16_t>(count, 0), pitch - start);
    if (n < 0)
        n = 0;

    // The row L lines above shares this video memory: park it first.
    if (y >= vram_lines)
        ems_store_line(static_cast<int16_t>(y - vram_lines));
    if (y >= g.screen_height)
        set_display_start(0, static_cast<int16_t>(y - g.screen_height + 1));
    if (y >= vram_lines && n < pitch)
        blt_clear(0, y, pitch, 1);
    if (n == 0)
        return;

    uint16_t off = map_window(static_cast<int16_t>(start), y);
    // The window holds at least 16 KB behind the returned offset.
    n = std::min<int32_t>(n, (0x8000 - off) / 4);
    if (uint8_t* video = window_span(off, static_cast<uint16_t>(4 * n))) {
        g_kernels.copy_rgb_to_video(video, source, n);
        return;
    }
    const uint8_t* s = source;
    int32_t k = 0;
    for (; k + 8 <= n; k += 8, s += 24, off = static_cast<uint16_t>(off + 32)) {
        copy_pixel(off, s);
        copy_pixel(static_cast<uint16_t>(off + 4), s + 3);
        copy_pixel(static_cast<uint16_t>(off + 8), s + 6);
        copy_pixel(static_cast<uint16_t>(off + 12), s + 9);
        copy_pixel(static_cast<uint16_t>(off + 16), s + 12);
        copy_pixel(static_cast<uint16_t>(off + 20), s + 15);
        copy_pixel(static_cast<uint16_t>(off + 24), s + 18);
        copy_pixel(static_cast<uint16_t>(off + 28), s + 21);
    }
    for (; k < n; ++k, s += 3, off = static_cast<uint16_t>(off + 4))
        copy_pixel(off, s);
}

void put_output_row(int16_t y, const uint8_t* source, int16_t count)
{
    put_output_span(y, 0, source, count);
}

void output_rows_full(int16_t first_row)
{
    const FrameHeader& f = g_state.frame;
    const DisplayGeometry& g = g_display.geometry;
    int16_t n = static_cast<int16_t>(8 * f.max_v);
    if (first_row + n > f.height)
        n = static_cast<int16_t>(f.height - first_row);
    n = std::min<int16_t>(n, static_cast<int16_t>(g_state.lines.row_count));
    const int16_t count = std::min(f.width, g.virtual_width);

    // Output pixel k shows picture column o + k; only the columns that the
    // line buffers hold are written, each at its own place.
    const int32_t o = g_state.settings.left_offset;
    const int32_t first = std::max<int32_t>(0, -o);
    const int32_t last = std::min<int32_t>(count, line_pixels() - o);
    const int16_t written = static_cast<int16_t>(std::max<int32_t>(last - first, 0));

    for (int16_t i = 0; i < n; ++i) {
        const int16_t y = static_cast<int16_t>(first_row + g_state.picture_row_offset + i);
        const uint8_t* source = written > 0 ? g_state.lines.rows[i] + 3 * (o + first) : nullptr;
        put_output_span(y, static_cast<int16_t>(first), source, written);
    }
}
