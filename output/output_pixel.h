// The store of one colour pixel into the video window for block mode. The
// arithmetic is the line-buffer converters' own (decoder/colour.h), so
// block mode and the row modes give the same bytes.
#pragma once
#include <cstdint>

#include "decoder/colour.h"
#include "display/hardware.h"

// Red at byte 2, then green and blue as one 16-bit store at bytes 0 and 1;
// byte 3 is left alone.
[[gnu::always_inline]] inline void store_pixel(uint16_t off, int16_t y, ChromaTerms c)
{
    const Rgb p = colour_pixel(luma_quarter(y), c);
    window_write8(static_cast<uint16_t>(off + 2), p.red);
    window_write16(off, static_cast<uint16_t>(p.green << 8 | p.blue));
}

#if defined(__SSE2__)
#include <emmintrin.h>

// The same pixels eight or sixteen at a time, into host memory that the
// window shows (window_span): the arithmetic on 16-bit lanes wraps as the
// scalar one does, and packing with unsigned saturation after the shift is
// channel_byte's clamp (below 0: 0, above 255: 255).
namespace block_lanes {

struct Chroma {
    __m128i red, green, blue;
};

inline __m128i load8(const int16_t* samples)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples));
}

inline Chroma chroma(const int16_t* cb_samples, const int16_t* cr_samples)
{
    const __m128i cb = load8(cb_samples), cr = load8(cr_samples);
    return {
        _mm_mulhi_epi16(cr, _mm_set1_epi16(22970)),
        _mm_add_epi16(_mm_mulhi_epi16(cb, _mm_set1_epi16(5638)), _mm_mulhi_epi16(cr, _mm_set1_epi16(11700))),
        _mm_mulhi_epi16(cb, _mm_set1_epi16(29032))};
}

// Chroma lanes 0-3 (or 4-7) each doubled, for pixel pairs.
inline Chroma doubled_low(const Chroma& c)
{
    return {_mm_unpacklo_epi16(c.red, c.red), _mm_unpacklo_epi16(c.green, c.green),
            _mm_unpacklo_epi16(c.blue, c.blue)};
}
inline Chroma doubled_high(const Chroma& c)
{
    return {_mm_unpackhi_epi16(c.red, c.red), _mm_unpackhi_epi16(c.green, c.green),
            _mm_unpackhi_epi16(c.blue, c.blue)};
}

inline __m128i luma(const int16_t* samples)
{
    return _mm_add_epi16(_mm_srai_epi16(_mm_add_epi16(load8(samples), _mm_set1_epi16(2048)), 2),
                         _mm_set1_epi16(2));
}

inline __m128i channel(__m128i low, __m128i high)
{
    return _mm_packus_epi16(_mm_srai_epi16(low, 2), _mm_srai_epi16(high, 2));
}

inline void store_keeping_fourth(uint8_t* video, __m128i pixels)
{
    __m128i* at = reinterpret_cast<__m128i*>(video);
    const __m128i fourth = _mm_and_si128(_mm_loadu_si128(at), _mm_set1_epi32(static_cast<int>(0xFF000000u)));
    _mm_storeu_si128(at, _mm_or_si128(pixels, fourth));
}

// Channel bytes of pixels 0-15 (or 0-7 in the low halves) as video pixels.
inline void store_pixels(uint8_t* video, __m128i red, __m128i green, __m128i blue, int groups)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i bg_low = _mm_unpacklo_epi8(blue, green), r_low = _mm_unpacklo_epi8(red, zero);
    store_keeping_fourth(video, _mm_unpacklo_epi16(bg_low, r_low));
    store_keeping_fourth(video + 16, _mm_unpackhi_epi16(bg_low, r_low));
    if (groups == 4) {
        const __m128i bg_high = _mm_unpackhi_epi8(blue, green), r_high = _mm_unpackhi_epi8(red, zero);
        store_keeping_fourth(video + 32, _mm_unpacklo_epi16(bg_high, r_high));
        store_keeping_fourth(video + 48, _mm_unpackhi_epi16(bg_high, r_high));
    }
}

} // namespace block_lanes

// Sixteen pixels of one MCU line: luma from two blocks' rows, chroma at half
// the rate from one row of each chroma block.
inline void store_line_16(uint8_t* video, const int16_t* y_left, const int16_t* y_right, const int16_t* cb,
                          const int16_t* cr)
{
    using namespace block_lanes;
    const Chroma c = chroma(cb, cr);
    const Chroma c0 = doubled_low(c), c1 = doubled_high(c);
    const __m128i l0 = luma(y_left), l1 = luma(y_right);
    store_pixels(video, channel(_mm_add_epi16(l0, c0.red), _mm_add_epi16(l1, c1.red)),
                 channel(_mm_sub_epi16(l0, c0.green), _mm_sub_epi16(l1, c1.green)),
                 channel(_mm_add_epi16(l0, c0.blue), _mm_add_epi16(l1, c1.blue)), 4);
}

// Groups of four pixels formed already, as video memory holds them (byte 3
// of each 0), stored as the others are.
inline void store_ready(uint8_t* video, const uint8_t* pixels, int groups)
{
    for (int g = 0; g < groups; ++g)
        block_lanes::store_keeping_fourth(video + 16 * g,
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16 * g)));
}

// Eight pixels of one MCU line, chroma at the luma rate.
inline void store_line_8(uint8_t* video, const int16_t* y, const int16_t* cb, const int16_t* cr)
{
    using namespace block_lanes;
    const Chroma c = chroma(cb, cr);
    const __m128i l = luma(y), zero = _mm_setzero_si128();
    store_pixels(video, channel(_mm_add_epi16(l, c.red), zero), channel(_mm_sub_epi16(l, c.green), zero),
                 channel(_mm_add_epi16(l, c.blue), zero), 2);
}

#endif
