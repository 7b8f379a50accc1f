// The stores of colour pixels into the video window for block mode. The
// pixels are formed by the line-buffer converters' own arithmetic
// (decoder/colour.h and the colour kernels), so block mode and the row
// modes give the same bytes.
#pragma once
#include <cstdint>

#include "decoder/colour.h"
#include "display/hardware.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Red at byte 2, then green and blue as one 16-bit store at bytes 0 and 1;
// byte 3 is left alone.
[[gnu::always_inline]] inline void store_bytes(uint16_t off, uint8_t red, uint8_t green, uint8_t blue)
{
    window_write8(static_cast<uint16_t>(off + 2), red);
    window_write16(off, static_cast<uint16_t>(green << 8 | blue));
}

[[gnu::always_inline]] inline void store_pixel(uint16_t off, int16_t y, ChromaTerms c)
{
    const Rgb p = colour_pixel(luma_quarter(y), c);
    store_bytes(off, p.red, p.green, p.blue);
}

// `count` pixels formed already as video memory holds them (B G R 0), a
// multiple of 4, into host memory that the window shows (window_span):
// byte 3 of each is left alone, as store_bytes leaves it.
inline void store_formed(uint8_t* video, const uint8_t* pixels, int count)
{
#if defined(__SSE2__)
    const __m128i fourth_byte = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (int g = 0; g < count; g += 4) {
        __m128i* at = reinterpret_cast<__m128i*>(video + 4 * g);
        const __m128i kept = _mm_and_si128(_mm_loadu_si128(at), fourth_byte);
        _mm_storeu_si128(
            at, _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 4 * g)), kept));
    }
#else
    for (int i = 0; i < 4 * count; ++i)
        if ((i & 3) != 3)
            video[i] = pixels[i];
#endif
}
