// The inverse DCT of idct.cpp on many rows (or columns) at once, one per
// 16-bit lane, for any vector width. `L` gives the vector type `V` and its
// lane operations; with 256-bit vectors each 128-bit half holds a block of
// its own, as every operation used here (the unpacks of the transpose
// included) works within the halves.
//
// The short cases of the one-dimensional transform need no code of their
// own: with the zero inputs that select them, the formulas of the case
// "only x0 to x4" give exactly the results of the cases "only x0 to x2" and
// "only x0". So every lane takes those formulas, and lanes with x5, x6 or x7
// set take the general ones.
#pragma once
#include <cstdint>

#include "decoder/lanes.h"

namespace idct_constants {

// The short cases' factors cos(u pi / 16) / 2, for P16 (times 65536).
constexpr int16_t C1 = 32138; // 0.490393
constexpr int16_t C2 = 30274; // 0.461940
constexpr int16_t C3 = 27246; // 0.415735
constexpr int16_t C4 = 23170; // 0.353553 (1 / (2 sqrt 2))
constexpr int16_t C5 = 18205; // 0.277785
constexpr int16_t C6 = 12540; // 0.191342
constexpr int16_t C7 = 6393;  // 0.097545

// The general case's factors, those of Loeffler-Ligtenberg-Moschytz
// divided by 2 sqrt 2 (the value after the colon), each for the product
// slice that takes it: P16 times 65536, P15 times 32768, P14 times 16384
// (a factor of 0.5 or more times 65536 would not fit in 16 bits).
constexpr int16_t FIX_0_541196 = 12540;        // P16: 0.541196100: 0.191342
constexpr int16_t FIX_0_765367 = 17734;        // P16: 0.765366865: 0.270598
constexpr int16_t FIX_1_847759 = 21407;        // P15: 1.847759065: 0.653281
constexpr int16_t FIX_0_298631 = 6920;         // P16: 0.298631336: 0.105582
constexpr int16_t FIX_2_053120 = 23786;        // P15: 2.053119869: 0.725887
constexpr int16_t FIX_3_072711 = 17799;        // P14: 3.072711026: 1.086367
constexpr int16_t FIX_1_501321 = 17393;        // P15: 1.501321110: 0.530797
constexpr int16_t FIX_MINUS_0_899976 = -20853; // P16: -0.899976223: -0.318190
constexpr int16_t FIX_MINUS_2_562915 = -29692; // P15: -2.562915447: -0.906127
constexpr int16_t FIX_1_175876 = 27246;        // P16: 1.175875602: 0.415735
constexpr int16_t FIX_MINUS_1_961571 = -22725; // P15: -1.961570560: -0.693520
constexpr int16_t FIX_MINUS_0_390181 = -9041;  // P16: -0.390180644: -0.137950

} // namespace idct_constants

