#include "decoder/colour.h"

#include "core/program_state.h"
#include "decoder/kernels.h"

#if defined(__SSE2__)
#include <cstring>
#include <emmintrin.h>
#endif

namespace {

inline void store(uint8_t* out, Rgb pixel)
{
    out[0] = pixel.red;
    out[1] = pixel.green;
    out[2] = pixel.blue;
}

inline void store_grey(uint8_t* out, uint8_t value)
{
    out[0] = value;
    out[1] = value;
    out[2] = value;
}

// Offset of sample (row, column) of a component within its plane of 16
// blocks, block (h, v) being block 4h + v.
inline uint16_t column_offset(uint16_t column)
{
    return static_cast<uint16_t>(256 * (column >> 3) + (column & 7));
}
inline uint16_t row_offset(uint16_t row)
{
    return static_cast<uint16_t>(64 * (row >> 3) + 8 * (row & 7));
}

// Column offsets of every pixel of an MCU row for one component.
struct ColumnMap {
    uint16_t offset[32];
};

inline void build_column_map(ColumnMap& map, uint16_t hc, uint16_t hmax)
{
    for (uint16_t p = 0; p < 8 * hmax; ++p)
        map.offset[p] = column_offset(sample_column(p, hc, hmax));
}

inline uint8_t* line(uint16_t r, int16_t x)
{
    return g_state.lines.rows[r] + 3 * x;
}

#if defined(__SSE2__)

struct Lanes128 {
    LANE_OPERATIONS(__m128i, _mm, si128)
};

using Channels128 = colour_lanes::Channels<Lanes128>;
using Quads128 = colour_lanes::Quads<Lanes128>;

// Two pixels R G B 0 in each 64-bit lane become R G B R G B.
inline __m128i compact_pairs(__m128i pixels)
{
    return _mm_or_si128(_mm_and_si128(pixels, _mm_set1_epi64x(0x0000000000FFFFFF)),
                        _mm_and_si128(_mm_srli_epi64(pixels, 8), _mm_set1_epi64x(0x0000FFFFFF000000)));
}

// Groups of four pixels R G B 0 as one run of 12 bytes each. A group's
// second store writes two bytes past it, which the next group's store
// writes over; the last group stores exactly 12.
inline void store_groups(uint8_t* out, const __m128i* groups, int count)
{
    for (int g = 0; g + 1 < count; ++g, out += 12) {
        const __m128i c = compact_pairs(groups[g]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), c);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 6), _mm_srli_si128(c, 8));
    }
    const __m128i c = compact_pairs(groups[count - 1]);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), c);
    const uint32_t four = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(c, 8)));
    const uint16_t two = static_cast<uint16_t>(_mm_extract_epi16(c, 6));
    std::memcpy(out + 6, &four, 4);
    std::memcpy(out + 10, &two, 2);
}

#endif

// Where the baseline kernels put the pixels of a row: the line buffers'
// R G B, or video memory's B G R 0.
struct LineOrder {
#if defined(__SSE2__)
    static Quads128 quads(const Channels128& c)
    {
        return colour_lanes::quads<Lanes128>(c.red, c.green, c.blue);
    }
    static void store_quads(uint8_t* out, const __m128i* groups, int count)
    {
        store_groups(out, groups, count);
    }
#else
    static constexpr int PIXEL_BYTES = 3;
    static void store_pixel(uint8_t* out, Rgb pixel)
    {
        store(out, pixel);
    }
#endif
};

struct VideoOrder {
#if defined(__SSE2__)
    static Quads128 quads(const Channels128& c)
    {
        return colour_lanes::quads<Lanes128>(c.blue, c.green, c.red);
    }
    static void store_quads(uint8_t* out, const __m128i* groups, int count)
    {
        for (int g = 0; g < count; ++g)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * g), groups[g]);
    }
#else
    static constexpr int PIXEL_BYTES = 4;
    static void store_pixel(uint8_t* out, Rgb pixel)
    {
        out[0] = pixel.blue;
        out[1] = pixel.green;
        out[2] = pixel.red;
        out[3] = 0;
    }
#endif
};

