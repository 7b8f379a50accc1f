#include "decoder/idct.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The three product slices of a signed 16 x 16-bit multiply; each rounds
// toward minus infinity.
inline int16_t p16(int16_t a, int16_t k)
{
    return static_cast<int16_t>((int32_t{a} * k) >> 16);
}
inline int16_t p15(int16_t a, int16_t k)
{
    return static_cast<int16_t>((int32_t{a} * k) >> 15);
}
inline int16_t p14(int16_t a, int16_t k)
{
    return static_cast<int16_t>((int32_t{a} * k) >> 14);
}
inline int16_t add(int16_t a, int16_t b)
{
    return static_cast<int16_t>(a + b);
}
inline int16_t sub(int16_t a, int16_t b)
{
    return static_cast<int16_t>(a - b);
}

// cos(u pi / 16) / 2, scaled by 65536.
constexpr int16_t c1 = 32138;
constexpr int16_t c2 = 30274;
constexpr int16_t c3 = 27246;
constexpr int16_t c4 = 23170;
constexpr int16_t c5 = 18205;
constexpr int16_t c6 = 12540;
constexpr int16_t c7 = 6393;

// One-dimensional inverse DCT of eight values `stride` apart, in place.
// The cheapest case that the zero coefficients allow is taken; the cases
// round differently, so the choice is part of the result.
template <int stride> inline void idct_1d(int16_t* x)
{
    int16_t x0 = x[0 * stride], x1 = x[1 * stride], x2 = x[2 * stride], x3 = x[3 * stride];
    int16_t x4 = x[4 * stride], x5 = x[5 * stride], x6 = x[6 * stride], x7 = x[7 * stride];
    int16_t t0, t1, t2, t3, b0, b1, b2, b3;
    if ((x5 | x6 | x7) != 0) {
        // Loeffler-Ligtenberg-Moschytz, scaled by 1 / (2 sqrt 2).
        int16_t e0 = p16(x0, c4), e4 = p16(x4, c4);
        int16_t p = add(e0, e4), q = sub(e0, e4);
        int16_t z = p16(add(x2, x6), 12540);
        int16_t e2 = add(z, p16(x2, 17734));
        int16_t e6 = sub(z, p15(x6, 21407));
        t0 = add(p, e2);
        t3 = sub(p, e2);
        t1 = add(q, e6);
        t2 = sub(q, e6);
        int16_t w7 = p16(x7, 6920), w5 = p15(x5, 23786), w3 = p14(x3, 17799), w1 = p15(x1, 17393);
        int16_t za = p16(add(x7, x1), -20853);
        int16_t zb = p15(add(x5, x3), -29692);
        int16_t s73 = add(x7, x3), s51 = add(x5, x1);
        int16_t z5 = p16(add(s73, s51), 27246);
        int16_t zc = add(p15(s73, -22725), z5);
        int16_t zd = add(p16(s51, -9041), z5);
        b3 = add(add(w7, za), zc);
        b2 = add(add(w5, zb), zd);
        b1 = add(add(w3, zb), zc);
        b0 = add(add(w1, za), zd);
    } else if ((x3 | x4) != 0) {
        int16_t e0 = p16(x0, c4), e4 = p16(x4, c4);
        int16_t p = add(e0, e4), q = sub(e0, e4);
        int16_t a2 = p16(x2, c2), a6 = p16(x2, c6);
        t0 = add(p, a2);
        t3 = sub(p, a2);
        t1 = add(q, a6);
        t2 = sub(q, a6);
        b0 = add(p16(x1, c1), p16(x3, c3));
        b1 = sub(p16(x1, c3), p16(x3, c7));
        b2 = sub(p16(x1, c5), p16(x3, c1));
        b3 = sub(p16(x1, c7), p16(x3, c5));
    } else if ((x1 | x2) != 0) {
        int16_t e = p16(x0, c4);
        int16_t a2 = p16(x2, c2), a6 = p16(x2, c6);
        t0 = add(e, a2);
        t3 = sub(e, a2);
        t1 = add(e, a6);
        t2 = sub(e, a6);
        b0 = p16(x1, c1);
        b1 = p16(x1, c3);
        b2 = p16(x1, c5);
        b3 = p16(x1, c7);
    } else {
        int16_t e = p16(x0, c4);
        for (int i = 0; i < 8; ++i)
            x[i * stride] = e;
        return;
    }
    x[0 * stride] = add(t0, b0);
    x[7 * stride] = sub(t0, b0);
    x[1 * stride] = add(t1, b1);
    x[6 * stride] = sub(t1, b1);
    x[2 * stride] = add(t2, b2);
    x[5 * stride] = sub(t2, b2);
    x[3 * stride] = add(t3, b3);
    x[4 * stride] = sub(t3, b3);
}

#if defined(__SSE2__)

// The same transform on eight rows (or columns) at once, one per 16-bit
// lane. The short cases need no separate code: with the zero inputs that
// select them, the formulas of the case "only x0 to x4" give exactly the
// results of the cases "only x0 to x2" and "only x0". So every lane takes
// those formulas, and lanes with x5, x6 or x7 set take the general ones.

inline __m128i v_p16(__m128i a, int16_t k)
{
    return _mm_mulhi_epi16(a, _mm_set1_epi16(k));
}
inline __m128i v_p15(__m128i a, int16_t k)
{
    __m128i factor = _mm_set1_epi16(k);
    return _mm_or_si128(_mm_slli_epi16(_mm_mulhi_epi16(a, factor), 1),
                        _mm_srli_epi16(_mm_mullo_epi16(a, factor), 15));
}
inline __m128i v_p14(__m128i a, int16_t k)
{
    __m128i factor = _mm_set1_epi16(k);
    return _mm_or_si128(_mm_slli_epi16(_mm_mulhi_epi16(a, factor), 2),
                        _mm_srli_epi16(_mm_mullo_epi16(a, factor), 14));
}
inline __m128i v_select(__m128i mask, __m128i if_set, __m128i if_clear)
{
    return _mm_or_si128(_mm_and_si128(mask, if_set), _mm_andnot_si128(mask, if_clear));
}

