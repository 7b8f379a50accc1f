// Colour conversion of one MCU into the line buffers, and the pixel
// formulas that block mode shares with it.
#pragma once
#include <cstdint>

#include "core/program_state.h"
#include "decoder/colour_lanes.h"
#include "decoder/kernels.h"

void convert_mcu(int16_t x);
void convert_mcu_11(int16_t x);
void convert_mcu_21(int16_t x);
void convert_mcu_22(int16_t x);
void convert_mcu_gray(int16_t x);
void convert_mcu_gray_full(int16_t x);
void convert_mcu_eighth(int16_t x);
void convert_block_gray(int16_t x);
// convert_mcu_gray_full of `count` one-block MCUs side by side from column x
// on (1 to 4; MCU j's block at McuBlocks place 4j of the first component),
// all at once.
void convert_gray_run(int16_t x, uint16_t count);

// The baseline colour kernels of decoder/kernels.h: SSE2 on x86-64, the
// scalar forms below elsewhere.
void convert_rows_half_baseline(const HalfRateRows& mcu, uint8_t* const* lines, int16_t x, int count);
void video_rows_half_baseline(const HalfRateRows& mcu, uint8_t (*pixels)[64], int count);
void convert_rows_full_baseline(const int16_t* y, const int16_t* cb, const int16_t* cr, uint8_t* const* lines,
                                int16_t x);
void video_rows_full_baseline(const int16_t* y, const int16_t* cb, const int16_t* cr, uint8_t pixels[8][32]);
void convert_rows_grey_baseline(const int16_t* const* blocks, int count, uint8_t* const* lines, int16_t x);

// Upper half of the signed 16 x 16-bit product: floor(a * k / 65536).
inline int16_t colour_p16(int16_t a, int16_t k)
{
    return static_cast<int16_t>((int32_t{a} * k) >> 16);
}

// JFIF YCbCr to RGB in quarter units: the chroma terms, computed once per
// chroma sample and shared by the pixels that sample covers.
struct ChromaTerms {
    int16_t red;   // P16(cr, 1.402)
    int16_t green; // P16(cb, 0.34414) + P16(cr, 0.71414)
    int16_t blue;  // P16(cb, 1.772)
};

inline ChromaTerms chroma_terms(int16_t cb, int16_t cr)
{
    using namespace colour_constants;
    return {colour_p16(cr, FIX_1_402),
            static_cast<int16_t>(colour_p16(cb, FIX_0_344136) + colour_p16(cr, FIX_0_714136)),
            colour_p16(cb, FIX_1_772)};
}

// The level shift (128 x 16), quarter units, and the rounding half of the
// final shift; 16-bit arithmetic.
inline int16_t luma_quarter(int16_t y)
{
    using namespace colour_constants;
    return static_cast<int16_t>((static_cast<int16_t>(y + LEVEL_SHIFT) >> 2) + QUARTER_ROUNDING);
}

// A channel in quarter units to its byte: below zero 0, above 255 255.
inline uint8_t channel_byte(int16_t quarter)
{
    if (quarter < 0)
        return 0;
    int16_t value = static_cast<int16_t>(quarter >> 2);
    return value > 255 ? 255 : static_cast<uint8_t>(value);
}

// One colour pixel from its samples (image sample - 128, times 16).
struct Rgb {
    uint8_t red, green, blue;
};
inline Rgb colour_pixel(int16_t l, ChromaTerms c)
{
    return {channel_byte(static_cast<int16_t>(l + c.red)), channel_byte(static_cast<int16_t>(l - c.green)),
            channel_byte(static_cast<int16_t>(l + c.blue))};
}
inline Rgb colour_pixel(int16_t y, int16_t cb, int16_t cr)
{
    return colour_pixel(luma_quarter(y), chroma_terms(cb, cr));
}

// A grey pixel: (y + 8) / 16 truncated toward zero, plus 128, clamped.
inline uint8_t grey_byte(int16_t y)
{
    using namespace colour_constants;
    int16_t v = static_cast<int16_t>(static_cast<int16_t>(y + GREY_ROUNDING) / 16 + GREY_LEVEL);
    if (v < 0)
        return 0;
    return v > 255 ? 255 : static_cast<uint8_t>(v);
}

// Sample column of pixel p of an MCU for a component sampled hc of hmax
// horizontally: floor(p * hc / hmax). For whole-number ratios this is the
// counter walk of T.81 A.2 replication; for 2 of 3 and 3 of 4 it spreads
// the component's samples over the whole MCU.
inline uint16_t sample_column(uint16_t p, uint16_t hc, uint16_t hmax)
{
    return static_cast<uint16_t>(p * hc / hmax);
}
// Sample row of MCU row r, likewise.
inline uint16_t sample_row(uint16_t r, uint16_t vc, uint16_t vmax)
{
    return static_cast<uint16_t>(r * vc / vmax);
}

// The samples of the MCU when chroma has half the luma's horizontal rate:
// luma from blocks (0, v) and (1, v), chroma from the one block of each,
// whose row r / 2 serves rows r and r + 1 when chroma has half the vertical
// rate too (4:2:0).
inline HalfRateRows half_rate_rows(bool chroma_halved)
{
    const McuBlocks& mcu = g_state.mcu;
    return {mcu.blocks[0][0], mcu.blocks[0][4], mcu.blocks[1][0], mcu.blocks[2][0], chroma_halved ? 1 : 0};
}

// The samples of row r of such an MCU.
struct HalfRateRow {
    const int16_t* y_left;
    const int16_t* y_right;
    const int16_t* cb;
    const int16_t* cr;
};
inline HalfRateRow half_rate_row(const HalfRateRows& mcu, int r)
{
    const int c = 8 * (r >> mcu.chroma_shift);
    return {mcu.y_left + 8 * r, mcu.y_right + 8 * r, mcu.cb + c, mcu.cr + c};
}
