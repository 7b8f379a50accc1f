/*
 * Turns 8 x 8 blocks of coefficients into sample values in 16-bit fixed-point arithmetic.
 * complete_blocks takes a batch with the form of each block: flat and first-AC blocks are finished
 * on the spot, while the others are gathered and handed over in one call through g_kernels. The
 * whole transform goes through idct_lanes::transform_block where SSE2 is available, and otherwise
 * through idct_1d over the rows and then the columns. The scaled variants multiply each
 * coefficient by its quantisation step first; the others expect that to be done already.
 */
#include "decoder/idct.h"

#include "decoder/entropy.h"
#include "decoder/idct_lanes.h"
#include "decoder/kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The three product slices of a signed 16 x 16-bit multiply; each rounds
// toward minus infinity.
inline int16_t p16(int16_t a, int16_t k)
{
    // The shift of a negative product goes down, not toward zero: a = -1 with any positive k gives
    // -1, not 0.
    return static_cast<int16_t>((int32_t{a} * k) >> 16);
}
inline int16_t p15(int16_t a, int16_t k)
{
    // A smaller shift makes room for a larger factor in the 16-bit k: below 0.5 with p16, below 1
    // here, below 2 with p14. So 3.072711 / (2 sqrt 2), about 1.09, needs p14.
    return static_cast<int16_t>((int32_t{a} * k) >> 15);
}
inline int16_t p14(int16_t a, int16_t k)
{
    return static_cast<int16_t>((int32_t{a} * k) >> 14);
}
inline int16_t add(int16_t a, int16_t b)
{
    // Wraps instead of saturating: 32767 + 1 gives -32768.
    return static_cast<int16_t>(a + b);
}
inline int16_t sub(int16_t a, int16_t b)
{
    return static_cast<int16_t>(a - b);
}

using namespace idct_constants;

// One-dimensional inverse DCT of eight values `stride` apart, in place.
// The cheapest case that the zero coefficients allow is taken; the cases
// round differently, so the choice is part of the result.
template <int stride> inline void idct_1d(int16_t* x)
{
    // All eight inputs are read before anything is stored, since the outputs overwrite them.
    int16_t x0 = x[0 * stride], x1 = x[1 * stride], x2 = x[2 * stride], x3 = x[3 * stride];
    int16_t x4 = x[4 * stride], x5 = x[5 * stride], x6 = x[6 * stride], x7 = x[7 * stride];
    int16_t t0, t1, t2, t3, b0, b1, b2, b3;
    // The highest nonzero input picks the case: x3 = 1 with x4 to x7 zero skips this branch and
    // takes the next one.
    if ((x5 | x6 | x7) != 0) {
        // Loeffler-Ligtenberg-Moschytz, scaled by 1 / (2 sqrt 2).
        int16_t e0 = p16(x0, C4), e4 = p16(x4, C4);
        int16_t p = add(e0, e4), q = sub(e0, e4);
        int16_t z = p16(add(x2, x6), FIX_0_541196);
        int16_t e2 = add(z, p16(x2, FIX_0_765367));
        int16_t e6 = sub(z, p15(x6, FIX_1_847759));
        t0 = add(p, e2);
        t3 = sub(p, e2);
        t1 = add(q, e6);
        t2 = sub(q, e6);
        int16_t w7 = p16(x7, FIX_0_298631), w5 = p15(x5, FIX_2_053120), w3 = p14(x3, FIX_3_072711),
                w1 = p15(x1, FIX_1_501321);
        int16_t za = p16(add(x7, x1), FIX_MINUS_0_899976);
        int16_t zb = p15(add(x5, x3), FIX_MINUS_2_562915);
        // The odd half shares its products: z5 enters both zc and zd, and each of za, zb, zc and
        // zd serves two of the four outputs.
        int16_t s73 = add(x7, x3), s51 = add(x5, x1);
        int16_t z5 = p16(add(s73, s51), FIX_1_175876);
        int16_t zc = add(p15(s73, FIX_MINUS_1_961571), z5);
        int16_t zd = add(p16(s51, FIX_MINUS_0_390181), z5);
        b3 = add(add(w7, za), zc);
        b2 = add(add(w5, zb), zd);
        b1 = add(add(w3, zb), zc);
        b0 = add(add(w1, za), zd);
    } else if ((x3 | x4) != 0) {
        int16_t e0 = p16(x0, C4), e4 = p16(x4, C4);
        int16_t p = add(e0, e4), q = sub(e0, e4);
        int16_t a2 = p16(x2, C2), a6 = p16(x2, C6);
        t0 = add(p, a2);
        t3 = sub(p, a2);
        t1 = add(q, a6);
        t2 = sub(q, a6);
        b0 = add(p16(x1, C1), p16(x3, C3));
        b1 = sub(p16(x1, C3), p16(x3, C7));
        b2 = sub(p16(x1, C5), p16(x3, C1));
        b3 = sub(p16(x1, C7), p16(x3, C5));
    } else if ((x1 | x2) != 0) {
        // With x4 zero, p and q of the case above are both equal to e.
        int16_t e = p16(x0, C4);
        int16_t a2 = p16(x2, C2), a6 = p16(x2, C6);
        t0 = add(e, a2);
        t3 = sub(e, a2);
        t1 = add(e, a6);
        t2 = sub(e, a6);
        b0 = p16(x1, C1);
        b1 = p16(x1, C3);
        b2 = p16(x1, C5);
        b3 = p16(x1, C7);
    } else {
        int16_t e = p16(x0, C4);
        for (int i = 0; i < 8; ++i)
            x[i * stride] = e;
        return;
    }
    // The even inputs give t and the odd ones b; outputs i and 7 - i are the sum and the
    // difference of the same pair.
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

// Binds the lane operations to 128-bit registers, each holding one row of eight 16-bit values.
struct Lanes128 {
    LANE_OPERATIONS(__m128i, _mm, si128)
};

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

namespace {

inline void idct_block_into(const int16_t* from, int16_t* to)
{
#if defined(__SSE2__)
    // The whole block is loaded before the first store, so `to` may be `from`; the unaligned loads
    // and stores ask for no alignment.
    __m128i v[8];
    for (int r = 0; r < 8; ++r)
        v[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 8 * r));
    idct_lanes::transform_block<Lanes128>(v);
    for (int r = 0; r < 8; ++r)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 8 * r), v[r]);
