#include "decoder/colour.h"

#include "core/program_state.h"
#include "decoder/processor.h"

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

// The colour pixel of colour_pixel on eight lanes at once; packing with
// unsigned saturation is the clamp (below 0: 0, above 255: 255).
struct ChromaLanes {
    __m128i red, green, blue;
};

inline ChromaLanes chroma_lanes(__m128i cb, __m128i cr)
{
    return {
        _mm_mulhi_epi16(cr, _mm_set1_epi16(22970)),
        _mm_add_epi16(_mm_mulhi_epi16(cb, _mm_set1_epi16(5638)), _mm_mulhi_epi16(cr, _mm_set1_epi16(11700))),
        _mm_mulhi_epi16(cb, _mm_set1_epi16(29032))};
}

// Each chroma lane doubled, for the pixels 0 to 7 and 8 to 15 that share
// them in pairs.
inline ChromaLanes doubled_low(const ChromaLanes& c)
{
    return {_mm_unpacklo_epi16(c.red, c.red), _mm_unpacklo_epi16(c.green, c.green),
            _mm_unpacklo_epi16(c.blue, c.blue)};
}
inline ChromaLanes doubled_high(const ChromaLanes& c)
{
    return {_mm_unpackhi_epi16(c.red, c.red), _mm_unpackhi_epi16(c.green, c.green),
            _mm_unpackhi_epi16(c.blue, c.blue)};
}

inline __m128i luma_lanes(const int16_t* y)
{
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
    return _mm_add_epi16(_mm_srai_epi16(_mm_add_epi16(v, _mm_set1_epi16(2048)), 2), _mm_set1_epi16(2));
}

// Two pixels R G B 0 in each 64-bit lane become R G B R G B.
inline __m128i compact_pairs(__m128i pixels)
{
    return _mm_or_si128(_mm_and_si128(pixels, _mm_set1_epi64x(0x0000000000FFFFFF)),
                        _mm_and_si128(_mm_srli_epi64(pixels, 8), _mm_set1_epi64x(0x0000FFFFFF000000)));
}

// Four pixels as 12 bytes. The second store writes two bytes past them,
// which the next four pixels' store writes over; the last four of a run
// store exactly 12.
inline void store_four(uint8_t* out, __m128i pixels)
{
    __m128i c = compact_pairs(pixels);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), c);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 6), _mm_srli_si128(c, 8));
}
inline void store_last_four(uint8_t* out, __m128i pixels)
{
    __m128i c = compact_pairs(pixels);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), c);
    uint32_t four = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(c, 8)));
    uint16_t two = static_cast<uint16_t>(_mm_extract_epi16(c, 6));
    std::memcpy(out + 6, &four, 4);
    std::memcpy(out + 10, &two, 2);
}

// Channel bytes of 8 (or 16) pixels, in quarter units before the shift.
inline __m128i channel_bytes(__m128i low, __m128i high)
{
    return _mm_packus_epi16(_mm_srai_epi16(low, 2), _mm_srai_epi16(high, 2));
}

// Sixteen pixels: luma quarters l0 (pixels 0 to 7) and l1 (8 to 15) with
// their chroma terms.
inline void store_sixteen(uint8_t* out, __m128i l0, __m128i l1, const ChromaLanes& c0, const ChromaLanes& c1)
{
    __m128i red = channel_bytes(_mm_add_epi16(l0, c0.red), _mm_add_epi16(l1, c1.red));
    __m128i green = channel_bytes(_mm_sub_epi16(l0, c0.green), _mm_sub_epi16(l1, c1.green));
    __m128i blue = channel_bytes(_mm_add_epi16(l0, c0.blue), _mm_add_epi16(l1, c1.blue));
    const __m128i zero = _mm_setzero_si128();
    __m128i rg0 = _mm_unpacklo_epi8(red, green), rg1 = _mm_unpackhi_epi8(red, green);
    __m128i b0 = _mm_unpacklo_epi8(blue, zero), b1 = _mm_unpackhi_epi8(blue, zero);
    store_four(out, _mm_unpacklo_epi16(rg0, b0));
    store_four(out + 12, _mm_unpackhi_epi16(rg0, b0));
    store_four(out + 24, _mm_unpacklo_epi16(rg1, b1));
    store_last_four(out + 36, _mm_unpackhi_epi16(rg1, b1));
}

inline void store_eight(uint8_t* out, __m128i l, const ChromaLanes& c)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i red = channel_bytes(_mm_add_epi16(l, c.red), zero);
    __m128i green = channel_bytes(_mm_sub_epi16(l, c.green), zero);
    __m128i blue = channel_bytes(_mm_add_epi16(l, c.blue), zero);
    __m128i rg = _mm_unpacklo_epi8(red, green);
    __m128i b = _mm_unpacklo_epi8(blue, zero);
    store_four(out, _mm_unpacklo_epi16(rg, b));
    store_last_four(out + 12, _mm_unpackhi_epi16(rg, b));
}

