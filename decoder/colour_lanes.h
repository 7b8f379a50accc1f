// The colour conversion of colour.h on many pixels at once, one per 16-bit
// lane, for any vector width. `L` gives the vector type `V` and its lane
// operations (decoder/lanes.h); with 256-bit vectors each 128-bit half
// holds rows of its own. The lane arithmetic wraps as the scalar one does,
// and packing with unsigned saturation after the shift is channel_byte's
// clamp (below 0: 0, above 255: 255).
#pragma once
#include <cstdint>

#include "decoder/lanes.h"

// The fixed-point constants of both forms, the scalar one (colour.h) and
// the lanes.
namespace colour_constants {

// JFIF's YCbCr to RGB factors for P16. Samples come times 16 and channels
// leave in quarter units, so each factor is scaled by 65536 x 4 / 16 =
// 16384 (the product in brackets).
constexpr int16_t FIX_1_402 = 22970;    // 1.402 (22970.4): red from Cr
constexpr int16_t FIX_0_344136 = 5638;  // 0.344136 (5638.3): green from Cb
constexpr int16_t FIX_0_714136 = 11700; // 0.714136 (11700.4): green from Cr
constexpr int16_t FIX_1_772 = 29032;    // 1.772 (29032.4): blue from Cb

// Luma in quarter units: the level shift (128 times 16) before the shift
// by 2, and the rounding half of the channels' final shift by 2 after it.
constexpr int16_t LEVEL_SHIFT = 2048;
constexpr int16_t QUARTER_ROUNDING = 2;

// Grey: (y + 8) / 16 + 128, the rounding half of 16 and the level.
constexpr int16_t GREY_ROUNDING = 8;
constexpr int16_t GREY_LEVEL = 128;

} // namespace colour_constants

namespace colour_lanes {

using namespace colour_constants;

// Red, green and blue: chroma terms in 16-bit lanes, or channel bytes.
template <class L> struct Channels {
    typename L::V red, green, blue;
};

// chroma_terms of colour.h, lane by lane.
template <class L> inline Channels<L> chroma_terms(typename L::V cb, typename L::V cr)
{
    return {L::mulhi(cr, L::set1(FIX_1_402)),
            L::add(L::mulhi(cb, L::set1(FIX_0_344136)), L::mulhi(cr, L::set1(FIX_0_714136))),
            L::mulhi(cb, L::set1(FIX_1_772))};
}

// Chroma lanes 0-3 (or 4-7) of each half, each doubled, for the pixel
// pairs that share them.
template <class L> inline Channels<L> doubled_low(const Channels<L>& c)
{
    return {L::low16(c.red, c.red), L::low16(c.green, c.green), L::low16(c.blue, c.blue)};
}
template <class L> inline Channels<L> doubled_high(const Channels<L>& c)
{
    return {L::high16(c.red, c.red), L::high16(c.green, c.green), L::high16(c.blue, c.blue)};
}

// luma_quarter of colour.h, lane by lane.
template <class L> inline typename L::V luma_quarters(typename L::V y)
{
    return L::add(L::template shift_right_signed<2>(L::add(y, L::set1(LEVEL_SHIFT))),
                  L::set1(QUARTER_ROUNDING));
}

// channel_byte of colour.h for the lanes of low, then those of high,
// within each half.
template <class L> inline typename L::V channel_bytes(typename L::V low, typename L::V high)
{
    return L::pack_unsigned(L::template shift_right_signed<2>(low), L::template shift_right_signed<2>(high));
}

// colour_pixel of colour.h: the channel bytes of the pixels whose luma
// quarters are l0 and l1, with their chroma terms t0 and t1; within each
// half those of l0 come first.
template <class L>
inline Channels<L> PIXEL_BYTES(typename L::V l0, const Channels<L>& t0, typename L::V l1,
                               const Channels<L>& t1)
{
    return {channel_bytes<L>(L::add(l0, t0.red), L::add(l1, t1.red)),
            channel_bytes<L>(L::sub(l0, t0.green), L::sub(l1, t1.green)),
            channel_bytes<L>(L::add(l0, t0.blue), L::add(l1, t1.blue))};
}

// A row with half-rate chroma in each half: luma samples of pixels 0-7 and
// 8-15, chroma sample j for pixels 2j and 2j + 1.
template <class L>
inline Channels<L> half_rate_bytes(typename L::V y_left, typename L::V y_right, typename L::V cb,
                                   typename L::V cr)
{
    const Channels<L> t = chroma_terms<L>(cb, cr);
    return PIXEL_BYTES<L>(luma_quarters<L>(y_left), doubled_low<L>(t), luma_quarters<L>(y_right),
                          doubled_high<L>(t));
}

// Two 8-pixel rows of 4:4:4 samples in each half, the row of y0 first.
template <class L>
inline Channels<L> full_rate_bytes(typename L::V y0, typename L::V cb0, typename L::V cr0, typename L::V y1,
                                   typename L::V cb1, typename L::V cr1)
{
    return PIXEL_BYTES<L>(luma_quarters<L>(y0), chroma_terms<L>(cb0, cr0), luma_quarters<L>(y1),
                          chroma_terms<L>(cb1, cr1));
}

// grey_byte of colour.h in quarter units, as channel_bytes takes them:
// (y + 8) / 16 truncated toward zero is the shift of y + 8, plus 15 when it
// is negative.
template <class L> inline typename L::V grey_quarters(typename L::V y)
{
    using V = typename L::V;
    const V v = L::add(y, L::set1(GREY_ROUNDING));
    const V toward_zero = L::template shift_right<12>(L::template shift_right_signed<15>(v));
    const V grey = L::add(L::template shift_right_signed<4>(L::add(v, toward_zero)), L::set1(GREY_LEVEL));
    return L::template shift_left<2>(grey);
}

// Pixels 0-3, 4-7, 8-11 and 12-15 of each half as four bytes each: bytes
// 0, 1 and 2 from the byte lanes given, the fourth 0.
template <class L> struct Quads {
    typename L::V q[4];
};

template <class L> inline Quads<L> quads(typename L::V byte0, typename L::V byte1, typename L::V byte2)
{
    using V = typename L::V;
    const V zero = L::zero();
    const V low01 = L::low8(byte0, byte1), high01 = L::high8(byte0, byte1);
    const V low2 = L::low8(byte2, zero), high2 = L::high8(byte2, zero);
    return {
        {L::low16(low01, low2), L::high16(low01, low2), L::low16(high01, high2), L::high16(high01, high2)}};
}

} // namespace colour_lanes
