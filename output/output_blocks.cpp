#include "output/output_blocks.h"

#include <algorithm>

#include "core/program_state.h"
#include "decoder/kernels.h"
#include "display/display_state.h"
#include "display/ems_store.h"
#include "display/hardware.h"
#include "display/window.h"
#include "output/output_pixel.h"

namespace {

// Where one MCU goes: rows 0 to rows - 1 and columns first to last - 1 of
// the MCU, its column 0 at virtual-screen column x, its row 0 at line y.
struct BlockPlace {
    int16_t rows;
    int16_t first;
    int16_t last;
    int16_t x;
    int16_t y;
};

// Rows and columns of the MCU that lie in the picture, and of those only
// the ones that land inside the virtual-screen row. Returns false when
// nothing is to be drawn.
bool place_mcu(int16_t a, int16_t b, int16_t mcu_width, int16_t mcu_height, BlockPlace& p)
{
    const FrameHeader& f = g_state.frame;
    const DisplayGeometry& g = g_display.geometry;
    p.rows = std::min<int16_t>(mcu_height, static_cast<int16_t>(f.height - b));
    const int32_t m = std::min<int32_t>(mcu_width, int32_t{f.width} - a);
    const int32_t x = int32_t{a} - g_state.settings.left_offset + g.x_origin;
    const int32_t first = std::max<int32_t>(0, -x);
    const int32_t last = std::min<int32_t>(m, g.virtual_width - x);
    if (p.rows <= 0 || first >= last)
        return false;
    p.first = static_cast<int16_t>(first);
    p.last = static_cast<int16_t>(last);
    p.x = static_cast<int16_t>(x);
    p.y = static_cast<int16_t>(b + g_state.picture_row_offset);
    return true;
}

const int16_t* block(int component, int h, int v)
{
    return g_state.mcu.blocks[component][4 * h + v];
}

// Columns lo to hi - 1 of one MCU line whose chroma is sampled at half the
// luma rate: luma column c from `y_left` (c < 8) or `y_right`, chroma at
// c / 2. One window mapping at column lo; the chroma terms are formed once
// per pair, and an odd count ends with the left pixel of its pair.
[[gnu::always_inline]] inline void draw_half_span(int16_t x, int16_t line, const int16_t* y_left,
                                                  const int16_t* y_right, const int16_t* cb,
                                                  const int16_t* cr, int lo, int hi)
{
    uint16_t off = map_window(static_cast<int16_t>(x + lo), line);
    int c = lo;
    if (c & 1) {
        store_pixel(off, c < 8 ? y_left[c] : y_right[c - 8], chroma_terms(cb[c >> 1], cr[c >> 1]));
        off = static_cast<uint16_t>(off + 4);
        ++c;
    }
    for (; c < hi; c += 2, off = static_cast<uint16_t>(off + 8)) {
        const ChromaTerms t = chroma_terms(cb[c >> 1], cr[c >> 1]);
        const int16_t* yr = c < 8 ? y_left + c : y_right + (c - 8);
        store_pixel(off, yr[0], t);
        if (c + 1 < hi)
            store_pixel(static_cast<uint16_t>(off + 4), yr[1], t);
    }
}

// One line of `count` pixels formed already (B G R 0), from virtual-screen
// column x: through host memory where the window shows the whole line as
// one run, else pixel by pixel as store_pixel stores.
inline void store_formed_line(int16_t x, int16_t line, const uint8_t* pixels, int count)
{
    uint16_t off = map_window(x, line);
    if (uint8_t* video = window_span(off, static_cast<uint16_t>(4 * count))) {
        store_formed(video, pixels, count);
        return;
    }
    for (int c = 0; c < count; ++c, off = static_cast<uint16_t>(off + 4))
        store_bytes(off, pixels[4 * c + 2], pixels[4 * c + 1], pixels[4 * c]);
}

// Every line of a 16-pixel MCU with half-rate chroma. When the whole MCU
// is drawn, its pixels are formed first, then stored line by line; the
// kernel forms lines in pairs, so an odd count forms the line below the
// picture too, from samples the MCU holds all the same. Otherwise each
// half of each line is drawn on its own, mapped at its first pixel.
inline void draw_half_rate_mcu(const BlockPlace& p, bool full, bool chroma_halved)
{
    const HalfRateRows mcu = half_rate_rows(chroma_halved);
    if (full) {
        uint8_t pixels[16][64];
        g_kernels.video_rows_half(mcu, pixels, (p.rows + 1) & ~1);
        for (int16_t r = 0; r < p.rows; ++r)
            store_formed_line(p.x, static_cast<int16_t>(p.y + r), pixels[r], 16);
        return;
    }
    const int left_hi = std::min<int>(8, p.last);
    const int right_lo = std::max<int>(8, p.first);
    for (int16_t r = 0; r < p.rows; ++r) {
        const HalfRateRow l = half_rate_row(mcu, r);
        const int16_t line = static_cast<int16_t>(p.y + r);
        if (p.first < left_hi)
            draw_half_span(p.x, line, l.y_left, l.y_right, l.cb, l.cr, p.first, left_hi);
        if (right_lo < p.last)
            draw_half_span(p.x, line, l.y_left, l.y_right, l.cb, l.cr, right_lo, p.last);
    }
}

} // namespace