// grey_byte of eight samples, four times over (the quarter units that
// store_eight takes, with no chroma): (y + 8) / 16 truncated toward zero
// is the shift of y + 8, plus 15 when it is negative.
inline __m128i grey_lanes(const int16_t* y)
{
    __m128i v = _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y)), _mm_set1_epi16(8));
    __m128i toward_zero = _mm_srli_epi16(_mm_srai_epi16(v, 15), 12);
    __m128i grey = _mm_add_epi16(_mm_srai_epi16(_mm_add_epi16(v, toward_zero), 4), _mm_set1_epi16(128));
    return _mm_slli_epi16(grey, 2);
}

inline ChromaLanes chroma_row(const int16_t* cb, const int16_t* cr)
{
    return chroma_lanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cb)),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr)));
}

#endif

// The sampling of the component whose blocks sit at McuBlocks position i:
// the frame component that scan entry i names (the decoder filled that
// position from it), which is frame component i whenever the scan lists the
// components in frame order.
const ComponentSpec& sampled(int i)
{
    return g_state.frame.components[g_state.scan.components[i].component_index & 3];
}

// The rows of a 16-pixel MCU with half-rate chroma (4:2:2, 4:2:0); two at
// a time with AVX2.
void convert_half_rate(int16_t x, uint16_t rows, bool chroma_halved)
{
    uint16_t r = 0;
#if defined(KIRIMON_AVX2)
    if (processor_has_avx2())
        for (; r + 1 < rows; r = static_cast<uint16_t>(r + 2)) {
            const HalfRateRow pair[2] = {half_rate_row(r, chroma_halved),
                                         half_rate_row(r + 1, chroma_halved)};
            uint8_t* const out[2] = {line(r, x), line(static_cast<uint16_t>(r + 1), x)};
            convert_rows_half_avx2(pair, out);
        }
#endif
    for (; r < rows; ++r) {
        const HalfRateRow l = half_rate_row(r, chroma_halved);
        uint8_t* out = line(r, x);
#if defined(__SSE2__)
        ChromaLanes chroma = chroma_row(l.cb, l.cr);
        store_sixteen(out, luma_lanes(l.y_left), luma_lanes(l.y_right), doubled_low(chroma),
                      doubled_high(chroma));
#else
        for (int c = 0; c < 8; ++c, out += 6) {
            ChromaTerms terms = chroma_terms(l.cb[c], l.cr[c]);
            const int16_t* y = c < 4 ? l.y_left + 2 * c : l.y_right + 2 * (c - 4);
            store(out, colour_pixel(luma_quarter(y[0]), terms));
            store(out + 3, colour_pixel(luma_quarter(y[1]), terms));
        }
#endif
    }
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
    const int16_t* y = g_state.mcu.blocks[0][0];
    const int16_t* cb = g_state.mcu.blocks[1][0];
    const int16_t* cr = g_state.mcu.blocks[2][0];
#if defined(KIRIMON_AVX2)
    if (processor_has_avx2()) {
        for (uint16_t r = 0; r < 8; r = static_cast<uint16_t>(r + 4)) {
            uint8_t* const out[4] = {line(r, x), line(static_cast<uint16_t>(r + 1), x),
                                     line(static_cast<uint16_t>(r + 2), x),
                                     line(static_cast<uint16_t>(r + 3), x)};
            convert_rows_full_avx2(y + 8 * r, cb + 8 * r, cr + 8 * r, out);
        }
        return;
    }
#endif
    for (uint16_t r = 0; r < 8; ++r) {
        uint8_t* out = line(r, x);
#if defined(__SSE2__)
        store_eight(out, luma_lanes(y + 8 * r), chroma_row(cb + 8 * r, cr + 8 * r));
#else
        for (int c = 0; c < 8; ++c, out += 3)
            store(out, colour_pixel(y[8 * r + c], cb[8 * r + c], cr[8 * r + c]));
#endif
    }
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
    for (uint16_t r = 0; r < 8 * vmax; ++r) {
        uint8_t* out = line(r, x);
        for (uint16_t j = 0; j < hmax; ++j) {
            const int16_t* y = g_state.mcu.blocks[0][4 * j + (r >> 3)] + 8 * (r & 7);
#if defined(__SSE2__)
            store_eight(out, grey_lanes(y),
                        ChromaLanes{_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()});
            out += 24;
#else
            for (int c = 0; c < 8; ++c, out += 3)
                store_grey(out, grey_byte(y[c]));
#endif
        }
    }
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
