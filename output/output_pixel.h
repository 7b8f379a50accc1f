// YCbCr to RGB of one pixel for block mode, and the store of one pixel into
// the video window. The arithmetic is that of the line-buffer converters
// (decoder/colour), so block mode and the row modes give the same bytes.
#pragma once
#include <cstdint>

#include "display/hardware.h"

// JFIF factors times 16384, rounded.
inline constexpr int16_t CR_TO_RED = 22970;   // 1.402
inline constexpr int16_t CB_TO_GREEN = 5638;  // 0.34414
inline constexpr int16_t CR_TO_GREEN = 11700; // 0.71414
inline constexpr int16_t CB_TO_BLUE = 29032;  // 1.772

// Upper half of the signed 16 x 16-bit product: floor(a * k / 65536).
[[gnu::always_inline]] inline int16_t p16(int16_t a, int16_t k)
{
    return static_cast<int16_t>((int32_t{a} * k) >> 16);
}

// The chroma part of a pixel: depends only on Cb and Cr, so pixels that
// share a chroma sample share it.
struct ChromaTerms {
    int16_t red;
    int16_t green;
    int16_t blue;
};

[[gnu::always_inline]] inline ChromaTerms chroma_terms(int16_t cb, int16_t cr)
{
    return {p16(cr, CR_TO_RED), static_cast<int16_t>(-p16(cb, CB_TO_GREEN) - p16(cr, CR_TO_GREEN)),
            p16(cb, CB_TO_BLUE)};
}

// Quarter units with the rounding half already added: negative gives 0,
// a value of 256 or more after the shift gives 255.
[[gnu::always_inline]] inline uint8_t clamp_quarter(int t)
{
    if (t < 0)
        return 0;
    t >>= 2;
    return t > 255 ? 255 : static_cast<uint8_t>(t);
}

// Luma in quarter units plus the rounding half of the final shift.
[[gnu::always_inline]] inline int luma_quarter(int16_t y)
{
    return ((int{y} + 2048) >> 2) + 2;
}

// One pixel into video memory at window offset `off`: red at byte 2, then
// green and blue as one 16-bit store at bytes 0 and 1; byte 3 is left alone.
[[gnu::always_inline]] inline void store_pixel(uint16_t off, int16_t y, ChromaTerms c)
{
    const int l = luma_quarter(y);
    window_write8(static_cast<uint16_t>(off + 2), clamp_quarter(l + c.red));
    window_write16(off, static_cast<uint16_t>(clamp_quarter(l + c.green) << 8 | clamp_quarter(l + c.blue)));
}