// The baseline kernels for either order, out(r) the place of row r.
template <class Order, class Out> inline void form_half_rate(const HalfRateRows& mcu, Out out, int count)
{
    for (int r = 0; r < count; ++r) {
        const HalfRateRow l = half_rate_row(mcu, r);
        uint8_t* row = out(r);
#if defined(__SSE2__)
        const Quads128 q = Order::quads(colour_lanes::half_rate_bytes<Lanes128>(
            Lanes128::load(l.y_left), Lanes128::load(l.y_right), Lanes128::load(l.cb), Lanes128::load(l.cr)));
        Order::store_quads(row, q.q, 4);
#else
        // The chroma terms formed once for each pair of pixels.
        for (int c = 0; c < 8; ++c, row += 2 * Order::PIXEL_BYTES) {
            const ChromaTerms terms = chroma_terms(l.cb[c], l.cr[c]);
            const int16_t* y = c < 4 ? l.y_left + 2 * c : l.y_right + 2 * (c - 4);
            Order::store_pixel(row, colour_pixel(luma_quarter(y[0]), terms));
            Order::store_pixel(row + Order::PIXEL_BYTES, colour_pixel(luma_quarter(y[1]), terms));
        }
#endif
    }
}

template <class Order, class Out>
inline void form_full_rate(const int16_t* y, const int16_t* cb, const int16_t* cr, Out out)
{
#if defined(__SSE2__)
    // Rows r and r + 1, one after the other.
    for (int r = 0; r < 8; r += 2) {
        auto row = [r](const int16_t* samples, int k) { return Lanes128::load(samples + 8 * (r + k)); };
        const Quads128 q = Order::quads(colour_lanes::full_rate_bytes<Lanes128>(
            row(y, 0), row(cb, 0), row(cr, 0), row(y, 1), row(cb, 1), row(cr, 1)));
        Order::store_quads(out(r), q.q, 2);
        Order::store_quads(out(r + 1), q.q + 2, 2);
    }
#else
    for (int i = 0; i < 64; ++i)
        Order::store_pixel(out(i >> 3) + Order::PIXEL_BYTES * (i & 7), colour_pixel(y[i], cb[i], cr[i]));
#endif
}

// The sampling of the component whose blocks sit at McuBlocks position i:
// the frame component that scan entry i names (the decoder filled that
// position from it), which is frame component i whenever the scan lists the
// components in frame order.
const ComponentSpec& sampled(int i)
{
    return g_state.frame.components[g_state.scan.components[i].component_index & 3];
}

// The rows of a 16-pixel MCU with half-rate chroma (4:2:2, 4:2:0).
void convert_half_rate(int16_t x, uint16_t rows, bool chroma_halved)
{
    g_kernels.convert_rows_half(half_rate_rows(chroma_halved), g_state.lines.rows, x, rows);
}

} // namespace

void convert_mcu(int16_t x)
{
    const FrameHeader& frame = g_state.frame;
    uint16_t hmax = frame.max_h, vmax = frame.max_v;
    ColumnMap maps[3];
    for (int c = 0; c < 3; ++c)
        build_column_map(maps[c], sampled(c).h, hmax);
    const int16_t* y_plane = g_state.mcu.blocks[0][0];
    const int16_t* cb_plane = g_state.mcu.blocks[1][0];
    const int16_t* cr_plane = g_state.mcu.blocks[2][0];
    for (uint16_t r = 0; r < 8 * vmax; ++r) {
        const int16_t* y_row = y_plane + row_offset(sample_row(r, sampled(0).v, vmax));
        const int16_t* cb_row = cb_plane + row_offset(sample_row(r, sampled(1).v, vmax));
        const int16_t* cr_row = cr_plane + row_offset(sample_row(r, sampled(2).v, vmax));
        uint8_t* out = line(r, x);
        for (uint16_t p = 0; p < 8 * hmax; ++p, out += 3)
            store(out, colour_pixel(y_row[maps[0].offset[p]], cb_row[maps[1].offset[p]],
                                    cr_row[maps[2].offset[p]]));
    }
}

void convert_mcu_11(int16_t x)
{
    g_kernels.convert_rows_full(g_state.mcu.blocks[0][0], g_state.mcu.blocks[1][0], g_state.mcu.blocks[2][0],
                                g_state.lines.rows, x);
}

void convert_mcu_21(int16_t x)
{
    convert_half_rate(x, 8, false);
}

void convert_mcu_22(int16_t x)
{
    convert_half_rate(x, 16, true);
}

void convert_mcu_gray(int16_t x)
{
    const FrameHeader& frame = g_state.frame;
    uint16_t hmax = frame.max_h, vmax = frame.max_v;
    ColumnMap map;
    build_column_map(map, sampled(0).h, hmax);
    const int16_t* y_plane = g_state.mcu.blocks[0][0];
    for (uint16_t r = 0; r < 8 * vmax; ++r) {
        const int16_t* y_row = y_plane + row_offset(sample_row(r, sampled(0).v, vmax));
        uint8_t* out = line(r, x);
        for (uint16_t p = 0; p < 8 * hmax; ++p, out += 3)
            store_grey(out, grey_byte(y_row[map.offset[p]]));
    }
}

