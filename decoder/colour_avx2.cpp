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

// Grey bytes: 16 in each half (the lanes of a, then those of b) from 16-bit
// samples.
inline __m256i grey_bytes(__m256i a, __m256i b)
{
    return colour_lanes::channel_bytes<Lanes256>(colour_lanes::grey_quarters<Lanes256>(a),
                                                 colour_lanes::grey_quarters<Lanes256>(b));
}

// The 16 grey bytes of each half, each three times: bytes 0-15, 16-31 and
// 32-47 of the 48 that the half's pixels take.
struct GreyTriples {
    __m256i part[3];
};

inline GreyTriples grey_triples(__m256i grey)
{
    const __m256i first = _mm256_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 0, 0, 0, 1, 1, 1,
                                           2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
    const __m256i second = _mm256_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10, 5, 5, 6, 6, 6,
                                            7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
    const __m256i third = _mm256_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15, 10,
                                           11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
    return {{_mm256_shuffle_epi8(grey, first), _mm256_shuffle_epi8(grey, second),
             _mm256_shuffle_epi8(grey, third)}};
}

inline void store_half(uint8_t* out, __m256i v, int half)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     half ? _mm256_extracti128_si256(v, 1) : _mm256_castsi256_si128(v));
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

void convert_rows_grey_avx2(const int16_t* const* blocks, int count, uint8_t* const* lines, int16_t x)
{
    // Rows r and r + 1, one in each half; in each, the pixels of blocks j
    // and j + 1 one after the other.
    for (int r = 0; r < 8; r += 2) {
        uint8_t* out[2] = {lines[r] + 3 * x, lines[r + 1] + 3 * x};
        int j = 0;
        for (; j + 1 < count; j += 2, out[0] += 48, out[1] += 48) {
            const int16_t* a = blocks[j] + 8 * r;
            const int16_t* b = blocks[j + 1] + 8 * r;
            const GreyTriples t = grey_triples(grey_bytes(pair(a, a + 8), pair(b, b + 8)));
            for (int h = 0; h < 2; ++h)
                for (int k = 0; k < 3; ++k)
                    store_half(out[h] + 16 * k, t.part[k], h);
        }
        if (j < count) {
            // A last block alone: its 8 pixels are the first 24 bytes.
            const int16_t* a = blocks[j] + 8 * r;
            const GreyTriples t = grey_triples(grey_bytes(pair(a, a + 8), _mm256_setzero_si256()));
            for (int h = 0; h < 2; ++h) {
                store_half(out[h], t.part[0], h);
                const __m128i rest =
                    h ? _mm256_extracti128_si256(t.part[1], 1) : _mm256_castsi256_si128(t.part[1]);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out[h] + 16), rest);
            }
        }
    }
}