#else
    if (to != from)
        for (int i = 0; i < 64; ++i)
            to[i] = from[i];
    // Rows have to come before columns: each pass rounds and chooses its case from the values it
    // finds, so the other order could change the result.
    for (int r = 0; r < 8; ++r)
        idct_1d<1>(to + 8 * r);
    for (int c = 0; c < 8; ++c)
        idct_1d<8>(to + c);
#endif
}

// The same of the block's coefficients each times its step, to 16 bits.
inline void idct_block_scaled(const int16_t* from, const uint16_t* steps, int16_t* to)
{
#if defined(__SSE2__)
    __m128i v[8];
    // Keeps the low 16 bits of each product, which are the same whether the steps are read as
    // signed or unsigned.
    for (int r = 0; r < 8; ++r)
        v[r] = _mm_mullo_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 8 * r)),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(steps + 8 * r)));
    idct_lanes::transform_block<Lanes128>(v);
    for (int r = 0; r < 8; ++r)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 8 * r), v[r]);
#else
    // The product fits an int even at -32768 x 65535; the cast then keeps its low 16 bits. `to`
    // holds the products and is transformed in place.
    for (int i = 0; i < 64; ++i)
        to[i] = static_cast<int16_t>(from[i] * steps[i]);
    idct_block_into(to, to);
#endif
}

} // namespace

void idct_block(int16_t* block)
{
    idct_block_into(block, block);
}

void idct_blocks_scaled_baseline(const int16_t* const* from, const uint16_t* const* steps, int16_t* const* to,
                                 uint16_t count)
{
    for (uint16_t i = 0; i < count; ++i)
        idct_block_scaled(from[i], steps[i], to[i]);
}

void idct_blocks_baseline(int16_t* const* blocks, uint16_t count)
{
    for (uint16_t i = 0; i < count; ++i)
        idct_block(blocks[i]);
}

// Reads only values 0 and 1 and overwrites all 64, so the rest may be unset on entry. The row pass
// is needed for the top row alone; each column then has just its top value, which p16 by C4
// spreads over the eight rows, as the last case of idct_1d does.
void idct_dc_first_ac(int16_t* block)
{
    int16_t x0 = block[0], x1 = block[1];
    int16_t e = p16(x0, C4);
    int16_t b0 = p16(x1, C1), b1 = p16(x1, C3), b2 = p16(x1, C5), b3 = p16(x1, C7);
    int16_t column[8] = {add(e, b0), add(e, b1), add(e, b2), add(e, b3),
                         sub(e, b3), sub(e, b2), sub(e, b1), sub(e, b0)};
    for (int c = 0; c < 8; ++c) {
        int16_t value = p16(column[c], C4);
        for (int r = 0; r < 8; ++r)
            block[8 * r + c] = value;
    }
}

void complete_blocks(const CodedBlocks& blocks, const int16_t* extra, const uint16_t* extra_steps,
                     int16_t* extra_to)
{
    // Room for 64 blocks, the 4 x 16 that coded_block_places gives at most.
    const int16_t* full_from[64];
    const uint16_t* full_steps[64];
    int16_t* full_to[64];
    uint16_t full = 0;
    for (uint16_t i = 0; i < blocks.count; ++i) {
        const int16_t* in = blocks.from[i];
        const uint16_t* steps = blocks.steps[i];
        int16_t* out = blocks.to[i];
        switch (blocks.forms[i]) {
        case BLOCK_FLAT: {
            // Only in[0] is set in this form. The product is cut to 16 bits before the shift,
            // which rounds down: 10 x 16 gives 20, and -5 x 3 gives -2.
            const int16_t value = static_cast<int16_t>(static_cast<int16_t>(in[0] * steps[0]) >> 3);
            for (int k = 0; k < 64; ++k)
                out[k] = value;
            break;
        }
        case BLOCK_FIRST_AC:
            out[0] = static_cast<int16_t>(in[0] * steps[0]);
            out[1] = static_cast<int16_t>(in[1] * steps[1]);
            idct_dc_first_ac(out);
            break;
        default:
            if (full < 64) {
                full_from[full] = in;
                full_steps[full] = steps;
                full_to[full] = out;
                ++full;
            }
            break;
        }
    }
    // The optional extra block has no form, so it joins the whole transforms; null means there is
    // none.
    if (extra && full < 64) {
        full_from[full] = extra;
        full_steps[full] = extra_steps;
        full_to[full] = extra_to;
        ++full;
    }
    // Also called when nothing was gathered, so the kernel has to accept a count of 0.
    g_kernels.idct_blocks_scaled(full_from, full_steps, full_to, full);
}
