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
