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

namespace idct_constants {

// cos(u pi / 16) / 2, scaled by 65536.
constexpr int16_t c1 = 32138;
constexpr int16_t c2 = 30274;
constexpr int16_t c3 = 27246;
constexpr int16_t c4 = 23170;
constexpr int16_t c5 = 18205;
constexpr int16_t c6 = 12540;
constexpr int16_t c7 = 6393;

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
    V e0 = p16<L>(x[0], c4), e4 = p16<L>(x[4], c4);
    V p = L::add(e0, e4), q = L::sub(e0, e4);
    V a2 = p16<L>(x[2], c2), a6 = p16<L>(x[2], c6);
    V t0 = L::add(p, a2), t3 = L::sub(p, a2);
    V t1 = L::add(q, a6), t2 = L::sub(q, a6);
    V b0 = L::add(p16<L>(x[1], c1), p16<L>(x[3], c3));
    V b1 = L::sub(p16<L>(x[1], c3), p16<L>(x[3], c7));
    V b2 = L::sub(p16<L>(x[1], c5), p16<L>(x[3], c1));
    V b3 = L::sub(p16<L>(x[1], c7), p16<L>(x[3], c5));

    V high = L::bit_or(L::bit_or(x[5], x[6]), x[7]);
    V general = L::nonzero(high);
    if (L::any(general)) {
        V z = p16<L>(L::add(x[2], x[6]), 12540);
        V e2 = L::add(z, p16<L>(x[2], 17734));
        V e6 = L::sub(z, p15<L>(x[6], 21407));
        V g0 = L::add(p, e2), g3 = L::sub(p, e2);
        V g1 = L::add(q, e6), g2 = L::sub(q, e6);
        V w7 = p16<L>(x[7], 6920), w5 = p15<L>(x[5], 23786);
        V w3 = p14<L>(x[3], 17799), w1 = p15<L>(x[1], 17393);
        V za = p16<L>(L::add(x[7], x[1]), -20853);
        V zb = p15<L>(L::add(x[5], x[3]), -29692);
        V s73 = L::add(x[7], x[3]), s51 = L::add(x[5], x[1]);
        V z5 = p16<L>(L::add(s73, s51), 27246);
        V zc = L::add(p15<L>(s73, -22725), z5);
        V zd = L::add(p16<L>(s51, -9041), z5);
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

// Defines the lane operations of a vector type from its intrinsics' prefix
// and suffix (e.g. _mm / si128), inside the struct that names them.
#define IDCT_LANE_OPERATIONS(vector, prefix, whole)                                                          \
    using V = vector;                                                                                        \
    static V set1(int16_t k)                                                                                 \
    {                                                                                                        \
        return prefix##_set1_epi16(k);                                                                       \
    }                                                                                                        \
    static V mulhi(V a, V b)                                                                                 \
    {                                                                                                        \
        return prefix##_mulhi_epi16(a, b);                                                                   \
    }                                                                                                        \
    static V mullo(V a, V b)                                                                                 \
    {                                                                                                        \
        return prefix##_mullo_epi16(a, b);                                                                   \
    }                                                                                                        \
    static V add(V a, V b)                                                                                   \
    {                                                                                                        \
        return prefix##_add_epi16(a, b);                                                                     \
    }                                                                                                        \
    static V sub(V a, V b)                                                                                   \
    {                                                                                                        \
        return prefix##_sub_epi16(a, b);                                                                     \
    }                                                                                                        \
    static V bit_or(V a, V b)                                                                                \
    {                                                                                                        \
        return prefix##_or_##whole(a, b);                                                                    \
    }                                                                                                        \
    static V bit_and(V a, V b)                                                                               \
    {                                                                                                        \
        return prefix##_and_##whole(a, b);                                                                   \
    }                                                                                                        \
    static V and_not(V a, V b)                                                                               \
    {                                                                                                        \
        return prefix##_andnot_##whole(a, b);                                                                \
    }                                                                                                        \
    static V nonzero(V a)                                                                                    \
    {                                                                                                        \
        return prefix##_xor_##whole(prefix##_cmpeq_epi16(a, prefix##_setzero_##whole()),                     \
                                    prefix##_set1_epi16(-1));                                                \
    }                                                                                                        \
    static bool any(V mask)                                                                                  \
    {                                                                                                        \
        return prefix##_movemask_epi8(mask) != 0;                                                            \
    }                                                                                                        \
    template <int n> static V shift_left(V a)                                                                \
    {                                                                                                        \
        return prefix##_slli_epi16(a, n);                                                                    \
    }                                                                                                        \
    template <int n> static V shift_right(V a)                                                               \
    {                                                                                                        \
        return prefix##_srli_epi16(a, n);                                                                    \
    }                                                                                                        \
    static V low16(V a, V b)                                                                                 \
    {                                                                                                        \
        return prefix##_unpacklo_epi16(a, b);                                                                \
    }                                                                                                        \
    static V high16(V a, V b)                                                                                \
    {                                                                                                        \
        return prefix##_unpackhi_epi16(a, b);                                                                \
    }                                                                                                        \
    static V low32(V a, V b)                                                                                 \
    {                                                                                                        \
        return prefix##_unpacklo_epi32(a, b);                                                                \
    }                                                                                                        \
    static V high32(V a, V b)                                                                                \
    {                                                                                                        \
        return prefix##_unpackhi_epi32(a, b);                                                                \
    }                                                                                                        \
    static V low64(V a, V b)                                                                                 \
    {                                                                                                        \
        return prefix##_unpacklo_epi64(a, b);                                                                \
    }                                                                                                        \
    static V high64(V a, V b)                                                                                \
    {                                                                                                        \
        return prefix##_unpackhi_epi64(a, b);                                                                \
    }