void begin_block_row(int16_t first_row)
{
    const FrameHeader& f = g_state.frame;
    const DisplayGeometry& g = g_display.geometry;
    int16_t n = static_cast<int16_t>(8 * f.max_v);
    if (first_row + n > f.height)
        n = static_cast<int16_t>(f.height - first_row);
    const int16_t y0 = static_cast<int16_t>(first_row + g_state.picture_row_offset);
    for (int16_t i = 0; i < n; ++i)
        if (y0 + i >= g.vram_lines)
            ems_store_line(static_cast<int16_t>(y0 + i - g.vram_lines));
    if (n > 0 && y0 + n > g.vram_lines && g.shown_width < g.virtual_width)
        blt_clear(0, y0, g.virtual_width, n);
    if (y0 + n > g.screen_height)
        set_display_start(0, static_cast<int16_t>(y0 + n - g.screen_height));
}

void draw_blocks_11(int16_t a, int16_t b)
{
    BlockPlace p;
    if (!place_mcu(a, b, 8, 8, p))
        return;
    const int16_t* y = block(0, 0, 0);
    const int16_t* cb = block(1, 0, 0);
    const int16_t* cr = block(2, 0, 0);
    if (p.first == 0 && p.last == 8) {
        // The whole MCU's pixels formed first, then stored line by line.
        uint8_t pixels[8][32];
        g_kernels.video_rows_full(y, cb, cr, pixels);
        for (int16_t r = 0; r < p.rows; ++r)
            store_formed_line(p.x, static_cast<int16_t>(p.y + r), pixels[r], 8);
        return;
    }
    for (int16_t r = 0; r < p.rows; ++r) {
        uint16_t off = map_window(static_cast<int16_t>(p.x + p.first), static_cast<int16_t>(p.y + r));
        for (int c = 8 * r + p.first; c < 8 * r + p.last; ++c, off = static_cast<uint16_t>(off + 4))
            store_pixel(off, y[c], chroma_terms(cb[c], cr[c]));
    }
}

void draw_blocks_21(int16_t a, int16_t b)
{
    BlockPlace p;
    if (!place_mcu(a, b, 16, 8, p))
        return;
    draw_half_rate_mcu(p, a + 16 < g_state.frame.width && p.first == 0 && p.last == 16, false);
}

void draw_blocks_22(int16_t a, int16_t b)
{
    BlockPlace p;
    if (!place_mcu(a, b, 16, 16, p))
        return;
    draw_half_rate_mcu(p, a + 16 < g_state.frame.width && p.first == 0 && p.last == 16, true);
}

void draw_blocks(int16_t a, int16_t b)
{
    const FrameHeader& f = g_state.frame;
    const int16_t hmax = static_cast<int16_t>(f.max_h);
    const int16_t vmax = static_cast<int16_t>(f.max_v);
    if (hmax < 1 || hmax > 4 || vmax < 1 || vmax > 4)
        return;
    BlockPlace p;
    if (!place_mcu(a, b, static_cast<int16_t>(8 * hmax), static_cast<int16_t>(8 * vmax), p))
        return;

    // Sampling factors of the frame component behind each scan component,
    // kept within the frame's maxima so that no sample outside the
    // component's own blocks is read.
    int16_t hk[3];
    int16_t vk[3];
    for (int k = 0; k < 3; ++k) {
        const ComponentSpec& c = f.components[g_state.scan.components[k].component_index & 3];
        hk[k] = std::clamp<int16_t>(static_cast<int16_t>(c.h), 1, hmax);
        vk[k] = std::clamp<int16_t>(static_cast<int16_t>(c.v), 1, vmax);
    }

    for (int16_t r = 0; r < p.rows; ++r) {
        // Sample row (r x V_k) / Vmax of each component.
        int block_row[3];
        int sample_row[3];
        for (int k = 0; k < 3; ++k) {
            const int rho = r * vk[k] / vmax;
            block_row[k] = rho >> 3;
            sample_row[k] = 8 * (rho & 7);
        }
        // Pixel c takes sample column floor(c x H_k / Hmax), walked without
        // division: `acc` is (c x H_k) mod Hmax.
        int col[3];
        int acc[3];
        for (int k = 0; k < 3; ++k) {
            col[k] = p.first * hk[k] / hmax;
            acc[k] = p.first * hk[k] % hmax;
        }
        uint16_t off = map_window(static_cast<int16_t>(p.x + p.first), static_cast<int16_t>(p.y + r));
        for (int c = p.first; c < p.last; ++c, off = static_cast<uint16_t>(off + 4)) {
            int16_t s[3];
            for (int k = 0; k < 3; ++k) {
                s[k] = block(k, col[k] >> 3, block_row[k])[sample_row[k] + (col[k] & 7)];
                acc[k] += hk[k];
                if (acc[k] >= hmax) {
                    acc[k] -= hmax;
                    ++col[k];
                }
            }
            store_pixel(off, s[0], chroma_terms(s[1], s[2]));
        }
    }
}