namespace idct_lanes {

using namespace idct_constants;

// The three product slices of the scalar transform, lane by lane; the
// lower slices take the high half shifted up and the low half's top bits.
template <class L> inline typename L::V p16(typename L::V a, int16_t k)
{
    return L::mulhi(a, L::set1(k));
}
template <class L> inline typename L::V p15(typename L::V a, int16_t k)
{
    typename L::V factor = L::set1(k);
    return L::bit_or(L::template shift_left<1>(L::mulhi(a, factor)),
                     L::template shift_right<15>(L::mullo(a, factor)));
}
template <class L> inline typename L::V p14(typename L::V a, int16_t k)
{
    typename L::V factor = L::set1(k);
    return L::bit_or(L::template shift_left<2>(L::mulhi(a, factor)),
                     L::template shift_right<14>(L::mullo(a, factor)));
}
template <class L>
inline typename L::V select(typename L::V mask, typename L::V if_set, typename L::V if_clear)
{
    return L::bit_or(L::bit_and(mask, if_set), L::and_not(mask, if_clear));
}

template <class L> inline void transform(typename L::V x[8])
{
    using V = typename L::V;
    V e0 = p16<L>(x[0], C4), e4 = p16<L>(x[4], C4);
    V p = L::add(e0, e4), q = L::sub(e0, e4);
    V a2 = p16<L>(x[2], C2), a6 = p16<L>(x[2], C6);
    V t0 = L::add(p, a2), t3 = L::sub(p, a2);
    V t1 = L::add(q, a6), t2 = L::sub(q, a6);
    V b0 = L::add(p16<L>(x[1], C1), p16<L>(x[3], C3));
    V b1 = L::sub(p16<L>(x[1], C3), p16<L>(x[3], C7));
    V b2 = L::sub(p16<L>(x[1], C5), p16<L>(x[3], C1));
    V b3 = L::sub(p16<L>(x[1], C7), p16<L>(x[3], C5));

    V high = L::bit_or(L::bit_or(x[5], x[6]), x[7]);
    V general = L::nonzero(high);
    if (L::any(general)) {
        V z = p16<L>(L::add(x[2], x[6]), FIX_0_541196);
        V e2 = L::add(z, p16<L>(x[2], FIX_0_765367));
        V e6 = L::sub(z, p15<L>(x[6], FIX_1_847759));
        V g0 = L::add(p, e2), g3 = L::sub(p, e2);
        V g1 = L::add(q, e6), g2 = L::sub(q, e6);
        V w7 = p16<L>(x[7], FIX_0_298631), w5 = p15<L>(x[5], FIX_2_053120);
        V w3 = p14<L>(x[3], FIX_3_072711), w1 = p15<L>(x[1], FIX_1_501321);
        V za = p16<L>(L::add(x[7], x[1]), FIX_MINUS_0_899976);
        V zb = p15<L>(L::add(x[5], x[3]), FIX_MINUS_2_562915);
        V s73 = L::add(x[7], x[3]), s51 = L::add(x[5], x[1]);
        V z5 = p16<L>(L::add(s73, s51), FIX_1_175876);
        V zc = L::add(p15<L>(s73, FIX_MINUS_1_961571), z5);
        V zd = L::add(p16<L>(s51, FIX_MINUS_0_390181), z5);
        V h3 = L::add(L::add(w7, za), zc);
        V h2 = L::add(L::add(w5, zb), zd);
        V h1 = L::add(L::add(w3, zb), zc);
        V h0 = L::add(L::add(w1, za), zd);
        t0 = select<L>(general, g0, t0);
        t1 = select<L>(general, g1, t1);
        t2 = select<L>(general, g2, t2);
        t3 = select<L>(general, g3, t3);
        b0 = select<L>(general, h0, b0);
        b1 = select<L>(general, h1, b1);
        b2 = select<L>(general, h2, b2);
        b3 = select<L>(general, h3, b3);
    }
    x[0] = L::add(t0, b0);
    x[7] = L::sub(t0, b0);
    x[1] = L::add(t1, b1);
    x[6] = L::sub(t1, b1);
    x[2] = L::add(t2, b2);
    x[5] = L::sub(t2, b2);
    x[3] = L::add(t3, b3);
    x[4] = L::sub(t3, b3);
}

// Rows become columns, within each 128-bit half.
template <class L> inline void transpose(typename L::V r[8])
{
    using V = typename L::V;
    V a0 = L::low16(r[0], r[1]), a1 = L::high16(r[0], r[1]);
    V a2 = L::low16(r[2], r[3]), a3 = L::high16(r[2], r[3]);
    V a4 = L::low16(r[4], r[5]), a5 = L::high16(r[4], r[5]);
    V a6 = L::low16(r[6], r[7]), a7 = L::high16(r[6], r[7]);
    V b0 = L::low32(a0, a2), b1 = L::high32(a0, a2);
    V b2 = L::low32(a1, a3), b3 = L::high32(a1, a3);
    V b4 = L::low32(a4, a6), b5 = L::high32(a4, a6);
    V b6 = L::low32(a5, a7), b7 = L::high32(a5, a7);
    r[0] = L::low64(b0, b4);
    r[1] = L::high64(b0, b4);
    r[2] = L::low64(b1, b5);
    r[3] = L::high64(b1, b5);
    r[4] = L::low64(b2, b6);
    r[5] = L::high64(b2, b6);
    r[6] = L::low64(b3, b7);
    r[7] = L::high64(b3, b7);
}

// The whole two-dimensional transform of the rows in r: rows first
// (transposed, each lane is one row), then each lane is one column of the
// row pass's results.
template <class L> inline void transform_block(typename L::V r[8])
{
    transpose<L>(r);
    transform<L>(r);
    transpose<L>(r);
    transform<L>(r);
}

} // namespace idct_lanes
