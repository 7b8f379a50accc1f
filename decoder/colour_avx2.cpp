// The colour kernels on 256-bit registers: two pixel rows with chroma at
// half the horizontal rate (4:2:0, where the rows share a chroma row, and
// 4:2:2), one row in each half, or four rows of 4:4:4, two in each half;
// the lane arithmetic is colour_lanes.h's. Built for AVX2 and called only
// on processors that have it, so this file includes nothing whose inline
// code other files could share (the lane templates are instantiated here
// for a type of this file alone).
#include "decoder/colour_avx2.h"

#include <cstring>
#include <immintrin.h>

#include "decoder/colour_lanes.h"

namespace {

struct Lanes256 {
    LANE_OPERATIONS(__m256i, _mm256, si256)
};

using Channels = colour_lanes::Channels<Lanes256>;
using Quads = colour_lanes::Quads<Lanes256>;

inline __m256i pair(const int16_t* first, const int16_t* second)
{
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(second)), 1);
}

// Channel bytes of rows r and r + 1 (an even r), one in each half.
inline Channels half_rate_pair(const HalfRateRows& m, int r)
{
    // Row r's luma 8r on, its chroma row 8 (r >> chroma_shift) on.
    const int y0 = 8 * r, y1 = y0 + 8;
    const int c0 = 8 * (r >> m.chroma_shift), c1 = 8 * ((r + 1) >> m.chroma_shift);
    return colour_lanes::half_rate_bytes<Lanes256>(pair(m.y_left + y0, m.y_left + y1),
                                                   pair(m.y_right + y0, m.y_right + y1),
                                                   pair(m.cb + c0, m.cb + c1), pair(m.cr + c0, m.cr + c1));
}

// Four pixels R G B 0 to R G B: twelve bytes at the start of a half.
inline __m256i three_bytes(__m256i pixels)
{
    const __m256i order = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4,
                                           5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    return _mm256_shuffle_epi8(pixels, order);
}

// Groups of four pixels, 12 bytes each, as one run: the stores of 16 bytes
// run four bytes into the next group, which its own store writes over; the
// last group stores exactly its twelve.
inline void store_groups(uint8_t* out, const __m128i* groups, int count)
{
    for (int g = 0; g + 1 < count; ++g)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12 * g), groups[g]);
    uint8_t* last = out + 12 * (count - 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(last), groups[count - 1]);
    const uint32_t tail = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(groups[count - 1], 8)));
    std::memcpy(last + 8, &tail, 4);
}

// Red, green and blue bytes of rows 0 to 3 of a 4:4:4 block: each half of
// a register holds, in that order, the eight pixels of row k and of row
// k + 2 (k = 0 in the low half, 1 in the high one).
inline Channels full_rate_quad(const int16_t* y, const int16_t* cb, const int16_t* cr)
{
    // Rows 2h and 2h + 1, one in each half.
    auto rows = [](const int16_t* samples, int h) { return Lanes256::load(samples + 16 * h); };
    return colour_lanes::full_rate_bytes<Lanes256>(rows(y, 0), rows(cb, 0), rows(cr, 0), rows(y, 1),
                                                   rows(cb, 1), rows(cr, 1));
}

// Quads of full_rate_quad's order: pixels 0-3 and 4-7 of row k, then of row
// k + 2, in half k.
inline __m128i quad_of_row(const Quads& p, int row, int group)
{
    const __m256i q = p.q[2 * (row >> 1) + group];
    return (row & 1) ? _mm256_extracti128_si256(q, 1) : _mm256_castsi256_si128(q);
}

} // namespace

void convert_rows_half_avx2(const HalfRateRows& mcu, uint8_t* const* lines, int16_t x, int count)
{
    for (int k = 0; k < count; k += 2) {
        const Channels c = half_rate_pair(mcu, k);
        const Quads p = colour_lanes::quads<Lanes256>(c.red, c.green, c.blue);
        __m128i first[4], second[4];
        for (int g = 0; g < 4; ++g) {
            const __m256i packed = three_bytes(p.q[g]);
            first[g] = _mm256_castsi256_si128(packed);
            second[g] = _mm256_extracti128_si256(packed, 1);
        }
        store_groups(lines[k] + 3 * x, first, 4);
        store_groups(lines[k + 1] + 3 * x, second, 4);
    }
}

void video_rows_half_avx2(const HalfRateRows& mcu, uint8_t (*pixels)[64], int count)
{
    for (int k = 0; k < count; k += 2) {
        const Channels c = half_rate_pair(mcu, k);
        const Quads p = colour_lanes::quads<Lanes256>(c.blue, c.green, c.red);
        for (int g = 0; g < 4; ++g) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels[k] + 16 * g), _mm256_castsi256_si128(p.q[g]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels[k + 1] + 16 * g),
                             _mm256_extracti128_si256(p.q[g], 1));
        }
    }
}

void convert_rows_full_avx2(const int16_t* y, const int16_t* cb, const int16_t* cr, uint8_t* const* lines,
                            int16_t x)
{
    for (int first = 0; first < 8; first += 4) {
        const int at = 8 * first;
        const Channels c = full_rate_quad(y + at, cb + at, cr + at);
        const Quads p = colour_lanes::quads<Lanes256>(c.red, c.green, c.blue);
        Quads packed;
        for (int g = 0; g < 4; ++g)
            packed.q[g] = three_bytes(p.q[g]);
        for (int row = 0; row < 4; ++row) {
            const __m128i groups[2] = {quad_of_row(packed, row, 0), quad_of_row(packed, row, 1)};
            store_groups(lines[first + row] + 3 * x, groups, 2);
        }
    }
}

void video_rows_full_avx2(const int16_t* y, const int16_t* cb, const int16_t* cr, uint8_t pixels[8][32])
{
    for (int first = 0; first < 8; first += 4) {
        const int at = 8 * first;
        const Channels c = full_rate_quad(y + at, cb + at, cr + at);
        const Quads p = colour_lanes::quads<Lanes256>(c.blue, c.green, c.red);
        for (int row = 0; row < 4; ++row)
            for (int g = 0; g < 2; ++g)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels[first + row] + 16 * g),
                                 quad_of_row(p, row, g));
    }
}