void convert_mcu_gray_full(int16_t x)
{
    uint16_t hmax = g_state.frame.max_h, vmax = g_state.frame.max_v;
    for (uint16_t v = 0; v < vmax; ++v) {
        const int16_t* blocks[4];
        for (uint16_t j = 0; j < hmax && j < 4; ++j)
            blocks[j] = g_state.mcu.blocks[0][(4 * j + v) & 15];
        g_kernels.convert_rows_grey(blocks, hmax, g_state.lines.rows + 8 * v, x);
    }
}

void convert_gray_run(int16_t x, uint16_t count)
{
    const int16_t* blocks[4];
    for (uint16_t j = 0; j < count && j < 4; ++j)
        blocks[j] = g_state.mcu.blocks[0][4 * j];
    g_kernels.convert_rows_grey(blocks, count, g_state.lines.rows, x);
}

// sample_column (or sample_row) of the pixel n < m of an eighth-size MCU:
// n itself for a component of full sampling, 0 for one of a single block,
// the division only for the rest.
inline uint16_t eighth_sample(uint16_t n, uint16_t sampling, uint16_t m)
{
    if (sampling == m)
        return n;
    if (sampling == 1)
        return 0;
    return static_cast<uint16_t>(n * sampling / m);
}

void convert_mcu_eighth(int16_t x)
{
    const FrameHeader& frame = g_state.frame;
    uint16_t hmax = frame.max_h, vmax = frame.max_v;
    const ComponentSpec* components[3] = {&sampled(0), &sampled(1), &sampled(2)};
    for (uint16_t r = 0; r < vmax; ++r) {
        uint8_t* out = line(r, static_cast<int16_t>(x / 8));
        for (uint16_t j = 0; j < hmax; ++j, out += 3) {
            int16_t samples[3];
            for (int c = 0; c < 3; ++c) {
                const ComponentSpec& component = *components[c];
                uint16_t block = static_cast<uint16_t>(4 * eighth_sample(j, component.h, hmax) +
                                                       eighth_sample(r, component.v, vmax));
                samples[c] = g_state.mcu.blocks[c][block & 15][0];
            }
            store(out, colour_pixel(samples[0], samples[1], samples[2]));
        }
    }
}

void convert_block_gray(int16_t x)
{
    const FrameHeader& frame = g_state.frame;
    uint16_t hmax = frame.max_h, vmax = frame.max_v;
    const ComponentSpec& component = sampled(0);
    for (uint16_t r = 0; r < vmax; ++r) {
        uint8_t* out = line(r, static_cast<int16_t>(x / 8));
        for (uint16_t j = 0; j < hmax; ++j, out += 3) {
            uint16_t block = static_cast<uint16_t>(4 * sample_column(j, component.h, hmax) +
                                                   sample_row(r, component.v, vmax));
            store_grey(out, grey_byte(g_state.mcu.blocks[0][block][0]));
        }
    }
}

void convert_rows_half_baseline(const HalfRateRows& mcu, uint8_t* const* lines, int16_t x, int count)
{
    form_half_rate<LineOrder>(
        mcu, [lines, x](int r) { return lines[r] + 3 * x; }, count);
}

void video_rows_half_baseline(const HalfRateRows& mcu, uint8_t (*pixels)[64], int count)
{
    form_half_rate<VideoOrder>(
        mcu, [pixels](int r) { return pixels[r]; }, count);
}

void convert_rows_full_baseline(const int16_t* y, const int16_t* cb, const int16_t* cr, uint8_t* const* lines,
                                int16_t x)
{
    form_full_rate<LineOrder>(y, cb, cr, [lines, x](int r) { return lines[r] + 3 * x; });
}

void video_rows_full_baseline(const int16_t* y, const int16_t* cb, const int16_t* cr, uint8_t pixels[8][32])
{
    form_full_rate<VideoOrder>(y, cb, cr, [pixels](int r) { return pixels[r]; });
}

void convert_rows_grey_baseline(const int16_t* const* blocks, int count, uint8_t* const* lines, int16_t x)
{
    for (int r = 0; r < 8; ++r) {
        uint8_t* out = lines[r] + 3 * x;
        for (int j = 0; j < count; ++j) {
            const int16_t* y = blocks[j] + 8 * r;
#if defined(__SSE2__)
            const __m128i grey = colour_lanes::channel_bytes<Lanes128>(
                colour_lanes::grey_quarters<Lanes128>(Lanes128::load(y)), Lanes128::zero());
            const Quads128 q = colour_lanes::quads<Lanes128>(grey, grey, grey);
            store_groups(out, q.q, 2);
            out += 24;
#else
            for (int c = 0; c < 8; ++c, out += 3)
                store_grey(out, grey_byte(y[c]));
#endif
        }
    }
}