inline void v_idct_1d(__m128i x[8])
{
    const __m128i zero = _mm_setzero_si128();
    __m128i e0 = v_p16(x[0], c4), e4 = v_p16(x[4], c4);
    __m128i p = _mm_add_epi16(e0, e4), q = _mm_sub_epi16(e0, e4);
    __m128i a2 = v_p16(x[2], c2), a6 = v_p16(x[2], c6);
    __m128i t0 = _mm_add_epi16(p, a2), t3 = _mm_sub_epi16(p, a2);
    __m128i t1 = _mm_add_epi16(q, a6), t2 = _mm_sub_epi16(q, a6);
    __m128i b0 = _mm_add_epi16(v_p16(x[1], c1), v_p16(x[3], c3));
    __m128i b1 = _mm_sub_epi16(v_p16(x[1], c3), v_p16(x[3], c7));
    __m128i b2 = _mm_sub_epi16(v_p16(x[1], c5), v_p16(x[3], c1));
    __m128i b3 = _mm_sub_epi16(v_p16(x[1], c7), v_p16(x[3], c5));

    __m128i high = _mm_or_si128(_mm_or_si128(x[5], x[6]), x[7]);
    __m128i general = _mm_xor_si128(_mm_cmpeq_epi16(high, zero), _mm_set1_epi16(-1));
    if (_mm_movemask_epi8(general) != 0) {
        __m128i z = v_p16(_mm_add_epi16(x[2], x[6]), 12540);
        __m128i e2 = _mm_add_epi16(z, v_p16(x[2], 17734));
        __m128i e6 = _mm_sub_epi16(z, v_p15(x[6], 21407));
        __m128i g0 = _mm_add_epi16(p, e2), g3 = _mm_sub_epi16(p, e2);
        __m128i g1 = _mm_add_epi16(q, e6), g2 = _mm_sub_epi16(q, e6);
        __m128i w7 = v_p16(x[7], 6920), w5 = v_p15(x[5], 23786);
        __m128i w3 = v_p14(x[3], 17799), w1 = v_p15(x[1], 17393);
        __m128i za = v_p16(_mm_add_epi16(x[7], x[1]), -20853);
        __m128i zb = v_p15(_mm_add_epi16(x[5], x[3]), -29692);
        __m128i s73 = _mm_add_epi16(x[7], x[3]), s51 = _mm_add_epi16(x[5], x[1]);
        __m128i z5 = v_p16(_mm_add_epi16(s73, s51), 27246);
        __m128i zc = _mm_add_epi16(v_p15(s73, -22725), z5);
        __m128i zd = _mm_add_epi16(v_p16(s51, -9041), z5);
        __m128i h3 = _mm_add_epi16(_mm_add_epi16(w7, za), zc);
        __m128i h2 = _mm_add_epi16(_mm_add_epi16(w5, zb), zd);
        __m128i h1 = _mm_add_epi16(_mm_add_epi16(w3, zb), zc);
        __m128i h0 = _mm_add_epi16(_mm_add_epi16(w1, za), zd);
        t0 = v_select(general, g0, t0);
        t1 = v_select(general, g1, t1);
        t2 = v_select(general, g2, t2);
        t3 = v_select(general, g3, t3);
        b0 = v_select(general, h0, b0);
        b1 = v_select(general, h1, b1);
        b2 = v_select(general, h2, b2);
        b3 = v_select(general, h3, b3);
    }
    x[0] = _mm_add_epi16(t0, b0);
    x[7] = _mm_sub_epi16(t0, b0);
    x[1] = _mm_add_epi16(t1, b1);
    x[6] = _mm_sub_epi16(t1, b1);
    x[2] = _mm_add_epi16(t2, b2);
    x[5] = _mm_sub_epi16(t2, b2);
    x[3] = _mm_add_epi16(t3, b3);
    x[4] = _mm_sub_epi16(t3, b3);
}

inline void v_transpose(__m128i r[8])
{
    __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}

#endif

} // namespace

void idct_row(int16_t* row)
{
    idct_1d<1>(row);
}

void idct_column(int16_t* column)
{
    idct_1d<8>(column);
}

void idct_block(int16_t* block)
{
#if defined(__SSE2__)
    // Rows first: transposed, each lane is one row; then each lane is one
    // column of the row pass's results.
    __m128i v[8];
    for (int r = 0; r < 8; ++r)
        v[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * r));
    v_transpose(v);
    v_idct_1d(v);
    v_transpose(v);
    v_idct_1d(v);
    for (int r = 0; r < 8; ++r)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * r), v[r]);
#else
    for (int r = 0; r < 8; ++r)
        idct_1d<1>(block + 8 * r);
    for (int c = 0; c < 8; ++c)
        idct_1d<8>(block + c);
#endif
}

void idct_dc_first_ac(int16_t* block)
{
    int16_t x0 = block[0], x1 = block[1];
    int16_t e = p16(x0, c4);
    int16_t b0 = p16(x1, c1), b1 = p16(x1, c3), b2 = p16(x1, c5), b3 = p16(x1, c7);
    int16_t column[8] = {add(e, b0), add(e, b1), add(e, b2), add(e, b3),
                         sub(e, b3), sub(e, b2), sub(e, b1), sub(e, b0)};
    for (int c = 0; c < 8; ++c) {
        int16_t value = p16(column[c], c4);
        for (int r = 0; r < 8; ++r)
            block[8 * r + c] = value;
    }
}
