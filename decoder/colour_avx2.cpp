// Colour conversion of two pixel rows with chroma at half the horizontal
// rate (4:2:0, where the rows share a chroma row, and 4:2:2), one row in
// each half of the 256-bit registers, or of four rows of 4:4:4, two in each
// half: the arithmetic of colour_pixel on 16-bit lanes, which wraps as the
// scalar one does, and packing with unsigned saturation after the shift is
// channel_byte's clamp. Built for AVX2 and called only on processors that
// have it, so this file includes nothing whose inline code other files
// could share.
#include "decoder/colour_avx2.h"

#include <cstring>
#include <immintrin.h>

namespace {

inline __m256i pair(const int16_t* first, const int16_t* second)
{
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(second)), 1);
}

inline __m256i luma(__m256i y)
{
    return _mm256_add_epi16(_mm256_srai_epi16(_mm256_add_epi16(y, _mm256_set1_epi16(2048)), 2),
                            _mm256_set1_epi16(2));
}

inline __m256i channel(__m256i low, __m256i high)
{
    return _mm256_packus_epi16(_mm256_srai_epi16(low, 2), _mm256_srai_epi16(high, 2));
}

// Red, green and blue: the channel bytes of pixels, or their chroma terms
// in 16-bit lanes.
struct Channels {
    __m256i red, green, blue;
};

// The chroma terms of colour_pixel (red, green and blue in quarter units)
// of 16-bit lanes of cb and cr.
inline Channels chroma_lanes(__m256i cb, __m256i cr)
{
    return {_mm256_mulhi_epi16(cr, _mm256_set1_epi16(22970)),
            _mm256_add_epi16(_mm256_mulhi_epi16(cb, _mm256_set1_epi16(5638)),
                             _mm256_mulhi_epi16(cr, _mm256_set1_epi16(11700))),
            _mm256_mulhi_epi16(cb, _mm256_set1_epi16(29032))};
}

// Channel bytes of the luma quarters l0 and l1 with their chroma terms t0
// and t1, packed in that order within each half.
inline Channels channels(__m256i l0, const Channels& t0, __m256i l1, const Channels& t1)
{
    return {channel(_mm256_add_epi16(l0, t0.red), _mm256_add_epi16(l1, t1.red)),
            channel(_mm256_sub_epi16(l0, t0.green), _mm256_sub_epi16(l1, t1.green)),
            channel(_mm256_add_epi16(l0, t0.blue), _mm256_add_epi16(l1, t1.blue))};
}

inline Channels channels_half(const HalfRateRow r[2])
{
    const Channels t = chroma_lanes(pair(r[0].cb, r[1].cb), pair(r[0].cr, r[1].cr));
    // Chroma sample j serves pixels 2j and 2j + 1.
    const Channels t0 = {_mm256_unpacklo_epi16(t.red, t.red), _mm256_unpacklo_epi16(t.green, t.green),
                         _mm256_unpacklo_epi16(t.blue, t.blue)};
    const Channels t1 = {_mm256_unpackhi_epi16(t.red, t.red), _mm256_unpackhi_epi16(t.green, t.green),
                         _mm256_unpackhi_epi16(t.blue, t.blue)};
    return channels(luma(pair(r[0].y_left, r[1].y_left)), t0, luma(pair(r[0].y_right, r[1].y_right)), t1);
}

// Pixels 0-3, 4-7, 8-11 and 12-15 of each row as four bytes each: b0 b1 b2
// from the first three byte lanes given, the fourth 0.
struct Quads {
    __m256i q[4];
};

inline Quads quads(__m256i byte0, __m256i byte1, __m256i byte2)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i low01 = _mm256_unpacklo_epi8(byte0, byte1), high01 = _mm256_unpackhi_epi8(byte0, byte1);
    const __m256i low2 = _mm256_unpacklo_epi8(byte2, zero), high2 = _mm256_unpackhi_epi8(byte2, zero);
    return {{_mm256_unpacklo_epi16(low01, low2), _mm256_unpackhi_epi16(low01, low2),
             _mm256_unpacklo_epi16(high01, high2), _mm256_unpackhi_epi16(high01, high2)}};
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

} // namespace

void convert_rows_half_avx2(const HalfRateRow rows[2], uint8_t* const out[2])
{
    const Channels c = channels_half(rows);
    const Quads p = quads(c.red, c.green, c.blue);
    __m128i first[4], second[4];
    for (int g = 0; g < 4; ++g) {
        const __m256i packed = three_bytes(p.q[g]);
        first[g] = _mm256_castsi256_si128(packed);
        second[g] = _mm256_extracti128_si256(packed, 1);
    }
    store_groups(out[0], first, 4);
    store_groups(out[1], second, 4);
}

void video_rows_half_avx2(const HalfRateRow rows[2], uint8_t pixels[2][64])
{
    const Channels c = channels_half(rows);
    const Quads p = quads(c.blue, c.green, c.red);
    for (int g = 0; g < 4; ++g) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels[0] + 16 * g), _mm256_castsi256_si128(p.q[g]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels[1] + 16 * g), _mm256_extracti128_si256(p.q[g], 1));
    }
}

namespace {

// Red, green and blue bytes of rows 0 to 3 of a 4:4:4 block: each half of
// a register holds, in that order, the eight pixels of row k and of row
// k + 2 (k = 0 in the low half, 1 in the high one).
inline Channels channels_full(const int16_t* y, const int16_t* cb, const int16_t* cr)
{
    // Rows 2h and 2h + 1, one in each half.
    auto rows = [](const int16_t* samples, int h) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples + 16 * h));
    };
    return channels(luma(rows(y, 0)), chroma_lanes(rows(cb, 0), rows(cr, 0)), luma(rows(y, 1)),
                    chroma_lanes(rows(cb, 1), rows(cr, 1)));
}

// Quads of channels_full's order: pixels 0-3 and 4-7 of row k, then of row
// k + 2, in half k.
inline __m128i quad_of_row(const Quads& p, int row, int group)
{
    const __m256i q = p.q[2 * (row >> 1) + group];
    return (row & 1) ? _mm256_extracti128_si256(q, 1) : _mm256_castsi256_si128(q);
}

} // namespace

void convert_rows_full_avx2(const int16_t* y, const int16_t* cb, const int16_t* cr, uint8_t* const out[4])
{
    const Channels c = channels_full(y, cb, cr);
    const Quads p = quads(c.red, c.green, c.blue);
    Quads packed;
    for (int g = 0; g < 4; ++g)
        packed.q[g] = three_bytes(p.q[g]);
    for (int row = 0; row < 4; ++row) {
        const __m128i groups[2] = {quad_of_row(packed, row, 0), quad_of_row(packed, row, 1)};
        store_groups(out[row], groups, 2);
    }
}

void video_rows_full_avx2(const int16_t* y, const int16_t* cb, const int16_t* cr, uint8_t pixels[4][32])
{
    const Channels c = channels_full(y, cb, cr);
    const Quads p = quads(c.blue, c.green, c.red);
    for (int row = 0; row < 4; ++row)
        for (int g = 0; g < 2; ++g)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels[row] + 16 * g), quad_of_row(p, row, g));
}
